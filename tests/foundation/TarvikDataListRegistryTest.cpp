/*
 * Tests a configuration list kept under a registry key, with an in-memory store or one backed by a
 * .reg file. Writes store integer items as DWORDs and strings as text, and only for items that are
 * Modified or forced to exist. Reads create the key, load the values and leave them unmodified; a
 * missing forced value becomes Modified, so the next write creates it. A test subclass enciphers
 * flagged string items, using the item name as the key. The last test moves a legacy list from a
 * registry export into an XML settings file.
 */
#include "foundation/config/TarvikDataListRegistry.h"

#include "DataListTestSupport.h"
#include "foundation/config/HalvaneEncryption.h"
#include "foundation/config/TarvikDataListXML.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

const std::string Key = "\\SOFTWARE\\KANDOR\\Halvane\\5.0\\EDIClient\\";
// The store addresses a key by its full name: the hive name joined to Key, with no trailing
// backslash.
const std::string FullKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\KANDOR\\Halvane\\5.0\\EDIClient";

// Encrypts flagged items with the cipher, the item name as key.
class TCipherRegistryList : public TTarvikDataListRegistry {
public:
    using TTarvikDataListRegistry::TTarvikDataListRegistry;
    // Unflagged items pass through unchanged, so only Password is enciphered; decryption needs the
    // same item name as its key.
    std::string EncryptItemValue(const std::string& Value, TTarvikDataListItem& Item) override {
        return Item.Encrypted ? FCipher.EncryptString(Value, Item.ItemName) : Value;
    }
    std::string DecryptItemValue(const std::string& Value, TTarvikDataListItem& Item) override {
        return Item.Encrypted ? FCipher.DecryptString(Value, Item.ItemName) : Value;
    }

private:
    THalvaneEncryption FCipher;
};

class TarvikDataListRegistryTest : public ::testing::Test {
protected:
    // Each call builds a fresh list over the shared FStore. The list has Version (integer, default
    // 1), ID, an encrypted empty Password, and EnableAdvancedLogging; the last is not written
    // while it holds its default.
    std::unique_ptr<TCipherRegistryList> MakeList() {
        auto list = std::make_unique<TCipherRegistryList>(FStore, "HKEY_LOCAL_MACHINE", Key, "Main");
        list->AddConfigItem("Version", 1);
        list->AddConfigItem("ID", "DEFAULTID");
        list->AddConfigItem("Password", std::string())->Encrypted = true;
        list->AddConfigItem("EnableAdvancedLogging", false)->ForceExistance = false;
        return list;
    }
    // Shared by every list a test makes, so a second list reads what the first one wrote.
    std::shared_ptr<TMemoryRegistryStore> FStore = std::make_shared<TMemoryRegistryStore>();
};

TEST_F(TarvikDataListRegistryTest, ConstructionSettings) {
    TCipherRegistryList list(FStore, "HKEY_LOCAL_MACHINE", "\\SOFTWARE\\X", "Comms");
    // Construction adds a trailing backslash to the root key; SetConfigRootKey("") keeps the empty
    // value, and reading then fails an assertion.
    EXPECT_EQ(list.ConfigRootKey(), "\\SOFTWARE\\X\\");
    EXPECT_EQ(list.ConfigName(), "Comms");
    EXPECT_TRUE(list.StoreItemValsAsString());
    EXPECT_FALSE(list.ForceUppercaseConfigName());
    list.SetConfigRootKey("");
    EXPECT_EQ(list.ConfigRootKey(), "");
    try {
        list.ReadConfigFromStorage();
        FAIL();
    } catch (const EAssertionFailed& e) {
        EXPECT_NE(e.Message().find("No ConfigRootKey specified"), std::string::npos);
    }
}

TEST_F(TarvikDataListRegistryTest, WritesIntegersAsDwordsAndStringsEncryptedWhenFlagged) {
    auto list = MakeList();
    list->LookUp("Version")->SetAsInteger(-2);
    list->LookUp("Password")->SetValue("s3cret");
    list->WriteConfigToStorage();

    auto version = FStore->ReadValue(FullKey, "Version");
    ASSERT_TRUE(version);
    EXPECT_EQ(version->Type, TRegDataType::rdInteger);
    // -2 is stored as its 32-bit two's complement, 0xFFFFFFFE.
    EXPECT_EQ(version->DWord, 0xFFFFFFFEu);
    auto password = FStore->ReadValue(FullKey, "Password");
    ASSERT_TRUE(password);
    EXPECT_EQ(password->Type, TRegDataType::rdString);
    EXPECT_NE(password->Text, "s3cret");
    EXPECT_EQ(THalvaneEncryption().DecryptString(password->Text, "Password"), "s3cret");
    // A freshly added item with a value counts as changed and is written, unless it
    // does not force its existence and still holds its default.
    EXPECT_EQ(FStore->ReadValue(FullKey, "ID")->Text, "DEFAULTID");
    EXPECT_FALSE(FStore->ReadValue(FullKey, "EnableAdvancedLogging"));
    // A successful write clears Modified on the items it wrote.
    EXPECT_FALSE(list->LookUp("Version")->Modified);

    auto back = MakeList();
    back->ReadConfigFromStorage();
    EXPECT_EQ(back->LookUp("Version")->Value(), "-2");
    EXPECT_EQ(back->LookUp("Password")->Value(), "s3cret");
    // A value loaded from storage does not count as a change.
    EXPECT_FALSE(back->LookUp("Password")->Modified);
}

TEST_F(TarvikDataListRegistryTest, ReadMarksMissingValuesAndKeepsDefaultsForEmptyOnes) {
    FStore->CreateKey(FullKey);
    FStore->WriteValue(FullKey, "ID", TRegistryValue::String(""));
    auto list = MakeList();
    list->ReadConfigFromStorage();
    // An empty stored string leaves the default in place without marking the item.
    EXPECT_EQ(list->LookUp("ID")->Value(), "DEFAULTID"); // empty string value: default stays
    EXPECT_FALSE(list->LookUp("ID")->Modified);
    // Version is absent and forced to exist, so the read marks it Modified even though it holds
    // its default of 1.
    EXPECT_TRUE(list->LookUp("Version")->Modified); // missing, ForceExistance
    EXPECT_FALSE(list->LookUp("EnableAdvancedLogging")->Modified);

    // The next write creates the missing value even though it equals its default.
    list->WriteConfigToStorage();
    EXPECT_EQ(FStore->ReadValue(FullKey, "Version")->DWord, 1u);

    // Modified, not ForceExistance and back at its default: not written, stays Modified.
    auto* logging = list->LookUp("EnableAdvancedLogging");
    logging->SetAsBoolean(true);
    // Setting the value and then setting it back leaves Modified set: the flag records a change,
    // not a difference from the default.
    logging->SetAsBoolean(false);
    ASSERT_TRUE(logging->Modified);
    list->WriteConfigToStorage();
    EXPECT_FALSE(FStore->ReadValue(FullKey, "EnableAdvancedLogging"));
    // A skipped item keeps Modified, so later writes still consider it.
    EXPECT_TRUE(logging->Modified);
}

TEST_F(TarvikDataListRegistryTest, ReadingCreatesTheKeyAndRaisesOnBadData) {
    auto list = MakeList();
    // Reading when no key exists creates the key.
    list->ReadConfigFromStorage();
    EXPECT_TRUE(FStore->KeyExists(FullKey));

    FStore->WriteValue(FullKey, "Version", TRegistryValue::String("2"));
    // A stored string where an integer item expects a DWORD makes the read throw
    // ERegistryException.
    EXPECT_THROW(list->ReadConfigFromStorage(), ERegistryException); // a string where an integer belongs

    auto encryptedInt = std::make_unique<TCipherRegistryList>(FStore, "HKEY_LOCAL_MACHINE", Key, "Main");
    // Only string items may be encrypted; the read refuses an integer item with the flag set.
    encryptedInt->AddConfigItem("Port", 1)->Encrypted = true;
    try {
        encryptedInt->ReadConfigFromStorage();
        FAIL();
    } catch (const ETarvikDataListError& e) {
        EXPECT_EQ(e.Message(), "Port: item cannot be encrypted and not a string type");
    }

    auto notANumber = MakeList();
    // An integer item holds its value as text, and the number check happens only when the item is
    // written.
    notANumber->LookUp("Version")->SetValue("abc");
    try {
        notANumber->WriteConfigToStorage();
        FAIL();
    } catch (const ETarvikDataListError& e) {
        EXPECT_EQ(e.Message(), "'abc' is not a valid integer value");
    }
}

TEST_F(TarvikDataListRegistryTest, LegacyListsMoveIntoTheSettingsFile) {
    // The path an old installation takes: registry export -> registry list -> settings file.
    test_support::TTempFolder dir;
    test_support::WriteAll(dir / "legacy.reg",
                           "Windows Registry Editor Version 5.00\r\n\r\n[" + FullKey +
                               "]\r\n\"ID\"=\"ABC123\"\r\n\"Version\"=dword:00000001\r\n");
    auto store = std::make_shared<TFileRegistryStore>(dir / "legacy.reg");

    // Passes values through unchanged, so the settings file holds plain text.
    class TFileList : public TTarvikDataListXML {
    public:
        using TTarvikDataListXML::TTarvikDataListXML;
        std::string EncryptItemValue(const std::string& v, TTarvikDataListItem&) override { return v; }
        std::string DecryptItemValue(const std::string& v, TTarvikDataListItem&) override { return v; }
    } target(dir / "SETTINGS.XML", "EDIClientSettings", "DataLists", "Main");
    target.AddConfigItem("Version", 2);
    target.AddConfigItem("ID", "NEW");

    TCipherRegistryList source(store, "HKEY_LOCAL_MACHINE", Key, "Main");
    // CopyItemsFrom gives the registry list the target's item set, so the read loads exactly the
    // items the file list knows.
    source.CopyItemsFrom(target);
    source.ReadConfigFromStorage();
    target.CopyValuesFrom(source, true);
    // Version is set after the copy, so the file records 2 and not the legacy 1.
    target.LookUp("Version")->SetAsInteger(2);
    target.WriteConfigToStorage();
    // Deleting the key rewrites the .reg file, and the last check reads that file again from disk.
    TTarvikRegistry(store, "HKEY_LOCAL_MACHINE").DeleteKeyRecursive(Key);

    EXPECT_NE(test_support::ReadAll(dir / "SETTINGS.XML").find("<ID><![CDATA[ABC123]]></ID>"),
              std::string::npos);
    EXPECT_FALSE(TFileRegistryStore(dir / "legacy.reg").KeyExists(FullKey));
}

} // namespace
} // namespace hv
