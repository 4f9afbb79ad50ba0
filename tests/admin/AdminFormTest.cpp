// The administrator's window with its real widgets (offscreen platform), against settings files
// written and read back through the client's own lists.
#include "AdminTestSupport.h"
#include "../client/ClientProcess.h"
#include "admin/EDIClientAdminMainForm.h"
#include "client/EDIClientConsts.h"
#include "foundation/config/Registry.h"
#include "foundation/system/TestKillPoint.h"
#include "foundation/text/Codec.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <sys/stat.h>
#include <thread>

namespace hv::test {
namespace {

// Names of the settings lists that Item looks up. Main holds the client ID and its password; Comms
// holds the transport, host, port, URL and encryption items.
const std::string Main = "Main";
const std::string Comms = "Comms";

// The stored Main/Password is this encryption of the password with the client ID as key. The tests
// pass the ID as the key on both sides, so a password saved under NEWID only decrypts with
// "NEWID".
std::string Encrypt(const std::string& text, const std::string& key) {
    return THalvaneEncryption().EncryptString(text, key);
}
std::string Decrypt(const std::string& text, const std::string& key) {
    return THalvaneEncryption().DecryptString(text, key);
}

// Each test gets its own settings home and service-state folder. The constructor points the
// service manager at a local state folder through two environment variables and creates the two
// program files the service frame looks for. The destructor removes the variables again. Open
// builds the window under test against these, and the scripted prompter records every error box
// and question and answers from a queue.
class AdminFormTest : public ::testing::Test {
protected:
    // The environment is set here, before any window exists, because each window is built later in
    // Open or in the test body and reads this setup.
    AdminFormTest() {
        App();
        ::setenv("HV_SERVICE_MANAGER", "local", 1);
        ::setenv("HV_SERVICE_STATE_DIR", FState.Path().c_str(), 1);
        // The service frame only needs the two program files to exist.
        for (const char* name : {"hvediclient", "hvediclientupd"})
            std::ofstream(Home.Dir() + name) << "#!/bin/sh\n";
    }
    ~AdminFormTest() override {
        ::unsetenv("HV_SERVICE_MANAGER");
        ::unsetenv("HV_SERVICE_STATE_DIR");
    }
    // The legacy registry is off unless a store is passed in. The prompter answers all questions,
    // and the help opener only records the file and returns HelpOpens, so no program is started.
    // The form is shown so that isVisibleTo on its boxes reflects the selected transport.
    std::unique_ptr<TEDIClientAdminMainForm> Open(std::shared_ptr<IRegistryStore> legacy = nullptr) {
        TEDIClientAdminOptions options;
        options.ProgramDir = Home.Dir();
        options.SettingsFile = Home.SettingsFile();
        options.DefaultLegacyRegistry = false;
        options.LegacyRegistry = std::move(legacy);
        options.Prompter = Prompter;
        options.OpenHelp = [this](const std::string& file) {
            HelpOpened = file;
            return HelpOpens;
        };
        auto form = std::make_unique<TEDIClientAdminMainForm>(options);
        form->show();
        return form;
    }
    // Uses key events rather than setText, so the box emits the same signals as a user typing. The
    // tests rely on this to make the window modified and to enable Save.
    static void Retype(QLineEdit* edit, const char* text) {
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
    // Only the texts, in the order the boxes were shown, so a test can compare them with a list of
    // expected messages in one check.
    std::vector<std::string> ErrorTexts() const {
        std::vector<std::string> texts;
        for (const auto& box : Prompter->Errors)
            texts.push_back(box.Text);
        return texts;
    }

    TSettingsHome Home;
    TTempDir FState;
    // One prompter is shared by every window a test opens. Tests clear Errors and Questions and
    // queue Answers before each action that may ask.
    std::shared_ptr<TScriptedPrompter> Prompter = std::make_shared<TScriptedPrompter>();
    std::string HelpOpened;
    // The stub opener's result. A test sets it to false to make opening fail and check the
    // window's own error box.
    bool HelpOpens = true;
};

// Settings files as an administrator finds them, and what the window shows and refuses for each.
TEST_F(AdminFormTest, SettingsFilesOpenAsStoredAndSaveIsCheckedAgainstThem) {
    // One settings file per row: the item edits to apply, then what the window must show on
    // opening and what a save after one typed character must report.
    struct TRow {
        const char* Name;
        std::function<void(TEDIClientPersistedConfig&)> Settings;
        // 0 is HTTP Bin, 1 TCP and 2 Super TCP, matching the three Enabled items checked after a
        // save. -1 means nothing is selected.
        int Transport;               // index shown
        bool UrlShown;               // else host and port
        const char* Password;        // in both password boxes
        const char* Passphrase;      // in its box
        bool PassphraseEnabled;
        std::vector<std::string> OpenErrors; // error boxes while the window opened
        const char* SaveError;       // the message box of a save, or null when the save goes through
    };
    // Makes a settings edit that sets the three transport flags. With both HTTP and TCP on, the
    // second row expects index 0, so HTTP Bin wins when two flags are set.
    const auto flags = [](bool http, bool tcp, bool super) {
        return [=](TEDIClientPersistedConfig& c) {
            Item(c, Comms, "HTTPBinEnabled").SetAsBoolean(http);
            Item(c, Comms, "TCPEnabled").SetAsBoolean(tcp);
            Item(c, Comms, "SuperTCPEnabled").SetAsBoolean(super);
        };
    };
    const std::vector<TRow> rows = {
        {"no transport flag", flags(false, false, false), -1, false, "", "", false, {}, "Transport cannot be blank."},
        {"HTTP Bin", flags(true, true, false), 0, true, "", "", false, {}, nullptr},
        {"Super TCP", flags(false, false, true), 2, false, "", "", false, {}, nullptr},
        {"encryption off with a stored passphrase",
         [](TEDIClientPersistedConfig& c) {
             // With encryption off, the stored passphrase is neither shown nor kept. The box is
             // empty and disabled, and a save writes EncryptionPassphrase as the row's empty
             // Passphrase.
             Item(c, Comms, "Encryption").SetAsBoolean(false);
             Item(c, Comms, "EncryptionPassphrase").SetAsString("kept-in-file");
         },
         1, false, "", "", false, {}, nullptr},
        {"encryption on",
         [](TEDIClientPersistedConfig& c) {
             Item(c, Comms, "Encryption").SetAsBoolean(true);
             Item(c, Comms, "EncryptionPassphrase").SetAsString("pass phrase");
         },
         1, false, "", "pass phrase", true, {}, nullptr},
        {"letters in the port", [](TEDIClientPersistedConfig& c) { Item(c, Comms, "TCPPort").SetValue("80a"); }, 1, false,
         "", "", false, {}, "Port must be a number from 1 to 65535."},
        {"an empty host for TCP", [](TEDIClientPersistedConfig& c) { Item(c, Comms, "TCPHost").SetAsString(""); }, 1,
         false, "", "", false, {}, "Hostname cannot be blank."},
        {"a host of blanks for Super TCP",
         [&](TEDIClientPersistedConfig& c) {
             // Blanks and a tab count as a blank host for Super TCP, just as an empty host does
             // for TCP.
             flags(false, false, true)(c);
             Item(c, Comms, "TCPHost").SetAsString(" \t ");
         },
         2, false, "", "", false, {}, "Hostname cannot be blank."},
        {"an empty URL for HTTP Bin",
         [&](TEDIClientPersistedConfig& c) {
             flags(true, false, false)(c);
             Item(c, Comms, "HTTPURL").SetAsString("  ");
         },
         0, true, "", "", false, {}, "URL cannot be blank."},
        {"an empty host beside HTTP Bin is not asked for",
         [&](TEDIClientPersistedConfig& c) {
             // With HTTP Bin selected, the host box is hidden and an empty host is not checked, so
             // this save goes through.
             flags(true, false, false)(c);
             Item(c, Comms, "TCPHost").SetAsString("");
         },
         0, true, "", "", false, {}, nullptr},
        {"a password stored for this ID",
         [](TEDIClientPersistedConfig& c) {
             Item(c, Main, "ID").SetAsString("CLIENT7");
             Item(c, Main, "Password").SetAsString(Encrypt("s3cret", "CLIENT7"));
         },
         1, false, "s3cret", "", false, {}, nullptr},
        {"a password that cannot be decrypted",
         [](TEDIClientPersistedConfig& c) {
             // A password that cannot be decrypted opens with exactly one error box; its text is
             // not compared here, only the count. Both password boxes stay empty.
             Item(c, Main, "ID").SetAsString("CLIENT7");
             Item(c, Main, "Password").SetAsString("not a stored password");
         },
         1, false, "", "", false, {"*"}, nullptr},
    };
    // Each row starts from a new file that holds the database name PRACTICE1 plus the row's own
    // items, and its window is closed before the next row.
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        Prompter->Errors.clear();
        Prompter->Answers.clear();
        // Removed first, so each row's file is written anew rather than over the last row's file.
        std::remove(Home.SettingsFile().c_str());
        Home.WriteSettings([&](TEDIClientPersistedConfig& c) {
            Item(c, Comms, "Database").SetAsString("PRACTICE1");
            row.Settings(c);
        });
        auto form = Open();
        EXPECT_EQ(ErrorTexts().size(), row.OpenErrors.size());
        EXPECT_FALSE(form->Modified());
        EXPECT_FALSE(form->bbnSave->isEnabled());
        EXPECT_EQ(form->edtDatabase->text().toStdString(), "PRACTICE1"); // the rest loaded after a failing step
        EXPECT_EQ(form->cbxTransport->currentIndex(), row.Transport);
        EXPECT_EQ(form->edtURL->isVisibleTo(form.get()), row.UrlShown);
        EXPECT_EQ(form->edtHostname->isVisibleTo(form.get()), !row.UrlShown);
        EXPECT_EQ(form->edtPort->isVisibleTo(form.get()), !row.UrlShown);
        EXPECT_EQ(form->edtPassword->text().toStdString(), row.Password);
        EXPECT_EQ(form->edtPasswordVerify->text().toStdString(), row.Password);
        EXPECT_EQ(form->edtEncryptionPassphrase->text().toStdString(), row.Passphrase);
        EXPECT_EQ(form->edtEncryptionPassphrase->isEnabled(), row.PassphraseEnabled);

        // Kept so a refused save can be shown to leave the file byte for byte as it was.
        const std::string before = ReadText(Home.SettingsFile());
        Prompter->Errors.clear();
        // One typed character makes the window modified, which is what enables Save. A refused
        // save then leaves Modified true and the file unchanged.
        QTest::keyClicks(form->edtDatabase, "X");
        ASSERT_TRUE(form->bbnSave->isEnabled());
        QTest::mouseClick(form->bbnSave, Qt::LeftButton);
        if (row.SaveError) {
            ASSERT_EQ(Prompter->Errors.size(), 1u);
            EXPECT_EQ(Prompter->Errors[0].Caption, "Error");
            EXPECT_EQ(Prompter->Errors[0].Text, row.SaveError);
            EXPECT_TRUE(form->Modified());
            EXPECT_EQ(ReadText(Home.SettingsFile()), before);
        } else {
            EXPECT_TRUE(Prompter->Errors.empty());
            EXPECT_FALSE(form->Modified());
            auto saved = Home.ReadSettings();
            EXPECT_EQ(Item(*saved, Comms, "Database").AsString(), "PRACTICE1X");
            EXPECT_EQ(Item(*saved, Comms, "EncryptionPassphrase").AsString(), row.Passphrase);
            EXPECT_EQ(Item(*saved, Comms, "HTTPBinEnabled").AsBoolean(), row.Transport == 0);
            EXPECT_EQ(Item(*saved, Comms, "TCPEnabled").AsBoolean(), row.Transport == 1);
            EXPECT_EQ(Item(*saved, Comms, "SuperTCPEnabled").AsBoolean(), row.Transport == 2);
        }
        // Closing a window left modified by a refused save asks about the unsaved change. No
        // closes it without writing.
        Prompter->Answers = {TPromptAnswer::No};
        form->close();
    }
}

// The ID changes before the save, so the password read with OLDID as key must be written encrypted
// with NEWID as key. EnableAdvancedLogging, which the window does not show, must come back as
// read.
TEST_F(AdminFormTest, SaveWritesEveryListAndStoresThePasswordForTheNewId) {
    Home.WriteSettings([](TEDIClientPersistedConfig& c) {
        Item(c, Main, "ID").SetAsString("OLDID");
        Item(c, Main, "Password").SetAsString(Encrypt("pw-1", "OLDID"));
        Item(c, Main, "EnableAdvancedLogging").SetAsBoolean(true);
    });
    auto form = Open();
    ASSERT_EQ(form->edtPassword->text().toStdString(), "pw-1");
    Retype(form->edtID, "NEWID");
    // Index 2 selects Super TCP. Its host and port are written to TCPHost and TCPPort, the same
    // items TCP uses, while TCPEnabled is saved false.
    form->cbxTransport->setCurrentIndex(2);
    Retype(form->edtHostname, "server.practice.lan");
    Retype(form->edtPort, "8095");
    form->chkEncryption->setChecked(true);
    QTest::keyClicks(form->edtEncryptionPassphrase, "envelope key");
    QTest::mouseClick(form->bbnSave, Qt::LeftButton);
    ASSERT_TRUE(Prompter->Errors.empty());
    EXPECT_FALSE(form->bbnSave->isEnabled());

    struct stat st{};
    ASSERT_EQ(::stat(Home.SettingsFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u); // it holds the password and the passphrase
    auto saved = Home.ReadSettings();
    EXPECT_EQ(Item(*saved, Main, "ID").AsString(), "NEWID");
    EXPECT_EQ(Decrypt(Item(*saved, Main, "Password").AsString(), "NEWID"), "pw-1");
    EXPECT_TRUE(Item(*saved, Main, "EnableAdvancedLogging").AsBoolean()); // not shown, kept
    EXPECT_TRUE(Item(*saved, Comms, "SuperTCPEnabled").AsBoolean());
    EXPECT_FALSE(Item(*saved, Comms, "TCPEnabled").AsBoolean());
    EXPECT_EQ(Item(*saved, Comms, "TCPHost").AsString(), "server.practice.lan");
    EXPECT_EQ(Item(*saved, Comms, "TCPPort").AsInteger(), 8095);
    EXPECT_TRUE(Item(*saved, Comms, "Encryption").AsBoolean());
    EXPECT_EQ(Item(*saved, Comms, "EncryptionPassphrase").AsString(), "envelope key");

    // An empty password is stored encrypted too, and mismatching boxes are refused.
    form->edtPassword->clear();
    // An empty password box with "x" in the verify box is refused with one error box. Once both
    // boxes are empty the save goes through, and the item holds an encrypted empty string rather
    // than nothing.
    QTest::keyClicks(form->edtPasswordVerify, "x");
    QTest::mouseClick(form->bbnSave, Qt::LeftButton);
    ASSERT_EQ(ErrorTexts(), std::vector<std::string>{"Passwords do not match."});
    form->edtPasswordVerify->clear();
    QTest::mouseClick(form->bbnSave, Qt::LeftButton);
    saved = Home.ReadSettings();
    EXPECT_NE(Item(*saved, Main, "Password").AsString(), "");
    EXPECT_EQ(Decrypt(Item(*saved, Main, "Password").AsString(), "NEWID"), "");
}

// The time-outs and the cloud passphrases are not in the window: a save writes them only where the
// file held them, with the file's values.
TEST_F(AdminFormTest, SaveWritesTheItemsTheWindowDoesNotShowOnlyWhereTheFileHeldThem) {
    // Items the window never shows. For each row the loop below requires every one of them to
    // appear in the saved text exactly when the row expects it, with the expected value.
    const std::vector<std::string> hidden = {"ConnectTimeout", "RequestTimeout", "CloudEncryptionPassphrase",
                                             "CloudLegacyEncryptionPassphrase"};
    struct TRow {
        const char* Name;
        std::function<void()> Prepare;               // the settings file before the window opens
        std::map<std::string, std::string> Expected; // the hidden items in the saved file, with values
    };
    const std::vector<TRow> rows = {
        {"no settings file", [] {}, {}},
        {"the file the client writes at its first stop",
         [this] {
             // The client's own reader and writer make this file, so it holds exactly what a first
             // stop writes. The row expects none of the hidden items, so that write leaves them
             // out.
             TEDIClientPersistedConfig client(std::make_shared<THalvaneEncryption>(), Home.SettingsFile(),
                                              nullptr);
             client.ReadAll();
             client.WriteAll();
         },
         {}},
        {"a file that sets a time-out and a cloud passphrase",
         [this] {
             // Only two of the four hidden items are in this file; after a save, exactly those two
             // must be present, with the file's values.
             std::ofstream(Home.SettingsFile())
                 << "<?xml version=\"1.0\"?>\n<EDIClientSettings><DataLists><Comms>"
                    "<RequestTimeout>5000</RequestTimeout>"
                    "<CloudEncryptionPassphrase><![CDATA[deployment key]]></CloudEncryptionPassphrase>"
                    "</Comms></DataLists></EDIClientSettings>\n";
         },
         {{"RequestTimeout", "5000"}, {"CloudEncryptionPassphrase", "deployment key"}}},
        {"a file that holds all of them at their defaults",
         [this] { Home.WriteSettings([](auto&) {}); },
         {{"ConnectTimeout", "30000"},
          {"RequestTimeout", "120000"},
          {"CloudEncryptionPassphrase", ""},
          {"CloudLegacyEncryptionPassphrase", ""}}},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        std::remove(Home.SettingsFile().c_str());
        row.Prepare();
        auto form = Open();
        // Changing the database gives the window something to save; every other item goes out as
        // the window read it.
        Retype(form->edtDatabase, "PRACTICE2");
        QTest::mouseClick(form->bbnSave, Qt::LeftButton);
        ASSERT_TRUE(Prompter->Errors.empty());
        const std::string text = ReadText(Home.SettingsFile());
        EXPECT_NE(text.find("<Database><![CDATA[PRACTICE2]]></Database>"), std::string::npos) << text;
        EXPECT_NE(text.find("<EnableAdvancedLogging>"), std::string::npos) << text; // written back as read
        auto saved = Home.ReadSettings();
        for (const std::string& item : hidden) {
            const auto expected = row.Expected.find(item);
            // Presence is checked in the raw text, since that is what the row specifies. The value
            // is then read back through the client's reader.
            EXPECT_EQ(text.find("<" + item + ">") != std::string::npos, expected != row.Expected.end())
                << item << "\n"
                << text;
            if (expected != row.Expected.end()) {
                EXPECT_EQ(Item(*saved, Comms, item).AsString(), expected->second) << item;
            }
        }
        form->close();
    }
}

// Closing and Start Service both ask about unsaved changes. Cancel keeps the window, Yes saves
// only when the input is valid, and No closes without saving.
TEST_F(AdminFormTest, UnsavedChangesAreAskedAboutOnCloseAndBeforeStartingTheService) {
    Home.WriteSettings([](TEDIClientPersistedConfig& c) { Item(c, Comms, "HTTPBinEnabled").SetAsBoolean(true); });
    auto form = Open();
    EXPECT_TRUE(form->close()); // nothing edited: no question
    EXPECT_TRUE(Prompter->Questions.empty());

    form = Open();
    QTest::keyClicks(form->edtURL, "/x"); // the URL alone marks the window modified
    EXPECT_TRUE(form->bbnSave->isEnabled());
    const std::string before = ReadText(Home.SettingsFile());

    // Cancel makes close return false after exactly one question, with the caption and text
    // checked below.
    Prompter->Answers = {TPromptAnswer::Cancel};
    EXPECT_FALSE(form->close());
    ASSERT_EQ(Prompter->Questions.size(), 1u);
    EXPECT_EQ(Prompter->Questions[0].Caption, "Confirm");
    EXPECT_EQ(Prompter->Questions[0].Text, "Changes have been made and not saved.  Save changes now?");

    // Start Service: Cancel does nothing; Yes with input that fails validation does not start.
    Prompter->Answers = {TPromptAnswer::Cancel};
    // The button is enabled by hand before each click, so the click reaches its handler whatever
    // state the service frame shows.
    form->ServiceMan->bbnStartSvc->setEnabled(true);
    QTest::mouseClick(form->ServiceMan->bbnStartSvc, Qt::LeftButton);
    EXPECT_EQ(Prompter->Questions.back().Text,
              "Changes have been made and not saved.  Do you want to save changes before starting service?");
    // A mismatch in the verify box makes the save behind Yes fail validation. The service is not
    // started, the mismatch error is shown, and the file stays as it was.
    QTest::keyClicks(form->edtPasswordVerify, "mismatch");
    Prompter->Answers = {TPromptAnswer::Yes};
    form->ServiceMan->bbnStartSvc->setEnabled(true);
    QTest::mouseClick(form->ServiceMan->bbnStartSvc, Qt::LeftButton);
    EXPECT_EQ(ErrorTexts(), std::vector<std::string>{"Passwords do not match."});
    EXPECT_EQ(ReadText(Home.SettingsFile()), before);

    // Closing: Yes that cannot save keeps the window; No closes without saving.
    Prompter->Answers = {TPromptAnswer::Yes};
    // Yes cannot save while the passwords differ, so close returns false. No then closes, and the
    // file still matches its earlier text.
    EXPECT_FALSE(form->close());
    Prompter->Answers = {TPromptAnswer::No};
    EXPECT_TRUE(form->close());
    EXPECT_EQ(ReadText(Home.SettingsFile()), before);

    // Yes with valid input saves and closes.
    form = Open();
    // A fresh window on the same file. Valid input, so Yes saves "/y" into HTTPURL and the close
    // succeeds.
    QTest::keyClicks(form->edtURL, "/y");
    Prompter->Answers = {TPromptAnswer::Yes};
    EXPECT_TRUE(form->close());
    EXPECT_NE(Item(*Home.ReadSettings(), Comms, "HTTPURL").AsString().find("/y"), std::string::npos);
}

// A damaged file is not rewritten on opening. The window shows defaults instead, with TCP
// selected, port 8090 and a 32-character ID, and the file keeps its broken text until a save.
TEST_F(AdminFormTest, FailingCreationStepsLeaveAFormThatHoldsWhatWasRead) {
    // A damaged settings file shows the defaults after an error box that says so, and a missing
    // program disables the service frame.
    std::ofstream(Home.SettingsFile()) << "<EDIClientSettings><DataLists><Main>";
    std::remove((Home.Dir() + "hvediclientupd").c_str());
    auto form = Open();
    // The missing updater program is reported before the unreadable settings file, and the service
    // frame is disabled.
    ASSERT_EQ(ErrorTexts().size(), 2u);
    EXPECT_EQ(ErrorTexts()[0], "Service EXE does not exist: HVEDIClientUpd");
    EXPECT_EQ(ErrorTexts()[1].rfind("The settings file " + Home.SettingsFile() + " cannot be read (", 0), 0u)
        << ErrorTexts()[1];
    EXPECT_FALSE(form->ServiceMan->isEnabled());
    EXPECT_EQ(form->edtID->text().size(), 32); // a fresh identifier, as in a new installation
    EXPECT_EQ(form->cbxTransport->currentIndex(), 1);
    EXPECT_EQ(form->edtPort->text().toStdString(), "8090");
    EXPECT_FALSE(form->Modified());
    EXPECT_EQ(ReadText(Home.SettingsFile()), "<EDIClientSettings><DataLists><Main>");

    // Help: the page beside the program, or an error box that says what is missing.
    const std::string help = Home.Dir() + "hvediclientadmin-help.html";
    // The help page is looked for in the program folder. While it is missing, the opener is never
    // called, so HelpOpened stays empty and the error names the path.
    Prompter->Errors.clear();
    QTest::mouseClick(form->bbnHelp, Qt::LeftButton);
    EXPECT_EQ(ErrorTexts(), std::vector<std::string>{"The help file is missing: " + help});
    EXPECT_EQ(HelpOpened, "");
    std::ofstream(help) << "<html></html>";
    Prompter->Errors.clear();
    QTest::mouseClick(form->bbnHelp, Qt::LeftButton);
    EXPECT_EQ(HelpOpened, help);
    EXPECT_TRUE(Prompter->Errors.empty());
    // The stub opener now returns false. The window reports that as its own "Cannot open" error,
    // naming the file.
    HelpOpens = false;
    QTest::mouseClick(form->bbnHelp, Qt::LeftButton);
    EXPECT_EQ(ErrorTexts(), std::vector<std::string>{"Cannot open the help file: " + help});
}

// The window's own opener, where no program to show the help page is installed.
TEST_F(AdminFormTest, HelpWithoutAProgramToShowItSaysWhatIsMissing) {
    const std::string help = Home.Dir() + "hvediclientadmin-help.html";
    std::ofstream(help) << "<html></html>";
    // PATH points at an empty folder, so the window's own opener finds no program. The old value
    // is restored right after the click, before any check can end the test.
    TTempDir emptyBin;
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", emptyBin.Path().c_str(), 1);
    TEDIClientAdminOptions options;
    options.ProgramDir = Home.Dir();
    options.SettingsFile = Home.SettingsFile();
    options.DefaultLegacyRegistry = false;
    options.Prompter = Prompter;
    // No OpenHelp is given here, so the window falls back to its own opener.
    TEDIClientAdminMainForm form(options);
    QTest::mouseClick(form.bbnHelp, Qt::LeftButton);
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(ErrorTexts(), std::vector<std::string>{"Cannot show the help file " + help +
                                                     ": no program to show it was found (xdg-open, of the "
                                                     "xdg-utils package, is not installed)"});
}

// A settings file the client's reader cannot use: the window says so as it opens (showing defaults,
// a new client ID among them), and a save asks before it replaces the file.
TEST_F(AdminFormTest, AnUnreadableSettingsFileIsReportedAndASaveAsksBeforeReplacingIt) {
    Home.WriteSettings([](TEDIClientPersistedConfig& c) {
        Item(c, Main, "ID").SetAsString("CLIENT7");
        Item(c, Main, "Password").SetAsString(Encrypt("s3cret", "CLIENT7"));
        Item(c, Comms, "TCPHost").SetAsString("server.practice.lan");
    });
    const std::string whole = ReadText(Home.SettingsFile());
    // The cut row takes the first 300 bytes, so the whole file must be longer for that row to be
    // cut mid-document.
    ASSERT_GT(whole.size(), 300u);
    const std::vector<std::pair<const char*, std::string>> files = {
        {"cut at 300 bytes", whole.substr(0, 300)},
        {"not XML", "settings\r\n"},
        {"another document", "<?xml version=\"1.0\"?><Other/>"},
    };
    for (const auto& [name, content] : files) {
        SCOPED_TRACE(name);
        Prompter->Errors.clear();
        Prompter->Questions.clear();
        { std::ofstream(Home.SettingsFile(), std::ios::binary | std::ios::trunc) << content; }
        auto form = Open();
        ASSERT_EQ(Prompter->Errors.size(), 1u);
        EXPECT_EQ(Prompter->Errors[0].Caption, AdminApplicationTitle);
        EXPECT_EQ(Prompter->Errors[0].Text.rfind("The settings file " + Home.SettingsFile() + " cannot be read (", 0),
                  0u)
            << Prompter->Errors[0].Text;
        // The error names the file but must not carry the stored password.
        EXPECT_EQ(Prompter->Errors[0].Text.find("s3cret"), std::string::npos);
        EXPECT_NE(form->edtID->text().toStdString(), "CLIENT7"); // defaults, as the box said
        EXPECT_FALSE(form->Modified());

        // Save: No keeps the file as it is; Yes replaces it with what the window shows.
        Retype(form->edtID, "CLIENT7");
        Retype(form->edtPassword, "s3cret");
        Retype(form->edtPasswordVerify, "s3cret");
        Prompter->Errors.clear();
        Prompter->Answers = {TPromptAnswer::No};
        QTest::mouseClick(form->bbnSave, Qt::LeftButton);
        ASSERT_EQ(Prompter->Questions.size(), 1u);
        EXPECT_EQ(Prompter->Questions[0].Caption, "Confirm");
        // No leaves the file exactly as written and the window still modified. Yes then replaces
        // it, and the ID and password decrypt as typed.
        EXPECT_NE(Prompter->Questions[0].Text.find("could not be read"), std::string::npos);
        EXPECT_EQ(ReadText(Home.SettingsFile()), content);
        EXPECT_TRUE(form->Modified());
        Prompter->Answers = {TPromptAnswer::Yes};
        QTest::mouseClick(form->bbnSave, Qt::LeftButton);
        EXPECT_TRUE(Prompter->Errors.empty());
        EXPECT_FALSE(form->Modified());
        auto saved = Home.ReadSettings();
        EXPECT_EQ(Item(*saved, Main, "ID").AsString(), "CLIENT7");
        EXPECT_EQ(Decrypt(Item(*saved, Main, "Password").AsString(), "CLIENT7"), "s3cret");
        // once saved, the file is the window's own: the next save asks nothing
        Prompter->Questions.clear();
        // The database box held the defaults' empty value, so one typed X is saved as just "X".
        QTest::keyClicks(form->edtDatabase, "X");
        QTest::mouseClick(form->bbnSave, Qt::LeftButton);
        EXPECT_TRUE(Prompter->Questions.empty());
        EXPECT_EQ(Item(*Home.ReadSettings(), Comms, "Database").AsString(), "X");
        form.reset();
        std::remove(Home.SettingsFile().c_str());
    }
}

// Values typed into the window that the client could not use are refused, and nothing is written.
TEST_F(AdminFormTest, TypedValuesTheClientCannotUseAreRefusedAndNothingIsWritten) {
    // Error null means the save must go through. Stored adds items to the file before opening;
    // Saved checks the file after a successful save.
    struct TRow {
        const char* Name;
        int Transport;
        std::function<void(TEDIClientAdminMainForm&)> Edit;
        const char* Error; // null: saved
        std::function<void(TEDIClientPersistedConfig&)> Stored = {}; // besides ID and transport
        std::function<void(TEDIClientPersistedConfig&)> Saved = {};  // checks of the saved file
    };
    // Forty thousand characters, beyond a QLineEdit's default maximum length of 32767. The row
    // checks that a stored URL that long survives a save of an unrelated change whole.
    const std::string longUrl = "https://server.example/" + std::string(40000, 'p');
    using F = TEDIClientAdminMainForm;
    // Takes a pointer to a form member, so one helper can retype any line edit of the window.
    const auto retype = [](QLineEdit* F::*box, const char* text) {
        return [box, text](TEDIClientAdminMainForm& f) { Retype(f.*box, text); };
    };
    const char* const NotHttpUrl = "URL must be an http:// or https:// address with a host name.";
    const auto port = [](const char* text) {
        return [text](TEDIClientAdminMainForm& f) { Retype(f.edtPort, text); };
    };
    // as pasted: a key press would not put a character that does not show into the box
    const auto paste = [](QLineEdit* F::*box, const char* text) {
        return [box, text](TEDIClientAdminMainForm& f) {
            (f.*box)->selectAll();
            (f.*box)->insert(QString::fromUtf8(text));
        };
    };
    // Sets the logging dispatcher host in column 1 of its tree item, then retypes the database
    // box.
    const auto dispatcher = [](const char* text) {
        return [text](TEDIClientAdminMainForm& f) {
            f.fraTarvikCodeSitePersistedConfigFrame->insOptionsTCPHost->setText(1, QString::fromUtf8(text));
            Retype(f.edtDatabase, "DISPATCHER");
        };
    };
    // Reads TCPPort through the list's own integer parser, so a port typed as "080" or "+8090"
    // must be stored in a form that reads back as 80 or 8090.
    const auto savedPort = [](int32_t expected) {
        return [expected](TEDIClientPersistedConfig& c) {
            int32_t value = 0;
            EXPECT_TRUE(TryParseDataListInteger(Item(c, Comms, "TCPPort").Value(), value));
            EXPECT_EQ(value, expected);
        };
    };
    // A leading zero and a plus sign are accepted for the port. Blanks around the number and 65536
    // are refused with the same range message.
    const std::vector<TRow> rows = {
        {"port with a leading zero", 1, port("080"), nullptr, {}, savedPort(80)},
        {"port with a plus sign", 1, port("+8090"), nullptr, {}, savedPort(8090)},
        {"port between blanks", 1, port(" 80 "), "Port must be a number from 1 to 65535."},
        {"port 65536", 2, port("65536"), "Port must be a number from 1 to 65535."},
        {"host with a blank inside", 1,
         [](TEDIClientAdminMainForm& f) { Retype(f.edtHostname, "my server"); },
         "Hostname cannot contain blanks."},
        {"host with a trailing blank", 2,
         [](TEDIClientAdminMainForm& f) { Retype(f.edtHostname, "server1 "); },
         "Hostname cannot contain blanks."},
        {"URL with a blank", 0, [](TEDIClientAdminMainForm& f) { Retype(f.edtURL, " http://server1/bin"); },
         "URL cannot contain blanks."},
        {"a stored URL longer than a box holds by default", 1,
         [](TEDIClientAdminMainForm& f) { Retype(f.edtDatabase, "DB2"); }, nullptr,
         [&](TEDIClientPersistedConfig& c) { Item(c, Comms, "HTTPURL").SetAsString(longUrl); },
         [&](TEDIClientPersistedConfig& c) { EXPECT_EQ(Item(c, Comms, "HTTPURL").AsString(), longUrl); }},
        {"host emptied for TCP", 1, [](TEDIClientAdminMainForm& f) { f.edtHostname->clear(); },
         "Hostname cannot be blank."},
        {"host of spaces for Super TCP", 2, [](TEDIClientAdminMainForm& f) { Retype(f.edtHostname, "   "); },
         "Hostname cannot be blank."},
        {"URL emptied for HTTP Bin", 0, [](TEDIClientAdminMainForm& f) { f.edtURL->clear(); },
         "URL cannot be blank."},
        {"a password outside Windows-1252", 1,
         [](TEDIClientAdminMainForm& f) {
             f.edtPassword->setText(QString::fromUtf8("pass \xCE\xA9")); // Greek capital omega
             f.edtPasswordVerify->setText(f.edtPassword->text());
         },
         "The password can hold only characters of the Windows-1252 code page."},
        {"a password in Windows-1252", 1,
         [](TEDIClientAdminMainForm& f) {
             f.edtPassword->setText(QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC")); // e acute, euro sign
             f.edtPasswordVerify->setText(f.edtPassword->text());
         },
         nullptr},
        // The client registers under its ID as it stands: none, or one with a blank, no server knows.
        {"ID emptied", 1, retype(&F::edtID, ""), "ID cannot be blank."},
        {"ID of blanks", 1, retype(&F::edtID, "   "), "ID cannot be blank."},
        {"ID with a blank inside", 1, retype(&F::edtID, "CLIENT 7"), "ID cannot contain blanks."},
        {"ID with a trailing blank", 2, retype(&F::edtID, "CLIENT7 "), "ID cannot contain blanks."},
        {"bracketed IPv6 host", 1, retype(&F::edtHostname, "[::1]"),
         "Hostname cannot be written in brackets: write an IPv6 address as it is, such as ::1."},
        {"IPv6 host as it is",
         2,
         retype(&F::edtHostname, "::1"),
         nullptr,
         {},
         [](TEDIClientPersistedConfig& c) { EXPECT_EQ(Item(c, Comms, "TCPHost").AsString(), "::1"); }},
        {"ftp URL", 0, retype(&F::edtURL, "ftp://server.example/BIN"), NotHttpUrl},
        {"URL without a scheme", 0, retype(&F::edtURL, "server.example:8099/BIN"), NotHttpUrl},
        {"URL without a host", 0, retype(&F::edtURL, "http:///BIN"), NotHttpUrl},
        {"URL with a port only", 0, retype(&F::edtURL, "http://:8099/BIN"), NotHttpUrl},
        {"URL with empty brackets", 0, retype(&F::edtURL, "http://[]:8099/BIN"), NotHttpUrl},
        // The URL box hidden while a TCP transport is selected is what the client uses once HTTP Bin is:
        // checked alike when it holds anything.
        {"hidden ftp URL", 1, retype(&F::edtURL, "ftp://x"),
         "URL must be an http:// or https:// address with a host name. (The URL box shows when the transport "
         "is "
         "HTTP Bin.)"},
        {"hidden URL with an IPv6 address unbracketed", 2, retype(&F::edtURL, "http://::1/BIN"),
         "URL must write an IPv6 address in brackets, such as http://[::1]:8099/BIN. (The URL box shows when "
         "the "
         "transport is HTTP Bin.)"},
        {"hidden URL with an open bracket", 1, retype(&F::edtURL, "http://[::1"),
         "URL must write an IPv6 address in brackets, such as http://[::1]:8099/BIN. (The URL box shows when "
         "the "
         "transport is HTTP Bin.)"},
        {"hidden URL emptied",
         1,
         [](TEDIClientAdminMainForm& f) { f.edtURL->clear(); },
         nullptr,
         {},
         [](TEDIClientPersistedConfig& c) { EXPECT_EQ(Item(c, Comms, "HTTPURL").AsString(), ""); }},
        // The logging dispatcher's host, as the server's.
        {"dispatcher host with a blank", 1, dispatcher("a b"),
         "Logging: the Dispatcher Host cannot contain blanks."},
        {"dispatcher host as a URL", 1, dispatcher("http://x"),
         "Logging: the Dispatcher Host cannot hold a scheme or a path (such as http://): write the host name "
         "or "
         "address only."},
        {"dispatcher host with a port", 1, dispatcher("srv1:8090"),
         "Logging: the Dispatcher Host cannot hold a port: write the port in the Port box."},
        {"dispatcher host in brackets", 1, dispatcher("[::1]"),
         "Logging: the Dispatcher Host cannot be written in brackets: write an IPv6 address as it is, such "
         "as ::1."},
        {"dispatcher host as an IPv6 address",
         1,
         dispatcher("::1"),
         nullptr,
         {},
         [](TEDIClientPersistedConfig& c) { EXPECT_EQ(Item(c, "Logging", "TCPHost").AsString(), "::1"); }},
        // Blanks that do not show: a no-break space (U+00A0), a zero-width space (U+200B), a byte order
        // mark (U+FEFF), an ideographic space (U+3000).
        {"host with a trailing no-break space", 1, paste(&F::edtHostname, "server1\u00A0"),
         "Hostname cannot contain blanks."},
        {"host with a zero-width space", 2, paste(&F::edtHostname, "serv\u200Ber1"),
         "Hostname cannot contain blanks."},
        {"URL host with a no-break space", 0, paste(&F::edtURL, "http://server1\u00A0/BIN"),
         "URL cannot contain blanks."},
        {"URL host with a byte order mark", 0, paste(&F::edtURL, "http://\uFEFFserver1/BIN"),
         "URL cannot contain blanks."},
        {"ID with a trailing no-break space", 1, paste(&F::edtID, "CLIENT7\u00A0"),
         "ID cannot contain blanks."},
        {"ID with a zero-width space", 1, paste(&F::edtID, "CLIENT\u200B7"), "ID cannot contain blanks."},
        {"ID with an ideographic space", 1, paste(&F::edtID, "CLIENT\u30007"), "ID cannot contain blanks."},
        {"dispatcher host with a zero-width space", 1, dispatcher("log\u200Bhost"),
         "Logging: the Dispatcher Host cannot contain blanks."},
        {"https URL to an IPv6 address with user-info",
         0,
         retype(&F::edtURL, "HTTPS://bin:pw@[::1]:8099/BIN"),
         nullptr,
         {},
         [](TEDIClientPersistedConfig& c) {
             EXPECT_EQ(Item(c, Comms, "HTTPURL").AsString(), "HTTPS://bin:pw@[::1]:8099/BIN");
         }},
    };
    // Each row starts from a file holding the ID CLIENT7 and only the row's transport flag, plus
    // any Stored items, so a refused save can be compared byte for byte.
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        Prompter->Errors.clear();
        std::remove(Home.SettingsFile().c_str());
        Home.WriteSettings([&](TEDIClientPersistedConfig& c) {
            Item(c, Main, "ID").SetAsString("CLIENT7");
            Item(c, Comms, "HTTPBinEnabled").SetAsBoolean(row.Transport == 0);
            Item(c, Comms, "TCPEnabled").SetAsBoolean(row.Transport == 1);
            Item(c, Comms, "SuperTCPEnabled").SetAsBoolean(row.Transport == 2);
            if (row.Stored)
                row.Stored(c);
        });
        const std::string before = ReadText(Home.SettingsFile());
        auto form = Open();
        ASSERT_TRUE(Prompter->Errors.empty());
        row.Edit(*form);
        // A row whose edit does not mark the window modified would not test any save, so the row
        // stops here.
        ASSERT_TRUE(form->Modified());
        QTest::mouseClick(form->bbnSave, Qt::LeftButton);
        if (row.Error) {
            EXPECT_EQ(ErrorTexts(), std::vector<std::string>{row.Error});
            EXPECT_TRUE(form->Modified());
            EXPECT_EQ(ReadText(Home.SettingsFile()), before);
        } else {
            EXPECT_TRUE(Prompter->Errors.empty());
            auto saved = Home.ReadSettings();
            // The stored password goes through Windows-1252 and back around decryption under
            // CLIENT7. Characters such as e acute and the euro sign must come out as the text in
            // the password box, even on rows that did not touch the password.
            EXPECT_EQ(Cp1252ToUtf8(Decrypt(Utf8ToCp1252(Item(*saved, Main, "Password").AsString()), "CLIENT7")),
                      form->edtPassword->text().toStdString());
            if (row.Saved)
                row.Saved(*saved);
        }
        Prompter->Answers = {TPromptAnswer::No};
        form->close();
    }
}

// Two windows on one file: the second save sees that the first changed the file since it was read.
TEST_F(AdminFormTest, ASaveAsksWhenAnotherWindowChangedTheFileSinceItWasRead) {
    Home.WriteSettings([](TEDIClientPersistedConfig& c) { Item(c, Comms, "Database").SetAsString("D0"); });
    auto first = Open();
    // Both windows read the file holding Database D0 before either saves.
    auto second = Open();
    Retype(first->edtDatabase, "FIRST");
    QTest::mouseClick(first->bbnSave, Qt::LeftButton);
    // The first save finds the file as it was read, so nothing is asked.
    EXPECT_TRUE(Prompter->Questions.empty());
    const std::string afterFirst = ReadText(Home.SettingsFile());
    EXPECT_EQ(Item(*Home.ReadSettings(), Comms, "Database").AsString(), "FIRST");

    Retype(second->edtDatabase, "SECOND");
    Prompter->Answers = {TPromptAnswer::Cancel};
    // The second window's copy is stale now. Cancel writes nothing and keeps it modified; Yes then
    // writes SECOND over the first window's save.
    QTest::mouseClick(second->bbnSave, Qt::LeftButton);
    ASSERT_EQ(Prompter->Questions.size(), 1u);
    EXPECT_NE(Prompter->Questions[0].Text.find("was changed by another program"), std::string::npos);
    EXPECT_EQ(ReadText(Home.SettingsFile()), afterFirst);
    EXPECT_TRUE(second->Modified());
    Prompter->Answers = {TPromptAnswer::Yes};
    QTest::mouseClick(second->bbnSave, Qt::LeftButton);
    EXPECT_EQ(Item(*Home.ReadSettings(), Comms, "Database").AsString(), "SECOND");
    EXPECT_TRUE(Prompter->Errors.empty());
    // One No for each close, in case either window still has something to ask about.
    Prompter->Answers = {TPromptAnswer::No, TPromptAnswer::No};
    first->close();
    second->close();
}

// A window opened for a first setup on a folder without settings; the client then starts for the first
// time, writes its new ID and registers under it. The save says which ID the file holds now and which
// one replacing it would give the client.
TEST_F(AdminFormTest, ASaveAfterTheClientsFirstStartNamesBothClientIDs) {
    std::remove(Home.SettingsFile().c_str());
    auto form = Open();
    EXPECT_TRUE(Prompter->Errors.empty());
    // With no file, the window shows a fresh ID. The question below must name that ID beside the
    // one the file holds.
    const std::string windowID = form->edtID->text().toStdString();
    ASSERT_FALSE(windowID.empty());
    // Another writer puts a file with a different ID in place after the window found none.
    Home.WriteSettings([](TEDIClientPersistedConfig& c) { Item(c, Main, "ID").SetAsString("CLIENTONDISK"); });
    const std::string onDisk = ReadText(Home.SettingsFile());
    Retype(form->edtDatabase, "SETUP");
    // No first leaves the file as written; Yes then replaces it. The same question is asked on
    // both clicks, and only Yes gives the file the window's ID.
    for (const TPromptAnswer answer : {TPromptAnswer::No, TPromptAnswer::Yes}) {
        Prompter->Questions.clear();
        Prompter->Answers = {answer};
        QTest::mouseClick(form->bbnSave, Qt::LeftButton);
        ASSERT_EQ(Prompter->Questions.size(), 1u);
        const std::string question = Prompter->Questions[0].Text;
        EXPECT_NE(question.find("was changed by another program after this window read it.  It now holds the "
                                "client ID CLIENTONDISK, "),
                  std::string::npos)
            << question;
        EXPECT_NE(question.find("replacing it would give the client the ID " + windowID + " shown here."),
                  std::string::npos)
            << question;
        const std::string id = Item(*Home.ReadSettings(), Main, "ID").AsString();
        if (answer == TPromptAnswer::No)
            EXPECT_EQ(ReadText(Home.SettingsFile()), onDisk);
        else
            EXPECT_EQ(id, windowID);
        // Prints a table row of what was asked and what ID the file holds for each answer, to the
        // test output.
        std::cout << "| answer " << (answer == TPromptAnswer::Yes ? "Yes" : "No") << " | ID on disk " << id
                  << " | asked: " << question << " |" << std::endl;
    }
    EXPECT_TRUE(Prompter->Errors.empty());
    form->close();
}

// A file without a client ID where a client has lived: the window shows the file's settings with the
// ID box blank, and says so, not that it shows a new ID; a password the empty ID cannot decrypt is
// named without a gap where the ID would be.
TEST_F(AdminFormTest, AFileWithoutAClientIDIsDescribedAsItIsShown) {
    Home.WriteSettings([](TEDIClientPersistedConfig& c) {
        Item(c, Main, "ID").SetAsString("");
        Item(c, Main, "Password").SetAsString("not a stored password");
    });
    // An identity marker in the folder is a trace of a client having lived there, the same trace
    // the lost-settings test lists. The blank ID must therefore not be described as a new one.
    std::ofstream(Home.Dir() + "HVEDIClient.identity") << "";
    auto form = Open();
    EXPECT_TRUE(form->edtID->text().isEmpty());
    const std::vector<std::string> errors = ErrorTexts();
    ASSERT_EQ(errors.size(), 2u);
    for (const std::string& text : errors) {
        EXPECT_EQ(text.find("new client ID"), std::string::npos) << text;
        // These searches catch a message built with the empty ID spliced between words, which
        // would leave a double space.
        EXPECT_EQ(text.find("  as key"), std::string::npos) << text;
        EXPECT_EQ(text.find("ID  "), std::string::npos) << text;
    }
    EXPECT_NE(errors[0].find("Main/Password cannot be decrypted with an empty client ID as key ("),
              std::string::npos)
        << errors[0];
    EXPECT_NE(errors[1].find("The window shows the file's settings without a client ID"), std::string::npos)
        << errors[1];
    for (const std::string& text : errors)
        std::cout << "| blank ID | told: " << text << " |" << std::endl;
    Retype(form->edtID, "CLIENT9");
    Prompter->Answers = {TPromptAnswer::No};
    QTest::mouseClick(form->bbnSave, Qt::LeftButton);
    ASSERT_EQ(Prompter->Questions.size(), 1u);
    // The question names the file as holding no client ID and offers the ID typed here, not a new
    // one.
    EXPECT_NE(
        Prompter->Questions[0].Text.find("which holds no client ID.  Save the settings shown with the client "
                                         "ID typed here"),
        std::string::npos)
        << Prompter->Questions[0].Text;
    EXPECT_EQ(Prompter->Questions[0].Text.find("new client ID"), std::string::npos);
    form->close();
}

TEST_F(AdminFormTest, LoggingFrameEditsMarkTheWindowAndReachTheLoggingList) {
    Home.WriteSettings([](TEDIClientPersistedConfig& c) {
        Item(c, "Logging", "TCPHost").SetAsString("loghost");
        Item(c, "Logging", "TCPPort").SetAsInteger(5555);
        Item(c, "Logging", "FileLog").SetAsBoolean(true);
    });
    auto form = Open();
    auto* frame = form->fraTarvikCodeSitePersistedConfigFrame;
    // The frame shows each value in column 1 of its tree item, with booleans as "True" or "False".
    EXPECT_EQ(frame->insOptionsTCPHost->text(1).toStdString(), "loghost");
    EXPECT_EQ(frame->insOptionsFileLogEnable->text(1).toStdString(), "True");
    EXPECT_FALSE(form->Modified()); // loading reports no change
    // Checking the live-log item in the tree marks the window modified and updates its text at
    // once.
    frame->insOptionsLiveLogEnable->setCheckState(1, Qt::Checked);
    EXPECT_TRUE(form->Modified());
    EXPECT_EQ(frame->insOptionsLiveLogEnable->text(1).toStdString(), "True");
    QTest::mouseClick(form->bbnSave, Qt::LeftButton);
    auto saved = Home.ReadSettings();
    EXPECT_TRUE(Item(*saved, "Logging", "LiveLog").AsBoolean());
    EXPECT_TRUE(Item(*saved, "Logging", "FileLog").AsBoolean());
    // Items not edited in the frame go out as they were read: FileLog stays true and the port
    // stays 5555.
    EXPECT_EQ(Item(*saved, "Logging", "TCPPort").AsInteger(), 5555);
}

// The client writes its lists back when it stops; a save made in the window while it ran survives that.
TEST_F(AdminFormTest, ASaveWhileTheClientRunsSurvivesItsShutdown) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "the client's terminal mode needs root";
    Home.WriteSettings([](TEDIClientPersistedConfig& c) {
        Item(c, Comms, "TCPHost").SetAsString("127.0.0.1");
        Item(c, Comms, "TCPPort").SetAsInteger(9); // nothing listens: the client keeps trying
        Item(c, Comms, "Database").SetAsString("BEFORE");
    });
    TClientProcess client;
    const std::string err = Home.Dir() + "client.err";
    ASSERT_TRUE(client.Start({"-standalone"}, err));
    // The client prints its database name once it has read the settings. The window opens only
    // after that, so the client already holds the old values in memory.
    ASSERT_TRUE(WaitUntil([&] { return ReadText(err).find("DatabaseName = BEFORE") != std::string::npos; },
                          std::chrono::seconds(30)));

    auto form = Open();
    Retype(form->edtDatabase, "AFTER");
    Retype(form->edtPassword, "new-pass");
    Retype(form->edtPasswordVerify, "new-pass");
    QTest::mouseClick(form->bbnSave, Qt::LeftButton);
    ASSERT_TRUE(Prompter->Errors.empty());

    // SIGTERM makes the client write its lists back as it stops. The database and password on disk
    // afterwards must still be the window's.
    client.Signal(SIGTERM);
    ASSERT_EQ(client.WaitExit(std::chrono::seconds(30)), 0);
    auto saved = Home.ReadSettings();
    EXPECT_EQ(Item(*saved, Comms, "Database").AsString(), "AFTER");
    // Decrypted with the ID from the same saved file, whichever ID that ended up being.
    EXPECT_EQ(Decrypt(Item(*saved, Main, "Password").AsString(), Item(*saved, Main, "ID").AsString()), "new-pass");
}

} // namespace
} // namespace hv::test

namespace hv::test {
namespace {

// A stored password that the client ID does not decrypt (copied from another client, or the ID
// changed): the window says so in the client's words and a save keeps the stored text, unless a new
// password is typed.
TEST_F(AdminFormTest, APasswordThatCannotBeDecryptedIsKeptUnlessANewOneIsTyped) {
    // Two stored values that CLIENT7 does not decrypt, in different shapes. Each gets one error
    // box on opening, and both must be kept through saves that leave the password boxes alone.
    for (const std::string& stored : {std::string("not a stored password"), std::string("AAAAAAAAAAA=")}) {
        SCOPED_TRACE(stored);
        Prompter->Errors.clear();
        std::remove(Home.SettingsFile().c_str());
        Home.WriteSettings([&](TEDIClientPersistedConfig& c) {
            Item(c, Main, "ID").SetAsString("CLIENT7");
            Item(c, Main, "Password").SetAsString(stored);
        });
        auto form = Open();
        ASSERT_EQ(Prompter->Errors.size(), 1u);
        const std::string text = Prompter->Errors[0].Text;
        EXPECT_EQ(
            text.rfind("Settings item Main/Password cannot be decrypted with the client ID CLIENT7 as key (",
                       0),
            0u)
            << text;
        EXPECT_NE(text.find("); was it copied from another client, or its ID changed?"), std::string::npos)
            << text;
        EXPECT_EQ(text.find(stored), std::string::npos) << "the stored text is not shown";
        EXPECT_TRUE(form->edtPassword->text().isEmpty());

        // Saves that leave the password boxes alone keep it, also under a new ID.
        QTest::keyClicks(form->edtDatabase, "X");
        QTest::mouseClick(form->bbnSave, Qt::LeftButton);
        EXPECT_EQ(Item(*Home.ReadSettings(), Main, "Password").AsString(), stored);
        // Under a new ID the stored text is kept as it was and not re-encrypted, since the window
        // never learned the password.
        Retype(form->edtID, "CLIENT8");
        QTest::mouseClick(form->bbnSave, Qt::LeftButton);
        EXPECT_EQ(Item(*Home.ReadSettings(), Main, "ID").AsString(), "CLIENT8");
        EXPECT_EQ(Item(*Home.ReadSettings(), Main, "Password").AsString(), stored);
        // These saves show no further error box; the one from opening is the only one.
        EXPECT_EQ(Prompter->Errors.size(), 1u);

        // A password typed anew replaces it, encrypted for the ID.
        Retype(form->edtPassword, "n3w");
        Retype(form->edtPasswordVerify, "n3w");
        QTest::mouseClick(form->bbnSave, Qt::LeftButton);
        EXPECT_EQ(Decrypt(Item(*Home.ReadSettings(), Main, "Password").AsString(), "CLIENT8"), "n3w");
        Prompter->Answers = {TPromptAnswer::No};
        form->close();
    }
}

// A legacy export that fails half-way: the window shows defaults and says why in the client's words,
// no file is written, and a save asks before it writes the defaults in place of the legacy settings.
TEST_F(AdminFormTest, AFailedMigrationIsReportedAndASaveAsksFirst) {
    // An in-memory registry holds the legacy key, so the migration runs without a real registry.
    auto store = std::make_shared<TMemoryRegistryStore>();
    TTarvikRegistry reg(store, "HKEY_LOCAL_MACHINE");
    const std::string key = TEDIClientPersistedConfig::LegacyKey();
    ASSERT_TRUE(reg.OpenKey(key, true));
    reg.WriteString("ID", "LEGACYID");
    ASSERT_TRUE(reg.OpenKey(key + "Comms\\", true));
    reg.WriteString("TCPHost", "server.practice.lan");
    // A string where the migration expects another type, so it fails at TCPEnabled. The ID and
    // host written before it are not shown either.
    reg.WriteString("TCPEnabled", "yes");
    reg.CloseKey();

    auto form = Open(store);
    ASSERT_EQ(Prompter->Errors.size(), 1u);
    const std::string text = Prompter->Errors[0].Text;
    EXPECT_NE(
        text.find(
            "Settings not migrated from the legacy registry key " + key +
            ": Invalid data type for 'TCPEnabled'; nothing was written and the legacy settings are kept"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("saving them would write them in place of the legacy settings"), std::string::npos);
    // No file is written and the legacy key remains, so the legacy settings stay available.
    EXPECT_FALSE(std::filesystem::exists(Home.SettingsFile()));
    EXPECT_TRUE(reg.KeyExists(key));
    EXPECT_NE(form->edtID->text().toStdString(), "LEGACYID");
    EXPECT_NE(form->edtHostname->text().toStdString(), "server.practice.lan")
        << "nothing half-migrated is shown";

    QTest::keyClicks(form->edtDatabase, "X");
    Prompter->Answers = {TPromptAnswer::No};
    // No writes nothing and leaves the file absent.
    QTest::mouseClick(form->bbnSave, Qt::LeftButton);
    ASSERT_EQ(Prompter->Questions.size(), 1u);
    EXPECT_NE(Prompter->Questions[0].Text.find("The legacy settings could not be migrated"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(Home.SettingsFile()));
    // The ID is typed back by hand because the window shows a default ID. Yes then writes it.
    Retype(form->edtID, "LEGACYID");
    Prompter->Answers = {TPromptAnswer::Yes};
    QTest::mouseClick(form->bbnSave, Qt::LeftButton);
    EXPECT_FALSE(form->Modified());
    EXPECT_EQ(Item(*Home.ReadSettings(), Main, "ID").AsString(), "LEGACYID");
    Prompter->Answers = {TPromptAnswer::No};
    form->close();
}

// A settings file reached through a symbolic link is saved through it: the link stays, the file it
// points to takes the settings and keeps its mode. One too large to read is not offered for
// replacement, and Save refuses it as the box said.
TEST_F(AdminFormTest, ALinkedSettingsFileIsSavedThroughTheLinkAndAnOversizedOneIsNotReplaced) {
    namespace fs = std::filesystem;
    const std::string real = Home.Dir() + "real/settings.xml";
    fs::create_directories(Home.Dir() + "real");
    Home.WriteSettings([](TEDIClientPersistedConfig& c) { Item(c, Main, "ID").SetAsString("CLIENT7"); });
    fs::rename(Home.SettingsFile(), real);
    ::chmod(real.c_str(), 0400);
    fs::create_symlink(real, Home.SettingsFile());
    auto form = Open();
    EXPECT_TRUE(Prompter->Errors.empty());
    EXPECT_EQ(form->edtID->text().toStdString(), "CLIENT7");
    QTest::keyClicks(form->edtDatabase, "LINKED");
    QTest::mouseClick(form->bbnSave, Qt::LeftButton);
    EXPECT_TRUE(Prompter->Errors.empty());
    EXPECT_TRUE(fs::is_symlink(Home.SettingsFile()));
    EXPECT_EQ(ReadText(real).find("LINKED") != std::string::npos, true);
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0400u);
    Prompter->Answers = {TPromptAnswer::No};
    form->close();
    form.reset();

    fs::remove(Home.SettingsFile());
    {
        std::ofstream big(Home.SettingsFile(), std::ios::binary);
        // Seventeen mebibytes of blanks make the file larger than the window will read or replace.
        big << "<EDIClientSettings>" << std::string(17 * 1024 * 1024, ' ') << "</EDIClientSettings>";
    }
    const auto size = fs::file_size(Home.SettingsFile());
    Prompter->Errors.clear();
    form = Open();
    ASSERT_EQ(Prompter->Errors.size(), 1u);
    EXPECT_NE(Prompter->Errors[0].Text.find("they cannot be saved over the file"), std::string::npos)
        << Prompter->Errors[0].Text;
    // The opening message must not offer replacement, unlike an unreadable file of ordinary size.
    EXPECT_EQ(Prompter->Errors[0].Text.find("saving them would replace"), std::string::npos);
    QTest::keyClicks(form->edtDatabase, "X");
    Prompter->Errors.clear();
    QTest::mouseClick(form->bbnSave, Qt::LeftButton);
    // Save asks nothing. It is refused with a size error, and the file keeps its size.
    EXPECT_TRUE(Prompter->Questions.empty());
    ASSERT_EQ(Prompter->Errors.size(), 1u);
    EXPECT_NE(Prompter->Errors[0].Text.find("larger than"), std::string::npos) << Prompter->Errors[0].Text;
    EXPECT_EQ(fs::file_size(Home.SettingsFile()), size);
    Prompter->Answers = {TPromptAnswer::No};
    form->close();
}

} // namespace
} // namespace hv::test

namespace hv::test {
namespace {

// A settings file missing or empty beside the traces a client leaves where it has given out its
// identity (the traces the client's start looks for): the window says what the client would say, and
// a save writes the defaults' new client ID only once the administrator has said so. Where no client
// has lived, it is a first setup and a save asks nothing.
TEST_F(AdminFormTest, SettingsLostWhereAClientLivedAreNotReplacedByANewIdentityUnasked) {
    namespace fs = std::filesystem;
    // One trace a client may leave in the settings folder, and whether the window must treat the
    // folder as one where a client has lived.
    struct TTrace {
        const char* Name;
        const char* Path; // made in the settings folder; a folder when it ends in '/'; none when null
        bool Lived;
    };
    const std::vector<TTrace> traces = {
        {"identity marker", "HVEDIClient.identity", true},
        {"client log", "HVEDIClient.log", true},
        {"cloud-unread folder", "cloud-unread/", true},
        {"the updater's log only", "AUTOUPDATE.LOG", false},
        {"no trace", nullptr, false},
    };
    // Each trace is crossed with a missing and an empty file and with both answers, 20 rows in
    // all. Each row gets a folder of its own, so no trace leaks into the next row.
    int row = 0;
    for (const TTrace& trace : traces)
        for (const bool empty : {false, true})
            for (const TPromptAnswer answer : {TPromptAnswer::No, TPromptAnswer::Yes}) {
                SCOPED_TRACE(std::string(trace.Name) + (empty ? ", empty file" : ", no file") +
                             (answer == TPromptAnswer::Yes ? ", Yes" : ", No"));
                // a folder of its own for each row
                const std::string dir = Home.Dir() + "row" + std::to_string(++row) + "/";
                fs::create_directories(dir);
                const std::string file = dir + "SETTINGS.XML";
                if (trace.Path) {
                    const std::string path = dir + trace.Path;
                    if (path.back() == '/')
                        fs::create_directories(path);
                    else
                        std::ofstream(path) << "";
                }
                if (empty)
                    std::ofstream(file) << "";
                Prompter->Errors.clear();
                Prompter->Questions.clear();
                TEDIClientAdminOptions options;
                options.ProgramDir = Home.Dir();
                options.SettingsFile = file;
                options.DefaultLegacyRegistry = false;
                options.Prompter = Prompter;
                // Built directly, not through Open(), because its settings file is in the row's
                // folder rather than in Home.
                TEDIClientAdminMainForm form(options);
                const std::string shownID = form.edtID->text().toStdString();
                // A trace of a client having lived gives exactly one error box on opening. The
                // updater's log alone, or no trace, counts as a first setup and says nothing.
                if (trace.Lived) {
                    ASSERT_EQ(Prompter->Errors.size(), 1u);
                    const std::string text = Prompter->Errors[0].Text;
                    EXPECT_EQ(
                        text.rfind("The client does not start: its settings file " + file +
                                       " is missing or empty, but a client has run in this folder before (",
                                   0),
                        0u)
                        << text;
                    EXPECT_NE(text.find("a new ID that the server does not know"), std::string::npos) << text;
                    EXPECT_NE(text.find("saving them would give the client that ID in place of its own"),
                              std::string::npos)
                        << text;
                } else {
                    EXPECT_TRUE(Prompter->Errors.empty()) << Prompter->Errors[0].Text;
                }
                QTest::keyClicks(form.edtDatabase, "X");
                Prompter->Answers = {answer};
                // SaveChanges is called directly rather than by clicking the button; the queued
                // answer replies to its question.
                form.SaveChanges();
                if (trace.Lived) {
                    ASSERT_EQ(Prompter->Questions.size(), 1u);
                    EXPECT_NE(Prompter->Questions[0].Text.find(
                                  "giving the client an ID that the server does not know"),
                              std::string::npos)
                        << Prompter->Questions[0].Text;
                }
                // Without a trace the save writes unasked; with one, only Yes writes. A written
                // file must hold the ID the window showed.
                const bool written = !trace.Lived || answer == TPromptAnswer::Yes;
                if (written) {
                    EXPECT_FALSE(form.Modified());
                    TEDIClientPersistedConfig saved(std::make_shared<THalvaneEncryption>(), file, nullptr);
                    saved.ReadAll();
                    EXPECT_EQ(Item(saved, Main, "ID").AsString(), shownID);
                } else {
                    EXPECT_TRUE(form.Modified());
                    // Where nothing is written, a missing file stays missing and an empty one
                    // stays at zero bytes.
                    EXPECT_EQ(fs::exists(file), empty);
                    if (empty) {
                        EXPECT_EQ(fs::file_size(file), 0u);
                    }
                }
                std::cout << "| " << trace.Name << " | " << (empty ? "empty" : "missing") << " | "
                          << (trace.Lived ? "told at open; " : "nothing said; ")
                          << (trace.Lived ? (answer == TPromptAnswer::Yes ? "Save asked, Yes: new ID written"
                                                                          : "Save asked, No: file untouched")
                                          : "Save wrote the new ID unasked")
                          << " |" << std::endl;
                Prompter->Answers = {TPromptAnswer::No};
                form.close();
            }
}

// Every host box against the shapes a host is pasted in, whichever transport is selected: the TCP
// transports' host, the host of the HTTP Bin URL, and the host box hidden while HTTP Bin is
// selected. A refused one writes nothing and the message names the box.
TEST_F(AdminFormTest, EveryHostBoxTakesAHostOnlyWhicheverTransportIsSelected) {
    enum class TBox { TCP, SuperTCP, URL, HiddenHost };
    const std::vector<std::pair<TBox, const char*>> boxes = {
        {TBox::TCP, "TCP host"},
        {TBox::SuperTCP, "Super TCP host"},
        {TBox::URL, "HTTP Bin URL's host"},
        {TBox::HiddenHost, "host hidden beside HTTP Bin"}};
    // Six shapes in which a host is pasted. expected() gives the message each box must show for
    // each one, or an empty string when it is saved as typed.
    const std::vector<const char*> hosts = {"server1", "::1", "[::1]", "http://x", "server1:8090", ""};
    // the message for each box and host; null: saved as typed
    const auto expected = [](TBox box, const std::string& host) -> std::string {
        if (box == TBox::URL) {
            if (host == "::1")
                return "URL must write an IPv6 address in brackets, such as http://[::1]:8099/BIN.";
            if (host == "http://x")
                return "URL's port must be a number from 1 to 65535.";
            if (host.empty())
                return "URL must be an http:// or https:// address with a host name.";
            return {};
        }
        // Messages for the hidden host box end with a sentence saying when that box shows.
        const std::string hidden =
            box == TBox::HiddenHost
                ? " (The Hostname or IP box shows when the transport is TCP or Super TCP.)"
                : "";
        if (host == "[::1]")
            return "Hostname cannot be written in brackets: write an IPv6 address as it is, such as ::1." +
                   hidden;
        if (host == "http://x")
            return "Hostname cannot hold a scheme or a path (such as http://): write the host name or "
                   "address only." +
                   hidden;
        if (host == "server1:8090")
            return "Hostname cannot hold a port: write the port in the Port box." + hidden;
        if (host.empty() && box != TBox::HiddenHost) // a hidden blank names no server yet
            return "Hostname cannot be blank.";
        return {};
    };
    for (const auto& [box, boxName] : boxes)
        for (const std::string host : hosts) {
            SCOPED_TRACE(std::string(boxName) + " \"" + host + "\"");
            Prompter->Errors.clear();
            std::remove(Home.SettingsFile().c_str());
            // HiddenHost uses transport 0, so the host box is hidden behind HTTP Bin while its
            // text is still checked.
            const int transport = box == TBox::TCP ? 1 : box == TBox::SuperTCP ? 2 : 0;
            Home.WriteSettings([&](TEDIClientPersistedConfig& c) {
                Item(c, Main, "ID").SetAsString("CLIENT7");
                Item(c, Comms, "HTTPBinEnabled").SetAsBoolean(transport == 0);
                Item(c, Comms, "TCPEnabled").SetAsBoolean(transport == 1);
                Item(c, Comms, "SuperTCPEnabled").SetAsBoolean(transport == 2);
            });
            const std::string before = ReadText(Home.SettingsFile());
            auto form = Open();
            ASSERT_TRUE(Prompter->Errors.empty());
            const std::string url = "http://" + host + "/BIN";
            if (box == TBox::URL)
                form->edtURL->setText(QString::fromStdString(url));
            else
                form->edtHostname->setText(QString::fromStdString(host));
            QTest::keyClicks(form->edtDatabase, "X");
            QTest::mouseClick(form->bbnSave, Qt::LeftButton);
            const std::string message = expected(box, host);
            std::string outcome;
            if (!message.empty()) {
                EXPECT_EQ(ErrorTexts(), std::vector<std::string>{message});
                EXPECT_TRUE(form->Modified());
                EXPECT_EQ(ReadText(Home.SettingsFile()), before);
                outcome = "refused, nothing written: " + message;
            } else {
                EXPECT_TRUE(Prompter->Errors.empty()) << ErrorTexts()[0];
                auto saved = Home.ReadSettings();
                if (box == TBox::URL)
                    EXPECT_EQ(Item(*saved, Comms, "HTTPURL").AsString(), url);
                else
                    EXPECT_EQ(Item(*saved, Comms, "TCPHost").AsString(), host);
                outcome = "saved as typed";
            }
            std::cout << "| " << boxName << " | \"" << (box == TBox::URL ? url : host) << "\" | " << outcome
                      << " |" << std::endl;
            Prompter->Answers = {TPromptAnswer::No};
            form->close();
        }
}

// The lock file the settings writers take turns on cannot be used: a save would go unseen by the
// client's write-back, so it writes nothing and says which file is wrong and how.
TEST_F(AdminFormTest, ASaveWithoutAWriteTurnIsRefusedNamingTheLockFile) {
    namespace fs = std::filesystem;
    // The lock file lies beside the settings file, in the same folder.
    const std::string lock = fs::path(Home.SettingsFile()).parent_path().string() + "/HVEDIClient.lock";
    const std::string other = Home.Dir() + "other.txt";
    std::ofstream(other) << "another file";
    // Each shape pairs a lock file of the wrong kind with the problem the refusal must name. The
    // symbolic link's text is the system's error for a link met where links are not followed.
    const std::vector<std::pair<const char*, const char*>> shapes = {
        {"second hard link", "the file has another name as well"},
        {"FIFO", "not a regular file"},
        {"symbolic link", "Too many levels of symbolic links"}};
    for (const auto& [shape, problem] : shapes) {
        SCOPED_TRACE(shape);
        Prompter->Errors.clear();
        Home.WriteSettings([](TEDIClientPersistedConfig& c) { Item(c, Main, "ID").SetAsString("CLIENT7"); });
        // Any lock left by the previous row is removed before this row's shape is made.
        fs::remove(lock);
        if (std::string(shape) == "FIFO")
            ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
        else if (std::string(shape) == "symbolic link")
            fs::create_symlink(other, lock);
        else
            fs::create_hard_link(other, lock);
        const std::string before = ReadText(Home.SettingsFile());
        auto form = Open();
        QTest::keyClicks(form->edtDatabase, "X");
        QTest::mouseClick(form->bbnSave, Qt::LeftButton);
        ASSERT_EQ(Prompter->Errors.size(), 1u);
        const std::string text = Prompter->Errors[0].Text;
        // The message names the lock file and the problem, and says that nothing was saved.
        EXPECT_NE(text.find("the lock file " + lock + ": " + problem), std::string::npos) << text;
        EXPECT_NE(text.find("Nothing was saved"), std::string::npos) << text;
        EXPECT_EQ(ReadText(Home.SettingsFile()), before);
        EXPECT_TRUE(form->Modified());
        std::cout << "| lock file a " << shape << " | save refused, file unchanged: " << text << " |"
                  << std::endl;
        Prompter->Answers = {TPromptAnswer::No};
        form->close();
        fs::remove(lock);
    }
}

// The client writes its settings back at its stop (items its file lacked); a save made in the window
// while that write is under way must not be lost without a word. The client is held inside its write
// (it has read the file, and its new file is not yet in place) while the window saves.
TEST_F(AdminFormTest, ASaveDuringTheClientsWriteBackIsAppliedOrToldNeverLost) {
    namespace fs = std::filesystem;
    if (::geteuid() != 0)
        GTEST_SKIP() << "the client's terminal mode needs root";
    // Held: the client is stopped inside its write until the save has written or a moment has passed.
    // Free: the save comes as the stop signal is sent, wherever the client then is.
    for (const bool held : {true, false})
        for (const TPromptAnswer answer : {TPromptAnswer::Yes, TPromptAnswer::No})
            for (int round = 0; round < 3; ++round) {
                SCOPED_TRACE(std::string(held ? "held" : "free") +
                             (answer == TPromptAnswer::Yes ? ", Yes" : ", No") + ", round " +
                             std::to_string(round));
                Prompter->Errors.clear();
                Prompter->Questions.clear();
                Home.WriteSettings([](TEDIClientPersistedConfig& c) {
                    Item(c, Comms, "TCPHost").SetAsString("127.0.0.1");
                    Item(c, Comms, "TCPPort").SetAsInteger(9); // nothing listens: the client keeps trying
                    Item(c, Comms, "Database").SetAsString("BEFORE");
                });
                // without its Logging list, so that the client writes its settings back at the stop
                std::string text = ReadText(Home.SettingsFile());
                // Cuts the whole Logging list out of the file, so the client has items to add and
                // writes its settings back at the stop.
                const size_t from = text.find("<Logging>"), to = text.find("</Logging>");
                ASSERT_NE(from, std::string::npos);
                text.erase(from, to + std::strlen("</Logging>") - from);
                { std::ofstream(Home.SettingsFile(), std::ios::binary | std::ios::trunc) << text; }

                const std::string flag = Home.Dir() + "in-write-back";
                fs::remove(flag);
                // For held rows, the kill point stops the client once its temporary file is
                // written, and it leaves the flag file the test waits for. The variable is unset
                // right after the start, so this process's own save does not meet it.
                if (held)
                    ::setenv(SettingsTestKillVariable, ("replace-temp-written:" + flag + ":stop").c_str(), 1);
                TClientProcess client;
                const std::string err = Home.Dir() + "client.err";
                const bool started = client.Start({"-standalone"}, err);
                ::unsetenv(SettingsTestKillVariable);
                ASSERT_TRUE(started);
                ASSERT_TRUE(WaitUntil(
                    [&] { return ReadText(err).find("DatabaseName = BEFORE") != std::string::npos; },
                    std::chrono::seconds(30)))
                    << ReadText(err);

                auto form = Open();
                Retype(form->edtDatabase, "AFTER");
                // The edit is made before the stop signal. The file's text after the signal, kept
                // as inWindow, is what the resume thread watches for a change.
                client.Signal(SIGTERM);
                if (held) {
                    ASSERT_TRUE(WaitUntil([&] { return fs::exists(flag); }, std::chrono::seconds(30)))
                        << ReadText(err);
                }
                const std::string inWindow = ReadText(Home.SettingsFile());
                // The client goes on once the save has replaced the file, or after a moment when the save
                // waits for it.
                std::thread resume([&] {
                    if (!held)
                        return;
                    WaitUntil([&] { return ReadText(Home.SettingsFile()) != inWindow; },
                              std::chrono::milliseconds(500));
                    client.Signal(SIGCONT);
                });
                Prompter->Answers = {answer};
                const auto start = std::chrono::steady_clock::now();
                form->SaveChanges();
                const auto took = std::chrono::steady_clock::now() - start;
                resume.join();
                ASSERT_EQ(client.WaitExit(std::chrono::seconds(30)), 0) << ReadText(err);
                // The save must not wait out the client. Ten seconds is its bound, while the
                // client itself gets thirty to exit.
                EXPECT_LT(took, std::chrono::seconds(10));

                auto onDisk = Home.ReadSettings();
                const std::string database = Item(*onDisk, Comms, "Database").AsString();
                EXPECT_TRUE(Prompter->Errors.empty());
                // Either the save is on disk, or the window said the file changed and was told not to
                // replace it. Free, the save may come before the client reads the file (nothing to ask,
                // the client keeps what it finds) or after its write (asked).
                EXPECT_NE(ReadText(Home.SettingsFile()).find("<Logging>"), std::string::npos)
                    << "the client's write-back is kept";
                // Held, the client's write is under way when the save runs, so exactly one
                // question about another program's change is required. Free, a question may or may
                // not come, depending on when the save lands.
                if (held || !Prompter->Questions.empty()) {
                    ASSERT_EQ(Prompter->Questions.size(), 1u) << "Database on disk: " << database;
                    EXPECT_NE(Prompter->Questions[0].Text.find("was changed by another program"),
                              std::string::npos);
                }
                // Yes, or no question at all, means the window's AFTER is on disk. No leaves the
                // client's BEFORE and the window still modified.
                if (answer == TPromptAnswer::Yes || Prompter->Questions.empty()) {
                    EXPECT_EQ(database, "AFTER");
                    EXPECT_FALSE(form->Modified());
                } else {
                    EXPECT_EQ(database, "BEFORE");
                    EXPECT_TRUE(form->Modified());
                }
                std::cout << "| " << (held ? "held in its write" : "free") << " | answer "
                          << (answer == TPromptAnswer::Yes ? "Yes" : "No") << " | round " << round
                          << " | save took "
                          << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                          << " ms | asked " << Prompter->Questions.size() << " | Database on disk "
                          << database << " |" << std::endl;
                Prompter->Answers = {TPromptAnswer::No};
                form->close();
            }
}

} // namespace
} // namespace hv::test
