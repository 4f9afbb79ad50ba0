#pragma once
// TList of the script class library: an ordered list of references (object references in
// scripts). The list itself never owns what it holds; a descendant that must (keep references
// alive, for instance) overrides Notify, which hears of every non-nil item that comes and goes.
// A descendant that overrides Notify calls Clear in its own destructor.
#include "foundation/Exception.h"
#include "script/ScriptValue.h"

#include "script/rtl/TSlotVector.h"

#include <algorithm>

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
    TSlotVector<void*> FItems;
    script::TMemoryCharge FCharge; // the item slots, charged before they are made
    // Room for `count` items, charged before it is taken: the room the list has (which stays when
    // items are deleted), or when count does not fit, twice the room - near the run's limit what
    // the run has left, at least a sixteenth more - so that a list fills its limit before it is
    // refused, and holds no more than it is charged for.
    void Charge(size_t count);
};

} // namespace hv::rtl
