/*
 * Holds named configuration values as strings in data lists. Each list decides whether values are
 * kept as plain text or in the form produced by TarvikLib::StoreIntInString, and every item asks
 * its owning list which form applies. Typed getters and setters convert through that form, and
 * SetValue marks an item modified only when the string actually changes. Lists create items
 * through CreateItem, record defaults in the stored form, and copy items or values from other
 * lists. TTarvikDataListList finds lists by name and reads or writes them all, joining XML lists
 * that share one file into a single write.
 */
#include "foundation/config/TarvikDataList.h"

#include "foundation/config/TarvikDataListXML.h"

#include "foundation/text/TarvikLibText.h"

#include <charconv>

namespace hv {

namespace {

// Upper-cases only ASCII letters; all other bytes pass through unchanged.
char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

} // namespace

// Skips one leading '+', then needs decimal digits, optionally after '-', that fill the whole
// text. So "+42" and "-7" parse, while "", "+", " 1", "1 " and values outside int32 fail; value is
// written only on success.
bool TryParseDataListInteger(const std::string& text, int32_t& value) {
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+')
        ++first;
    if (first == last)
        return false;
    int32_t parsed = 0;
    auto [ptr, ec] = std::from_chars(first, last, parsed, 10);
    if (ec != std::errc() || ptr != last)
        return false;
    value = parsed;
    return true;
}

// ---- TTarvikDataListItem ----

bool TTarvikDataListItem::TextForm() const {
    // Every item must belong to a list, because the value form is a list setting.
    HV_ASSERT(Owner != nullptr, "Data list item has no owner");
    return Owner->StoreItemValsAsString();
}

void TTarvikDataListItem::SetValue(const std::string& value) {
    // An equal value leaves Modified untouched, so writing back a loaded value does not mark the
    // item.
    if (value == FValue)
        return;
    FValue = value;
    Modified = true;
}

// In text form, a value that does not parse reads as 0.
int32_t TTarvikDataListItem::AsInteger() const {
    if (!TextForm())
        return TarvikLib::UnstoreIntInString(FValue);
    int32_t v = 0;
    return TryParseDataListInteger(FValue, v) ? v : 0;
}

void TTarvikDataListItem::SetAsInteger(int32_t value) {
    SetValue(TextForm() ? std::to_string(value) : TarvikLib::StoreIntInString(value));
}

bool TTarvikDataListItem::AsBoolean() const {
    // In text form, any value other than "0" counts as true, including the empty string.
    if (TextForm())
        return FValue != "0";
    return AsInteger() != 0;
}

void TTarvikDataListItem::SetAsBoolean(bool value) {
    // Text form stores "1" or "0"; the other form stores -1 for true, which AsBoolean reads back
    // as nonzero.
    if (TextForm())
        SetValue(value ? "1" : "0");
    else
        SetAsInteger(value ? -1 : 0);
}

int32_t TTarvikDataListItem::DefaultAsInteger() const {
    if (!TextForm())
        return TarvikLib::UnstoreIntInString(DefaultValue);
    int32_t v = 0;
    return TryParseDataListInteger(DefaultValue, v) ? v : 0;
}

void TTarvikDataListItem::SetDefaultAsInteger(int32_t value) {
    DefaultValue = TextForm() ? std::to_string(value) : TarvikLib::StoreIntInString(value);
}

TDateTime TTarvikDataListItem::AsDateTime() const {
    throw ETarvikDataListError("DateTime not implemented!");
}

void TTarvikDataListItem::SetAsDateTime(TDateTime) {
    throw ETarvikDataListError("DateTime not implemented!");
}

// The item keeps its own owner, so the copied string is read in this item's list form; SetValue
// marks it modified only if the value differs.
void TTarvikDataListItem::Assign(const TTarvikDataListItem* SomeItem) {
    if (SomeItem == nullptr)
        return;
    ItemName = SomeItem->ItemName;
    SetValue(SomeItem->Value());
    DefaultValue = SomeItem->DefaultValue;
    Encrypted = SomeItem->Encrypted;
    ForceExistance = SomeItem->ForceExistance;
    DataType = SomeItem->DataType;
}

// ---- TTarvikDataList ----

TTarvikDataListItem* TTarvikDataList::AddNew(const std::string& name, const std::string& desc,
                                             TTarvikDataListItemDataType type) {
    // CreateItem decides the item's class. The list owns the item, and the returned pointer stays
    // valid while the item is in Items.
    auto item = CreateItem(name, type);
    HV_ASSERT(item != nullptr, "CreateItem returned no item");
    item->ItemDesc = desc;
    Items.push_back(std::move(item));
    return Items.back().get();
}

TTarvikDataListItem* TTarvikDataList::AddConfigItem(const std::string& AItemName,
                                                    const std::string& AItemDesc, bool SomeBool) {
    // Booleans are integer items. The default is copied from the stored value, so ResetToDefaults
    // restores exactly what was set here.
    auto* item = AddNew(AItemName, AItemDesc, idtInteger);
    item->SetAsBoolean(SomeBool);
    item->DefaultValue = item->Value();
    return item;
}

TTarvikDataListItem* TTarvikDataList::AddConfigItem(const std::string& AItemName,
                                                    const std::string& AItemDesc, int32_t SomeInt) {
    auto* item = AddNew(AItemName, AItemDesc, idtInteger);
    item->SetAsInteger(SomeInt);
    item->DefaultValue = item->Value();
    return item;
}

TTarvikDataListItem* TTarvikDataList::AddConfigItem(const std::string& AItemName,
                                                    const std::string& AItemDesc,
                                                    const std::string& SomeStr) {
    auto* item = AddNew(AItemName, AItemDesc, idtString);
    item->SetAsString(SomeStr);
    item->DefaultValue = item->Value();
    return item;
}

TTarvikDataListItem* TTarvikDataList::AddConfigItem(const std::string& AItemName, bool SomeBool) {
    return AddConfigItem(AItemName, std::string(), SomeBool);
}

TTarvikDataListItem* TTarvikDataList::AddConfigItem(const std::string& AItemName, int32_t SomeInt) {
    return AddConfigItem(AItemName, std::string(), SomeInt);
}

TTarvikDataListItem* TTarvikDataList::AddConfigItem(const std::string& AItemName,
                                                    const std::string& SomeStr) {
    return AddConfigItem(AItemName, std::string(), SomeStr);
}

std::unique_ptr<TTarvikDataListItem> TTarvikDataList::CreateStoredItem(const std::string& ItemName,
                                                                       TTarvikDataListItemDataType DataType) {
    // Items made here belong to this list, are not encrypted and are always forced to exist.
    auto item = std::make_unique<TTarvikDataListItem>(this);
    item->ItemName = ItemName;
    item->DataType = DataType;
    item->Encrypted = false;
    item->ForceExistance = true;
    return item;
}

TTarvikDataListItem* TTarvikDataList::Add() {
    return AddNew(std::string(), std::string(), idtString);
}

// Matches the name exactly, with case, and the first match wins.
TTarvikDataListItem* TTarvikDataList::LookUp(const std::string& ItemName) const {
    for (const auto& item : Items)
        if (item->ItemName == ItemName)
            return item.get();
    return nullptr;
}

void TTarvikDataList::SetConfigName(const std::string& value) {
    FConfigName = value;
    // When upper-casing is on, only ASCII letters are changed.
    if (FForceUppercaseConfigName)
        for (char& c : FConfigName)
            c = AsciiUpper(c);
}

void TTarvikDataList::SetStoreItemValsAsString(bool value) {
    // Values are held in the list's representation; it cannot change under them.
    if (!Items.empty())
        throw ETarvikDataListError("Cannot change StoreItemValsAsString after items have been added");
    FStoreItemValsAsString = value;
}

void TTarvikDataList::ResetToDefaults() {
    for (auto& item : Items) {
        // Restores each value without marking it, then clears Modified, even on items that were
        // marked before.
        item->SetValueNoModify(item->DefaultValue);
        item->Modified = false;
    }
}

void TTarvikDataList::CopyItemsFrom(const TTarvikDataList& DataList) {
    // The self guard is needed because clearing Items would destroy the source items before they
    // are copied.
    if (&DataList == this)
        return;
    // All previous items are dropped, so pointers to them become invalid.
    Items.clear();
    for (const auto& source : DataList.Items) {
        auto item = std::make_unique<TTarvikDataListItem>(this);
        item->Assign(source.get());
        Items.push_back(std::move(item));
    }
}

void TTarvikDataList::Assign(const TTarvikDataList& DataList) {
    if (&DataList == this)
        return;
    SetConfigName(DataList.ConfigName());
    ConfigLookupID = DataList.ConfigLookupID;
    CopyItemsFrom(DataList);
}

// Items are matched by name with LookUp, and extra source items are ignored. A missing item raises
// unless IgnoreMissingValues is set, and items before it stay updated.
void TTarvikDataList::CopyValuesFrom(const TTarvikDataList& DataList, bool IgnoreMissingValues) {
    for (auto& item : Items) {
        const TTarvikDataListItem* source = DataList.LookUp(item->ItemName);
        if (source != nullptr)
            item->SetValue(source->Value());
        else if (!IgnoreMissingValues)
            throw ETarvikDataListError("TTarvikDataList.CopyValuesFrom: Source data list is missing item '" +
                                       item->ItemName + "'");
    }
}

// ---- TTarvikDataListList ----

TTarvikDataList* TTarvikDataListList::Add(std::unique_ptr<TTarvikDataList> list) {
    HV_ASSERT(list != nullptr, "Cannot add a null data list");
    FLists.push_back(std::move(list));
    return FLists.back().get();
}

// Compares config names ignoring ASCII case, unlike LookUp for items.
TTarvikDataList* TTarvikDataListList::FindByConfigName(const std::string& ConfigName) const {
    for (const auto& list : FLists) {
        const std::string& name = list->ConfigName();
        if (name.size() != ConfigName.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i)
            same = AsciiUpper(name[i]) == AsciiUpper(ConfigName[i]);
        if (same)
            return list.get();
    }
    return nullptr;
}

void TTarvikDataListList::ReadAll() {
    for (auto& list : FLists)
        list->ReadConfigFromStorage();
}

void TTarvikDataListList::WriteAll() {
    // Lists that share one settings file are written in one replacement of it, so a failure
    // half-way leaves the file as it was, not with some lists new and some old.
    std::vector<const TTarvikDataListXML*> xml;
    // The first XML list sets the file and node names the others must match; a non-XML list or one
    // with different names is left out.
    for (auto& list : FLists)
        if (auto* x = dynamic_cast<const TTarvikDataListXML*>(list.get());
            x && (xml.empty() || (x->FileName() == xml.front()->FileName() &&
                                  x->RootSettingsNodeName() == xml.front()->RootSettingsNodeName() &&
                                  x->DataListsNodeName() == xml.front()->DataListsNodeName())))
            xml.push_back(x);
    // The joined write is used only when every list is in the group, otherwise each list writes
    // itself. An empty collection also takes the joined path, with an empty vector.
    if (xml.size() == FLists.size()) {
        DataListXMLWriteLists(xml);
        return;
    }
    for (auto& list : FLists)
        list->WriteConfigToStorage();
}

} // namespace hv
