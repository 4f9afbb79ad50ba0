/*
 * Implements the constant lists. Append is the path into Items, and it runs the subclass's
 * ValidateNewItem first, so a list rejects duplicates as that check defines them.
 * TTarvikConstListStr keeps ID and name pairs. Its look-ups are linear scans in insertion order
 * that return the first match, or -1 or nullptr when nothing matches.
 */
#include "foundation/text/TarvikConsts.h"

#include "foundation/text/TarvikSharedResourceConsts.h"

namespace hv {

const TTarvikConstItem* TTarvikConstList::GetItemByName(std::string_view itemName) const {
    // Several items may share an empty name; the first of them wins.
    for (const auto& item : Items)
        if (item->Name == itemName)
            return item.get();
    return nullptr;
}

TTarvikConstItem* TTarvikConstList::Append(std::unique_ptr<TTarvikConstItem> item) {
    // When validation throws, the item is destroyed with the parameter and Items stays untouched.
    ValidateNewItem(*item);
    Items.push_back(std::move(item));
    // The item lives on the heap behind its unique_ptr, so this pointer stays valid when Items
    // grows.
    return Items.back().get();
}

TTarvikConstItemStr* TTarvikConstListStr::AddItem(std::string id, std::string name) {
    // The downcast holds because Append returns the very item made here.
    return static_cast<TTarvikConstItemStr*>(
        Append(std::make_unique<TTarvikConstItemStr>(std::move(id), std::move(name))));
}

void TTarvikConstListStr::ValidateNewItem(const TTarvikConstItem& item) const {
    // A dynamic_cast to a reference throws std::bad_cast for an item that is not a
    // TTarvikConstItemStr.
    const auto& newItem = dynamic_cast<const TTarvikConstItemStr&>(item);
    for (size_t i = 0; i < Items.size(); ++i) {
        const TTarvikConstItemStr& existing = Item(i);
        // An ID clashes even when it is empty, but a name clashes only when the new name is
        // non-empty, so any number of items may have an empty name.
        if (existing.ID == newItem.ID || (!newItem.Name.empty() && existing.Name == newItem.Name))
            throw ETarvikConstException(std::string(ClassName()) + ": Const item already used (ID:" +
                                        newItem.ID + ", Name:" + newItem.Name + ")");
    }
}

const TTarvikConstItemStr& TTarvikConstListStr::Item(size_t index) const {
    HV_ASSERT(index < Items.size(), "TTarvikConstListStr.Item: index out of range");
    return static_cast<const TTarvikConstItemStr&>(*Items[index]);
}

int TTarvikConstListStr::GetItemIndexByID(std::string_view itemID) const {
    for (size_t i = 0; i < Items.size(); ++i)
        if (Item(i).ID == itemID)
            return static_cast<int>(i);
    return -1;
}

int TTarvikConstListStr::GetItemIndexByName(std::string_view itemName) const {
    for (size_t i = 0; i < Items.size(); ++i)
        if (Item(i).Name == itemName)
            return static_cast<int>(i);
    return -1;
}

const TTarvikConstItemStr* TTarvikConstListStr::GetItemByID(std::string_view itemID) const {
    int i = GetItemIndexByID(itemID);
    return i < 0 ? nullptr : &Item(static_cast<size_t>(i));
}

const TTarvikConstItemStr* TTarvikConstListStr::GetItemByName(std::string_view itemName) const {
    int i = GetItemIndexByName(itemName);
    return i < 0 ? nullptr : &Item(static_cast<size_t>(i));
}

std::string TTarvikConstListStr::GetItemName(std::string_view itemID) const {
    const TTarvikConstItemStr* item = GetItemByID(itemID);
    return item ? item->Name : std::string(rsUnknown);
}

std::string TTarvikConstListStr::GetItemID(std::string_view itemName) const {
    const TTarvikConstItemStr* item = GetItemByName(itemName);
    return item ? item->ID : std::string();
}

void TTarvikConstListStr::FillList(std::vector<std::string>& vals, std::vector<std::string>& desc) const {
    // vals[i] and desc[i] always come from the same item.
    vals.clear();
    desc.clear();
    for (size_t i = 0; i < Items.size(); ++i) {
        vals.push_back(Item(i).ID);
        desc.push_back(Item(i).Name);
    }
}

void TTarvikConstListStr::FillListNamesOnly(std::vector<std::string>& names) const {
    names.clear();
    for (size_t i = 0; i < Items.size(); ++i)
        names.push_back(Item(i).Name);
}

} // namespace hv
