#pragma once
// The client's main thread: one step of the server conversation per tick.
#include "foundation/system/TimerThread.h"

namespace hv {

class TServiceDataModule;

class TMainThread : public TTarvikTimerThread {
public:
    TMainThread(TServiceDataModule& module, uint32_t intervalInMS)
        : TTarvikTimerThread(intervalInMS, "TMainThread", false), FModule(module) {}

protected:
    void OnTimer() override;

private:
    TServiceDataModule& FModule;
};

} // namespace hv
