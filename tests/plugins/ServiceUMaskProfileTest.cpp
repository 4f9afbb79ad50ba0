// Files a profile writes while the client runs as a service hold laboratory results and claims: under
// the service's file-creation mask (the unit's UMask, the local registry's start) no other user may
// read them. A profile script runs through run_script as a service of the local registry, started
// directly and under the restarting supervisor.
#include "../foundation/FileTestSupport.h"
#include "foundation/system/ServiceManagerLocal.h"
#include "foundation/system/ServiceSupervisor.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace hv {
namespace {

#ifdef HV_RUN_SCRIPT

class ProfileFilesUnderServiceUMask : public ::testing::TestWithParam<bool> {};

TEST_P(ProfileFilesUnderServiceUMask, FilesAndFoldersAProfileWritesAreNotForOtherUsers) {
    const bool supervised = GetParam();
    test::TTempFolder dir;
    const std::string out = dir / "out";
    ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
    ::chmod(out.c_str(), 0755);
    test::WriteFile(out + "/lab.hl7", "MSH|^~\\&|LAB\rPID|1||12345||DOE^JANE\r");
    ::chmod((out + "/lab.hl7").c_str(), 0644); // as a laboratory's share hands it over
    test::WriteFile(dir / "tokens.txt", "Out=" + out + "\n");
    test::WriteFile(dir / "script.pas", "var sl: TStringList;\n"
                                        "begin\n"
                                        "  FILEIO.SaveStringToFile('claim', '{Out}/saved.txt');\n"
                                        "  FILEIO.CopyFile('{Out}/lab.hl7', '{Out}/copy.hl7');\n"
                                        "  FILEIO.CreateDirectory('{Out}/sub/deeper');\n"
                                        "  sl := TStringList.Create;\n"
                                        "  sl.Add('result');\n"
                                        "  sl.SaveToFile('{Out}/sub/list.txt');\n"
                                        "  sl.Free;\n"
                                        "  FILEIO.SaveStringToFile('done', '{Out}/done');\n"
                                        "end.\n");
    TLocalServiceOptions options;
    options.StateDir = dir / "state";
    TLocalServiceManager manager(options);
    TServiceConfig config;
    config.Name = "UMaskSvc";
    config.CommandLine = {HV_RUN_SCRIPT, dir / "script.pas", dir / "tokens.txt"};
    config.StartType = TServiceStartType::Manual;
    config.RestartOnFailure = supervised;
    manager.Install(config);
    TServiceStatus status;
    ASSERT_TRUE(manager.StartService("UMaskSvc", status)) << test::ReadFile(manager.LogPath("UMaskSvc"));
    ASSERT_TRUE(test::WaitUntil([&] { return ::access((out + "/done").c_str(), F_OK) == 0; }))
        << test::ReadFile(manager.LogPath("UMaskSvc"));
    manager.StopService("UMaskSvc", status);
    manager.Uninstall("UMaskSvc");

    for (const char* name : {"saved.txt", "copy.hl7", "sub/list.txt", "done"}) {
        struct stat st {};
        ASSERT_EQ(::stat((out + "/" + name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 07777 & ~0640u, 0u) << name << " is " << std::oct << (st.st_mode & 07777);
    }
    for (const char* name : {"sub", "sub/deeper"}) {
        struct stat st {};
        ASSERT_EQ(::stat((out + "/" + name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 07777 & ~0750u, 0u) << name << " is " << std::oct << (st.st_mode & 07777);
    }
    EXPECT_EQ(ServiceUMask, 0027u);
}

INSTANTIATE_TEST_SUITE_P(Starts, ProfileFilesUnderServiceUMask, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "UnderTheSupervisor" : "Directly"; });

#endif

} // namespace
} // namespace hv
