#pragma once
// Arrays of the remote-call runtime: a count, and an item store whose length is the capacity.
// Record arrays own their items (or hold null); value arrays hold values.
#include "rpc/ROComplexType.h"

#include <memory>
#include <string>
#include <vector>

namespace hv {

class TROArray : public TROComplexType {
public:
    virtual int GetCount() const = 0;
    virtual TROValueKind GetItemType() const = 0;
    virtual const TROTypeInfo* GetItemClass() const { return nullptr; }
    int GetItemSize() const { return 4; }
    virtual void Resize(int newCount) = 0;
    virtual void Delete(int index) = 0;
    virtual void Clear() = 0;
    // Search of the items by a field value; -1 when none (value arrays always answer -1).
    virtual int GetIndex(const std::string& fieldName, const TROVariant& value, int startFrom = 0) const;
    int Capacity() const { return FCapacity; }
    int Count() const { return GetCount(); }
    // Reading: the items become count elements read from s. Each element is made only once its bytes were
    // read, so a count that a peer declares costs nothing before the elements are there. Afterwards Count
    // and the capacity are count, as after Resize.
    virtual void ReadItems(TROSerializer& s, int count) {
        Resize(count);
        ReadComplex(s);
    }

    // The grow rule: capacity div 4 above 64, 16 from 9 to 64, 4 up to 8.
    static int GrowDelta(int capacity);

protected:
    void CheckIndex(int index) const;       // "Array index out of bounds (%d)."
    void CheckDeleteIndex(int index) const; // "Invalid index %d"
    int FCount = 0;
    int FCapacity = 0;
};

// The item store both array kinds share: Slot is an owning record pointer or a value.
template <class Slot> class TROArrayStore : public TROArray {
public:
    int GetCount() const override { return FCount; }
    void Delete(int index) override {
        CheckDeleteIndex(index);
        FItems.erase(FItems.begin() + index);
        --FCount;
        SetCapacity(FCount);
    }
    void Clear() override {
        FItems.clear();
        FCount = 0;
        FCapacity = 0;
    }
    void Resize(int newCount) override {
        if (newCount == FCount)
            return;
        if (newCount < 0)
            newCount = 0;
        int old = FCount;
        SetCapacity(newCount);
        for (int i = old; i < newCount; ++i)
            FItems[i] = NewSlot();
        FCount = newCount;
    }

protected:
    // What Resize puts in a new position: an empty record, or the zero value.
    virtual Slot NewSlot() const = 0;
    int AddSlot(Slot item) {
        if (FCount == FCapacity)
            SetCapacity(FCapacity + GrowDelta(FCapacity));
        FItems[FCount] = std::move(item);
        return FCount++;
    }
    void SetCapacity(int capacity) {
        FItems.resize(capacity);
        FCapacity = capacity;
    }
    std::vector<Slot> FItems;
};

// Record array with items of class TItem (or classes derived from it). Self is the array class.
template <class Self, class TItem> class TRORecordArray : public TROArrayStore<std::unique_ptr<TItem>> {
    using Base = TROArrayStore<std::unique_ptr<TItem>>;
    using Base::FCount;
    using Base::FItems;

public:
    const TROTypeInfo& TypeInfo() const override { return Self::Info(); }
    TROValueKind GetItemType() const override { return TROValueKind::Record; }
    const TROTypeInfo* GetItemClass() const override { return &TItem::Info(); }

    TItem* ItemAt(int index) const {
        this->CheckIndex(index);
        return FItems[index].get();
    }
    TItem* operator[](int index) const { return ItemAt(index); }
    TItem* GetItemRef(int index) const { return ItemAt(index); }
    void SetItemAt(int index, std::unique_ptr<TItem> item) {
        this->CheckIndex(index);
        if (item.get() != FItems[index].get())
            FItems[index] = std::move(item);
        else
            item.release(); // the same object: keep it, do not destroy it
    }
    void SetItemRef(int index, std::unique_ptr<TItem> item) { SetItemAt(index, std::move(item)); }

    TItem& Add() {
        auto item = std::make_unique<TItem>();
        TItem& ref = *item;
        Add(std::move(item));
        return ref;
    }
    int Add(std::unique_ptr<TItem> item) { return this->AddSlot(std::move(item)); }

    void Assign(const TROComplexType& source) override {
        const auto* src = dynamic_cast<const Self*>(&source);
        if (!src) {
            TROComplexType::Assign(source);
            return;
        }
        if (src == this)
            return;
        this->Clear();
        for (int i = 0; i < src->FCount; ++i) {
            const TItem* item = src->FItems[i].get();
            if (!item) {
                Add(nullptr);
                continue;
            }
            std::unique_ptr<TROComplexType> copy = item->Clone(); // keeps a derived item derived
            Add(std::unique_ptr<TItem>(static_cast<TItem*>(copy.release())));
        }
    }

    void WriteComplex(TROSerializer& s) override {
        for (int i = 0; i < FCount; ++i)
            s.WriteStruct(s.GetArrayElementName(TROValueKind::Record, i), FItems[i].get(), TItem::Info());
    }
    void ReadComplex(TROSerializer& s) override {
        for (int i = 0; i < FCount; ++i)
            SetItemAt(i, s.ReadStruct<TItem>(s.GetArrayElementName(TROValueKind::Record, i)));
    }
    void ReadItems(TROSerializer& s, int count) override {
        this->Clear();
        for (int i = 0; i < count; ++i)
            this->AddSlot(s.ReadStruct<TItem>(s.GetArrayElementName(TROValueKind::Record, i)));
        this->SetCapacity(count);
    }

    int GetIndex(const std::string& fieldName, const TROVariant& value, int startFrom = 0) const override {
        for (int i = startFrom < 0 ? 0 : startFrom; i < FCount; ++i) {
            const TItem* item = FItems[i].get();
            if (!item)
                continue;
            for (const TROFieldInfo* f : item->TypeInfo().DeclarationOrder)
                if (ROSameText(f->Name, fieldName) &&
                    f->ToVariant(static_cast<const TROComplexType*>(item)) == value)
                    return i;
        }
        return -1;
    }

protected:
    std::unique_ptr<TItem> NewSlot() const override { return std::make_unique<TItem>(); }
};

// Value array of T travelling with the serializer operation Kind (UnicodeString, AnsiString or Integer).
template <class Self, class T, TROValueKind Kind> class TROValueArray : public TROArrayStore<T> {
    using Base = TROArrayStore<T>;
    using Base::FCount;
    using Base::FItems;

public:
    const TROTypeInfo& TypeInfo() const override { return Self::Info(); }
    TROValueKind GetItemType() const override { return Kind; }

    T ItemAt(int index) const {
        this->CheckIndex(index);
        return FItems[index];
    }
    T operator[](int index) const { return ItemAt(index); }
    T& GetItemRef(int index) {
        this->CheckIndex(index);
        return FItems[index];
    }
    void SetItemAt(int index, T value) {
        this->CheckIndex(index);
        FItems[index] = std::move(value);
    }
    int Add(T value) { return this->AddSlot(std::move(value)); }
    void Assign(const TROComplexType& source) override {
        const auto* src = dynamic_cast<const Self*>(&source);
        if (!src) {
            TROComplexType::Assign(source);
            return;
        }
        if (src == this)
            return;
        this->Clear();
        this->Resize(src->FCount);
        for (int i = 0; i < src->FCount; ++i)
            FItems[i] = src->FItems[i];
    }
    int GetIndex(const std::string&, const TROVariant&, int = 0) const override { return -1; }

    void WriteComplex(TROSerializer& s) override {
        for (int i = 0; i < FCount; ++i) {
            std::string n = s.GetArrayElementName(Kind, i);
            if constexpr (Kind == TROValueKind::UnicodeString)
                s.WriteUnicodeString(n, FItems[i]);
            else if constexpr (Kind == TROValueKind::AnsiString)
                s.WriteAnsiString(n, FItems[i]);
            else if constexpr (Kind == TROValueKind::Integer)
                s.WriteInteger(n, FItems[i]);
            else if constexpr (Kind == TROValueKind::Int64)
                s.WriteInt64(n, FItems[i]);
            else if constexpr (Kind == TROValueKind::Double)
                s.WriteDouble(n, FItems[i]);
            else if constexpr (Kind == TROValueKind::DateTime)
                s.WriteDateTime(n, FItems[i]);
            else if constexpr (Kind == TROValueKind::Boolean)
                s.WriteBoolean(n, FItems[i]);
            else
                static_assert(Kind == TROValueKind::UnicodeString, "unsupported value array kind");
        }
    }
    void ReadComplex(TROSerializer& s) override {
        for (int i = 0; i < FCount; ++i)
            FItems[i] = ReadOne(s, i);
    }
    void ReadItems(TROSerializer& s, int count) override {
        this->Clear();
        for (int i = 0; i < count; ++i)
            this->AddSlot(ReadOne(s, i));
        this->SetCapacity(count);
    }

private:
    static T ReadOne(TROSerializer& s, int i) {
        std::string n = s.GetArrayElementName(Kind, i);
        if constexpr (Kind == TROValueKind::UnicodeString)
            return s.ReadUnicodeString(n);
        else if constexpr (Kind == TROValueKind::AnsiString)
            return s.ReadAnsiString(n);
        else if constexpr (Kind == TROValueKind::Integer)
            return s.ReadInteger(n);
        else if constexpr (Kind == TROValueKind::Int64)
            return s.ReadInt64(n);
        else if constexpr (Kind == TROValueKind::Double)
            return s.ReadDouble(n);
        else if constexpr (Kind == TROValueKind::DateTime)
            return s.ReadDateTime(n);
        else
            return s.ReadBoolean(n);
    }

protected:
    T NewSlot() const override { return T(); }
};

template <class A> TROTypeInfo RoMakeArrayInfo(std::string name) {
    TROTypeInfo info;
    info.Name = std::move(name);
    info.Category = TROTypeCategory::Array;
    info.Create = [] { return std::unique_ptr<TROComplexType>(std::make_unique<A>()); };
    info.Finish();
    return info;
}

// In the class body of an array class: `HV_RO_ARRAY(TEDIFiles)`; in the source:
// `HV_RO_ARRAY_INFO(TEDIFiles)`.
#define HV_RO_ARRAY(Cls) static const ::hv::TROTypeInfo& Info();
#define HV_RO_ARRAY_INFO(Cls)                                                                                \
    const ::hv::TROTypeInfo& Cls::Info() {                                                                   \
        static const ::hv::TROTypeInfo info = ::hv::RoMakeArrayInfo<Cls>(#Cls);                              \
        return info;                                                                                         \
    }

} // namespace hv
