// The HL7 message model: delimiters, new segment defaults, header reading, format recognition,
// parsing with any line break, and the values that stay raw.
#include "records/TarvikHL7.h"

#include <gtest/gtest.h>

using namespace hv;
using namespace hv::records;

namespace {

// Builds a vector of strings from a braced list of C strings, so each test case can write its
// input lines inline.
std::vector<std::string> Lines(std::initializer_list<const char*> lines) {
    return {lines.begin(), lines.end()};
}

} // namespace

// A new message reports version 2.3, the two date formats shown, '|' as both Delimiter and
// Terminator, a carriage return after each segment, and mixed case.
TEST(HL7Model, DefaultsAfterConstruction) {
    TTarvikHL7 msg;
    EXPECT_EQ(msg.Version(), "2.3");
    EXPECT_EQ(msg.DateFormat, "yyyymmdd");
    EXPECT_EQ(msg.DateTimeFormat, "yyyymmddhhnn");
    EXPECT_EQ(msg.Delimiter, '|');
    EXPECT_EQ(msg.Terminator, '|');
    EXPECT_TRUE(msg.AddCarriageReturn);
    EXPECT_FALSE(msg.AllUppercase);
    const HL7InfoRec& i = msg.HL7Info;
    // The six HL7Info characters are checked as one string, in this order: delimiter '|',
    // terminator '|', component '^', repeat '~', escape '\' and subcomponent '&'.
    EXPECT_EQ(std::string({i.Delimiter, i.Terminator, i.ComponentDelimiter, i.RepeatDelimiter,
                           i.EscapeCharacter, i.SubcomponentDelimiter}),
              "||^~\\&");
    // Registration order matters. Entry k of RecordClassList must carry RecordID order[k] and the
    // class name "THL7" plus that ID, so inserting or moving a segment class shifts every later
    // entry.
    const char* order[] = {"MSH", "BHS", "BTS", "FHS", "FTS", "PID", "PV1", "PV2", "ZCC",
                           "IN1", "GT1", "DG1", "ZCI", "ORC", "OBR", "ZBL", "ZCY", "ZSA",
                           "NTE", "ADD", "OBX", "ZPS", "MSA", "QRD", "RXA", "EVN"};
    const auto& classes = msg.RecordClassList();
    // Asserting the count first stops the loop from indexing past a shorter list.
    ASSERT_EQ(classes.size(), 26u);
    for (size_t k = 0; k < 26; ++k) {
        EXPECT_EQ(classes[k]->RecordID, order[k]);
        EXPECT_EQ(classes[k]->ClassName, std::string("THL7") + order[k]);
    }
}

// Each segment made by Append starts from its defaults. MSH, BHS and FHS carry the encoding
// characters, MSH also carries the default version 2.3, and PID holds only its ID. With the
// default Terminator '|', each segment ends in '|'.
TEST(HL7Model, NewHeaderSegments) {
    TTarvikHL7 msg;
    EXPECT_EQ(msg.Append<THL7MSH>()->ClaimRecordData(), "MSH|^~\\&||||||||||2.3|");
    EXPECT_EQ(msg.Append<THL7BHS>()->ClaimRecordData(), "BHS|^~\\&|");
    EXPECT_EQ(msg.Append<THL7FHS>()->ClaimRecordData(), "FHS|^~\\&|");
    EXPECT_EQ(msg.Append<THL7PID>()->ClaimRecordData(), "PID|");
    // Segments are joined with CR LF because AddCarriageReturn is on by default; nothing follows
    // the last segment.
    EXPECT_EQ(msg.AsString(), "MSH|^~\\&||||||||||2.3|\r\nBHS|^~\\&|\r\nFHS|^~\\&|\r\nPID|");
}

// Segment classes can only be created for an owner that is a TTarvikHL7. Creating a PID for
// another flat-file class with record IDs throws EInvalidCast.
TEST(HL7Model, SegmentNeedsAnHL7Owner) {
    class TOther : public TTarvikFlatFileWithRecordIDs {
    protected:
        // Registering nothing is enough to make TOther a concrete owner for the cast check.
        void RegisterRecordClasses(TTarvikFlatFileRecordWithIDClassList&) override {}
    } other;
    EXPECT_THROW(THL7PID::Class().Create(other), EInvalidCast);
}

// ReadHeaderInfo takes the delimiter, encoding characters and version from the first line that
// begins with upper-case "MSH", and never touches the Terminator. The delimiter is the fourth
// character, even NUL for a bare "MSH". The version is replaced even when it comes out empty, as
// the '#' and bare cases show.
TEST(HL7Model, ReadHeaderInfo) {
    struct Case {
        std::vector<std::string> lines;
        std::string expect; // delimiter, component, repeat, escape, subcomponent, then the version
    } cases[] = {
        {Lines({"MSH|^~\\&|A|B|C|D|200101011200||ORU^R01|1|P|2.4|"}), "|^~\\&2.4"},
        {Lines({"XXX", "MSH|^~|A|||||||||2.2"}), "|abcd2.2"}, // three-character field 2: kept
        {Lines({"MSH#^~\\&#A"}), "#abcd"},                    // split at '|' whatever the fourth character
        {Lines({"MSH"}), std::string(1, '\0') + "abcd"},
        {Lines({"PID|1", "msh|^~\\&"}), "?abcdv"}, // no MSH line: untouched
    };
    for (const auto& c : cases) {
        // The start values are distinct markers, so each result shows what was overwritten. A
        // three-character field 2 keeps 'a' to 'd'. No MSH line keeps everything, including '?'
        // and "v".
        HL7InfoRec info{'?', 'T', 'a', 'b', 'c', 'd', "v"};
        TTarvikHL7::ReadHeaderInfo(c.lines, info);
        std::string got{info.Delimiter, info.ComponentDelimiter, info.RepeatDelimiter, info.EscapeCharacter,
                        info.SubcomponentDelimiter};
        // Streaming the last input line labels the failing case.
        EXPECT_EQ(got + info.Version, c.expect) << c.lines.back();
        EXPECT_EQ(info.Terminator, 'T');
    }
}

// Recognition refuses exactly version "2.5.1" and needs MSH or FHS first.
TEST(HL7Model, IsDataThisFormat) {
    struct Case {
        std::vector<std::string> lines;
        bool expected;
    } cases[] = {
        {{}, false},
        {Lines({"MSH|^~\\&|||||||ORU^R01|1|P|2.3|"}), true},
        {Lines({"MSH|^~\\&|||||||ORU^R01|1|P|2.5.1|"}), false},
        {Lines({"MSH|^~\\&|||||||ORU^R01|1|P|2.5|"}), true},
        {Lines({"MSH|^~\\&|||||||ORU^R01|1|P|2.5.1.1|"}), true},
        {Lines({"BHS|^~\\&|", "MSH|^~\\&|||||||ORU^R01|1|P|2.3|"}), false},
        {Lines({"msh|^~\\&|||||||ORU^R01|1|P|2.3|"}), false},
        {Lines({"FHS|^~\\&|", "MSH|^~\\&|||||||ORU^R01|1|P|2.5.1|"}), false},
        {Lines({"FHS|^~\\&|", "BHS|^~\\&|"}), true},
    };
    // The empty case streams "" because back() on an empty vector is undefined.
    for (const auto& c : cases)
        EXPECT_EQ(TTarvikHL7::IsDataThisFormat(c.lines), c.expected)
            << (c.lines.empty() ? "" : c.lines.back());
}

// CR, LF and CR LF each separate segments. The unknown ZZZ segment is dropped, leaving three
// records, and AsString writes the rest back joined by CR LF with no break after the last.
TEST(HL7Model, ParseWithAnyLineBreakDropsUnknownSegments) {
    const std::string segs[] = {"MSH|^~\\&|LAB||||||ORU^R01|42|P|2.3|", "PID|1||77||DOE^JOHN|", "ZZZ|x|",
                                "OBX|1|NM|GLU||5.5|"};
    for (const char* brk : {"\r", "\n", "\r\n"}) {
        std::string text;
        for (const auto& s : segs)
            text += s + brk;
        TTarvikHL7 msg;
        msg.Parse(text);
        // int(brk[0]) prints 13 for both "\r" and "\r\n" and 10 for "\n", so it only partly tells
        // the runs apart.
        ASSERT_EQ(msg.ClaimRecords().size(), 3u) << "break " << int(brk[0]);
        auto* pid = static_cast<THL7PID*>(msg.LookupRecord("PID"));
        // FirstName is the second '^' component of PID field 5, so "DOE^JOHN" gives "JOHN".
        EXPECT_EQ(pid->PatientName()->FirstName()->AsString(), "JOHN");
        EXPECT_EQ(msg.AsString(), segs[0] + "\r\n" + segs[1] + "\r\n" + segs[3]);
    }
    TTarvikHL7 msg;
    // The last segment parses without a trailing break, and LookupRecord returns it as its
    // registered class.
    msg.Parse("MSH|^~\\&|\rPID|1|");
    EXPECT_EQ(std::string(msg.LookupRecord("PID")->ClassName()), "THL7PID");
    // An ID with no segment throws with the ID followed by ": Record not found!". FAIL is reached
    // only if nothing is thrown.
    try {
        msg.LookupRecord("MSA");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "MSA: Record not found!");
    }
}

// Values are raw; parsing splits at '|' and '^' whatever MSH-2 says.
TEST(HL7Model, ValuesStayRawAndDelimitersStayFixed) {
    TTarvikHL7 msg;
    // The MSH line uses '#' as its delimiter and '*' as its component character, yet the PID line
    // is still split at '|' and '^'.
    msg.Parse("MSH#*~\\&#A#B\rPID|1|ID\\T\\X~REP^Y^Z|||A\\F\\B^C*D|");
    auto* msh = static_cast<THL7MSH*>(msg.LookupRecord("MSH"));
    // With no '|' after MSH, the whole line is one field. RecordID holds all of it and
    // EncodingCharacters is empty, while ParsedHeaderInfo still reads '#' from the fourth
    // character.
    EXPECT_EQ(msh->EncodingCharacters()->RawValue(), "") << "the line holds no '|' after MSH";
    EXPECT_EQ(msh->RecordID()->RawValue(), "MSH#*~\\&#A#B");
    EXPECT_EQ(msg.ParsedHeaderInfo().Delimiter, '#');
    auto* pid = static_cast<THL7PID*>(msg.LookupRecord("PID"));
    EXPECT_EQ(pid->ExternalPatientID()->RawValue(), "ID\\T\\X~REP^Y^Z")
        << "no escapes decoded, no repetitions split";
    // ID is the first '^' component; repetitions are not split, so "~REP" stays attached.
    EXPECT_EQ(pid->ExternalPatientID()->ID()->RawValue(), "ID\\T\\X~REP");
    // The escape sequence is kept as written, and '*' does not split the name because the
    // component delimiter stayed '^'.
    EXPECT_EQ(pid->PatientName()->LastName()->RawValue(), "A\\F\\B");
    EXPECT_EQ(pid->PatientName()->FirstName()->RawValue(), "C*D");
}

// A real '~' at the end of a segment belongs to the value.
TEST(HL7Model, TrailingTildeIsData) {
    TTarvikHL7 msg;
    // The line ends without '|', so '~' is the last character of field 3 and must not be taken as
    // a repeat marker or stripped.
    msg.Parse("MSH|^~\\&|\rNTE|1||A~");
    auto* nte = static_cast<THL7NTE*>(msg.LookupRecord("NTE"));
    // Index 0 of ClaimFields is the segment ID, so index 3 is the third data field.
    EXPECT_EQ(nte->ClaimFields()[3]->RawValue(), "A~");
    // Changing another field rebuilds the segment text. The default Terminator adds the closing
    // '|' and "A~" survives both the rebuild and a second read.
    nte->ClaimFields()[1]->SetRawValue("2");
    EXPECT_EQ(nte->ClaimRecordData(), "NTE|2||A~|");
    EXPECT_EQ(nte->ClaimFields()[3]->RawValue(), "A~");
}

TEST(HL7Model, TypedMembersDoNotDangleAfterClear) {
    TTarvikHL7 msg;
    // A new PID has its catalogue fields, so the typed accessors start non-null.
    auto* pid = msg.Append<THL7PID>();
    ASSERT_NE(pid->PatientName(), nullptr);
    // Clear drops every field, and every typed accessor then returns null instead of a pointer to
    // a removed field.
    pid->Clear();
    EXPECT_EQ(pid->PatientName(), nullptr);
    EXPECT_EQ(pid->SequenceNumber(), nullptr);
    EXPECT_EQ(pid->RecordID(), nullptr);
    // Fields added by hand at the same positions are not bound to the typed members.
    pid->AddNewField(1, "Mine", 0, 0);
    pid->AddNewField(2, "Mine too", 0, 0);
    EXPECT_EQ(pid->SequenceNumber(), nullptr) << "a field the catalogue did not define is not the member";
    TTarvikHL7 parsed;
    parsed.Parse("MSH|^~\\&|\rPID|1|");
    auto* p2 = static_cast<THL7PID*>(parsed.LookupRecord("PID"));
    p2->Clear(); // before the fields of the parsed line were ever defined
    EXPECT_EQ(p2->SequenceNumber(), nullptr);
}

TEST(HL7Model, SegmentsTakeDelimiterAndFormatsAtCreation) {
    TTarvikHL7 msg;
    // The component delimiter and date format are copied into a segment when it is created.
    // Setting them before Append affects this PID; resetting '^' afterwards does not, so the name
    // is written as "*J".
    msg.HL7Info.ComponentDelimiter = '*';
    msg.DateFormat = "mmddyyyy";
    auto* pid = msg.Append<THL7PID>();
    msg.HL7Info.ComponentDelimiter = '^';
    pid->PatientName()->FirstName()->SetRawValue("J");
    EXPECT_EQ(pid->ClaimRecordData(), "PID|||||*J|");
    EXPECT_EQ(pid->DateOfBirth()->ClaimFieldFormat, "mmddyyyy");
    // This segment is created while the delimiter is '^'.
    msg.Parse("PID|1||||A*B|");
    auto* parsed = static_cast<THL7PID*>(msg.LookupRecord("PID"));
    // Changing the delimiter after parsing does not re-split, so "A*B" stays one component and
    // FirstName is empty.
    msg.HL7Info.ComponentDelimiter = '*';
    EXPECT_EQ(parsed->PatientName()->FirstName()->RawValue(), "")
        << "taken when the segment was created: '^'";
}

TEST(HL7Model, CopyRawDataToReparses) {
    TTarvikHL7 msg, copy;
    // ParseRaw keeps byte 0xE9 as it is. CopyRawDataTo parses that raw text into the copy, which
    // writes it back with CR LF joins and the byte unchanged.
    msg.ParseRaw("MSH|^~\\&|A|\rPID|1||X\xE9|");
    msg.CopyRawDataTo(&copy);
    EXPECT_EQ(copy.AsRawString(), "MSH|^~\\&|A|\r\nPID|1||X\xE9|");
    EXPECT_EQ(static_cast<THL7PID*>(copy.LookupRecord("PID"))->InternalPatientID()->RawValue(), "X\xE9");
}

// A writer that needs the segment terminator CR sets it on its own message.
TEST(HL7Model, CarriageReturnTerminatedOutput) {
    TTarvikHL7 msg;
    // With AddCarriageReturn off and Terminator CR, each segment, the last one included, ends in a
    // bare CR. Compare the default output ending "2.3|": here no '|' follows 2.3 or the MSA
    // fields.
    msg.AddCarriageReturn = false;
    msg.Terminator = '\r';
    auto* msh = msg.Append<THL7MSH>();
    msh->MessageType()->SetAsString("ACK");
    auto* msa = msg.Append<THL7MSA>();
    msa->AcknowledgmentCode()->SetAsString("AA");
    msa->MessageControlID()->SetAsString("42");
    EXPECT_EQ(msg.AsString(), "MSH|^~\\&|||||||ACK|||2.3\rMSA|AA|42\r");
    // Reading the field back gives the value that was set.
    EXPECT_EQ(msa->MessageControlID()->AsString(), "42");
}
