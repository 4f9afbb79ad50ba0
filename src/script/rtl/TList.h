#pragma once
// TList of the script class library: an ordered list of references (object references in
// scripts). The list itself never owns what it holds; a descendant that must (keep references
// alive, for instance) overrides Notify, which hears of every non-nil item that comes and goes.
// A descendant that overrides Notify calls Clear in its own destructor.
#include "foundation/Exception.h"
#include "script/ScriptValue.h"

#include <algorithm>
#include <vector>

namespace hv::rtl {

HV_DECLARE_EXCEPTION(EListError, Exception);

enum TListNotification { lnAdded, lnExtracted, lnDeleted };

class TList {
public:
    TList() = default;
    TList(const TList&) = delete;
    TList& operator=(const TList&) = delete;
    virtual ~TList() = default;
    virtual const char* ClassName() const { return "TList"; }

    int Count() const { return int(FItems.size()); }
    // Shrinking drops items; growing adds nil items.
    void SetCount(int count);
    void* Get(int index) const;
    void Put(int index, void* item);
    int Add(void* item);
    void Insert(int index, void* item);
    void Delete(int index);
    // Removes the first occurrence; answers its former index or -1.
    int Remove(void* item);
    void* Extract(void* item);
    int IndexOf(void* item) const;
    void Clear();
    void Exchange(int index1, int index2);
    void Move(int curIndex, int newIndex);
    void* First() const { return Get(0); }
    void* Last() const { return Get(Count() - 1); }
    // Removes every nil item.
    void Pack();

protected:
    virtual void Notify(void* /*item*/, TListNotification /*action*/) {}

private:
    void Check(int index) const;
    std::vector<void*> FItems;
    script::TMemoryCharge FCharge; // the item slots, charged before they are made
    // For `count` items: the slots the list has room for (which stay when items are deleted), or
    // the room it grows to when count does not fit.
    void Charge(size_t count) {
        const size_t room = FItems.capacity();
        FCharge.Set(int64_t((count <= room ? room : std::max(count, 2 * room)) * sizeof(void*)));
    }
};

} // namespace hv::rtl
