#pragma once
// The binary serializer: writes values into a body, or reads them from one with bounded reads.
// Names given to the operations are for diagnostics only; on the wire only the order counts.
#include "rpc/ROException.h"
#include "rpc/ROTypes.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

class TROComplexType;
class TROArray;
struct TROTypeInfo;

class TROSerializer {
public:
    // A writer with an empty body.
    explicit TROSerializer(bool strictOrder = false);
    // A reader over a copy of data.
    TROSerializer(std::string_view data, TROLimits limits, bool strictOrder = false);
    // A reader that takes over data (no copy of a large body).
    TROSerializer(std::string&& data, TROLimits limits, bool strictOrder = false);
    TROSerializer(const TROSerializer&) = delete;
    TROSerializer& operator=(const TROSerializer&) = delete;

    // True: records go in declaration order (parent first); False: alphabetical wire order.
    bool RecordStrictOrder() const { return FStrictOrder; }
    bool Reading() const { return FReading; }
    // Strict order only: a record writing itself names the class whose own fields follow (its
    // ancestors' first). The binary message carries no class marks, so nothing is written; the
    // class is kept for the serializer's diagnostics.
    void ChangeClass(const TROTypeInfo* cls) { FCurrentClass = cls; }
    const TROTypeInfo* CurrentClass() const { return FCurrentClass; }

    // The written body.
    const std::string& Data() const { return FOut; }
    std::string TakeData() { return std::move(FOut); }
    size_t Position() const { return FPos; }
    size_t Remaining() const { return FIn.size() - FPos; }
    // Fails unless every byte was read.
    void ExpectEnd() const;

    void WriteName(std::string_view value);
    std::string ReadName();

    void WriteUnicodeString(std::string_view name, std::string_view utf8);
    std::string ReadUnicodeString(std::string_view name);
    void WriteAnsiString(std::string_view name, std::string_view utf8);
    std::string ReadAnsiString(std::string_view name);
    void WriteInteger(std::string_view name, int32_t value);
    int32_t ReadInteger(std::string_view name);
    void WriteInt64(std::string_view name, int64_t value);
    int64_t ReadInt64(std::string_view name);
    void WriteDouble(std::string_view name, double value);
    double ReadDouble(std::string_view name);
    void WriteDateTime(std::string_view name, double value);
    double ReadDateTime(std::string_view name);
    void WriteBoolean(std::string_view name, bool value);
    bool ReadBoolean(std::string_view name);
    // Enumerations travel as their ordinal; info (optional) bounds the ordinal on reading.
    void WriteEnumerated(std::string_view name, const TROEnumInfo* info, uint8_t ordinal);
    uint8_t ReadEnumerated(std::string_view name, const TROEnumInfo* info);
    template <class E> void WriteEnum(std::string_view name, E value);
    template <class E> E ReadEnum(std::string_view name);
    void WriteVariant(std::string_view name, const TROVariant& value);
    TROVariant ReadVariant(std::string_view name);
    // Binary: null travels as absent.
    void WriteBinary(std::string_view name, const TROBinaryMemoryStream* value);
    std::unique_ptr<TROBinaryMemoryStream> ReadBinary(std::string_view name);

    // Records: null travels as absent. Reading creates the registered class of the name found, which must be
    // the declared class or derive from it.
    void WriteStruct(std::string_view name, const TROComplexType* value, const TROTypeInfo& declared);
    std::unique_ptr<TROComplexType> ReadStruct(std::string_view name, const TROTypeInfo& declared);
    template <class T> std::unique_ptr<T> ReadStruct(std::string_view name);

    // Arrays: null travels as absent. ReadArrayInto resizes and fills target; False when the message has
    // none.
    void WriteArray(std::string_view name, const TROArray* value);
    bool ReadArrayInto(std::string_view name, TROArray& target);
    template <class A> std::unique_ptr<A> ReadArray(std::string_view name);

    // Element name of an array item (diagnostics only).
    std::string GetArrayElementName(TROValueKind itemType, int index) const;

    // Diagnostics: collects the names of the values written at the top level (not inside records or arrays).
    void SetNameTrace(std::vector<std::string>* trace) { FTrace = trace; }

    // Raw access for the message layer.
    void WriteRaw(std::string_view bytes) { FOut.append(bytes); }
    std::string_view ReadRaw(size_t count, std::string_view what);

private:
    template <class T> void WriteFixed(T value);
    template <class T> T ReadFixed(std::string_view what);
    int32_t ReadCount(std::string_view what, size_t unitSize);
    void Enter(std::string_view what);
    void Leave() { --FDepth; }

    bool FStrictOrder = false;
    const TROTypeInfo* FCurrentClass = nullptr;
    bool FReading = false;
    std::string FOut;
    std::string FInStorage;
    std::string_view FIn;
    size_t FPos = 0;
    TROLimits FLimits;
    size_t FDepth = 0;
    size_t FWriteDepth = 0;
    std::vector<std::string>* FTrace = nullptr;
    void Trace(std::string_view name) {
        if (FTrace && FWriteDepth == 0)
            FTrace->emplace_back(name);
    }
};

template <class E> void TROSerializer::WriteEnum(std::string_view name, E value) {
    WriteEnumerated(name, nullptr, static_cast<uint8_t>(value));
}

} // namespace hv
