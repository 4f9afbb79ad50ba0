#pragma once
// Configuration data lists: named lists of named, typed configuration items, with
// storage left to the back ends (settings file, legacy registry key).
#include "foundation/text/DateTime.h"
#include "foundation/Exception.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace hv {

HV_DECLARE_EXCEPTION(ETarvikDataListError, Exception);

enum TTarvikDataListItemDataType : int { idtInteger = 0, idtString = 1 };

class TTarvikDataList;

class TTarvikDataListItem {
public:
    explicit TTarvikDataListItem(TTarvikDataList* AOwner) : Owner(AOwner) {}
    virtual ~TTarvikDataListItem() = default;
    TTarvikDataListItem(const TTarvikDataListItem&) = delete;
    TTarvikDataListItem& operator=(const TTarvikDataListItem&) = delete;

    // Copies name, value (marking a change), default, flags and type; not the
    // description, the owner or Modified itself.
    virtual void Assign(const TTarvikDataListItem* SomeItem);

    const std::string& Value() const { return FValue; }
    void SetValue(const std::string& value); // sets Modified only when the text changes
    void SetValueNoModify(const std::string& value) { FValue = value; }

    const std::string& AsString() const { return FValue; }
    void SetAsString(const std::string& value) { SetValue(value); }
    int32_t AsInteger() const;
    void SetAsInteger(int32_t value);
    bool AsBoolean() const;
    void SetAsBoolean(bool value);
    int32_t DefaultAsInteger() const;
    void SetDefaultAsInteger(int32_t value);
    // Declared for compatibility; dates are not supported as item values.
    TDateTime AsDateTime() const;
    void SetAsDateTime(TDateTime value);

    std::string ItemName;     // matched case-sensitively
    std::string ItemDesc;     // free description, never stored
    std::string DefaultValue; // same representation as the value
    bool Encrypted = false;
    TTarvikDataList* Owner = nullptr; // not owning
    TTarvikDataListItemDataType DataType = idtString;
    bool ForceExistance = false;
    bool Modified = false;

private:
    bool TextForm() const;
    std::string FValue;
};

using TTarvikDataListItemList = std::vector<std::unique_ptr<TTarvikDataListItem>>;

class TTarvikDataList {
public:
    // The name is kept exactly as given; later assignments may upper-case it.
    explicit TTarvikDataList(std::string AConfigName) : FConfigName(std::move(AConfigName)) {}
    virtual ~TTarvikDataList() = default;
    TTarvikDataList(const TTarvikDataList&) = delete;
    TTarvikDataList& operator=(const TTarvikDataList&) = delete;

    // Stored form of a value of an item flagged Encrypted, and back.
    virtual std::string EncryptItemValue(const std::string& Value, TTarvikDataListItem& Item) = 0;
    virtual std::string DecryptItemValue(const std::string& Value, TTarvikDataListItem& Item) = 0;
    // Makes (does not add) an item; each back end sets its own flag defaults.
    virtual std::unique_ptr<TTarvikDataListItem> CreateItem(const std::string& ItemName,
                                                            TTarvikDataListItemDataType DataType) = 0;
    virtual void ReadConfigFromStorage() = 0;
    virtual void WriteConfigToStorage() = 0;
    virtual void Assign(const TTarvikDataList& DataList);
    // The first item of that exact name, or null.
    virtual TTarvikDataListItem* LookUp(const std::string& ItemName) const;

    TTarvikDataListItem* AddConfigItem(const std::string& AItemName, bool SomeBool);
    TTarvikDataListItem* AddConfigItem(const std::string& AItemName, int32_t SomeInt);
    TTarvikDataListItem* AddConfigItem(const std::string& AItemName, const std::string& SomeStr);
    TTarvikDataListItem* AddConfigItem(const std::string& AItemName, const char* SomeStr) {
        return AddConfigItem(AItemName, std::string(SomeStr));
    }
    TTarvikDataListItem* AddConfigItem(const std::string& AItemName, const std::string& AItemDesc,
                                       bool SomeBool);
    TTarvikDataListItem* AddConfigItem(const std::string& AItemName, const std::string& AItemDesc,
                                       int32_t SomeInt);
    TTarvikDataListItem* AddConfigItem(const std::string& AItemName, const std::string& AItemDesc,
                                       const std::string& SomeStr);
    TTarvikDataListItem* AddConfigItem(const std::string& AItemName, const std::string& AItemDesc,
                                       const char* SomeStr) {
        return AddConfigItem(AItemName, AItemDesc, std::string(SomeStr));
    }
    // An unnamed string item, appended.
    TTarvikDataListItem* Add();

    const std::string& ConfigName() const { return FConfigName; }
    void SetConfigName(const std::string& value);
    bool ForceUppercaseConfigName() const { return FForceUppercaseConfigName; }
    void SetForceUppercaseConfigName(bool value) { FForceUppercaseConfigName = value; }
    bool StoreItemValsAsString() const { return FStoreItemValsAsString; }
    void SetStoreItemValsAsString(bool value);

    void ResetToDefaults();
    void CopyItemsFrom(const TTarvikDataList& DataList);
    void CopyValuesFrom(const TTarvikDataList& DataList, bool IgnoreMissingValues);

    int ConfigLookupID = 0; // free for the caller
    TTarvikDataListItemList Items;

protected:
    // The item both storage back ends make: not encrypted, always stored.
    std::unique_ptr<TTarvikDataListItem> CreateStoredItem(const std::string& ItemName,
                                                          TTarvikDataListItemDataType DataType);

private:
    TTarvikDataListItem* AddNew(const std::string& name, const std::string& desc,
                                TTarvikDataListItemDataType type);

    std::string FConfigName;
    bool FStoreItemValsAsString = false;
    bool FForceUppercaseConfigName = true;
};

// Owning list of data lists, read and written together.
class TTarvikDataListList {
public:
    TTarvikDataList* Add(std::unique_ptr<TTarvikDataList> list);
    size_t Count() const { return FLists.size(); }
    TTarvikDataList* operator[](size_t index) const { return FLists.at(index).get(); }
    // Compares names ignoring letter case.
    TTarvikDataList* FindByConfigName(const std::string& ConfigName) const;
    // List by list in order; an exception ends the run at the failing list.
    void ReadAll();
    void WriteAll();

private:
    std::vector<std::unique_ptr<TTarvikDataList>> FLists;
};

// Strict decimal 32-bit integer text (optional sign); false for anything else.
bool TryParseDataListInteger(const std::string& text, int32_t& value);

} // namespace hv
