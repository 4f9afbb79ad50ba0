// The simulator's configuration folder: every part read, and mistakes refused with a clear error.
#include "PracticeServerConfig.h"
#include "PracticeConfigFolder.h"

#include <gtest/gtest.h>

using namespace hv;
using namespace hv::practicetest;

TEST(PracticeServerConfigFolder, ReadsEveryPart) {
    TempFolder folder;
    WriteConfigFolder(folder.Path);
    TPracticeServerConfig c = TPracticeServerConfig::LoadFromFolder(folder.Path);
    EXPECT_EQ(c.Server.ChunkSize, 1000);
    ASSERT_EQ(c.Clients.size(), 2u);
    EXPECT_EQ(c.Clients["C1"].Password, "pa55-word");
    EXPECT_EQ(c.Clients["C1"].Profiles, std::vector<std::string>{"LAB"});
    EXPECT_FALSE(c.Clients["C2"].Accept);
    const TPracticeProfile& p = c.Profiles["LAB"];
    EXPECT_EQ(p.Name, "Lab results");
    EXPECT_EQ(p.Interval, 45);
    EXPECT_EQ(p.Script, "begin\r\n  Log('{Host}');\r\nend.");
    EXPECT_EQ(p.TokenVals, "Host=lab.test\r\nUser=me");
    EXPECT_EQ(p.ListenerPlugInOptions, "Port=2575\r\nAck=yes");
    EXPECT_EQ(c.Cloud.Port, 8443);
    EXPECT_EQ(c.Updates.ApplicationFile, folder.Path / "updates" / "app.zip");
    EXPECT_TRUE(c.Updates.UpdaterFile.empty());
    EXPECT_FALSE(c.Updates.NoUpdateRaises);
    EXPECT_EQ(c.DataFolder, folder.Path / "data");

    struct TBad {
        const char* File;
        const char* Text;
    };
    for (TBad bad :
         {TBad{"server.ini", "[Server]\nHost=0.0.0.0\n"}, TBad{"server.ini", "[Server]\nChunkSize=0\n"},
          TBad{"clients.ini", "[C1]\nProfiles=NOPE\n"}, TBad{"clients.ini", "Password=outside\n"},
          TBad{"clients.ini", "[C1]\nAccept=perhaps\n"}}) {
        TempFolder f;
        WriteConfigFolder(f.Path);
        WriteFile(f.Path / bad.File, bad.Text);
        EXPECT_THROW(TPracticeServerConfig::LoadFromFolder(f.Path), EPracticeConfigError) << bad.Text;
    }
}
