#pragma once
// An HL7 version 2 message (or a file of messages) as a flat file with record identifiers: one
// segment per line, recognised by its three-letter identifier. Values are raw text between
// delimiters: no escape sequence is decoded or encoded and repetitions are not split.
//
//   TTarvikHL7 msg;
//   msg.Parse(text);                                   // CR, LF or CR LF between segments
//   auto* msh = static_cast<THL7MSH*>(msg.LookupRecord("MSH"));
//   std::string id = msh->MessageControlID()->AsString();
//   auto* pid = msg.Append<THL7PID>();                 // a new segment, added at the end
//   pid->PatientName()->LastName()->SetAsString("DOE");
//   std::string out = msg.AsString();                  // CR LF between segments
//
// The delimiters are fixed at construction ('|', '^', '~', '\', '&', version "2.3"): parsing splits
// at '|' and '^' whatever a message's own MSH-2 says. ParsedHeaderInfo() tells what the last parsed
// message's header carried, for callers that need to answer in kind.
#include "records/FlatFile.h"
#include "records/HL7Record.h"

#include <string>
#include <vector>

namespace hv::records {

struct HL7InfoRec {
    char Delimiter = 0;
    char Terminator = 0;
    char ComponentDelimiter = 0;
    char RepeatDelimiter = 0;
    char EscapeCharacter = 0;
    char SubcomponentDelimiter = 0;
    std::string Version;
};

class TTarvikHL7 : public TTarvikFlatFileWithRecordIDs {
public:
    TTarvikHL7();
    const char* ClassName() const override { return "TTarvikHL7"; }

    const std::string& Version() const { return FVersion; }
    std::string DateFormat = "yyyymmdd";
    std::string DateTimeFormat = "yyyymmddhhnn";
    std::string TimeFormat;
    HL7InfoRec HL7Info;

    // Reads the delimiters and version of the first line that starts with "MSH"; Info keeps what
    // it holds where the header says nothing (and wholly without such a line). Terminator is
    // never set.
    static void ReadHeaderInfo(const std::vector<std::string>& data, HL7InfoRec& info);
    // True for lines that start with an MSH or FHS segment, unless the header's version is "2.5.1".
    static bool IsDataThisFormat(const std::vector<std::string>& data);

    // The header of the last parsed text (see ReadHeaderInfo), starting from this message's own.
    const HL7InfoRec& ParsedHeaderInfo() const { return FParsedHeader; }

protected:
    void RegisterRecordClasses(TTarvikFlatFileRecordWithIDClassList& list) override;
    void BeforeParse(const std::vector<std::string>& data, ITarvikFlatFileCallback* callback) override;

private:
    std::string FVersion = "2.3";
    HL7InfoRec FParsedHeader;
};

// Adds the 26 segment classes in registration order (MSH first, EVN last).
void RegisterHL7SegmentClasses(TTarvikFlatFileRecordWithIDClassList& list);

} // namespace hv::records

#include "records/HL7Segments.h"
