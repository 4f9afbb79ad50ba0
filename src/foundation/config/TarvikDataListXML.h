#pragma once
// Data list kept as one element of an XML settings file:
//   <Root><DataLists><ConfigName><ItemName>value</ItemName>...</ConfigName></DataLists></Root>
// Integers are text, strings CDATA; everything else in the file survives a write.
#include "foundation/config/DataListFileIO.h"
#include "foundation/config/TarvikDataList.h"

#include <string>
#include <vector>

namespace hv {

class TTarvikDataListXML : public TTarvikDataList {
public:
    TTarvikDataListXML(std::string AFileName, std::string ARootSettingsNodeName,
                       std::string ADataListsNodeName, std::string AConfigName);

    std::unique_ptr<TTarvikDataListItem> CreateItem(const std::string& ItemName,
                                                    TTarvikDataListItemDataType DataType) override;
    // Missing, unreadable or damaged file: every item keeps its default.
    void ReadConfigFromStorage() override;
    // Replaces this list's element, keeping the rest of the file (DataListXMLWriteLists).
    void WriteConfigToStorage() override;

    const std::string& FileName() const { return FFileName; }
    const std::string& RootSettingsNodeName() const { return FRootSettingsNodeName; }
    const std::string& DataListsNodeName() const { return FDataListsNodeName; }

    // For tests: replaces the low-level write of the file content.
    void SetContentWriter(TFileContentWriter writer) { FContentWriter = std::move(writer); }
    const TFileContentWriter& ContentWriter() const { return FContentWriter; }

private:
    std::string FFileName;
    std::string FRootSettingsNodeName;
    std::string FDataListsNodeName;
    TFileContentWriter FContentWriter;
};

// Writes the lists, all of one file, in one replacement of that file: each list's element is
// replaced and the rest of the file kept. Nothing is written unless every list could be put into
// the new document, and the old file stays in place until the new one is on disk. A file that
// does not parse or has another document element is replaced by a new document; its content
// stays beside it as ".bad-<timestamp>" once the new file is there. A file that exists but cannot
// be read is not replaced (EDataListFileError).
// preparedTempFile: see TReplaceFileOptions.
void DataListXMLWriteLists(const std::vector<const TTarvikDataListXML*>& lists,
                           const std::string& preparedTempFile = {});

// Whether a settings file's content holds nothing but blanks (a byte-order mark included): what a
// new file, or a write that never got its content to disk, leaves.
bool DataListXMLContentIsBlank(const std::string& content);

// Why an XML settings file cannot be used, for a program that must not start on defaults in its
// place: "" when the file is missing or blank (a first run) or is a document whose element is
// rootName; otherwise the file's name and what is wrong (it cannot be read, it does not parse and
// where, or its document element). Never raises for the file's content.
std::string DataListXMLFileProblem(const std::string& fileName, const std::string& rootName);

} // namespace hv
