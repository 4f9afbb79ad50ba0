#pragma once
// The base of every HL7 segment class, the composite fields and the catalogue row that defines a
// field. A segment takes its component delimiter and date formats from its message when it is
// created; its fields are views over its line like every record's (FlatFile.h).
//
// Typed members are accessor methods that resolve through the field list: they answer the field
// the catalogue defined at that item, or nullptr once the segment's fields were cleared.
#include "records/FlatFile.h"

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hv::records {

class TTarvikHL7;
class THL7CompositeField;

// A composite field class: its name, how to create it and its members in declaration order.
struct THL7CompositeClass {
    std::string_view ClassName;
    TClaimFieldClass Create;
    std::span<const std::string_view> Members;
    size_t Size;                // of an object of the class
    TClaimFieldPlacement Place; // builds one in given memory
};
using THL7CompositeClassRef = const THL7CompositeClass& (*)();

// The date format a catalogue field takes from its message at creation.
enum class THL7DateKind : uint8_t { kNone, kDate, kDateTime };
inline constexpr THL7DateKind kDate = THL7DateKind::kDate;
inline constexpr THL7DateKind kDateTime = THL7DateKind::kDateTime;

// One line of a segment's catalogue: a record-level field (Component 0) or a component of the
// composite field above it. Number is the field's ClaimFieldID where it differs from its position.
struct THL7FieldRow {
    int Item;
    int Component;
    std::string_view Member;
    std::string_view Name;
    int Min;
    int Max;
    int Number = 0;
    THL7CompositeClassRef Composite = nullptr;
    THL7DateKind Format = THL7DateKind::kNone;
};

// What DefineCatalogue needs of a segment's rows besides the rows, worked out once per class: the
// composite class of each field row, the member slot of each component row (-1 for none), the
// number of components after each field row, the count of record-level fields and the bytes that
// all fields take.
struct THL7Layout {
    std::vector<const THL7CompositeClass*> Classes;
    std::vector<int8_t> Slots;
    std::vector<uint16_t> Components;
    size_t Fields = 0;
    size_t Bytes = 0;
};

// A field with components, each kept in a named member. A member whose component a segment does
// not define answers nullptr. Members are owned by the field, so they live exactly as long as it.
class THL7CompositeField : public TClaimField {
public:
    using TClaimField::TClaimField;
    static constexpr int MaxMembers = 12;
    virtual const THL7CompositeClass& CompositeClass() const = 0;
    TClaimField* Member(int index) const { return FMembers[static_cast<size_t>(index)]; }
    void BindMember(int index, TClaimField* component) { FMembers[static_cast<size_t>(index)] = component; }

private:
    std::array<TClaimField*, MaxMembers> FMembers{};
};

class THL7Record : public TTarvikFlatFileRecordWithID {
public:
    // Raises EInvalidCast when the owner is not an HL7 message.
    THL7Record(TRecordConstructKey key, TTarvikFlatFileWithRecordIDs& owner);
    const char* ClassName() const override { return "THL7Record"; }
    TTarvikHL7* TypedOwner() const { return FTypedOwner; }

    // Composite classes shared by several segments.
    class THL7_PlacerOrderNumberSubField : public THL7CompositeField {
    public:
        using THL7CompositeField::THL7CompositeField;
        static const THL7CompositeClass& Class();
        const THL7CompositeClass& CompositeClass() const override { return Class(); }
        const char* ClassName() const override { return "THL7_PlacerOrderNumberSubField"; }
        TClaimField* UniqueForeignAccessionOrSpecimenID() const { return Member(0); }
        TClaimField* ApplicationInstitutionID() const { return Member(1); }
    };

    class THL7_OrderingProviderSubField : public THL7CompositeField {
    public:
        using THL7CompositeField::THL7CompositeField;
        static const THL7CompositeClass& Class();
        const THL7CompositeClass& CompositeClass() const override { return Class(); }
        const char* ClassName() const override { return "THL7_OrderingProviderSubField"; }
        TClaimField* IDNumber() const { return Member(0); }
        TClaimField* LastName() const { return Member(1); }
        TClaimField* FirstName() const { return Member(2); }
        TClaimField* MiddleName() const { return Member(3); }
        TClaimField* Suffix() const { return Member(4); }
        TClaimField* Prefix() const { return Member(5); }
        TClaimField* Degree() const { return Member(6); }
        TClaimField* SourceTable() const { return Member(7); }
    };

    class THL7_MeasurementSubField : public THL7CompositeField {
    public:
        using THL7CompositeField::THL7CompositeField;
        static const THL7CompositeClass& Class();
        const THL7CompositeClass& CompositeClass() const override { return Class(); }
        const char* ClassName() const override { return "THL7_MeasurementSubField"; }
        TClaimField* FieldValue() const { return Member(0); }
        TClaimField* UnitOfMeasure() const { return Member(1); }
    };

    class THL7_NameSubFieldMiddleInitial : public THL7CompositeField {
    public:
        using THL7CompositeField::THL7CompositeField;
        static const THL7CompositeClass& Class();
        const THL7CompositeClass& CompositeClass() const override { return Class(); }
        const char* ClassName() const override { return "THL7_NameSubFieldMiddleInitial"; }
        TClaimField* LastName() const { return Member(0); }
        TClaimField* FirstName() const { return Member(1); }
        TClaimField* MiddleInitial() const { return Member(2); }
    };

    class THL7_NameSubField : public THL7CompositeField {
    public:
        using THL7CompositeField::THL7CompositeField;
        static const THL7CompositeClass& Class();
        const THL7CompositeClass& CompositeClass() const override { return Class(); }
        const char* ClassName() const override { return "THL7_NameSubField"; }
        TClaimField* LastName() const { return Member(0); }
        TClaimField* FirstName() const { return Member(1); }
        TClaimField* MiddleName() const { return Member(2); }
    };

    class THL7_AddressSubField : public THL7CompositeField {
    public:
        using THL7CompositeField::THL7CompositeField;
        static const THL7CompositeClass& Class();
        const THL7CompositeClass& CompositeClass() const override { return Class(); }
        const char* ClassName() const override { return "THL7_AddressSubField"; }
        TClaimField* Address() const { return Member(0); }
        TClaimField* OtherDesignation() const { return Member(1); }
        TClaimField* City() const { return Member(2); }
        TClaimField* State() const { return Member(3); }
        TClaimField* Zipcode() const { return Member(4); }
    };

    class THL7_Address2LineSubField : public THL7CompositeField {
    public:
        using THL7CompositeField::THL7CompositeField;
        static const THL7CompositeClass& Class();
        const THL7CompositeClass& CompositeClass() const override { return Class(); }
        const char* ClassName() const override { return "THL7_Address2LineSubField"; }
        TClaimField* AddressLine1() const { return Member(0); }
        TClaimField* AddressLine2() const { return Member(1); }
        TClaimField* City() const { return Member(2); }
        TClaimField* State() const { return Member(3); }
        TClaimField* ZipCode() const { return Member(4); }
    };

    class THL7_CodedElementSubField : public THL7CompositeField {
    public:
        using THL7CompositeField::THL7CompositeField;
        static const THL7CompositeClass& Class();
        const THL7CompositeClass& CompositeClass() const override { return Class(); }
        const char* ClassName() const override { return "THL7_CodedElementSubField"; }
        TClaimField* Identifier() const { return Member(0); }
        TClaimField* Text() const { return Member(1); }
        TClaimField* NameOfCodingSystem() const { return Member(2); }
        TClaimField* AlternateIdentifier() const { return Member(3); }
        TClaimField* AlternateText() const { return Member(4); }
        TClaimField* AlternateNameOfCodingSystem() const { return Member(5); }
    };

    class THL7_TimingQuantitySubField : public THL7CompositeField {
    public:
        using THL7CompositeField::THL7CompositeField;
        static const THL7CompositeClass& Class();
        const THL7CompositeClass& CompositeClass() const override { return Class(); }
        const char* ClassName() const override { return "THL7_TimingQuantitySubField"; }
        TClaimField* Quantity() const { return Member(0); }
        TClaimField* Interval() const { return Member(1); }
        TClaimField* Duration() const { return Member(2); }
        TClaimField* StartDateTime() const { return Member(3); }
        TClaimField* EndDateTime() const { return Member(4); }
        TClaimField* Priority() const { return Member(5); }
        TClaimField* Condition() const { return Member(6); }
        TClaimField* Conjunction() const { return Member(7); }
        TClaimField* OrderSequencing() const { return Member(8); }
        TClaimField* OccurrenceDuration() const { return Member(9); }
        TClaimField* TotalOccurrences() const { return Member(10); }
    };

protected:
    // The catalogue's field at this item; nullptr when the field list no longer holds it.
    TClaimField* Item(int item);
    template <typename T> T* ItemAs(int item) { return static_cast<T*>(Item(item)); }
    // Adds the fields and components of the rows in order (layout: LayoutOf the same rows, kept by
    // each segment class).
    void DefineCatalogue(std::span<const THL7FieldRow> rows, const THL7Layout& layout);
    static THL7Layout LayoutOf(std::span<const THL7FieldRow> rows);

private:
    TTarvikHL7* FTypedOwner;
    char FComponentDelimiter;
    std::string FDateFormat;
    std::string FDateTimeFormat;
    const void* FCatalogue = nullptr; // the rows that defined the fields
};

} // namespace hv::records
