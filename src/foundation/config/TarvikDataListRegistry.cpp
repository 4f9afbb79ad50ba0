/*
 * Reads and writes a data list's items as the values of one registry key through an
 * IRegistryStore. The constructor sets the store, root key and list key, and switches the list to
 * string storage with its name kept as given. A read first resets every item to its default,
 * creates the key if it is absent, then fills the items whose values exist. A write stores only
 * items marked Modified and clears that mark after each value is written.
 */
#include "foundation/config/TarvikDataListRegistry.h"

namespace hv {

TTarvikDataListRegistry::TTarvikDataListRegistry(std::shared_ptr<IRegistryStore> store, std::string ARootKey,
                                                 std::string AConfigRootKey, std::string AConfigName)
    : TTarvikDataList(std::move(AConfigName)), FStore(std::move(store)), FRootKey(std::move(ARootKey)) {
    HV_ASSERT(FStore != nullptr, "TTarvikDataListRegistry needs a key store");
    // SetConfigRootKey adds the trailing backslash, so "Software\App" is kept as "Software\App\".
    SetConfigRootKey(AConfigRootKey);
    SetStoreItemValsAsString(true);
    SetForceUppercaseConfigName(false);
}

void TTarvikDataListRegistry::SetConfigRootKey(const std::string& value) {
    FConfigRootKey = value;
    if (!FConfigRootKey.empty() && FConfigRootKey.back() != '\\')
        FConfigRootKey += '\\';
}

std::unique_ptr<TTarvikDataListItem>
TTarvikDataListRegistry::CreateItem(const std::string& ItemName, TTarvikDataListItemDataType DataType) {
    return CreateStoredItem(ItemName, DataType);
}

void TTarvikDataListRegistry::ReadConfigFromStorage() {
    HV_ASSERT(!FConfigRootKey.empty(), "No ConfigRootKey specified");
    // Defaults come first, so an item with no stored value, or an empty one, ends up holding its
    // default.
    ResetToDefaults();
    TRegistry reg(FStore, FRootKey);
    // A missing key is created and closed before the read-only open, so a first run finds an empty
    // key instead of failing.
    if (!reg.KeyExists(FConfigRootKey)) {
        reg.CreateKey(FConfigRootKey);
        reg.CloseKey();
    }
    if (!reg.OpenKeyReadOnly(FConfigRootKey))
        throw ERegistryException("Cannot open registry key " + FConfigRootKey);
    for (auto& item : Items) {
        if (item->Encrypted && item->DataType != idtString)
            throw ETarvikDataListError(item->ItemName + ": item cannot be encrypted and not a string type");
        // A value absent from the key leaves the item at its default.
        if (!reg.ValueExists(item->ItemName)) {
            if (item->ForceExistance)
                item->Modified = true; // so that the next write creates the value
            continue;
        }
        std::string text;
        switch (item->DataType) {
        case idtInteger:
            // Integers are read as numbers and kept as decimal text, so 42 becomes "42".
            text = std::to_string(reg.ReadInteger(item->ItemName));
            break;
        case idtString:
            text = reg.ReadString(item->ItemName);
            if (item->Encrypted)
                text = DecryptItemValue(text, *item);
            break;
        default:
            throw ETarvikDataListError("Item.DataType not supported!");
        }
        // An empty stored text does not overwrite the default.
        if (!text.empty())
            item->SetValueNoModify(text);
    }
}

void TTarvikDataListRegistry::WriteConfigToStorage() {
    HV_ASSERT(!FConfigRootKey.empty(), "No ConfigRootKey specified");
    TRegistry reg(FStore, FRootKey);
    if (!reg.OpenKey(FConfigRootKey, true))
        throw ERegistryException("Cannot create registry key " + FConfigRootKey);
    for (auto& item : Items) {
        if (!item->Modified)
            continue;
        // A non-forced item whose value equals its default is skipped and stays Modified, so no
        // value is written for it.
        if (!item->ForceExistance && item->Value() == item->DefaultValue)
            continue;
        switch (item->DataType) {
        case idtString:
            reg.WriteString(item->ItemName,
                            item->Encrypted ? EncryptItemValue(item->Value(), *item) : item->Value());
            break;
        case idtInteger: {
            int32_t value = 0;
            // The text must be a strict 32-bit decimal, so "12a" or "3000000000" throws. Items
            // handled earlier are already written and cleared, while this one and later ones stay
            // Modified.
            if (!TryParseDataListInteger(item->Value(), value))
                throw ETarvikDataListError("'" + item->Value() + "' is not a valid integer value");
            reg.WriteInteger(item->ItemName, value);
            break;
        }
        default:
            throw ETarvikDataListError("Item.DataType not supported!");
        }
        item->Modified = false;
    }
}

} // namespace hv
