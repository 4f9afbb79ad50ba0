#pragma once
// A fixture for the update engine: a program folder in a temporary folder, services in a private
// local registry (the services a manifest names are unknown there unless a test installs them), and
// the engine's options with short waits.
#include "UpdaterTestSupport.h"

#include "foundation/system/ServiceManager.h"
#include "updater/AppUpdateService.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace hv::test {

class TUpdateEngineTestBase : public ::testing::Test {
protected:
    explicit TUpdateEngineTestBase(const char* prefix) : Dir(prefix) {}
    void SetUp() override {
        ::setenv("HV_SERVICE_MANAGER", "local", 1);
        ::setenv("HV_SERVICE_STATE_DIR", (Dir / "state").c_str(), 1);
        SetActiveServiceManager(nullptr);
        Prog = Dir / "prog";
        Stage = Prog + "/$APPUPDATE$";
        std::filesystem::create_directories(Prog);
    }
    void TearDown() override {
        ::unsetenv("HV_SERVICE_MANAGER");
        ::unsetenv("HV_SERVICE_STATE_DIR");
        SetActiveServiceManager(nullptr);
    }
    TAppUpdateServiceOptions Options() const {
        TAppUpdateServiceOptions o;
        o.ProgramFolder = Prog;
        o.InUseWaits = 2;
        o.InUsePause = std::chrono::milliseconds(10);
        o.TerminateWait = std::chrono::seconds(10);
        return o;
    }

    TTempFolder Dir;
    std::string Prog, Stage;
};

} // namespace hv::test
