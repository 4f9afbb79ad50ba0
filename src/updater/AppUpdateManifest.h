#pragma once
// The update manifest as the updater reads it: the five lists of a staged "manifest.xml", collected
// by the section / value state machine that every manifest the server writes is read with.
#include <string>
#include <vector>

namespace hv {

class TManifestData {
public:
    TManifestData();
    ~TManifestData();
    void ClearAll();

    std::vector<std::string> DeleteFiles;
    std::vector<std::string> StopServices;
    std::vector<std::string> KillProcesses;
    std::vector<std::string> RestartProcesses;
    std::vector<std::string> RestartServices;
};

enum TManifestParseRootValue {
    mrvNone,
    mrvUpdateFiles,
    mrvDeleteFiles,
    mrvStopServices,
    mrvKillProcesses,
    mrvRestartProcesses,
    mrvRestartServices
};
enum TManifestParseValue { mvNone, mvFileName, mvProcName, mvVersion, mvTimestamp, mvServiceName };

// Parse state of one read.
struct TManifestParseData {
    int Depth = 0;
    TManifestParseRootValue RootValue = mrvNone;
    TManifestParseValue CurValue = mvNone;

    void StartElement(const std::string& name);
    void EndElement();
    void CharData(const std::string& text, TManifestData& data);
};

// Splits a comma list: items separated by commas or blanks; an item in double quotes may contain
// both ("" inside quotes is one quote).
std::vector<std::string> SplitCommaText(const std::string& text);

// Reads the manifest text into data (which is not cleared). Element names are compared exactly.
// False when the text is not well-formed XML; what came before the error is collected all the same.
bool ParseManifestText(const std::string& xml, TManifestData& data, std::string* error = nullptr);

// The files a manifest says its version consists of: the "FileName" attribute of each "UpdateFile"
// of its "Updater" and "UpdateFiles" sections, in document order (the five lists above ignore
// them). Their "Version" and "Timestamp" describe the files for the server and are not read. At
// most kMaxListedFiles names; false when the text is not well-formed XML or lists more.
constexpr size_t kMaxListedFiles = 100000;
bool ManifestListedFiles(const std::string& xml, std::vector<std::string>& files,
                         std::string* error = nullptr);

} // namespace hv
