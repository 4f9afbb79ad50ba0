// The service management frame: its checks, and the four buttons against the local service back end
// with the real client and updater programs in a program folder of the test's own.
#include "AdminTestSupport.h"
#include "admin/TarvikServiceManagementFrame.h"
#include "foundation/system/ServiceManager.h"
#include "foundation/system/ServicesLib.h"

#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace hv::test {
namespace {

// Two entries, the client first and the updater second, each naming a service and its program file
// in the folder; the tests below show that the first entry alone drives the buttons and is the
// only one that Start and Stop act on.
TTarvikServiceManagementServices TwoServices() {
    TTarvikServiceManagementServices services(2);
    services[0] = {true, "HVEDIClient", "", "hvediclient", true};
    services[1] = {false, "HVEDIClientUpd", "", "hvediclientupd", false};
    return services;
}

// Returns the text of the exception Init throws, or an empty string when Init succeeds, so the
// checks can compare messages directly.
std::string InitError(TfraTarvikServiceManagement& frame, const TTarvikServiceManagementServices& services,
                      const std::string& dir) {
    try {
        frame.Init(services, dir);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

TEST(ServiceFrame, InitChecksTheListAndEveryProgramFile) {
    App();
    TTempDir dir;
    TfraTarvikServiceManagement frame;
    // The empty list is refused before any file is looked at.
    EXPECT_EQ(InitError(frame, {}, dir.Path()), "Services array has no elements");
    std::ofstream(dir.Path() + "/hvediclient") << "x";
    // Only the client's program was written, so the check fails at the second entry, and the
    // message names the service rather than the file.
    EXPECT_EQ(InitError(frame, TwoServices(), dir.Path()), "Service EXE does not exist: HVEDIClientUpd");
    // After Init has failed, none of the four buttons is enabled.
    for (QPushButton* b : {frame.bbnInstallSvc, frame.bbnUninstallSvc, frame.bbnStartSvc, frame.bbnStopSvc})
        EXPECT_FALSE(b->isEnabled());

    EXPECT_EQ(TfraTarvikServiceManagement::QualifiedServiceName("HVEDIClient", ""), "HVEDIClient");
    // An empty suffix leaves the name as it is; a suffix is appended after an underscore.
    EXPECT_EQ(TfraTarvikServiceManagement::QualifiedServiceName("HVEDIClient", "2"), "HVEDIClient_2");
}

#ifdef HV_HAVE_UPDATER
class ServiceFrameLocalBackEnd : public ::testing::Test {
protected:
    ServiceFrameLocalBackEnd() {
        ::setenv("HV_SERVICE_MANAGER", "local", 1);
        ::setenv("HV_SERVICE_STATE_DIR", FState.Path().c_str(), 1);
        // The active manager is dropped so that it is built again from the variables set above;
        // without this step, a manager chosen earlier in the process would be kept.
        SetActiveServiceManager(nullptr); // chosen again from the environment above
        // The client would otherwise look for its server for the whole test; a closed port fails fast.
        Home.WriteSettings([](TEDIClientPersistedConfig& c) {
            Item(c, "Comms", "TCPHost").SetAsString("127.0.0.1");
            Item(c, "Comms", "TCPPort").SetAsInteger(9);
        });
        for (const char* name : {"hvediclient", "hvediclientupd"})
            std::filesystem::create_symlink(std::string(HV_BINARY_DIR) + "/apps/" + name, Home.Dir() + name);
        // Init comes last because it checks that both program files exist.
        Frame.Init(TwoServices(), Home.Dir());
    }
    ~ServiceFrameLocalBackEnd() override {
        for (const char* name : {"HVEDIClient", "HVEDIClientUpd"}) {
            TarvikServicesLib::StopLocalService(name);
            // Uninstall errors are ignored because a test may already have removed a service.
            try {
                ActiveServiceManager()->Uninstall(name);
            } catch (const std::exception&) {
            }
        }
        // Cleared again so that a later test does not inherit the local back end.
        SetActiveServiceManager(nullptr);
        ::unsetenv("HV_SERVICE_MANAGER");
        ::unsetenv("HV_SERVICE_STATE_DIR");
    }
    // Install, Uninstall, Start, Stop.
    std::vector<bool> Buttons() const {
        return {Frame.bbnInstallSvc->isEnabled(), Frame.bbnUninstallSvc->isEnabled(), Frame.bbnStartSvc->isEnabled(),
                Frame.bbnStopSvc->isEnabled()};
    }
    static bool Installed(const char* name) { return TarvikServicesLib::IsLocalServiceInstalled(name); }
    static bool Running(const char* name) { return TarvikServicesLib::IsLocalServiceRunning(name); }

    // Members are built in declaration order, so the folders exist before the constructor body
    // reads their paths.
    QApplication& FApp = App(); // before any widget
    TSettingsHome Home;
    TTempDir FState;
    TfraTarvikServiceManagement Frame;
};

TEST_F(ServiceFrameLocalBackEnd, InstallStartStopUninstallWithTheRealPrograms) {
    // With nothing installed, only Install is enabled.
    EXPECT_EQ(Buttons(), (std::vector<bool>{true, false, false, false}));

    QTest::mouseClick(Frame.bbnInstallSvc, Qt::LeftButton);
    EXPECT_TRUE(Installed("HVEDIClient"));
    EXPECT_TRUE(Installed("HVEDIClientUpd"));
    EXPECT_EQ(Buttons(), (std::vector<bool>{false, true, true, false}));

    // Start and Stop act on the client only.
    QTest::mouseClick(Frame.bbnStartSvc, Qt::LeftButton);
    EXPECT_TRUE(Running("HVEDIClient"));
    EXPECT_FALSE(Running("HVEDIClientUpd"));
    EXPECT_EQ(Buttons(), (std::vector<bool>{false, true, false, true}));
    QTest::mouseClick(Frame.bbnStopSvc, Qt::LeftButton);
    EXPECT_FALSE(Running("HVEDIClient"));
    EXPECT_EQ(Buttons(), (std::vector<bool>{false, true, true, false}));

    // With the client installed and the updater not, Install installs the updater alone.
    ActiveServiceManager()->Uninstall("HVEDIClientUpd");
    Frame.RefreshServicesStatus();
    // Even with the updater gone, the buttons stay as they were, because they follow the first
    // entry.
    EXPECT_EQ(Buttons(), (std::vector<bool>{false, true, true, false})); // the primary drives the buttons
    // The handler is called directly because the Install button is disabled, and a click on a
    // disabled button would do nothing.
    Frame.bbnInstallSvcClick();
    EXPECT_TRUE(Installed("HVEDIClientUpd"));

    QTest::mouseClick(Frame.bbnUninstallSvc, Qt::LeftButton);
    EXPECT_FALSE(Installed("HVEDIClient"));
    EXPECT_FALSE(Installed("HVEDIClientUpd"));
    EXPECT_EQ(Buttons(), (std::vector<bool>{true, false, false, false}));
}

TEST_F(ServiceFrameLocalBackEnd, AProgramThatCannotStartIsReportedWithItsCommandLine) {
    std::filesystem::remove(Home.Dir() + "hvediclient");
    // The file still exists, so Init accepts it, but running it fails.
    std::ofstream(Home.Dir() + "hvediclient") << "not a program"; // exists, but cannot be run
    try {
        Frame.bbnInstallSvcClick();
        FAIL() << "no error";
    } catch (const std::exception& e) {
        // The failure comes out of the click handler as an exception whose message ends with the
        // quoted program path and its switches.
        EXPECT_EQ(std::string(e.what()), "CreateProcessAndWait failed: \r\n\r\n'" + Home.Dir() + "hvediclient' /INSTALL /SILENT");
    }
    EXPECT_FALSE(Installed("HVEDIClientUpd")); // the remaining services are not handled
    // The buttons are unchanged, since nothing was installed.
    EXPECT_EQ(Buttons(), (std::vector<bool>{true, false, false, false}));
}
#endif

} // namespace
} // namespace hv::test
