// The client's settings lists: defaults, reading, migration from the legacy key, the write-back
// at shutdown and the instance identifier.
#include "../foundation/ServiceTestSupport.h"
#include "client/ClientChannel.h"
#include "client/ClientProgram.h"
#include "client/EDIClientConsts.h"
#include "client/EDIClientInstanceID.h"
#include "client/EDIClientPersistedConfig.h"
#include "client/ServiceDataModule.h"
#include "foundation/config/HalvaneEncryption.h"
#include "foundation/config/Registry.h"
#include "foundation/logging/CodeSite.h"
#include "foundation/text/HalvaneAllAppsConsts.h"
#include "foundation/text/UrlText.h"
#include "net/HttpClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>

namespace hv {
namespace {

using test::ReadText;
using test::TTempDir;

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string SettingsXml(const std::string& lists, const std::string& extra = "") {
    return "<?xml version=\"1.0\"?>\r\n<EDIClientSettings>" + extra + "<DataLists>" + lists +
           "</DataLists></EDIClientSettings>\r\n";
}

class EDIClientSettingsTest : public ::testing::Test {
protected:
    std::unique_ptr<TEDIClientPersistedConfig>
    MakeConfig(std::shared_ptr<IRegistryStore> registry = nullptr) {
        return std::make_unique<TEDIClientPersistedConfig>(std::make_shared<THalvaneEncryption>(), FileName,
                                                           std::move(registry));
    }
    std::string Value(TEDIClientPersistedConfig& config, const std::string& list, const std::string& item) {
        return config.ConfigList.FindByConfigName(list)->LookUp(item)->Value();
    }
    TTempDir Dir;
    std::string FileName = Dir.Path() + "/SETTINGS.XML";
};

TEST_F(EDIClientSettingsTest, ListsHoldTheirItemsAndDefaultsInOrder) {
    auto config = MakeConfig();
    ASSERT_EQ(config->ConfigList.Count(), 3u);
    EXPECT_EQ(config->ConfigList[0]->ConfigName(), "Main");
    EXPECT_EQ(config->ConfigList[1]->ConfigName(), "Comms");
    EXPECT_EQ(config->ConfigList[2]->ConfigName(), "Logging");
    struct Expected {
        const char* List;
        const char* Item;
        const char* Default;
    };
    const Expected table[] = {
        {"Main", "Version", "2"},
        {"Main", "Password", ""},
        {"Main", "EnableAdvancedLogging", "0"},
        {"Comms", "HTTPBinEnabled", "0"},
        {"Comms", "HTTPURL", "http://localhost:8099/BIN"},
        {"Comms", "TCPEnabled", "1"},
        {"Comms", "TCPHost", "localhost"},
        {"Comms", "TCPPort", "8090"},
        {"Comms", "SuperTCPEnabled", "0"},
        {"Comms", "Database", ""},
        {"Comms", "Encryption", "0"},
        {"Comms", "EncryptionPassphrase", ""},
        {"Comms", "ConnectTimeout", "30000"},
        {"Comms", "RequestTimeout", "120000"},
        {"Comms", "CloudEncryptionPassphrase", ""},
        {"Comms", "CloudLegacyEncryptionPassphrase", ""},
        {"Logging", "FileLog", "0"},
        {"Logging", "FileLogFileName", ""},
        {"Logging", "LiveLog", "0"},
        {"Logging", "TCPHost", "localhost"},
        {"Logging", "TCPPort", "3434"},
    };
    for (const auto& row : table)
        EXPECT_EQ(Value(*config, row.List, row.Item), row.Default) << row.List << "/" << row.Item;
    const std::string id = Value(*config, "Main", "ID");
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos) << id;
    EXPECT_NE(Value(*config, "Main", "ID"), Value(*MakeConfig(), "Main", "ID"));
    for (size_t i = 0; i < config->ConfigList.Count(); ++i)
        for (const auto& item : config->ConfigList[i]->Items) {
            EXPECT_FALSE(item->Encrypted) << item->ItemName;
            // Items the administrator need not see are written only once set.
            const bool optional = item->ItemName == "EnableAdvancedLogging" ||
                                  item->ItemName == "ConnectTimeout" || item->ItemName == "RequestTimeout" ||
                                  item->ItemName == "CloudEncryptionPassphrase" ||
                                  item->ItemName == "CloudLegacyEncryptionPassphrase";
            EXPECT_EQ(item->ForceExistance, !optional) << item->ItemName;
        }
}

TEST_F(EDIClientSettingsTest, FirstRunWritesEveryListWithTheNewIdentifierAtShutdown) {
    auto config = MakeConfig();
    config->ReadAll();
    EXPECT_FALSE(std::filesystem::exists(FileName)); // nothing written at start
    const std::string id = Value(*config, "Main", "ID");
    config->WriteAll();
    auto again = MakeConfig();
    again->ReadAll();
    EXPECT_EQ(Value(*again, "Main", "ID"), id);
    const std::string text = ReadText(FileName);
    for (const char* list : {"<Main>", "<Comms>", "<Logging>"})
        EXPECT_NE(text.find(list), std::string::npos) << list;
}

TEST_F(EDIClientSettingsTest, ReadTakesTheFileAndAWrongRootGivesDefaults) {
    WriteText(FileName,
              SettingsXml("<Comms><TCPPort>9123</TCPPort><HTTPBinEnabled>1</HTTPBinEnabled></Comms>"));
    auto config = MakeConfig();
    config->ReadAll();
    EXPECT_EQ(Value(*config, "Comms", "TCPPort"), "9123");
    EXPECT_EQ(Value(*config, "Comms", "HTTPBinEnabled"), "1");

    WriteText(FileName, "<Other><DataLists><Comms><TCPPort>9123</TCPPort></Comms></DataLists></Other>");
    auto other = MakeConfig();
    other->ReadAll();
    EXPECT_EQ(Value(*other, "Comms", "TCPPort"), "8090");
}

// The administrator may save the file while the client runs: the client's write-back must keep
// those values and only add what the file lacked.
TEST_F(EDIClientSettingsTest, WriteBackKeepsWhatAnotherProgramSavedMeanwhile) {
    WriteText(FileName, SettingsXml("<Main><ID><![CDATA[ABC]]></ID></Main>"
                                    "<Comms><TCPPort>9000</TCPPort></Comms>"));
    auto config = MakeConfig();
    config->ReadAll();
    ASSERT_EQ(Value(*config, "Comms", "TCPPort"), "9000");
    // Saved by the administrator while the client runs.
    WriteText(FileName,
              SettingsXml("<Main><ID><![CDATA[ABC]]></ID><Password><![CDATA[secret-cipher]]></Password>"
                          "</Main><Comms><TCPPort>9555</TCPPort><TCPHost><![CDATA[srv]]></TCPHost></Comms>"
                          "<Logging><FileLog>1</FileLog></Logging>",
                          "<InstanceID>B</InstanceID>"));
    config->WriteAll();
    auto after = MakeConfig();
    after->ReadAll();
    EXPECT_EQ(Value(*after, "Main", "ID"), "ABC");
    EXPECT_EQ(Value(*after, "Main", "Password"), "secret-cipher");
    EXPECT_EQ(Value(*after, "Comms", "TCPPort"), "9555");
    EXPECT_EQ(Value(*after, "Comms", "TCPHost"), "srv");
    EXPECT_EQ(Value(*after, "Logging", "FileLog"), "1");
    // What the file lacked is filled in with the defaults.
    EXPECT_EQ(Value(*after, "Comms", "HTTPURL"), "http://localhost:8099/BIN");
    EXPECT_NE(ReadText(FileName).find("<TCPEnabled>1</TCPEnabled>"), std::string::npos);
    EXPECT_EQ(ReadInstanceIDFromFile(FileName), "B");
}

TEST_F(EDIClientSettingsTest, CompleteFileIsNotRewrittenAtShutdown) {
    auto first = MakeConfig();
    first->ReadAll();
    first->WriteAll();
    const std::string before = ReadText(FileName);
    const auto stamp = std::filesystem::last_write_time(FileName);
    auto config = MakeConfig();
    config->ReadAll();
    config->WriteAll();
    EXPECT_EQ(ReadText(FileName), before);
    EXPECT_EQ(std::filesystem::last_write_time(FileName), stamp);
}

TEST_F(EDIClientSettingsTest, MigrationFromTheLegacyKeyWritesListsAndRemovesTheKeyTree) {
    auto store = std::make_shared<TMemoryRegistryStore>();
    TTarvikRegistry reg(store, "HKEY_LOCAL_MACHINE");
    const std::string key = TEDIClientPersistedConfig::LegacyKey();
    ASSERT_TRUE(reg.OpenKey(key, true));
    reg.WriteString("ID", "LEGACYID");
    reg.WriteString("Password", "cipher");
    reg.WriteInteger("Version", 1);
    ASSERT_TRUE(reg.OpenKey(key + "Comms\\", true));
    reg.WriteInteger("TCPPort", 7001);
    reg.WriteInteger("SuperTCPEnabled", 1);
    ASSERT_TRUE(reg.OpenKey(key + "Unknown\\Deeper\\", true));
    reg.WriteString("X", "y");
    reg.CloseKey();

    auto config = MakeConfig(store);
    config->ReadAll();
    EXPECT_EQ(Value(*config, "Main", "ID"), "LEGACYID");
    EXPECT_EQ(Value(*config, "Main", "Version"), "2");
    EXPECT_EQ(Value(*config, "Comms", "TCPPort"), "7001");
    EXPECT_EQ(Value(*config, "Comms", "SuperTCPEnabled"), "1");
    EXPECT_EQ(Value(*config, "Comms", "TCPEnabled"), "1"); // missing in the key: default
    EXPECT_FALSE(reg.KeyExists(key));
    EXPECT_TRUE(reg.KeyExists(HalvaneAllAppsConsts().Registry.Key));

    // Written at once: a second start reads the file, not the (gone) key.
    const std::string text = ReadText(FileName);
    EXPECT_NE(text.find("LEGACYID"), std::string::npos);
    EXPECT_NE(text.find("<TCPPort>7001</TCPPort>"), std::string::npos);
    EXPECT_EQ(text.find("<Logging>"), std::string::npos); // no key for it: nothing written
    auto again = MakeConfig();
    again->ReadAll();
    EXPECT_EQ(Value(*again, "Main", "ID"), "LEGACYID");
}

// An export that fails half-way (a value of the wrong type in any list) writes nothing and keeps the
// legacy key, so every later start tries again and says why; the same in the administrator.
TEST_F(EDIClientSettingsTest, FailedMigrationWritesNothingAndSaysWhyAtEveryStart) {
    struct TCase {
        const char* Name;
        std::string Key; // below the legacy key
        const char* Item;
    };
    const std::string key = TEDIClientPersistedConfig::LegacyKey();
    for (const TCase& c : {TCase{"Main", "", "Version"}, TCase{"Comms", "Comms\\", "TCPEnabled"},
                           TCase{"Logging", "Logging\\", "TCPPort"}}) {
        SCOPED_TRACE(c.Name);
        std::filesystem::remove(FileName);
        auto store = std::make_shared<TMemoryRegistryStore>();
        TTarvikRegistry reg(store, "HKEY_LOCAL_MACHINE");
        ASSERT_TRUE(reg.OpenKey(key, true));
        reg.WriteString("ID", "LEGACYID");
        ASSERT_TRUE(reg.OpenKey(key + "Comms\\", true));
        reg.WriteString("TCPHost", "server.example");
        ASSERT_TRUE(reg.OpenKey(key + "Logging\\", true));
        reg.WriteInteger("FileLog", 1);
        ASSERT_TRUE(reg.OpenKey(key + c.Key, true));
        reg.WriteString(c.Item, "yes"); // a string where the list holds an integer
        reg.CloseKey();
        for (int start = 0; start < 2; ++start) {
            auto config = MakeConfig(store);
            try {
                config->ReadAll();
                FAIL() << "the migration went through";
            } catch (const Exception& e) {
                EXPECT_NE(e.Message().find("Settings not migrated from the legacy registry key " + key +
                                           ": Invalid data type for '" + c.Item + "'"),
                          std::string::npos)
                    << e.Message();
                EXPECT_NE(e.Message().find("nothing was written and the legacy settings are kept"),
                          std::string::npos);
            }
            EXPECT_FALSE(std::filesystem::exists(FileName)) << ReadText(FileName);
            EXPECT_TRUE(reg.KeyExists(key + "Comms\\"));
        }
    }
    // A write that fails keeps the key too.
    std::filesystem::remove(FileName);
    auto store = std::make_shared<TMemoryRegistryStore>();
    TTarvikRegistry reg(store, "HKEY_LOCAL_MACHINE");
    ASSERT_TRUE(reg.OpenKey(key, true));
    reg.WriteString("ID", "LEGACYID");
    reg.CloseKey();
    // a folder that is not there
    auto config = std::make_unique<TEDIClientPersistedConfig>(std::make_shared<THalvaneEncryption>(),
                                                              Dir.Path() + "/sub/SETTINGS.XML", store);
    EXPECT_THROW(config->ReadAll(), Exception);
    EXPECT_TRUE(reg.KeyExists(key));
}

// An export without a client ID is damaged: migrating it would register a new random ID.
TEST_F(EDIClientSettingsTest, LegacyExportWithoutAClientIDIsNotMigrated) {
    const std::string key = TEDIClientPersistedConfig::LegacyKey();
    struct TCase {
        const char* Name;
        std::optional<std::string> ID; // none: no value
        bool MainKey;
    };
    for (const TCase& c :
         {TCase{"no Main key", std::nullopt, false}, TCase{"no ID value", std::nullopt, true},
          TCase{"empty ID", std::string(), true}, TCase{"blank ID", std::string("  "), true}}) {
        SCOPED_TRACE(c.Name);
        std::filesystem::remove(FileName);
        auto store = std::make_shared<TMemoryRegistryStore>();
        TTarvikRegistry reg(store, "HKEY_LOCAL_MACHINE");
        ASSERT_TRUE(reg.OpenKey(key + "Comms\\", true));
        reg.WriteString("TCPHost", "server.example");
        if (c.MainKey) {
            ASSERT_TRUE(reg.OpenKey(key, true));
            reg.WriteString("Password", "");
            if (c.ID)
                reg.WriteString("ID", *c.ID);
        }
        reg.CloseKey();
        auto config = MakeConfig(store);
        try {
            config->ReadAll();
            FAIL() << "the migration went through";
        } catch (const Exception& e) {
            EXPECT_NE(e.Message().find("Settings not migrated from the legacy registry key " + key +
                                       ": the export holds no"),
                      std::string::npos)
                << e.Message();
        }
        EXPECT_FALSE(std::filesystem::exists(FileName));
        EXPECT_TRUE(reg.KeyExists(key + "Comms\\"));
    }
}

TEST_F(EDIClientSettingsTest, MigrationAlsoFindsTheKeyOfA32BitProgram) {
    auto store = std::make_shared<TMemoryRegistryStore>();
    TTarvikRegistry reg(store, "HKEY_LOCAL_MACHINE");
    const std::string key = TEDIClientPersistedConfig::LegacyKeyWow64();
    EXPECT_EQ(key, "\\SOFTWARE\\WOW6432Node\\KANDOR\\Halvane\\5.0\\EDIClient\\");
    ASSERT_TRUE(reg.OpenKey(key, true));
    reg.WriteString("ID", "WOWID");
    ASSERT_TRUE(reg.OpenKey(key + "Comms\\", true));
    reg.WriteInteger("TCPPort", 7002);
    reg.CloseKey();
    auto config = MakeConfig(store);
    config->ReadAll();
    EXPECT_EQ(Value(*config, "Main", "ID"), "WOWID");
    EXPECT_EQ(Value(*config, "Comms", "TCPPort"), "7002");
    EXPECT_FALSE(reg.KeyExists(key));
    // the time-outs stay out of the file until someone sets them there
    const std::string text = ReadText(FileName);
    EXPECT_NE(text.find("<TCPPort>7002</TCPPort>"), std::string::npos);
    EXPECT_EQ(text.find("Timeout"), std::string::npos) << text;
}

TEST_F(EDIClientSettingsTest, DamagedLegacyExportIsReadOnlyWhenMigrating) {
    ::setenv("HVEDICLIENT_HOME", Dir.Path().c_str(), 1);
    WriteText(Dir.Path() + "/LegacyRegistry.reg", "this is not a registry export\r\n[HKEY_");
    auto store = TEDIClientPersistedConfig::LegacyRegistryStore();
    ASSERT_TRUE(store);
    WriteText(FileName, SettingsXml("<Comms><TCPPort>9001</TCPPort></Comms>"));
    auto config = MakeConfig(store);
    EXPECT_NO_THROW(config->ReadAll());
    EXPECT_EQ(Value(*config, "Comms", "TCPPort"), "9001");
    // without the settings file the export is needed, and its damage is reported
    std::filesystem::remove(FileName);
    auto migrating = MakeConfig(store);
    EXPECT_THROW(migrating->ReadAll(), Exception);
    ::unsetenv("HVEDICLIENT_HOME");
}

// What stands in the reserve's place (a FIFO, a second name of another file), before the space is
// taken or before the write-back at the stop, is never written into nor waited on: the settings are
// written all the same and the other file keeps its content.
TEST_F(EDIClientSettingsTest, ReserveThatIsNoFileOfItsOwnIsRefused) {
    const std::string reserve = FileName + ".tmp-reserve";
    const std::string other = Dir.Path() + "/other.txt";
    struct TCase {
        const char* Name;
        bool Fifo;
        bool BeforeReserving;
    };
    for (const TCase& c :
         {TCase{"FIFO before reserving", true, true}, TCase{"hard link before reserving", false, true},
          TCase{"FIFO at the stop", true, false}, TCase{"hard link at the stop", false, false}}) {
        SCOPED_TRACE(c.Name);
        std::filesystem::remove(reserve);
        WriteText(other, "another file");
        WriteText(FileName, SettingsXml("<Main><ID>X</ID></Main>"));
        const auto plant = [&] {
            std::filesystem::remove(reserve);
            if (c.Fifo)
                ASSERT_EQ(::mkfifo(reserve.c_str(), 0600), 0);
            else
                ASSERT_EQ(::link(other.c_str(), reserve.c_str()), 0);
        };
        auto memory = std::make_shared<TMemoryLogDestination>();
        const auto saved = TCodeSiteDispatcher::Instance().Destinations();
        TCodeSiteDispatcher::Instance().SetDestinations({memory});
        auto config = MakeConfig();
        config->ReadAll();
        if (c.BeforeReserving)
            plant();
        config->ReserveWriteBack();
        if (!c.BeforeReserving)
            plant();
        config->WriteAll();
        TCodeSiteDispatcher::Instance().SetDestinations(saved);
        EXPECT_EQ(memory->Contains("No space reserved for writing the settings back at the stop"),
                  c.BeforeReserving);
        EXPECT_EQ(ReadText(other), "another file");
        EXPECT_NE(ReadText(FileName).find("<TCPPort>8090</TCPPort>"), std::string::npos);
        EXPECT_EQ(ReadText(FileName).find("another file"), std::string::npos);
    }
}

TEST_F(EDIClientSettingsTest, WriteBackLeavesOutWhatIsWrittenOnlyOnceSetAndAPublicFileIsMadePrivate) {
    WriteText(FileName, SettingsXml("<Main><ID>X</ID></Main>"));
    ::chmod(FileName.c_str(), 0644);
    auto config = MakeConfig();
    config->ReadAll();
    struct stat st {};
    ASSERT_EQ(::stat(FileName.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    config->WriteAll();
    const std::string text = ReadText(FileName);
    EXPECT_NE(text.find("<TCPPort>8090</TCPPort>"), std::string::npos); // what was missing is added
    EXPECT_EQ(text.find("ConnectTimeout"), std::string::npos) << text;
    EXPECT_EQ(text.find("RequestTimeout"), std::string::npos);
    EXPECT_EQ(text.find("CloudEncryptionPassphrase"), std::string::npos);
    EXPECT_EQ(text.find("CloudLegacyEncryptionPassphrase"), std::string::npos);
    // one set by the administrator stays
    WriteText(FileName, SettingsXml("<Comms><RequestTimeout>5000</RequestTimeout></Comms>"));
    auto again = MakeConfig();
    again->ReadAll();
    again->WriteAll();
    EXPECT_NE(ReadText(FileName).find("<RequestTimeout>5000</RequestTimeout>"), std::string::npos);
}

// Only the settings themselves are made private at the read: the regular file a link names (the one
// a write replaces), never a folder or another kind of file that stands or is linked in its place.
TEST_F(EDIClientSettingsTest, OnlyARegularSettingsFileIsMadePrivateThroughALinkToo) {
    namespace fs = std::filesystem;
    const std::string other = Dir.Path() + "/T";
    struct TCase {
        const char* Name;
        bool Regular; // the thing is a settings file (else a folder)
        bool Linked;  // SETTINGS.XML is a symbolic link to it
    };
    for (const TCase& c : {TCase{"regular file", true, false}, TCase{"link to a regular file", true, true},
                           TCase{"folder", false, false}, TCase{"link to a folder", false, true}}) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(FileName);
        fs::remove_all(other);
        const std::string thing = c.Linked ? other : FileName;
        if (c.Regular)
            WriteText(thing, SettingsXml("<Main><ID>X</ID></Main>"));
        else
            fs::create_directory(thing);
        ASSERT_EQ(::chmod(thing.c_str(), 0755), 0);
        if (c.Linked)
            fs::create_symlink(other, FileName);
        try {
            MakeConfig()->ReadAll();
        } catch (const std::exception&) {
            // not settings: the read refuses it
        }
        struct stat st {};
        ASSERT_EQ(::stat(thing.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.Regular ? 0700u : 0755u);
        EXPECT_EQ(fs::is_symlink(FileName), c.Linked);
        std::cout << "| " << c.Name << " | 0755 -> 0" << std::oct << (st.st_mode & 0777) << std::dec << " |"
                  << std::endl;
    }
}

// Writers of the settings file take turns on the client's lock file: a write waits while another
// writer holds its turn, and the updater's lock on the program folder (which may be the settings
// folder, held through a whole update and the client's stop within it) holds up no write.
TEST_F(EDIClientSettingsTest, WritersTakeTurnsOnTheLockFileAndNotOnTheFolder) {
    MakeConfig()->SaveAll();
    const int folder = ::open(Dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(::flock(folder, LOCK_EX | LOCK_NB), 0);
    auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(MakeConfig()->SaveAll());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    ::close(folder);

    // Another writer's turn: an open file description's lock on the lock file, let go after a while.
    const int other = ::open((Dir.Path() + "/HVEDIClient.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    struct flock turn {};
    turn.l_type = F_WRLCK;
    turn.l_whence = SEEK_SET;
    turn.l_len = 1;
    ASSERT_EQ(::fcntl(other, F_OFD_SETLK, &turn), 0);
    auto config = MakeConfig();
    config->ConfigList.FindByConfigName("Comms")->LookUp("Database")->SetValue("TURN");
    std::atomic<bool> released{false};
    std::thread holder([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        released = true;
        ::close(other);
    });
    bool sawItReleased = false;
    EXPECT_TRUE(config->SaveAll([&] {
        sawItReleased = released;
        return true;
    }));
    holder.join();
    EXPECT_TRUE(sawItReleased) << "the write went ahead while another writer held its turn";
    EXPECT_NE(ReadText(FileName).find("TURN"), std::string::npos);
}

// The lock file that writers take turns on, as an operator or an intruder may leave it: the client's
// start refuses it as the writers do, the administrator's save writes nothing and names it, and the
// client's write-back writes with a warning naming it (it must not lose its settings at the stop).
TEST_F(EDIClientSettingsTest, ALockFileNoTurnCanBeTakenOnIsNamedAndNoSaveIsLostUnseen) {
    namespace fs = std::filesystem;
    const std::string lock = Dir.Path() + "/HVEDIClient.lock";
    const std::string other = Dir.Path() + "/other.txt";
    struct TCase {
        const char* Name;
        const char* Problem; // "" where the file is usable
        std::function<void()> Plant;
    };
    const std::vector<TCase> cases = {
        {"regular file", "", [&] { WriteText(lock, ""); }},
        {"second hard link", "the file has another name as well",
         [&] { ASSERT_EQ(::link(other.c_str(), lock.c_str()), 0); }},
        {"FIFO", "not a regular file", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }},
        {"symbolic link", "Too many levels of symbolic links", [&] { fs::create_symlink(other, lock); }},
        {"folder", "Is a directory", [&] { fs::create_directory(lock); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(lock);
        WriteText(other, "another file");
        c.Plant();
        const bool usable = std::string(c.Problem).empty();

        const TSettingsFolderLock start = LockSettingsFolder(Dir.Path());
        EXPECT_EQ(start.Fd >= 0, usable) << start.Reason;
        if (start.Fd >= 0) {
            ::close(start.Fd);
            ::close(start.Guard);
        } else {
            EXPECT_FALSE(start.Busy);
            EXPECT_NE(start.Reason.find(lock + ": " + c.Problem), std::string::npos) << start.Reason;
        }

        WriteText(FileName, SettingsXml("<Main><ID>X</ID></Main>"));
        auto admin = MakeConfig();
        admin->ReadAll();
        admin->ConfigList.FindByConfigName("Comms")->LookUp("Database")->SetValue("SAVED");
        std::string refusal;
        try {
            EXPECT_TRUE(admin->SaveAll());
        } catch (const ETarvikDataListError& e) {
            refusal = e.what();
        }
        EXPECT_EQ(ReadText(FileName).find("SAVED") != std::string::npos, usable);
        if (!usable) {
            EXPECT_NE(refusal.find("the lock file " + lock + ": " + c.Problem), std::string::npos) << refusal;
            EXPECT_NE(refusal.find("Nothing was saved"), std::string::npos) << refusal;
        }

        WriteText(FileName, SettingsXml("<Main><ID>X</ID></Main>"));
        auto memory = std::make_shared<TMemoryLogDestination>();
        const auto saved = TCodeSiteDispatcher::Instance().Destinations();
        TCodeSiteDispatcher::Instance().SetDestinations({memory});
        auto client = MakeConfig();
        client->ReadAll();
        client->WriteAll();
        TCodeSiteDispatcher::Instance().SetDestinations(saved);
        EXPECT_NE(ReadText(FileName).find("<TCPPort>8090</TCPPort>"), std::string::npos);
        EXPECT_EQ(memory->Contains("written without waiting for other writers"), !usable);
        if (!usable) {
            EXPECT_TRUE(memory->Contains("lock file " + lock + ": " + c.Problem));
        }
        EXPECT_EQ(ReadText(other), "another file");
        std::cout << "| " << c.Name << " | start " << (start.Fd >= 0 ? "locks" : "refused") << " | save "
                  << (usable ? "written" : "refused, nothing written") << " | write-back written"
                  << (usable ? "" : ", warned") << " |" << std::endl;
    }
}

TEST_F(EDIClientSettingsTest, MissingLegacyKeyGivesDefaults) {
    auto store = std::make_shared<TMemoryRegistryStore>();
    auto config = MakeConfig(store);
    config->ReadAll();
    EXPECT_EQ(Value(*config, "Comms", "TCPPort"), "8090");
    EXPECT_FALSE(std::filesystem::exists(FileName));
}

// The user-info of a URL (a user name and password for the HTTP channel) never reaches a log line:
// not where the channel is chosen, not in the message of a request that fails.
TEST(ChannelChoiceTest, CredentialsInTheURLNeverReachALogLine) {
    struct TCase {
        const char* Url;
        const char* Shown;
    };
    const TCase cases[] = {
        {"http://user:s3cretpw@127.0.0.1:1/BIN", "http://***@127.0.0.1:1/BIN"},
        {"HTTPS://s3cretpw@127.0.0.1:1/BIN?a=b@c", "HTTPS://***@127.0.0.1:1/BIN?a=b@c"},
        {"http://us@er:s3cretpw@[::1]:1/BIN", "http://***@[::1]:1/BIN"},
        {"http://user:s3cretpw@/BIN", "http://***@/BIN"},
        {"http://127.0.0.1:1/path@s3cretpw", "http://127.0.0.1:1/path@s3cretpw"}, // no user-info
        {"http://user:s3cretpw#x@127.0.0.1:1/BIN", "http://***@127.0.0.1:1/BIN"},
        {"http://user:s3cretpw?x@127.0.0.1:1", "http://***@127.0.0.1:1"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Url);
        EXPECT_EQ(MaskUrlUserInfo(c.Url), c.Shown);
        auto memory = std::make_shared<TMemoryLogDestination>();
        const auto saved = TCodeSiteDispatcher::Instance().Destinations();
        const bool enabled = TCodeSiteDispatcher::Instance().Enabled();
        TCodeSiteDispatcher::Instance().SetDestinations({memory});
        TCodeSiteDispatcher::Instance().SetEnabled(true);
        TChannelSettings settings;
        settings.Channel = TSelectedChannel::HTTP;
        settings.HTTPURL = c.Url;
        LogChannelChoice(settings);
        try {
            THttpOptions options;
            options.ConnectTimeoutMs = 2000;
            options.TimeoutMs = 2000;
            THttpClient().Post(c.Url, "x", options);
            ADD_FAILURE() << "nobody listens there";
        } catch (const std::exception& e) {
            CodeSite().SendException("request failed", e);
        }
        TCodeSiteDispatcher::Instance().Flush();
        TCodeSiteDispatcher::Instance().SetDestinations(saved);
        TCodeSiteDispatcher::Instance().SetEnabled(enabled);
        bool shown = false, failure = false;
        for (const auto& entry : memory->Entries()) {
            shown = shown || (entry.Text == "Using HTTP Bin" && entry.Value == c.Shown);
            failure = failure || entry.Kind == TLogKind::Exception;
            if (std::string(c.Url) != c.Shown) {
                EXPECT_EQ((entry.Text + entry.Value).find("s3cretpw"), std::string::npos)
                    << entry.Text << entry.Value;
            }
        }
        EXPECT_TRUE(shown);
        EXPECT_TRUE(failure);
    }
}

TEST(EDIClientInstanceIDTest, ReadFromTheSettingsFile) {
    TTempDir dir;
    const std::string file = dir.Path() + "/SETTINGS.XML";
    struct Case {
        const char* Content;
        const char* Expected;
    };
    const Case cases[] = {
        {"<EDIClientSettings><InstanceID>B</InstanceID></EDIClientSettings>", "B"},
        {"<EDIClientSettings><InstanceID><![CDATA[Site 2]]></InstanceID></EDIClientSettings>", "Site 2"},
        {"<EDIClientSettings><InstanceID/></EDIClientSettings>", ""},
        {"<EDIClientSettings><DataLists/></EDIClientSettings>", ""},
        {"<Other><InstanceID>B</InstanceID></Other>", ""},
        {"<EDIClientSettings><InstanceID>B</Instance", ""}, // not well-formed
    };
    for (const auto& c : cases) {
        WriteText(file, c.Content);
        EXPECT_EQ(ReadInstanceIDFromFile(file), c.Expected) << c.Content;
    }
    EXPECT_EQ(ReadInstanceIDFromFile(dir.Path() + "/missing.xml"), "");
}

TEST(EDIClientInstanceIDTest, AppendInstanceIDQualifiesNamesAndIsCached) {
    TTempDir dir;
    ::setenv("HVEDICLIENT_HOME", dir.Path().c_str(), 1);
    ResetInstanceIDCache();
    EXPECT_EQ(AppendInstanceID("HVEDIClient"), "HVEDIClient");
    ResetInstanceIDCache();
    WriteText(dir.Path() + "/SETTINGS.XML",
              "<EDIClientSettings><InstanceID>B</InstanceID></EDIClientSettings>");
    EXPECT_EQ(AppendInstanceID("HVEDIClient"), "HVEDIClient_B");
    EXPECT_EQ(AppendInstanceID("Halvane EDI Client"), "Halvane EDI Client_B");
    WriteText(dir.Path() + "/SETTINGS.XML",
              "<EDIClientSettings><InstanceID>C</InstanceID></EDIClientSettings>");
    EXPECT_EQ(AppendInstanceID("HVEDIClient"), "HVEDIClient_B"); // read once per process
    ResetInstanceIDCache();
    ::unsetenv("HVEDICLIENT_HOME");
}

// Channel choice from the Comms list: the first switch that is on, HTTP before TCP before SuperTCP.
TEST(ChannelChoiceTest, FirstEnabledChannelWinsAndEnvelopeNeedsAPassphrase) {
    struct Case {
        bool Http, Tcp, SuperTcp;
        TSelectedChannel Expected;
    };
    const Case cases[] = {
        {true, true, true, TSelectedChannel::HTTP},
        {false, true, true, TSelectedChannel::TCP},
        {false, false, true, TSelectedChannel::SuperTCP},
        {false, false, false, TSelectedChannel::None},
    };
    for (const auto& c : cases) {
        TEDIClientPersistedConfig config(nullptr, "/nonexistent/SETTINGS.XML", nullptr);
        TTarvikDataList& comms = *config.ConfigList.FindByConfigName("Comms");
        comms.LookUp("HTTPBinEnabled")->SetAsBoolean(c.Http);
        comms.LookUp("TCPEnabled")->SetAsBoolean(c.Tcp);
        comms.LookUp("SuperTCPEnabled")->SetAsBoolean(c.SuperTcp);
        comms.LookUp("TCPHost")->SetAsString("host1");
        comms.LookUp("TCPPort")->SetAsInteger(9911);
        const TChannelSettings chosen = TServiceDataModule::ChooseChannel(comms);
        EXPECT_EQ(chosen.Channel, c.Expected);
        if (c.Expected == TSelectedChannel::SuperTCP) {
            EXPECT_EQ(chosen.TCPHost, "host1");
            EXPECT_EQ(chosen.TCPPort, 9911);
        }
    }
    TEDIClientPersistedConfig config(nullptr, "/nonexistent/SETTINGS.XML", nullptr);
    TTarvikDataList& comms = *config.ConfigList.FindByConfigName("Comms");
    comms.LookUp("Encryption")->SetAsBoolean(true);
    try {
        TServiceDataModule::ChooseChannel(comms);
        FAIL() << "no assertion";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message().find("Encryption Passphrase cannot be blank if encryption is enabled!"),
                  std::string::npos);
    }
    comms.LookUp("EncryptionPassphrase")->SetAsString("pass");
    EXPECT_TRUE(TServiceDataModule::ChooseChannel(comms).Encryption);
}

// Every channel crossed with the envelope and the URL's scheme: only a channel that is neither
// enveloped nor https is warned of, with the words the operator's documents use.
TEST(ChannelChoiceTest, AChannelNeitherEnvelopedNorHttpsIsWarnedOf) {
    struct Case {
        TSelectedChannel Channel;
        const char* URL;
        bool Warned; // without the envelope; with it, never
    };
    const Case cases[] = {
        {TSelectedChannel::HTTP, "http://server:8099/BIN", true},
        {TSelectedChannel::HTTP, "https://server/BIN", false},
        {TSelectedChannel::HTTP, "HTTPS://server/BIN", false},
        {TSelectedChannel::HTTP, "httpsx://server/BIN", true},
        {TSelectedChannel::TCP, "https://server/BIN", true}, // the URL is not the TCP channel's
        {TSelectedChannel::SuperTCP, "", true},
        {TSelectedChannel::None, "http://localhost:8099/BIN", false},
        {TSelectedChannel::HTTP, "http://user:s3cret#pw@server:8099/BIN", true},
    };
    for (const auto& c : cases)
        for (const bool envelope : {false, true}) {
            TChannelSettings settings;
            settings.Channel = c.Channel;
            settings.HTTPURL = c.URL;
            settings.TCPHost = "server";
            settings.TCPPort = 8090;
            settings.Encryption = envelope;
            settings.EncryptionPassphrase = envelope ? "pass" : "";
            const std::string warning = UnprotectedChannelWarning(settings);
            const std::string what =
                std::string(SelectedChannelName(c.Channel)) + " " + c.URL + (envelope ? " enveloped" : "");
            if (!c.Warned || envelope) {
                EXPECT_EQ(warning, "") << what;
                continue;
            }
            EXPECT_NE(
                warning.find("on a channel that is neither enveloped nor https, anyone who can take the "
                             "server's address can install programs that run as root; turn encryption on"),
                std::string::npos)
                << what << ": " << warning;
            EXPECT_NE(
                warning.find(c.Channel == TSelectedChannel::HTTP ? MaskUrlUserInfo(c.URL) : "server:8090"),
                std::string::npos)
                << warning;
            EXPECT_EQ(warning.find("s3cret"), std::string::npos) << warning;
        }
}

// A server port that cannot be read stops the start with a message naming the item and its text.
TEST(ChannelChoiceTest, AnUnreadableTCPPortIsNamedWithItsText) {
    for (const std::string text : {"80x", "", "0", "70000", "-5"}) {
        TEDIClientPersistedConfig config(nullptr, "/nonexistent/SETTINGS.XML", nullptr);
        TTarvikDataList& comms = *config.ConfigList.FindByConfigName("Comms");
        comms.LookUp("TCPPort")->SetValue(text);
        try {
            TServiceDataModule::ChooseChannel(comms);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(),
                      "Settings item Comms/TCPPort is not a TCP port (1-65535): \"" + text + "\"");
        }
    }
    // only the channel that uses it reads it
    TEDIClientPersistedConfig config(nullptr, "/nonexistent/SETTINGS.XML", nullptr);
    TTarvikDataList& comms = *config.ConfigList.FindByConfigName("Comms");
    comms.LookUp("TCPPort")->SetValue("80x");
    comms.LookUp("HTTPBinEnabled")->SetAsBoolean(true);
    EXPECT_EQ(TServiceDataModule::ChooseChannel(comms).Channel, TSelectedChannel::HTTP);
}

// A stored password that cannot be decrypted with the client ID: the message names the item, never
// the stored text.
TEST(ChannelChoiceTest, APasswordThatCannotBeDecryptedIsNamedWithoutItsText) {
    TTempDir dir;
    const std::string file = dir.Path() + "/SETTINGS.XML";
    WriteText(file,
              "<EDIClientSettings><DataLists><Main><ID><![CDATA[C1]]></ID><Password><![CDATA[#not*base64]]>"
              "</Password></Main></DataLists></EDIClientSettings>");
    TServiceDataModuleOptions o;
    o.SettingsFileName = file;
    o.UseLegacyRegistry = true;
    try {
        TServiceDataModule module(o);
        FAIL() << "the client started";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message().find(
                      "Settings item Main/Password cannot be decrypted with the client ID C1 as key ("),
                  std::string::npos)
            << e.Message();
        EXPECT_EQ(e.Message().find("#not*base64"), std::string::npos) << e.Message();
    }
}

} // namespace
} // namespace hv
