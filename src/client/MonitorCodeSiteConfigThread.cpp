#include "client/MonitorCodeSiteConfigThread.h"

#include "foundation/Exception.h"
#include "foundation/config/DataListFileIO.h"
#include "foundation/config/TarvikDataListXML.h"
#include "foundation/logging/CodeSite.h"
#include "foundation/text/TarvikLibText.h"

#include <pugixml.hpp>
#include <sys/stat.h>

namespace hv {

namespace {
bool Later(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

bool Same(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}
} // namespace

TMonitorCodeSiteConfigThread::TMonitorCodeSiteConfigThread(std::string ConfigFileName,
                                                           TTarvikDataList* DataList, uint32_t IntervalInMS,
                                                           std::string AName, bool FireImmediate,
                                                           TApplyConfig apply)
    : TTarvikTimerThread(IntervalInMS, std::move(AName), FireImmediate),
      FConfigFileName(std::move(ConfigFileName)), FCodeSiteDataList(DataList), FApply(std::move(apply)) {
    HV_ASSERT(FCodeSiteDataList != nullptr, "TMonitorCodeSiteConfigThread: no data list given");
    HV_ASSERT(!FConfigFileName.empty(), "TMonitorCodeSiteConfigThread: no settings file name given");
    FLastFileModifiedTime = FileModifiedTime(FConfigFileName);
}

timespec TMonitorCodeSiteConfigThread::FileModifiedTime(const std::string& fileName) {
    struct stat st {};
    if (::stat(fileName.c_str(), &st) != 0)
        return timespec{};
    return st.st_mtim;
}

timespec TMonitorCodeSiteConfigThread::LastFileModifiedTime() const {
    std::lock_guard<std::mutex> lock(FTimeMutex);
    return FLastFileModifiedTime;
}

void TMonitorCodeSiteConfigThread::OnTimer() {
    HV_TRACE_METHOD("TMonitorCodeSiteConfigThread.OnTimer");
    const timespec modified = FileModifiedTime(FConfigFileName);
    if (!Later(modified, LastFileModifiedTime()))
        return;
    // A file caught half-written does not parse: keep the settings in force and look again at
    // the next tick, because its time is only taken once the file was read whole. A file that
    // reads but is not the settings (emptied, a misspelt root, a folder, no right to read it)
    // would read as the defaults and switch the file log off: kept out the same way. Told once
    // for each change of the file, not at every tick.
    std::string problem;
    std::string content;
    try {
        if (!DataListReadFile(FConfigFileName, content))
            return;
    } catch (const EDataListFileError& e) {
        problem = e.Message();
    }
    if (problem.empty() && TarvikLib::IsBlank(content))
        problem = "Settings file " + FConfigFileName + " is empty";
    if (problem.empty()) {
        pugi::xml_document doc;
        const auto* xml = dynamic_cast<const TTarvikDataListXML*>(FCodeSiteDataList);
        if (!doc.load_buffer(content.data(), content.size()))
            problem = "Settings file " + FConfigFileName + " is not well-formed";
        else if (xml && std::string(doc.document_element().name()) != xml->RootSettingsNodeName())
            problem = "Settings file " + FConfigFileName + " has the document element <" +
                      doc.document_element().name() + ">, not <" + xml->RootSettingsNodeName() + ">";
    }
    if (!problem.empty()) {
        if (!Same(modified, FWarnedFileModifiedTime)) {
            FWarnedFileModifiedTime = modified;
            CodeSite().SendWarning(problem + "; the logging settings in force are kept, the file is read "
                                             "again when it changes");
        }
        return;
    }
    FCodeSiteDataList->ReadConfigFromStorage();
    if (FApply)
        FApply(*FCodeSiteDataList);
    std::lock_guard<std::mutex> lock(FTimeMutex);
    FLastFileModifiedTime = modified;
}

} // namespace hv
