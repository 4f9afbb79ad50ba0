#pragma once
// Small tables of constants: identifier text plus display name, in a fixed order, with look-ups
// both ways and a guard against duplicates. Catalogs derive from TTarvikConst and fill
// TTarvikConstListStr lists with AddItem in their constructors; afterwards they are only read.
#include "foundation/Exception.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

// A second item with an ID (or non-empty Name) already in the list.
HV_DECLARE_EXCEPTION(ETarvikConstException, Exception);

class TTarvikConstItem {
public:
    explicit TTarvikConstItem(std::string aName) : Name(std::move(aName)) {}
    virtual ~TTarvikConstItem() = default;
    std::string Name;
};

class TTarvikConstItemStr : public TTarvikConstItem {
public:
    // A free-standing item; items of a list are made by TTarvikConstListStr::AddItem.
    TTarvikConstItemStr(std::string aID, std::string aName)
        : TTarvikConstItem(std::move(aName)), ID(std::move(aID)) {}
    std::string ID;
};

class TTarvikConstList {
public:
    TTarvikConstList() = default;
    virtual ~TTarvikConstList() = default;
    TTarvikConstList(const TTarvikConstList&) = delete;
    TTarvikConstList& operator=(const TTarvikConstList&) = delete;

    virtual const char* ClassName() const { return "TTarvikConstList"; }
    size_t Count() const { return Items.size(); }
    const TTarvikConstItem* GetItemByName(std::string_view itemName) const;

protected:
    // Raises when the item may not join the list.
    virtual void ValidateNewItem(const TTarvikConstItem& item) const = 0;
    // Validates and appends; an item that fails validation is freed, the list unchanged.
    TTarvikConstItem* Append(std::unique_ptr<TTarvikConstItem> item);

    std::vector<std::unique_ptr<TTarvikConstItem>> Items;
};

class TTarvikConstListStr : public TTarvikConstList {
public:
    const char* ClassName() const override { return "TTarvikConstListStr"; }

    TTarvikConstItemStr* AddItem(std::string id, std::string name);
    TTarvikConstItemStr* CopyItem(const TTarvikConstItemStr& item) { return AddItem(item.ID, item.Name); }

    const TTarvikConstItemStr& Item(size_t index) const;
    int GetItemIndexByID(std::string_view itemID) const;
    int GetItemIndexByName(std::string_view itemName) const;
    const TTarvikConstItemStr* GetItemByID(std::string_view itemID) const;
    const TTarvikConstItemStr* GetItemByName(std::string_view itemName) const;
    // The name of the ID, or "Unknown".
    std::string GetItemName(std::string_view itemID) const;
    // The ID of the name, or "".
    std::string GetItemID(std::string_view itemName) const;
    // Both lists cleared, then filled in item order.
    void FillList(std::vector<std::string>& vals, std::vector<std::string>& desc) const;
    void FillListNamesOnly(std::vector<std::string>& names) const;

protected:
    void ValidateNewItem(const TTarvikConstItem& item) const override;
};

// Base of the constant catalogs.
class TTarvikConst {
public:
    TTarvikConst() = default;
    virtual ~TTarvikConst() = default;
    TTarvikConst(const TTarvikConst&) = delete;
    TTarvikConst& operator=(const TTarvikConst&) = delete;
};

} // namespace hv
