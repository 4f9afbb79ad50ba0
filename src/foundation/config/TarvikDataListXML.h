#pragma once
// Data list kept as one element of an XML settings file:
//   <Root><DataLists><ConfigName><ItemName>value</ItemName>...</ConfigName></DataLists></Root>
// Integers are text, strings CDATA; everything else in the file survives a write.
#include "foundation/config/DataListFileIO.h"
#include "foundation/config/TarvikDataList.h"

#include <string>

namespace hv {

class TTarvikDataListXML : public TTarvikDataList {
public:
    TTarvikDataListXML(std::string AFileName, std::string ARootSettingsNodeName,
                       std::string ADataListsNodeName, std::string AConfigName);

    std::unique_ptr<TTarvikDataListItem> CreateItem(const std::string& ItemName,
                                                    TTarvikDataListItemDataType DataType) override;
    // Missing, unreadable or damaged file: every item keeps its default.
    void ReadConfigFromStorage() override;
    // Replaces this list's element, keeping the rest of the file. A file that does not
    // parse is kept beside as ".bad-<timestamp>" before a fresh one is written.
    void WriteConfigToStorage() override;

    const std::string& FileName() const { return FFileName; }
    const std::string& RootSettingsNodeName() const { return FRootSettingsNodeName; }
    const std::string& DataListsNodeName() const { return FDataListsNodeName; }

    // For tests: replaces the low-level write of the file content.
    void SetContentWriter(TFileContentWriter writer) { FContentWriter = std::move(writer); }

private:
    std::string FFileName;
    std::string FRootSettingsNodeName;
    std::string FDataListsNodeName;
    TFileContentWriter FContentWriter;
};

// Why an XML settings file cannot be used, for a program that must not start on defaults in its
// place: "" when the file is missing or blank (a first run) or is a document whose element is
// rootName; otherwise the file's name and what is wrong (it cannot be read, it does not parse and
// where, or its document element). Never raises for the file's content.
std::string DataListXMLFileProblem(const std::string& fileName, const std::string& rootName);

} // namespace hv
