#pragma once
// Watches SETTINGS.XML and applies the "Logging" list again when the file has changed, so the
// administrator's logging changes take effect while the client runs.
#include "foundation/config/TarvikDataList.h"
#include "foundation/system/TimerThread.h"

#include <ctime>
#include <functional>
#include <string>

namespace hv {

class TMonitorCodeSiteConfigThread : public TTarvikTimerThread {
public:
    // Applies the re-read list to the log destinations.
    using TApplyConfig = std::function<void(TTarvikDataList&)>;

    TMonitorCodeSiteConfigThread(std::string ConfigFileName, TTarvikDataList* DataList, uint32_t IntervalInMS,
                                 std::string AName, bool FireImmediate, TApplyConfig apply);

    // The file's modification time as the kernel keeps it (zero when the file is missing).
    static timespec FileModifiedTime(const std::string& fileName);
    timespec LastFileModifiedTime() const;

protected:
    void OnTimer() override;

private:
    const std::string FConfigFileName;
    TTarvikDataList* const FCodeSiteDataList; // not owned
    const TApplyConfig FApply;
    mutable std::mutex FTimeMutex;
    timespec FLastFileModifiedTime{};
    timespec FWarnedFileModifiedTime{}; // of the file last told as unusable (timer thread only)
};

} // namespace hv
