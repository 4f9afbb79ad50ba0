/*
 * Tests the in-memory behaviour of TTarvikDataList: typed values held either as text or as packed
 * bytes, the Modified flag, look-up, copying between lists, and the list of lists that reads and
 * writes its members in order. TMemoryList fills in the abstract parts with identity encryption
 * and items that force their existence. It routes storage calls to a callback that a test can
 * replace. Whether values are text or packed is set while the list is empty and stays fixed once
 * items exist.
 */
#include "foundation/config/TarvikDataList.h"

#include <gtest/gtest.h>

#include <functional>

namespace hv {
namespace {

// A list kept in memory; storage calls are recorded or made to fail on demand.
class TMemoryList : public TTarvikDataList {
public:
    explicit TMemoryList(std::string name, bool textForm = true) : TTarvikDataList(std::move(name)) {
        // Called while the list is still empty, the only time a change of form is allowed.
        SetStoreItemValsAsString(textForm);
    }
    std::string EncryptItemValue(const std::string& Value, TTarvikDataListItem&) override { return Value; }
    std::string DecryptItemValue(const std::string& Value, TTarvikDataListItem&) override { return Value; }
    std::unique_ptr<TTarvikDataListItem> CreateItem(const std::string& ItemName,
                                                    TTarvikDataListItemDataType DataType) override {
        auto item = std::make_unique<TTarvikDataListItem>(this);
        item->ItemName = ItemName;
        item->DataType = DataType;
        item->ForceExistance = true;
        return item;
    }
    void ReadConfigFromStorage() override { Storage("read " + ConfigName()); }
    void WriteConfigToStorage() override { Storage("write " + ConfigName()); }

    // Does nothing by default; a test replaces it to record the calls or to throw from one.
    std::function<void(const std::string&)> Storage = [](const std::string&) {};
};

// A list of the base kind, still upper-casing names it is given later.
class TPlainList : public TMemoryList {
public:
    // Passing false selects the packed form; the list still reports ForceUppercaseConfigName as
    // true.
    explicit TPlainList(std::string name) : TMemoryList(std::move(name), false) {}
};

TEST(TarvikDataList, BooleanAndIntegerReadingsInBothForms) {
    struct Case {
        bool textForm;
        std::string text;
        bool asBoolean;
        int32_t asInteger;
    } cases[] = {
        {true, "", true, 0},
        {true, "yes", true, 0},
        {true, "0", false, 0},
        {true, "1", true, 1},
        {true, "-12", true, -12},
        {true, "abc", true, 0},
        {true, "12x", true, 0},
        {true, "2147483648", true, 0},
        {true, "+7", true, 7},
        {false, "", false, 0},
        {false, std::string("\x02\x01\0\0", 4), true, 258},
        {false, "\x05", true, 5},
        {false, "\xc3\xbf\xc3\xbf\xc3\xbf\xc3\xbf", true, -1}, // U+00FF four times
    };
    // In text form only "0" reads as false, even "" reads as true. Any text that is not a whole
    // 32-bit decimal reads as the integer 0, for example "12x", or "2147483648", which is one past
    // INT32_MAX; a leading "+" is accepted. In packed form the bytes are a little-endian integer:
    // "\x02\x01\0\0" gives 2 + 1×256 = 258.
    for (const auto& c : cases) {
        TMemoryList list("L", c.textForm);
        auto* item = list.AddConfigItem("X", std::string());
        item->SetValue(c.text);
        // Setting the default to the same text checks that DefaultAsInteger parses a default the
        // same way AsInteger parses a value.
        item->DefaultValue = c.text;
        EXPECT_EQ(item->AsBoolean(), c.asBoolean) << c.textForm << " '" << c.text << "'";
        EXPECT_EQ(item->AsInteger(), c.asInteger) << c.textForm << " '" << c.text << "'";
        EXPECT_EQ(item->DefaultAsInteger(), c.asInteger) << c.textForm << " '" << c.text << "'";
    }
}

TEST(TarvikDataList, AddConfigItemStoresValueAndDefaultInTheListsForm) {
    TMemoryList text("T", true);
    TMemoryList packed("P", false);
    for (TMemoryList* list : {&text, &packed}) {
        // A boolean becomes an integer item; the "1" in text form and the packed bytes both read
        // back as true.
        list->AddConfigItem("B", true);
        list->AddConfigItem("I", "a description", 258);
        list->AddConfigItem("S", "value");
        list->AddConfigItem("E", std::string());
    }
    EXPECT_EQ(text.LookUp("B")->Value(), "1");
    EXPECT_EQ(text.LookUp("I")->Value(), "258");
    EXPECT_EQ(packed.LookUp("B")->Value(), "\xc3\xbf\xc3\xbf\xc3\xbf\xc3\xbf");
    EXPECT_EQ(packed.LookUp("I")->Value(), std::string("\x02\x01\0\0", 4));
    for (TMemoryList* list : {&text, &packed}) {
        for (const auto& item : list->Items)
            EXPECT_EQ(item->DefaultValue, item->Value()) << item->ItemName;
        EXPECT_EQ(list->LookUp("B")->DataType, idtInteger);
        EXPECT_EQ(list->LookUp("I")->DataType, idtInteger);
        EXPECT_EQ(list->LookUp("S")->DataType, idtString);
        EXPECT_EQ(list->LookUp("I")->ItemDesc, "a description");
        EXPECT_TRUE(list->LookUp("S")->Modified);  // a non-empty first value counts as a change
        EXPECT_FALSE(list->LookUp("E")->Modified); // an empty one does not
        EXPECT_TRUE(list->LookUp("B")->AsBoolean());
        EXPECT_EQ(list->LookUp("I")->AsInteger(), 258);
    }
    packed.LookUp("B")->SetAsBoolean(false);
    // In packed form, false is four NUL bytes.
    EXPECT_EQ(packed.LookUp("B")->Value(), std::string(4, '\0'));
}

TEST(TarvikDataList, ModifiedTracksRealChangesOnly) {
    TMemoryList list("L");
    auto* item = list.AddConfigItem("X", std::string());
    // SetValue compares the old and new text and sets Modified only when they differ;
    // SetValueNoModify and SetDefaultAsInteger never set the flag.
    item->SetValue("a");
    EXPECT_TRUE(item->Modified);
    item->Modified = false;
    item->SetValue("a");
    EXPECT_FALSE(item->Modified);
    item->SetValue("A"); // case-sensitive comparison
    EXPECT_TRUE(item->Modified);
    item->Modified = false;
    item->SetValueNoModify("b");
    EXPECT_FALSE(item->Modified);
    item->SetDefaultAsInteger(5);
    EXPECT_FALSE(item->Modified);
    EXPECT_EQ(item->DefaultValue, "5");

    item->Modified = true;
    // ResetToDefaults copies each default into the value and clears Modified.
    list.ResetToDefaults();
    EXPECT_EQ(item->Value(), "5");
    EXPECT_FALSE(item->Modified);

    // Both date-time accessors throw ETarvikDataListError.
    EXPECT_THROW(item->AsDateTime(), ETarvikDataListError);
    try {
        item->SetAsDateTime(1.0);
    } catch (const ETarvikDataListError& e) {
        EXPECT_EQ(e.Message(), "DateTime not implemented!");
    }
}

TEST(TarvikDataList, LookUpIsExactAndFirstMatchWins) {
    TMemoryList list("L");
    // Duplicate names are accepted; LookUp returns the first item whose whole name matches
    // exactly, case included.
    list.AddConfigItem("ID", "first");
    list.AddConfigItem("ID", "second");
    EXPECT_EQ(list.LookUp("ID")->Value(), "first");
    EXPECT_EQ(list.LookUp("id"), nullptr);
    EXPECT_EQ(list.LookUp("I"), nullptr);
    // Add creates an unnamed string item through CreateItem.
    auto* unnamed = list.Add();
    EXPECT_EQ(unnamed->ItemName, "");
    EXPECT_EQ(unnamed->DataType, idtString);
    EXPECT_EQ(list.Items.size(), 3u);
}

TEST(TarvikDataList, RepresentationIsFixedOnceItemsExist) {
    TMemoryList list("L");
    list.SetStoreItemValsAsString(false); // empty: allowed
    list.AddConfigItem("X", 1);
    try {
        list.SetStoreItemValsAsString(true);
        FAIL();
    } catch (const ETarvikDataListError& e) {
        EXPECT_EQ(e.Message(), "Cannot change StoreItemValsAsString after items have been added");
    }
    // The refused change leaves the form as it was.
    EXPECT_FALSE(list.StoreItemValsAsString());
}

TEST(TarvikDataList, NamesAndAssign) {
    TPlainList plain("Main");
    EXPECT_EQ(plain.ConfigName(), "Main"); // the constructor keeps the name whatever the flag
    // The constructor keeps the name as given; upper-casing applies only to names set later, as
    // Assign does below.
    EXPECT_TRUE(plain.ForceUppercaseConfigName());

    TMemoryList source("Main");
    source.ConfigLookupID = 7;
    source.AddConfigItem("Host", "the host", "example");
    source.LookUp("Host")->Encrypted = true;
    source.AddConfigItem("Port", 8090);

    plain.AddConfigItem("Old", 1);
    // Assign drops the target's own items ("Old" is gone) and copies the name, ConfigLookupID and
    // each item's value, default, Encrypted, ForceExistance and data type. Each copied item gets
    // the target as its owner.
    plain.Assign(source);
    EXPECT_EQ(plain.ConfigName(), "MAIN");
    EXPECT_EQ(plain.ConfigLookupID, 7);
    ASSERT_EQ(plain.Items.size(), 2u);
    const auto* host = plain.LookUp("Host");
    EXPECT_EQ(host->Value(), "example");
    EXPECT_EQ(host->DefaultValue, "example");
    EXPECT_TRUE(host->Encrypted);
    EXPECT_TRUE(host->ForceExistance);
    EXPECT_EQ(host->ItemDesc, ""); // descriptions are not copied
    EXPECT_TRUE(host->Modified);   // the value arrived through Value
    EXPECT_EQ(host->Owner, &plain);
    EXPECT_EQ(plain.LookUp("Port")->DataType, idtInteger);

    plain.SetForceUppercaseConfigName(false);
    EXPECT_EQ(plain.ConfigName(), "MAIN"); // the flag does not convert an existing name
    plain.SetConfigName("Comms");
    EXPECT_EQ(plain.ConfigName(), "Comms");

    TMemoryList other("Other");
    other.ConfigLookupID = 3;
    // CopyItemsFrom copies only the items; the name and ConfigLookupID stay as they were.
    other.CopyItemsFrom(source);
    EXPECT_EQ(other.ConfigName(), "Other");
    EXPECT_EQ(other.ConfigLookupID, 3);
    EXPECT_EQ(other.Items.size(), 2u);
}

// CopyValuesFrom walks the target's items in order and takes each value from the source item with
// the same name. With false, a missing source item throws part-way, so A holds the copied value
// and C does not. With true, missing items are skipped and source-only items such as Z are not
// added.
TEST(TarvikDataList, CopyValuesFrom) {
    TMemoryList target("T");
    target.AddConfigItem("A", "a0");
    target.AddConfigItem("B", "b0");
    target.AddConfigItem("C", "c0");
    TMemoryList source("S");
    source.AddConfigItem("A", "a1");
    source.AddConfigItem("C", "c1");
    source.AddConfigItem("Z", "z1");
    for (auto& item : target.Items)
        item->Modified = false;

    try {
        target.CopyValuesFrom(source, false);
        FAIL();
    } catch (const ETarvikDataListError& e) {
        EXPECT_EQ(e.Message(), "TTarvikDataList.CopyValuesFrom: Source data list is missing item 'B'");
    }
    EXPECT_EQ(target.LookUp("A")->Value(), "a1"); // copied before the failure
    EXPECT_TRUE(target.LookUp("A")->Modified);
    EXPECT_EQ(target.LookUp("C")->Value(), "c0");

    target.CopyValuesFrom(source, true);
    EXPECT_EQ(target.LookUp("C")->Value(), "c1");
    EXPECT_EQ(target.LookUp("Z"), nullptr);

    TMemoryList disjoint("D");
    disjoint.AddConfigItem("Q", "q");
    disjoint.CopyValuesFrom(source, true);
    EXPECT_EQ(disjoint.LookUp("Q")->Value(), "q");
}

// FindByConfigName ignores case but needs the whole name. ReadAll and WriteAll call each member in
// insertion order, and WriteAll stops at the first throw, so Logging is never written.
TEST(TarvikDataListList, FindReadAndWriteInOrder) {
    TTarvikDataListList lists;
    std::vector<std::string> calls;
    for (const char* name : {"Main", "Comms", "Logging"}) {
        auto list = std::make_unique<TMemoryList>(name);
        list->Storage = [&calls](const std::string& what) {
            calls.push_back(what);
            if (what == "write Comms")
                throw ETarvikDataListError("disk full");
        };
        lists.Add(std::move(list));
    }
    EXPECT_EQ(lists.FindByConfigName("main"), lists[0]);
    EXPECT_EQ(lists.FindByConfigName("LOGGING"), lists[2]);
    EXPECT_EQ(lists.FindByConfigName("Mai"), nullptr);

    lists.ReadAll();
    EXPECT_THROW(lists.WriteAll(), ETarvikDataListError);
    EXPECT_EQ(calls, (std::vector<std::string>{"read Main", "read Comms", "read Logging", "write Main",
                                               "write Comms"}));
}

} // namespace
} // namespace hv
