/*
 * Tests the registry emulation: an in-memory store, and a file-backed one that persists its data
 * as a registry editor export. It also covers their text import and export, and the
 * TTarvikRegistry front end with its current key and typed reads. The parameterised suite runs the
 * same store checks on both stores. Other tests build exports by hand, some of them in UTF-16, and
 * check the exact text written.
 */
#include "foundation/config/Registry.h"

#include "DataListTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace hv {
namespace {

using test_support::ReadAll;
using test_support::TTempFolder;
using test_support::WriteAll;

const std::string Legacy = "HKEY_LOCAL_MACHINE\\SOFTWARE\\KANDOR\\Halvane\\5.0\\EDIClient";

// Builds UTF-16 little-endian text with its byte-order mark by following each byte with a zero,
// which is correct only for ASCII input: "A" becomes FF FE 41 00.
std::string Utf16Le(const std::string& ascii) {
    std::string out = "\xff\xfe";
    for (char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

// Both stores must behave the same; the file one also survives a restart.
class RegistryStores : public ::testing::TestWithParam<bool> {
protected:
    // The file store is returned through its TMemoryRegistryStore base, so both parameter values
    // go through the same calls.
    std::shared_ptr<TMemoryRegistryStore> Make() {
        if (GetParam())
            return std::make_shared<TFileRegistryStore>(FDir / "registry.reg");
        return std::make_shared<TMemoryRegistryStore>();
    }
    TTempFolder FDir;
};

TEST_P(RegistryStores, KeysAndValuesFollowRegistryRules) {
    auto store = Make();
    store->CreateKey(Legacy + "\\Comms");
    EXPECT_TRUE(store->KeyExists("hkey_local_machine\\software\\kandor")); // names ignore letter case
    EXPECT_TRUE(store->KeyExists("HKEY_USERS"));                           // roots always exist
    EXPECT_FALSE(store->KeyExists(Legacy + "\\Logging"));
    // A path must start with a root key, and a key name of 256 characters is refused.
    EXPECT_THROW(store->KeyExists("SOFTWARE\\KANDOR"), ERegistryException);
    EXPECT_THROW(store->CreateKey("HKEY_LOCAL_MACHINE\\" + std::string(256, 'k')), ERegistryException);

    store->WriteValue(Legacy, "ID", TRegistryValue::String("0123"));
    store->WriteValue(Legacy, "Version", TRegistryValue::Integer(2));
    store->WriteValue(Legacy, "Blob", TRegistryValue::Binary(std::string("\0\x01\xff", 3)));
    // Writing "id" overwrites the value stored as "ID" but keeps its first spelling and position,
    // so ValueNames still lists three names in the order they were written.
    store->WriteValue(Legacy, "id", TRegistryValue::String("4567")); // same value, other spelling
    EXPECT_EQ(store->ValueNames(Legacy), (std::vector<std::string>{"ID", "Version", "Blob"}));
    EXPECT_EQ(store->ReadValue(Legacy, "ID")->Text, "4567");
    EXPECT_EQ(store->SubKeyNames(Legacy), std::vector<std::string>{"Comms"});
    // Writing a value never creates the key it belongs to.
    EXPECT_THROW(store->WriteValue(Legacy + "\\Missing", "X", TRegistryValue::Integer(1)),
                 ERegistryException);

    // Both keys still have subkeys, so each delete is refused with false rather than an exception.
    EXPECT_FALSE(store->DeleteKey("HKEY_LOCAL_MACHINE\\SOFTWARE")); // has subkeys
    EXPECT_FALSE(store->DeleteKey("HKEY_LOCAL_MACHINE"));
    // Names in deletes also ignore letter case.
    EXPECT_TRUE(store->DeleteKey(Legacy + "\\COMMS"));
    EXPECT_TRUE(store->DeleteValue(Legacy, "blob"));
    EXPECT_FALSE(store->DeleteValue(Legacy, "blob"));

    if (GetParam()) {
        // A second store on the same file sees what the first wrote, deletes included, and the
        // file has mode 0600: only the owner may read and write it.
        TFileRegistryStore again(FDir / "registry.reg");
        EXPECT_EQ(again.ReadValue(Legacy, "ID")->Text, "4567");
        EXPECT_EQ(again.ReadValue(Legacy, "Version")->DWord, 2u);
        EXPECT_FALSE(again.KeyExists(Legacy + "\\Comms"));
        EXPECT_FALSE(again.ReadValue(Legacy, "Blob").has_value());
        struct stat st {};
        ASSERT_EQ(::stat((FDir / "registry.reg").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
}

TEST_P(RegistryStores, ValuesOfEveryKindSurviveExportAndImport) {
    auto store = Make();
    store->CreateKey(Legacy);
    // The values cover the default value under an empty name, quotes and backslashes in names and
    // data, line breaks and tabs, multi-byte UTF-8, the largest DWORD, a binary long enough to
    // wrap, and an empty string.
    const std::vector<std::pair<std::string, TRegistryValue>> values = {
        {"", TRegistryValue::String("default value")},
        {"Quote\"And\\Slash", TRegistryValue::String("C:\\Path\\ \"x\"")},
        {"Lines", TRegistryValue::String("one\r\ntwo\ttab")},
        {"Unicode", TRegistryValue::String("caf\xc3\xa9 \xe2\x82\xac")},
        {"Negative", TRegistryValue::Integer(0xFFFFFFFFu)},
        {"Long", TRegistryValue::Binary(std::string(100, '\x5a'))},
        {"Empty", TRegistryValue::String("")},
    };
    for (const auto& [name, value] : values)
        store->WriteValue(Legacy, name, value);
    TMemoryRegistryStore copy;
    copy.ImportText(store->ExportText());
    for (const auto& [name, value] : values) {
        auto read = copy.ReadValue(Legacy, name);
        ASSERT_TRUE(read) << name;
        EXPECT_EQ(read->Type, value.Type) << name;
        EXPECT_EQ(read->Text, value.Text) << name;
        EXPECT_EQ(read->DWord, value.DWord) << name;
        EXPECT_EQ(read->Bytes, value.Bytes) << name;
    }
    // Re-exporting the imported copy must give byte-identical text.
    EXPECT_EQ(copy.ExportText(), store->ExportText());
}

INSTANTIATE_TEST_SUITE_P(MemoryAndFile, RegistryStores, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // The returned names become the suffix of each instantiated test, as
                             // in
                             // MemoryAndFile/RegistryStores.KeysAndValuesFollowRegistryRules/File.
                             return std::string(info.param ? "File" : "Memory");
                         });

TEST(RegistryStore, ExportHasTheRegistryEditorLayout) {
    TMemoryRegistryStore store;
    store.CreateKey(Legacy + "\\Comms");
    store.WriteValue(Legacy, "ID", TRegistryValue::String("ABC"));
    store.WriteValue(Legacy + "\\Comms", "TCPPort", TRegistryValue::Integer(8090));
    // Every level below the root gets its own section even when it holds no values, and a blank
    // CRLF line separates the sections. DWORDs are written as eight lowercase hex digits, so 8090
    // becomes 00001f9a.
    EXPECT_EQ(store.ExportText(),
              "Windows Registry Editor Version 5.00\r\n"
              "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n"
              "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\KANDOR]\r\n"
              "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\KANDOR\\Halvane]\r\n"
              "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\KANDOR\\Halvane\\5.0]\r\n"
              "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\KANDOR\\Halvane\\5.0\\EDIClient]\r\n"
              "\"ID\"=\"ABC\"\r\n"
              "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\KANDOR\\Halvane\\5.0\\EDIClient\\Comms]\r\n"
              "\"TCPPort\"=dword:00001f9a\r\n");
}

TEST(RegistryStore, ImportsAWindowsExport) {
    // As the registry editor writes it: UTF-16 with a byte-order mark, CR LF, wrapped byte lists.
    const std::string exported =
        "Windows Registry Editor Version 5.00\r\n"
        "\r\n"
        "; exported from the old practice server\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\KANDOR\\Halvane\\5.0\\EDIClient]\r\n"
        "@=\"unnamed\"\r\n"
        "\"ID\"=\"1F2E3D4C5B6A79880123456789ABCDEF\"\r\n"
        "\"Password\"=\"A63BVrAfQFQyDDZpOHFQEw==\"\r\n"
        "\"Version\"=dword:00000002\r\n"
        "\"Path\"=\"C:\\\\Program Files\\\\Halvane\\\\\"\r\n"
        "\"Blob\"=hex:01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,17,\\\r\n"
        "  18,19,1a\r\n"
        "\"Expand\"=hex(2):25,00,54,00,45,00,4d,00,50,00,25,00,00,00\r\n"
        "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
        "\"Gone\"=\"x\"\r\n"
        "\"Gone\"=-\r\n"
        "\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\KANDOR\\Halvane\\5.0\\EDIClient\\Comms]\r\n"
        "\"TCPPort\"=dword:00001f9a\r\n"
        "\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\KANDOR\\Halvane\\5.0\\EDIClient\\Old\\Deeper]\r\n"
        "\"X\"=dword:00000001\r\n"
        "\r\n"
        "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\KANDOR\\Halvane\\5.0\\EDIClient\\Old]\r\n";
    TTempFolder dir;
    // The file store is opened straight on this UTF-16 file, so loading has to recognise the
    // byte-order mark.
    WriteAll(dir / "legacy.reg", Utf16Le(exported));
    TFileRegistryStore store(dir / "legacy.reg");
    // The no-op deleter lets the shared pointer refer to the stack-owned store without ever
    // deleting it.
    TTarvikRegistry reg(std::shared_ptr<IRegistryStore>(&store, [](IRegistryStore*) {}),
                        "HKEY_LOCAL_MACHINE");
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\SOFTWARE\\KANDOR\\Halvane\\5.0\\EDIClient\\"));
    // "@" in the export is the default value, read here with an empty name.
    EXPECT_EQ(reg.ReadString(""), "unnamed");
    EXPECT_EQ(reg.ReadString("ID"), "1F2E3D4C5B6A79880123456789ABCDEF");
    EXPECT_EQ(reg.ReadString("Password"), "A63BVrAfQFQyDDZpOHFQEw==");
    EXPECT_EQ(reg.ReadInteger("Version"), 2);
    // Doubled backslashes in quoted data become single ones.
    EXPECT_EQ(reg.ReadString("Path"), "C:\\Program Files\\Halvane\\");
    // The line after the trailing "\" continues the list, so 23 bytes plus 3 give 26.
    EXPECT_EQ(reg.ReadBinaryData("Blob").size(), 26u);
    // hex(2) data is UTF-16 text with a terminating zero, read back as a plain string.
    EXPECT_EQ(reg.ReadString("Expand"), "%TEMP%");
    // hex(7) data has no supported type, but the rewrite below shows it is kept.
    EXPECT_EQ(reg.GetDataType("Multi"), TRegDataType::rdUnknown);
    // "=-" deletes the value that the line before had set.
    EXPECT_FALSE(reg.ValueExists("Gone"));
    // "[-...]" removes Old together with the Deeper key that the earlier section created, so only
    // Comms remains.
    EXPECT_EQ(reg.GetKeyNames(), std::vector<std::string>{"Comms"});
    // Loading does not rewrite the file; the first change does, keeping what it cannot interpret.
    EXPECT_EQ(ReadAll(dir / "legacy.reg"), Utf16Le(exported));
    ASSERT_TRUE(reg.OpenKey("Comms", false));
    reg.WriteInteger("TCPPort", 9000);
    const std::string rewritten = ReadAll(dir / "legacy.reg");
    // The rewrite keeps the hex(7) line exactly as read and stores 9000 as dword 00002328.
    EXPECT_NE(rewritten.find("\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"), std::string::npos);
    EXPECT_NE(rewritten.find("\"TCPPort\"=dword:00002328\r\n"), std::string::npos);

    TMemoryRegistryStore old;
    // A REGEDIT4 export is single-byte text, so the byte E9 is read as one character and stored in
    // its UTF-8 form C3 A9.
    old.ImportText("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\X]\r\n\"Name\"=\"caf\xe9\"\r\n");
    EXPECT_EQ(old.ReadValue("HKEY_CURRENT_USER\\Software\\X", "Name")->Text, "caf\xc3\xa9");
}

TEST(RegistryStore, RejectsWhatItCannotRead) {
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {"", "missing the registry editor header"},
        {"[HKEY_LOCAL_MACHINE\\X]\r\n", "missing the registry editor header"},
        {"REGEDIT4\r\n\"A\"=\"b\"\r\n", "line 2: value outside of a key"},
        {"REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\X\r\n", "line 2: unterminated key name"},
        {"REGEDIT4\r\n[NOT_A_ROOT\\X]\r\n", "line 2: Registry key path does not start with a root key"},
        {"REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\X]\r\n\"A\"=dword:123456789\r\n", "line 3: bad dword value"},
        {"REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\X]\r\n\"A\"=hex:1,zz\r\n", "line 3: bad hexadecimal byte list"},
        {"REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\X]\r\n\"A\"=\"open\r\n", "line 3: unterminated quoted text"},
        {"REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\X]\r\n\"A\"=hex:01,\\", "line 3: byte list continues past"},
        {"REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\X]\r\n\"A\" \"b\"\r\n", "line 3: expected \"=\""},
        {"REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\X]\r\nA=1\r\n", "line 3: expected a key or a value"},
        {"REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\X]\r\n\"A\"=qword:1\r\n", "line 3: unknown value form"},
        {"\xff\xfe"
         "R",
         "odd length"},
    };
    for (const auto& c : cases) {
        TMemoryRegistryStore store;
        try {
            store.ImportText(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const ERegistryException& e) {
            EXPECT_NE(e.Message().find(c.message), std::string::npos) << e.Message();
        }
    }
    // A key path nested 600 levels deep must be rejected too.
    std::string deep = "REGEDIT4\r\n[HKEY_LOCAL_MACHINE";
    for (int i = 0; i < 600; ++i)
        deep += "\\k";
    EXPECT_THROW(TMemoryRegistryStore().ImportText(deep + "]\r\n"), ERegistryException);
}

class TarvikRegistryTest : public ::testing::Test {
protected:
    // FStore is declared before FReg, so it is constructed first and FReg receives a live store.
    std::shared_ptr<TMemoryRegistryStore> FStore = std::make_shared<TMemoryRegistryStore>();
    TTarvikRegistry FReg{FStore, "HKEY_LOCAL_MACHINE"};
};

TEST_F(TarvikRegistryTest, DeleteKeyRecursiveRemovesTheWholeTree) {
    for (const char* key :
         {"\\SOFTWARE\\KANDOR\\Halvane\\5.0\\EDIClient\\Comms\\Deep",
          "\\SOFTWARE\\KANDOR\\Halvane\\5.0\\EDIClient\\Logging", "\\SOFTWARE\\KANDOR\\Keep"}) {
        // OpenKey with true creates every missing level of the path, and each written value leaves
        // the key non-empty.
        ASSERT_TRUE(FReg.OpenKey(key, true));
        FReg.WriteString("V", "x");
    }
    FReg.CloseKey();
    // The trailing backslash is accepted. The key goes with all its subkeys and values, while its
    // parent and the sibling Keep branch stay.
    FReg.DeleteKeyRecursive("\\SOFTWARE\\KANDOR\\Halvane\\5.0\\EDIClient\\");
    EXPECT_FALSE(FReg.KeyExists("\\SOFTWARE\\KANDOR\\Halvane\\5.0\\EDIClient"));
    EXPECT_TRUE(FReg.KeyExists("\\SOFTWARE\\KANDOR\\Halvane\\5.0"));
    EXPECT_TRUE(FReg.KeyExists("\\SOFTWARE\\KANDOR\\Keep"));

    // A missing key is no error, but a blank path throws.
    EXPECT_NO_THROW(FReg.DeleteKeyRecursive("\\SOFTWARE\\Missing"));
    EXPECT_FALSE(FReg.KeyExists("\\SOFTWARE\\Missing"));
    try {
        FReg.DeleteKeyRecursive("");
        FAIL();
    } catch (const ERegistryException& e) {
        EXPECT_EQ(e.Message(), "Key cannot be blank");
    }
}

TEST_F(TarvikRegistryTest, DeleteKeyIfEmpty) {
    FReg.CreateKey("\\A\\WithValue");
    FReg.CreateKey("\\A\\Empty");
    FReg.OpenKey("\\A\\WithValue", false);
    FReg.WriteInteger("N", 1);
    FReg.CloseKey();
    // Only a key with neither values nor subkeys is deleted. A missing key gives false and is not
    // created by the call.
    EXPECT_FALSE(FReg.DeleteKeyIfEmpty("\\A\\WithValue"));
    EXPECT_TRUE(FReg.KeyExists("\\A\\WithValue"));
    EXPECT_FALSE(FReg.DeleteKeyIfEmpty("\\A")); // has subkeys
    EXPECT_TRUE(FReg.DeleteKeyIfEmpty("\\A\\Empty"));
    EXPECT_FALSE(FReg.KeyExists("\\A\\Empty"));
    EXPECT_FALSE(FReg.DeleteKeyIfEmpty("\\A\\Never"));
    EXPECT_FALSE(FReg.KeyExists("\\A\\Never")); // not created by asking
    // None of these calls leaves a key open.
    EXPECT_FALSE(FReg.HasCurrentKey());
}

TEST_F(TarvikRegistryTest, ReadIfExistsAndTypedReads) {
    ASSERT_TRUE(FReg.OpenKey("\\Values", true));
    // The type of the default picks both the overload and the kind of value expected: integer,
    // string, bool or date-time.
    EXPECT_EQ(FReg.ReadIfExists("Missing", 42), 42);
    EXPECT_EQ(FReg.ReadIfExists("Missing", "dflt"), "dflt");
    EXPECT_EQ(FReg.ReadIfExists("Missing", true), true);
    EXPECT_EQ(FReg.ReadIfExists("Missing", TDateTime(45000.5)), 45000.5);

    FReg.WriteInteger("Int", -7);
    FReg.WriteString("Str", "text");
    FReg.WriteBool("Bool", false);
    FReg.WriteDateTime("When", 45123.25);
    EXPECT_EQ(FReg.ReadIfExists("Int", 42), -7);
    EXPECT_EQ(FReg.ReadIfExists("Str", "dflt"), "text");
    EXPECT_EQ(FReg.ReadIfExists("Bool", true), false);
    EXPECT_EQ(FReg.ReadIfExists("When", TDateTime(0)), 45123.25);
    // A date-time is stored as 8 bytes of binary data.
    EXPECT_EQ(FStore->ReadValue("HKEY_LOCAL_MACHINE\\Values", "When")->Bytes.size(), 8u);

    // A stored value of the wrong kind throws instead of returning the default.
    EXPECT_THROW(FReg.ReadIfExists("Str", 1), ERegistryException); // a string where an integer is expected
    EXPECT_THROW(FReg.ReadIfExists("Int", "x"), ERegistryException);
    EXPECT_THROW(FReg.ReadInteger("Missing"), ERegistryException);
    // A missing integer throws, while a missing string reads as empty.
    EXPECT_EQ(FReg.ReadString("Missing"), "");
}

TEST_F(TarvikRegistryTest, PathsResolveFromRootOrCurrentKey) {
    ASSERT_TRUE(FReg.OpenKey("\\SOFTWARE\\KANDOR", true));
    // CurrentPath leaves out the root and the leading backslash.
    EXPECT_EQ(FReg.CurrentPath(), "SOFTWARE\\KANDOR");
    ASSERT_TRUE(FReg.OpenKey("Halvane\\", true)); // relative to the open key
    EXPECT_EQ(FReg.CurrentPath(), "SOFTWARE\\KANDOR\\Halvane");
    // A leading backslash resolves from the root, and with false a missing key is not created.
    EXPECT_FALSE(FReg.OpenKey("\\Nowhere", false));
    EXPECT_EQ(FReg.CurrentPath(), "SOFTWARE\\KANDOR\\Halvane"); // a failed open keeps the key
    ASSERT_TRUE(FReg.OpenKeyReadOnly("\\SOFTWARE"));
    // A key opened read-only rejects writes with an exception.
    EXPECT_THROW(FReg.WriteString("X", "y"), ERegistryException);
    // An unknown root name throws.
    EXPECT_THROW(FReg.SetRootKey("HKEY_NOWHERE"), ERegistryException);
}

} // namespace
} // namespace hv
