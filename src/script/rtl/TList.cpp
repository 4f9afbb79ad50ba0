/*
 * Implements the list operations on a slot vector of item pointers. Charge sets the run's memory
 * charge to the list's slot room before that room is taken. Notify hears of each non-nil item
 * added, deleted or extracted, and only after the list has already changed. A bad index or count
 * throws EListError.
 */
#include "script/rtl/TList.h"

#include "script/ScriptMemoryRoom.h"

#include <algorithm>
#include <string>

namespace hv::rtl {

namespace {
// Bounds what a script can ask for in one call.
constexpr int MaxListCount = 64 * 1024 * 1024;
} // namespace

void TList::Check(int index) const {
    if (index < 0 || index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

void TList::SetCount(int count) {
    if (count < 0 || count > MaxListCount)
        throw EListError("List count out of bounds (" + std::to_string(count) + ")");
    // Deleting from the end one item at a time gives each dropped non-nil item its lnDeleted
    // notice.
    while (Count() > count)
        Delete(Count() - 1);
    Charge(size_t(count));
    FItems.resize(size_t(count));
}

void TList::Charge(size_t count) {
    size_t room = FItems.capacity();
    if (count > room) {
        const size_t left =
            size_t(std::min<int64_t>(script::MemoryRoomLeft() / int64_t(sizeof(void*)), INT32_MAX));
        const size_t least = std::max<size_t>(1, room / 16);
        room = std::max(count, room + std::max(least, std::min(std::max<size_t>(room, 16), left)));
    }
    FCharge.Set(int64_t(room * sizeof(void*))); // past the limit: refused before the room is taken
    FItems.reserve(room);
}

void TList::Clear() {
    // The items are moved out first, so Notify sees an empty list, and Charge(0) then charges
    // nothing.
    TSlotVector<void*> items(std::move(FItems));
    Charge(0);
    for (void* item : items)
        if (item)
            Notify(item, lnDeleted);
}

void* TList::Get(int index) const {
    Check(index);
    return FItems[size_t(index)];
}

void TList::Put(int index, void* item) {
    Check(index);
    void* old = FItems[size_t(index)];
    // Storing the same item again sends no notices.
    if (old == item)
        return;
    FItems[size_t(index)] = item;
    if (item)
        Notify(item, lnAdded);
    if (old)
        Notify(old, lnDeleted);
}

int TList::Add(void* item) {
    Charge(FItems.size() + 1);
    FItems.push_back(item);
    if (item)
        Notify(item, lnAdded);
    return Count() - 1;
}

void TList::Insert(int index, void* item) {
    if (index < 0 || index > Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    Charge(FItems.size() + 1);
    FItems.insert(FItems.begin() + index, item);
    if (item)
        Notify(item, lnAdded);
}

void TList::Delete(int index) {
    Check(index);
    void* item = FItems[size_t(index)];
    FItems.erase(FItems.begin() + index);
    Charge(FItems.size());
    if (item)
        Notify(item, lnDeleted);
}

int TList::Remove(void* item) {
    int i = IndexOf(item);
    if (i >= 0)
        Delete(i);
    return i;
}

void* TList::Extract(void* item) {
    int i = IndexOf(item);
    if (i < 0)
        return nullptr;
    // Unlike Delete, this sends lnExtracted, not lnDeleted.
    FItems.erase(FItems.begin() + i);
    Charge(FItems.size());
    if (item)
        Notify(item, lnExtracted);
    return item;
}

int TList::IndexOf(void* item) const {
    auto it = std::find(FItems.begin(), FItems.end(), item);
    return it == FItems.end() ? -1 : int(it - FItems.begin());
}

void TList::Exchange(int index1, int index2) {
    Check(index1);
    Check(index2);
    std::swap(FItems[size_t(index1)], FItems[size_t(index2)]);
}

void TList::Move(int curIndex, int newIndex) {
    if (curIndex == newIndex)
        return;
    Check(curIndex);
    Check(newIndex);
    void* item = FItems[size_t(curIndex)];
    // The item is erased and then inserted, so it lands at newIndex: Move(0, 2) on [a,b,c] gives
    // [b,c,a].
    FItems.erase(FItems.begin() + curIndex);
    FItems.insert(FItems.begin() + newIndex, item);
}

void TList::Pack() {
    // Only nil items are removed, so no notices are sent.
    FItems.erase(std::remove(FItems.begin(), FItems.end(), nullptr), FItems.end());
    Charge(FItems.size());
}

} // namespace hv::rtl
