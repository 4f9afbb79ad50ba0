/*
 * Declares one segment class per HL7 segment type. Each class pairs its three-letter segment
 * identifier with a catalogue of field rows, and exposes every field through an accessor that
 * forwards a fixed item number to THL7Record's Item or ItemAs. Structured fields are nested
 * THL7CompositeField subclasses. Their accessors forward a zero-based member index to Member, a
 * static Class() describes their component layout, and CompositeClass() returns that layout
 * through the virtual interface. No segment class declares data members, so every accessor reads
 * an item held by the base record, and the items exist only after DefineFields has built them.
 * Accessor numbers, catalogue rows and HL7 field positions must stay in step: if an accessor's
 * number changes without its catalogue row, it silently points at a neighbouring field.
 */
#pragma once
// The 26 HL7 segment classes in registration order. Each names its identifier, has one typed
// member per field after "Record ID" (in item order) and defines its fields from its catalogue
// table (HL7Catalogue.cpp). Item n of MSH, BHS and FHS is HL7 field n; of every other segment HL7
// field n - 1.
#include "records/HL7Record.h"

namespace hv::records {

// clang-format off: one typed member per line

class THL7MSH : public THL7Record {
public:
    using THL7Record::THL7Record;
    // Returns the TRecordClass shared by every MSH record. Because it is static, code can reach a
    // segment's class without an instance, for example before any record of that kind exists.
    static const TRecordClass& Class();
    // The span is a non-owning view of MSH's rows, so the table it points into must outlive every
    // span handed out.
    static std::span<const THL7FieldRow> Catalogue();
    const char* ClassName() const override { return "THL7MSH"; }
    // ClassRecordID gives the three-letter segment identifier, while ClassName gives the C++ class
    // name. In every segment class here the identifier is the class name with its THL7 prefix
    // removed, so "THL7MSH" pairs with "MSH".
    std::string_view ClassRecordID() const override { return "MSH"; }

    // Numbering starts at 2 because item 1 is Record ID. For MSH the item number equals the HL7
    // field number, so Item(2) is MSH-2 and Item(19) is MSH-19. In the HL7 standard MSH-1 is the
    // field separator itself, and this class has no accessor for it.
    TClaimField* EncodingCharacters() { return Item(2); }
    TClaimField* SendingApplication() { return Item(3); }
    TClaimField* SendingFacility() { return Item(4); }
    TClaimField* ReceivingApplication() { return Item(5); }
    TClaimField* ReceivingFacility() { return Item(6); }
    TClaimField* DateTimeOfMessage() { return Item(7); }
    TClaimField* Security() { return Item(8); }
    TClaimField* MessageType() { return Item(9); }
    // Item 10 here is MSH-10. MSA's accessor of the same name reads item 3 (MSA-2) because MSA
    // follows the n - 1 rule, so code copying control IDs must go through the named accessors and
    // not reuse item numbers.
    TClaimField* MessageControlID() { return Item(10); }
    TClaimField* ProcessingID() { return Item(11); }
    TClaimField* VersionID() { return Item(12); }
    TClaimField* SequenceNumber() { return Item(13); }
    TClaimField* ContinuationPointer() { return Item(14); }
    TClaimField* AcceptAcknowledgmentType() { return Item(15); }
    TClaimField* ApplicationAcknowledgmentType() { return Item(16); }
    TClaimField* CountryCode() { return Item(17); }
    TClaimField* CharacterSet() { return Item(18); }
    // Last MSH accessor, giving eighteen fields at items 2 to 19. A field past 19 needs both a new
    // catalogue row and a new accessor here.
    TClaimField* PrincipalLanguageOfMessage() { return Item(19); }

protected:
    // Protected, so callers outside the class hierarchy cannot rebuild the fields directly. The
    // items it creates must sit at the indices the accessors above hard-code.
    void DefineFields() override;
    // Only MSH, BHS and FHS override InitDefaults in this header. Every other segment keeps the
    // base behaviour for its starting values.
    void InitDefaults() override;
};

// Numbered like MSH, so item n is BHS-n: BatchEncodingCharacters at item 2 is BHS-2, and
// ReferenceBatchControlID at item 12 is BHS-12.
class THL7BHS : public THL7Record {
public:
    using THL7Record::THL7Record;
    // Separate from MSH's Class(), so a batch header record never answers with the message
    // header's class, even though the two field lists start alike.
    static const TRecordClass& Class();
    static std::span<const THL7FieldRow> Catalogue();
    const char* ClassName() const override { return "THL7BHS"; }
    std::string_view ClassRecordID() const override { return "BHS"; }

    TClaimField* BatchEncodingCharacters() { return Item(2); }
    TClaimField* BatchSendingApplication() { return Item(3); }
    TClaimField* BatchSendingFacility() { return Item(4); }
    TClaimField* BatchReceivingApplication() { return Item(5); }
    TClaimField* BatchReceivingFacility() { return Item(6); }
    TClaimField* BatchDateTime() { return Item(7); }
    TClaimField* BatchSecurity() { return Item(8); }
    TClaimField* BatchType() { return Item(9); }
    TClaimField* BatchComment() { return Item(10); }
    // Item 11 is BHS-11, and the reference control ID follows directly at item 12. Inserting a
    // catalogue row between them would shift ReferenceBatchControlID onto the wrong field.
    TClaimField* BatchControlID() { return Item(11); }
    TClaimField* ReferenceBatchControlID() { return Item(12); }

protected:
    void DefineFields() override;
    // Like MSH and FHS, BHS overrides InitDefaults, so a new BHS record starts from its own values
    // rather than the base record's.
    void InitDefaults() override;
};

// BTS follows the n - 1 rule: BatchMessageCount at item 2 is BTS-1, and BatchTotals at item 4 is
// BTS-3. Unlike BHS, it has no InitDefaults override.
class THL7BTS : public THL7Record {
public:
    using THL7Record::THL7Record;
    static const TRecordClass& Class();
    static std::span<const THL7FieldRow> Catalogue();
    const char* ClassName() const override { return "THL7BTS"; }
    std::string_view ClassRecordID() const override { return "BTS"; }

    TClaimField* BatchMessageCount() { return Item(2); }
    // BatchComment exists on both BHS (item 10, BHS-10) and BTS (item 3, BTS-2). The shared name
    // does not mean a shared item number.
    TClaimField* BatchComment() { return Item(3); }
    TClaimField* BatchTotals() { return Item(4); }

protected:
    void DefineFields() override;
};

// FHS uses MSH's numbering, and its items 2 to 9 have the same accessor names as MSH items 2 to 9.
// The layouts split at item 10: MSH's item 10 is MessageControlID, while FHS's item 10 is
// MessageComment and its MessageControlID moves to item 11.
class THL7FHS : public THL7Record {
public:
    using THL7Record::THL7Record;
    static const TRecordClass& Class();
    static std::span<const THL7FieldRow> Catalogue();
    const char* ClassName() const override { return "THL7FHS"; }
    std::string_view ClassRecordID() const override { return "FHS"; }

    TClaimField* EncodingCharacters() { return Item(2); }
    TClaimField* SendingApplication() { return Item(3); }
    TClaimField* SendingFacility() { return Item(4); }
    TClaimField* ReceivingApplication() { return Item(5); }
    TClaimField* ReceivingFacility() { return Item(6); }
    TClaimField* DateTimeOfMessage() { return Item(7); }
    TClaimField* Security() { return Item(8); }
    TClaimField* MessageType() { return Item(9); }
    TClaimField* MessageComment() { return Item(10); }
    // Item 11 here against item 10 on MSH. Mapping control IDs between file and message headers by
    // item number would read the comment field instead.
    TClaimField* MessageControlID() { return Item(11); }
    TClaimField* ReferenceMessageControlID() { return Item(12); }

protected:
    void DefineFields() override;
    // Third and last InitDefaults override in the header, alongside MSH and BHS.
    void InitDefaults() override;
};

// Two plain fields under the n - 1 rule: FileBatchCount at item 2 (FTS-1) and FileTrailerComment
// at item 3 (FTS-2).
class THL7FTS : public THL7Record {
public:
    using THL7Record::THL7Record;
    static const TRecordClass& Class();
    static std::span<const THL7FieldRow> Catalogue();
    const char* ClassName() const override { return "THL7FTS"; }
    std::string_view ClassRecordID() const override { return "FTS"; }

    TClaimField* FileBatchCount() { return Item(2); }
    TClaimField* FileTrailerComment() { return Item(3); }

protected:
    void DefineFields() override;
};

// PID covers items 2 to 31, which are PID-1 to PID-30. Four nested composites describe some of its
// structured fields, and the rest reuse name and address composites declared on THL7Record.
class THL7PID : public THL7Record {
public:
    using THL7Record::THL7Record;
    // Six-member composite used by three items: 3, 4 and 5 (PID-2, PID-3, PID-4). Member indices
    // are zero-based, so ID() is member 0 and AssigningFacility() is member 5.
    class THL7PID_Identifier : public THL7CompositeField {
    public:
        using THL7CompositeField::THL7CompositeField;
        // One static layout serves every instance of this type. CompositeClass returns it, so code
        // holding only a THL7CompositeField pointer still reaches this type's layout through the
        // virtual call.
        static const THL7CompositeClass& Class();
        const THL7CompositeClass& CompositeClass() const override { return Class(); }
        const char* ClassName() const override { return "THL7PID_Identifier"; }
        // These accessors are const but return non-const TClaimField pointers, so a caller holding
        // a const composite can still change member values through them.
        TClaimField* ID() const { return Member(0); }
        TClaimField* CheckDigit() const { return Member(1); }
        TClaimField* CheckDigitScheme() const { return Member(2); }
        TClaimField* AssigningAuthority() const { return Member(3); }
        TClaimField* IdentifierTypeCode() const { return Member(4); }
        TClaimField* AssigningFacility() const { return Member(5); }
    };

    // Seven members, 0 to 6. The first three share names and indices with THL7PID_Identifier, but
    // indices 3 to 6 hold BillType through Fasting, so the two types diverge from index 3 on.
    class THL7PID_PatientAccountNumberSubField : public THL7CompositeField {
    public:
        using THL7CompositeField::THL7CompositeField;
        static const THL7CompositeClass& Class();
        const THL7CompositeClass& CompositeClass() const override { return Class(); }
        const char* ClassName() const override { return "THL7PID_PatientAccountNumberSubField"; }
        TClaimField* ID() const { return Member(0); }
        TClaimField* CheckDigit() const { return Member(1); }
        TClaimField* CheckDigitScheme() const { return Member(2); }
        TClaimField* BillType() const { return Member(3); }
        TClaimField* ABNFlag() const { return Member(4); }
        TClaimField* StatusOfSpecimen() const { return Member(5); }
        TClaimField* Fasting() const { return Member(6); }
    };

    // Three-member coded value: Identifier, Text and NameOfCodingSystem at indices 0, 1 and 2. PID
    // uses it for both Race (item 11, PID-10) and EthnicGroup (item 23, PID-22). DG1 and RXA
    // declare composites with the same member names, but each declares its own Class().
    class THL7PID_RaceEthnicitySubField : public THL7CompositeField {
    public:
        using THL7CompositeField::THL7CompositeField;
        static const THL7CompositeClass& Class();
        const THL7CompositeClass& CompositeClass() const override { return Class(); }
        const char* ClassName() const override { return "THL7PID_RaceEthnicitySubField"; }
        TClaimField* Identifier() const { return Member(0); }
        TClaimField* Text() const { return Member(1); }
        TClaimField* NameOfCodingSystem() const { return Member(2); }
    };

    // Nine members, 0 to 8, with Extension at 7 and AnyText at 8. Both HomePhoneNumber and
    // WorkPhoneNumber use it, at items 14 and 15 (PID-13, PID-14).
    class THL7PID_PhoneNumber : public THL7CompositeField {
    public:
        using THL7CompositeField::THL7CompositeField;
        static const THL7CompositeClass& Class();
        const THL7CompositeClass& CompositeClass() const override { return Class(); }
        const char* ClassName() const override { return "THL7PID_PhoneNumber"; }
        TClaimField* TelephoneNumber() const { return Member(0); }
        TClaimField* TelecommunicationUseCode() const { return Member(1); }
        TClaimField* TelecommunicationEquipmentType() const { return Member(2); }
        TClaimField* EmailAddress() const { return Member(3); }
        TClaimField* CountryCode() const { return Member(4); }
        TClaimField* AreaCode() const { return Member(5); }
        TClaimField* PhoneNumber() const { return Member(6); }
        TClaimField* Extension() const { return Member(7); }
        TClaimField* AnyText() const { return Member(8); }
    };

    // This returns a TRecordClass for the whole segment, whereas the nested types' Class()
    // functions return a THL7CompositeClass for a single structured field.
    static const TRecordClass& Class();
    static std::span<const THL7FieldRow> Catalogue();
    const char* ClassName() const override { return "THL7PID"; }
    std::string_view ClassRecordID() const override { return "PID"; }

    TClaimField* SequenceNumber() { return Item(2); }
    // ItemAs requests item 3 as a THL7PID_Identifier. The catalogue row for item 3 must build that
    // type, so keep the row and this template argument in step.
    THL7PID_Identifier* ExternalPatientID() { return ItemAs<THL7PID_Identifier>(3); }
    THL7PID_Identifier* InternalPatientID() { return ItemAs<THL7PID_Identifier>(4); }
    THL7PID_Identifier* AlternatePatientID() { return ItemAs<THL7PID_Identifier>(5); }
    // Item 6 (PID-5) is the only field in this header read as THL7_NameSubField. IN1 and GT1 use
    // THL7_NameSubFieldMiddleInitial for their names instead.
    THL7Record::THL7_NameSubField* PatientName() { return ItemAs<THL7Record::THL7_NameSubField>(6); }
    TClaimField* MothersMaidenName() { return Item(7); }
    TClaimField* DateOfBirth() { return Item(8); }
    TClaimField* Sex() { return Item(9); }
    TClaimField* PatientAlias() { return Item(10); }
    THL7PID_RaceEthnicitySubField* Race() { return ItemAs<THL7PID_RaceEthnicitySubField>(11); }
    // Item 12 (PID-11) is read through THL7_AddressSubField, the same composite that IN1, GT1, OBX
    // and ZPS use for their addresses.
    THL7Record::THL7_AddressSubField* PatientAddress() {
        return ItemAs<THL7Record::THL7_AddressSubField>(12);
    }
    TClaimField* PatientCountyCode() { return Item(13); }
    THL7PID_PhoneNumber* HomePhoneNumber() { return ItemAs<THL7PID_PhoneNumber>(14); }
    THL7PID_PhoneNumber* WorkPhoneNumber() { return ItemAs<THL7PID_PhoneNumber>(15); }
    TClaimField* PatientLanguage() { return Item(16); }
    TClaimField* PatientMaritalStatus() { return Item(17); }
    TClaimField* PatientReligion() { return Item(18); }
    // Item 19 (PID-18) uses the seven-member account number composite declared above.
    THL7PID_PatientAccountNumberSubField* PatientAccountNumber() {
        return ItemAs<THL7PID_PatientAccountNumberSubField>(19);
    }
    TClaimField* PatientSSNumber() { return Item(20); }
    TClaimField* PatientDriversLicNum() { return Item(21); }
    TClaimField* MothersIdentifier() { return Item(22); }
    THL7PID_RaceEthnicitySubField* EthnicGroup() { return ItemAs<THL7PID_RaceEthnicitySubField>(23); }
    TClaimField* BirthPlace() { return Item(24); }
    TClaimField* MultipleBirthIndicator() { return Item(25); }
    TClaimField* BirthOrder() { return Item(26); }
    TClaimField* Citizenship() { return Item(27); }
    TClaimField* VeteransMilitaryStatus() { return Item(28); }
    TClaimField* Nationality() { return Item(29); }
    TClaimField* PatientDeathDateAndTime() { return Item(30); }
    // Last PID accessor: item 31, which is PID-30, giving thirty accessors in all.
    TClaimField* PatientDeathIndicatory() { return Item(31); }

protected:
    // The accessors above request composite types at items 3, 4, 5, 6, 11, 12, 14, 15, 19 and 23,
    // so the fields built here must match those types at those indices.
    void DefineFields() override;
};

// PV1 covers items 2 to 53 (PV1-1 to PV1-52). One composite, THL7PV1_DoctorSubField, serves five
// of its items: 8, 9, 10, 18 and 53.
class THL7PV1 : public THL7Record {
public:
    using THL7Record::THL7Record;
    // Extends THL7Record's middle-initial name composite with one more named member. PhysicianID
    // reads index 3, so the layout this type's Class() returns must have a member there.
    class THL7PV1_DoctorSubField : public THL7Record::THL7_NameSubFieldMiddleInitial {
    public:
        using THL7Record::THL7_NameSubFieldMiddleInitial::THL7_NameSubFieldMiddleInitial;
        static const THL7CompositeClass& Class();
        // Overrides CompositeClass again so a doctor field reports its own layout rather than any
        // inherited one. Code inspecting a name composite's layout can then tell the two apart.
        const THL7CompositeClass& CompositeClass() const override { return Class(); }
        const char* ClassName() const override { return "THL7PV1_DoctorSubField"; }
        TClaimField* PhysicianID() const { return Member(3); }
    };

    static const TRecordClass& Class();
    static std::span<const THL7FieldRow> Catalogue();
    const char* ClassName() const override { return "THL7PV1"; }
    std::string_view ClassRecordID() const override { return "PV1"; }

    TClaimField* SequenceNumber() { return Item(2); }
    TClaimField* PatientClass() { return Item(3); }
    TClaimField* AssignedPatientLocation() { return Item(4); }
    TClaimField* AdmissionType() { return Item(5); }
    TClaimField* PreAdmitNumber() { return Item(6); }
    TClaimField* PriorPatientLocation() { return Item(7); }
    // AttendingDoctor at item 8 is PV1-7, and ReferringDoctor and ConsultingDoctor follow at items
    // 9 and 10 (PV1-8, PV1-9).
    THL7PV1_DoctorSubField* AttendingDoctor() { return ItemAs<THL7PV1_DoctorSubField>(8); }
    THL7PV1_DoctorSubField* ReferringDoctor() { return ItemAs<THL7PV1_DoctorSubField>(9); }
    THL7PV1_DoctorSubField* ConsultingDoctor() { return ItemAs<THL7PV1_DoctorSubField>(10); }
    TClaimField* HospitalService() { return Item(11); }
    TClaimField* TemporaryLocation() { return Item(12); }
    TClaimField* PreAdmitTestIndicator() { return Item(13); }
    TClaimField* ReAdmissionIndicator() { return Item(14); }
    TClaimField* AdmitSource() { return Item(15); }
    TClaimField* AmbulatoryStatus() { return Item(16); }
    TClaimField* VIPIndicators() { return Item(17); }
    // AdmittingDoctor at item 18 (PV1-17) uses the same composite as items 8 to 10.
    THL7PV1_DoctorSubField* AdmittingDoctor() { return ItemAs<THL7PV1_DoctorSubField>(18); }
    TClaimField* PatientType() { return Item(19); }
    TClaimField* VisitNumber() { return Item(20); }
    TClaimField* FinancialClass() { return Item(21); }
    TClaimField* ChargePriceIndicator() { return Item(22); }
    TClaimField* CourtesyCode() { return Item(23); }
    TClaimField* CreditRating() { return Item(24); }
    TClaimField* ContractCode() { return Item(25); }
    TClaimField* ContractEffectiveDate() { return Item(26); }
    TClaimField* ContractAmount() { return Item(27); }
    TClaimField* ContractPeriod() { return Item(28); }
    TClaimField* InterestCode() { return Item(29); }
    TClaimField* TransferToBadDebtCode() { return Item(30); }
    TClaimField* TransferToBadDebtDate() { return Item(31); }
    TClaimField* BadDebtAgencyCode() { return Item(32); }
    TClaimField* BadDebtTransferAmount() { return Item(33); }
    TClaimField* BadDebtRecoveryAmount() { return Item(34); }
    TClaimField* DeleteAccountIndicator() { return Item(35); }
    TClaimField* DeleteAccountDate() { return Item(36); }
    TClaimField* DischargeDisposition() { return Item(37); }
    TClaimField* DischargedToLocation() { return Item(38); }
    TClaimField* DietType() { return Item(39); }
    TClaimField* ServicingFacility() { return Item(40); }
    TClaimField* BedStatus() { return Item(41); }
    TClaimField* AccountStatus() { return Item(42); }
    TClaimField* PendingLocation() { return Item(43); }
    TClaimField* PriorTemporaryLocation() { return Item(44); }
    TClaimField* AdmitDateTime() { return Item(45); }
    TClaimField* DischargeDateTime() { return Item(46); }
    TClaimField* CurrentPatientBalance() { return Item(47); }
    TClaimField* TotalCharges() { return Item(48); }
    TClaimField* TotalAdjustments() { return Item(49); }
    TClaimField* TotalPayments() { return Item(50); }
    TClaimField* AlternateVisitID() { return Item(51); }
    TClaimField* VisitIndicator() { return Item(52); }
    // Last PV1 item, 53 (PV1-52), is again a DoctorSubField. Items 11 to 17 and 19 to 52 are all
    // plain fields.
    THL7PV1_DoctorSubField* OtherHealthCareProvider() { return ItemAs<THL7PV1_DoctorSubField>(53); }

protected:
    void DefineFields() override;
};

// PV2 has no SequenceNumber, so its first accessor, PriorPendingLocation at item 2, is PV2-1. All
// 37 accessors (items 2 to 38) return plain TClaimField pointers, so no ItemAs type has to match
// the catalogue here.
class THL7PV2 : public THL7Record {
public:
    using THL7Record::THL7Record;
    static const TRecordClass& Class();
    static std::span<const THL7FieldRow> Catalogue();
    const char* ClassName() const override { return "THL7PV2"; }
    std::string_view ClassRecordID() const override { return "PV2"; }

    TClaimField* PriorPendingLocation() { return Item(2); }
    TClaimField* AccommodationCode() { return Item(3); }
    TClaimField* AdmitReason() { return Item(4); }
    TClaimField* TransferReason() { return Item(5); }
    TClaimField* PatientValuables() { return Item(6); }
    TClaimField* PatientValuablesLocation() { return Item(7); }
    TClaimField* VisitUserCode() { return Item(8); }
    TClaimField* ExpectedAdmitDateTime() { return Item(9); }
    TClaimField* ExpectedDischargeDateTime() { return Item(10); }
    TClaimField* EstimatedLengthOfIPStay() { return Item(11); }
    TClaimField* ActualLengthOfIPStay() { return Item(12); }
    TClaimField* VisitDescription() { return Item(13); }
    TClaimField* ReferralSourceCode() { return Item(14); }
    TClaimField* PreviousServiceDate() { return Item(15); }
    TClaimField* EmploymentIllnessRelatedIndicator() { return Item(16); }
    TClaimField* PurgeStatusCode() { return Item(17); }
    TClaimField* PurgeStatusDate() { return Item(18); }
    TClaimField* SpecialProgramCode() { return Item(19); }
    TClaimField* RetentionIndicator() { return Item(20); }
    TClaimField* ExpectedNumberOfInsurancePlans() { return Item(21); }
    TClaimField* VisitPublicityCode() { return Item(22); }
    TClaimField* VisitProtectionIndicator() { return Item(23); }
    TClaimField* ClinicOrganizationName() { return Item(24); }
    TClaimField* PatientStatusCode() { return Item(25); }
    TClaimField* VisitPriorityCode() { return Item(26); }
    TClaimField* PreviousTreatmentDate() { return Item(27); }
    TClaimField* ExpectedDischargeDisposition() { return Item(28); }
    TClaimField* SignatureOnFileDate() { return Item(29); }
    TClaimField* FirstSimilarIllnessDate() { return Item(30); }
    TClaimField* PatientChargeAdjustmentCode() { return Item(31); }
    TClaimField* RecurringServiceCode() { return Item(32); }
    TClaimField* BillingMediaCode() { return Item(33); }
    TClaimField* ExpectedSurgeryDateTime() { return Item(34); }
    TClaimField* MilitaryPartnershipCode() { return Item(35); }
    TClaimField* MilitaryNonAvailabilityCode() { return Item(36); }
    TClaimField* NewbornBabyIndicator() { return Item(37); }
    // Last PV2 item, 38, which is PV2-37.
    TClaimField* BabyDetainedIndicator() { return Item(38); }

protected:
    void DefineFields() override;
};

// Three plain fields at items 2 to 4 (ZCC-1 to ZCC-3), with CourtesyCopyType first.
class THL7ZCC : public THL7Record {
public:
    using THL7Record::THL7Record;
    static const TRecordClass& Class();
    static std::span<const THL7FieldRow> Catalogue();
    const char* ClassName() const override { return "THL7ZCC"; }
    std::string_view ClassRecordID() const override { return "ZCC"; }

    TClaimField* CourtesyCopyType() { return Item(2); }
    TClaimField* CourtesyCopyText() { return Item(3); }
    TClaimField* CourtesyCopyAttentionLine() { return Item(4); }

protected:
    void DefineFields() override;
};

// IN1 covers items 2 to 50 (IN1-1 to IN1-49). Besides its two nested composites it uses three from
// THL7Record: the two-line address at item 6, the middle-initial name at items 7 and 17, and the
// plain address at items 20 and 45.
class THL7IN1 : public THL7Record {
public:
    using THL7Record::THL7Record;
    // Two members, OrganizationName at 0 and OrganizationNameTypeCode at 1. Only GroupName at item
    // 10 (IN1-9) uses it.
    class THL7IN1_OrganizationSubField : public THL7CompositeField {
    public:
        using THL7CompositeField::THL7CompositeField;
        static const THL7CompositeClass& Class();
        const THL7CompositeClass& CompositeClass() const override { return Class(); }
        const char* ClassName() const override { return "THL7IN1_OrganizationSubField"; }
        TClaimField* OrganizationName() const { return Member(0); }
        TClaimField* OrganizationNameTypeCode() const { return Member(1); }
    };

    // Two members at indices 0 and 1. Only InsuranceCompanyID at item 4 (IN1-3) uses it; the
    // company name at item 5 is a separate plain field.
    class THL7IN1_InsuranceInfoSubField : public THL7CompositeField {
    public:
        using THL7CompositeField::THL7CompositeField;
        static const THL7CompositeClass& Class();
        const THL7CompositeClass& CompositeClass() const override { return Class(); }
        const char* ClassName() const override { return "THL7IN1_InsuranceInfoSubField"; }
        TClaimField* InsuranceCompanyIdentificationNumber() const { return Member(0); }
        TClaimField* InsuranceCarrierCode() const { return Member(1); }
    };

    static const TRecordClass& Class();
    static std::span<const THL7FieldRow> Catalogue();
    const char* ClassName() const override { return "THL7IN1"; }
    std::string_view ClassRecordID() const override { return "IN1"; }

    TClaimField* SequenceNumber() { return Item(2); }
    TClaimField* InsurancePlanID() { return Item(3); }
    THL7IN1_InsuranceInfoSubField* InsuranceCompanyID() { return ItemAs<THL7IN1_InsuranceInfoSubField>(4); }
    TClaimField* InsuranceCompanyName() { return Item(5); }
    // Item 6 (IN1-5) is the only field in this header read as THL7_Address2LineSubField.
    // InsuredsAddress at item 20 uses THL7_AddressSubField, so the two addresses in one IN1 have
    // different composite types.
    THL7Record::THL7_Address2LineSubField* InsuranceCompanyAddress() {
        return ItemAs<THL7Record::THL7_Address2LineSubField>(6);
    }
    THL7Record::THL7_NameSubFieldMiddleInitial* InsuranceCompanyContactName() {
        return ItemAs<THL7Record::THL7_NameSubFieldMiddleInitial>(7);
    }
    TClaimField* InsuranceCompanyContactPhone() { return Item(8); }
    TClaimField* GroupNumber() { return Item(9); }
    THL7IN1_OrganizationSubField* GroupName() { return ItemAs<THL7IN1_OrganizationSubField>(10); }
    TClaimField* InsuredsGroupEmployerID() { return Item(11); }
    TClaimField* InsuredsGroupEmployerName() { return Item(12); }
    TClaimField* PlanEffectiveDateTime() { return Item(13); }
    TClaimField* PlanExpirationDateTime() { return Item(14); }
    TClaimField* AuthorizationInformation() { return Item(15); }
    TClaimField* PlanType() { return Item(16); }
    // NameOfInsured at item 17 (IN1-16) uses the same middle-initial name composite as the contact
    // name at item 7.
    THL7Record::THL7_NameSubFieldMiddleInitial* NameOfInsured() {
        return ItemAs<THL7Record::THL7_NameSubFieldMiddleInitial>(17);
    }
    TClaimField* InsuredsRelationshipToPatient() { return Item(18); }
    TClaimField* InsuredsDateOfBirth() { return Item(19); }
    THL7Record::THL7_AddressSubField* InsuredsAddress() {
        return ItemAs<THL7Record::THL7_AddressSubField>(20);
    }
    TClaimField* AssignmentOfBenefits() { return Item(21); }
    TClaimField* CoordinationOfBenefits() { return Item(22); }
    TClaimField* PrimaryPayor() { return Item(23); }
    TClaimField* NoticeOfAdmissionCode() { return Item(24); }
    TClaimField* NoticeOfAdmissionDateTime() { return Item(25); }
    TClaimField* ReportOfEligibilityFlag() { return Item(26); }
    TClaimField* ReportOfEligibilityDateTime() { return Item(27); }
    TClaimField* ReleaseInformationCode() { return Item(28); }
    TClaimField* PreAdmitCertification() { return Item(29); }
    TClaimField* VerificationDateTime() { return Item(30); }
    TClaimField* VerificationBy() { return Item(31); }
    TClaimField* TypeOfAgreement() { return Item(32); }
    TClaimField* BillingStatus() { return Item(33); }
    TClaimField* LifetimeReserveDays() { return Item(34); }
    TClaimField* DelayBeforeLifetimeReserveDays() { return Item(35); }
    TClaimField* CompanyPlanCode() { return Item(36); }
    TClaimField* PolicyNumber() { return Item(37); }
    TClaimField* PolicyDeductable() { return Item(38); }
    TClaimField* PolicyLimitAmount() { return Item(39); }
    TClaimField* PolicyLimitDays() { return Item(40); }
    TClaimField* RoomMateSemiPrivate() { return Item(41); }
    TClaimField* RoomMatePrivate() { return Item(42); }
    TClaimField* InsuredsEmploymentStatus() { return Item(43); }
    TClaimField* InsuredsSex() { return Item(44); }
    THL7Record::THL7_AddressSubField* InsuredsEmployerAddress() {
        return ItemAs<THL7Record::THL7_AddressSubField>(45);
    }
    TClaimField* VerificationStatus() { return Item(46); }
    TClaimField* PriorInsurancePlanID() { return Item(47); }
    TClaimField* CoverageType() { return Item(48); }
    TClaimField* Handicap() { return Item(49); }
    // Last IN1 item, 50, which is IN1-49.
    TClaimField* InsuredsIDNumber() { return Item(50); }

protected:
    // The fields built here must be composites at items 4, 6, 7, 10, 17, 20 and 45 to match the
    // ItemAs calls above.
    void DefineFields() override;
};

// GT1 covers items 2 to 55 (GT1-1 to GT1-54), the longest item range in this header. Only items 4,
// 5, 6 and 20 are requested as composites; the other guarantor fields stay plain.
class THL7GT1 : public THL7Record {
public:
    using THL7Record::THL7Record;
    static const TRecordClass& Class();
    static std::span<const THL7FieldRow> Catalogue();
    const char* ClassName() const override { return "THL7GT1"; }
    std::string_view ClassRecordID() const override { return "GT1"; }

    TClaimField* SequenceNumber() { return Item(2); }
    TClaimField* GuarantorNumber() { return Item(3); }
    // GuarantorName at item 4 is GT1-3. The spouse name at item 5 (GT1-4) uses the same
    // middle-initial composite.
    THL7Record::THL7_NameSubFieldMiddleInitial* GuarantorName() {
        return ItemAs<THL7Record::THL7_NameSubFieldMiddleInitial>(4);
    }
    THL7Record::THL7_NameSubFieldMiddleInitial* GuarantorSpouseName() {
        return ItemAs<THL7Record::THL7_NameSubFieldMiddleInitial>(5);
    }
    // Item 6 (GT1-5) uses the shared THL7_AddressSubField, while the employer address at item 18
    // is read as a plain field.
    THL7Record::THL7_AddressSubField* GuarantorAddress() {
        return ItemAs<THL7Record::THL7_AddressSubField>(6);
    }
    TClaimField* GuarantorPhoneNumberHome() { return Item(7); }
    TClaimField* GuarantorPhoneNumberWork() { return Item(8); }
    TClaimField* GuarantorDateTimeOfBirth() { return Item(9); }
    TClaimField* GuarantorSex() { return Item(10); }
    TClaimField* GuarantorType() { return Item(11); }
    TClaimField* GuarantorRelationshipToPatient() { return Item(12); }
    TClaimField* GuarantorSSNumber() { return Item(13); }
    TClaimField* GuarantorDateTimeBegin() { return Item(14); }
    TClaimField* GuarantorDateTimeEnd() { return Item(15); }
    TClaimField* GuarantorPriority() { return Item(16); }
    TClaimField* GuarantorEmployerName() { return Item(17); }
    TClaimField* GuarantorEmployerAddress() { return Item(18); }
    TClaimField* GuarantorEmployerPhoneNumber() { return Item(19); }
    THL7Record::THL7_AddressSubField* GuarantorEmployerIDNumber() {
        return ItemAs<THL7Record::THL7_AddressSubField>(20);
    }
    TClaimField* GuarantorEmploymentStatus() { return Item(21); }
    TClaimField* GuarantorOrganizationName() { return Item(22); }
    TClaimField* GuarantorBillingHoldFlag() { return Item(23); }
    TClaimField* GuarantorCreditRatingCode() { return Item(24); }
    TClaimField* GuarantorDeathDateTime() { return Item(25); }
    TClaimField* GuarantorDeathFlag() { return Item(26); }
    TClaimField* GuarantorChargeAdjustmentCode() { return Item(27); }
    TClaimField* GuarantorHouseholdAnnualIncome() { return Item(28); }
    TClaimField* GuarantorHouseholdSize() { return Item(29); }
    TClaimField* GuarantorMaritalStatusCode() { return Item(30); }
    TClaimField* GuarantorHireEffectiveDate() { return Item(31); }
    TClaimField* EmploymentStopDate() { return Item(32); }
    TClaimField* LivingDependency() { return Item(33); }
    TClaimField* AmbulatoryStatus() { return Item(34); }
    TClaimField* Citizenship() { return Item(35); }
    TClaimField* PrimaryLanguage() { return Item(36); }
    TClaimField* LivingArrangement() { return Item(37); }
    TClaimField* PublicityIndicator() { return Item(38); }
    TClaimField* ProtectionIndicator() { return Item(39); }
    TClaimField* StudentIndicator() { return Item(40); }
    TClaimField* Religion() { return Item(41); }
    TClaimField* MothersMaidenName() { return Item(42); }
    TClaimField* Nationality() { return Item(43); }
    TClaimField* EthnicGroup() { return Item(44); }
    TClaimField* ContactPersonsName() { return Item(45); }
    TClaimField* ContactPersonsTelephoneNumber() { return Item(46); }
    TClaimField* ContactReason() { return Item(47); }
    TClaimField* ContactRelationship() { return Item(48); }
    TClaimField* JobTitle() { return Item(49); }
    TClaimField* JobCodeClass() { return Item(50); }
    TClaimField* GuarantorEmployersOrganizationName() { return Item(51); }
    TClaimField* Handicap() { return Item(52); }
    TClaimField* JobStatus() { return Item(53); }
    TClaimField* GuarantorFinancialClass() { return Item(54); }
    // Last GT1 item, 55, which is GT1-54.
    TClaimField* GuarantorRace() { return Item(55); }

protected:
    void DefineFields() override;
};

// DG1 covers items 2 to 20 (DG1-1 to DG1-19), and only DiagnosisCode at item 4 (DG1-3) is
// structured.
class THL7DG1 : public THL7Record {
public:
    using THL7Record::THL7Record;
    // Three members, 0 to 2. The names match THL7PID_RaceEthnicitySubField, but this type declares
    // its own Class().
    class THL7DG1_DiagnosisCodeSubField : public THL7CompositeField {
    public:
        using THL7CompositeField::THL7CompositeField;
        static const THL7CompositeClass& Class();
        const THL7CompositeClass& CompositeClass() const override { return Class(); }
        const char* ClassName() const override { return "THL7DG1_DiagnosisCodeSubField"; }
        TClaimField* Identifier() const { return Member(0); }
        TClaimField* Text() const { return Member(1); }
        TClaimField* NameOfCodingSystem() const { return Member(2); }
    };

    static const TRecordClass& Class();
    static std::span<const THL7FieldRow> Catalogue();
    const char* ClassName() const override { return "THL7DG1"; }
    std::string_view ClassRecordID() const override { return "DG1"; }

    TClaimField* SequenceNumber() { return Item(2); }
    TClaimField* DiagnosisCodingMethod() { return Item(3); }
    THL7DG1_DiagnosisCodeSubField* DiagnosisCode() { return ItemAs<THL7DG1_DiagnosisCodeSubField>(4); }
    // DiagnosisDescription at item 5 is a plain field beside the coded item 4, whose text
    // component is read through DiagnosisCode()->Text() instead.
    TClaimField* DiagnosisDescription() { return Item(5); }
    TClaimField* DiagnosisDateTime() { return Item(6); }
    TClaimField* DiagnosisType() { return Item(7); }
    TClaimField* MajorDiagnosticCategory() { return Item(8); }
    TClaimField* DiagnosticRelatedGroup() { return Item(9); }
    TClaimField* DRGApprovalIndicator() { return Item(10); }
    TClaimField* DRGGrouperReviewCode() { return Item(11); }
    TClaimField* OutlierType() { return Item(12); }
    TClaimField* OutlierDays() { return Item(13); }
    TClaimField* OutlierCosts() { return Item(14); }
    TClaimField* GrouperVersionAndType() { return Item(15); }
    TClaimField* DiagnosisPriority() { return Item(16); }
    TClaimField* DiagnosisClinician() { return Item(17); }
    TClaimField* DiagnosisClassification() { return Item(18); }
    TClaimField* ConfidentialIndicator() { return Item(19); }
    // Last DG1 item, 20, which is DG1-19.
    TClaimField* AttestationDateTime() { return Item(20); }

protected:
    void DefineFields() override;
};

// Four fields at items 2 to 5 (ZCI-1 to ZCI-4). Weight and CollectionUrineVolume are read as
// THL7_MeasurementSubField, but Height at item 2 stays a plain field.
class THL7ZCI : public THL7Record {
public:
    using THL7Record::THL7Record;
    static const TRecordClass& Class();
    static std::span<const THL7FieldRow> Catalogue();
    const char* ClassName() const override { return "THL7ZCI"; }
    std::string_view ClassRecordID() const override { return "ZCI"; }

    TClaimField* Height() { return Item(2); }
    THL7Record::THL7_MeasurementSubField* Weight() { return ItemAs<THL7Record::THL7_MeasurementSubField>(3); }
    // Same composite type as OBR's CollectionUrineVolume, but here it sits at item 4 (ZCI-3)
    // rather than item 10.
    THL7Record::THL7_MeasurementSubField* CollectionUrineVolume() {
        return ItemAs<THL7Record::THL7_MeasurementSubField>(4);
    }
    TClaimField* Fasting() { return Item(5); }

protected:
    void DefineFields() override;
};

// ORC covers items 2 to 20 (ORC-1 to ORC-19). Its two composites, PlacerOrderNumber at item 3 and
// OrderingProvider at item 13, are the same THL7Record types OBR uses at items 3 and 17.
class THL7ORC : public THL7Record {
public:
    using THL7Record::THL7Record;
    static const TRecordClass& Class();
    static std::span<const THL7FieldRow> Catalogue();
    const char* ClassName() const override { return "THL7ORC"; }
    std::string_view ClassRecordID() const override { return "ORC"; }

    TClaimField* OrderControl() { return Item(2); }
    THL7Record::THL7_PlacerOrderNumberSubField* PlacerOrderNumber() {
        return ItemAs<THL7Record::THL7_PlacerOrderNumberSubField>(3);
    }
    // FillerOrderNumber is a plain field here at item 4 (ORC-3). OBR's item 4 reads it through
    // THL7OBR_FillerOrderNumSubField.
    TClaimField* FillerOrderNumber() { return Item(4); }
    TClaimField* PlacerGroupNumber() { return Item(5); }
    TClaimField* OrderStatus() { return Item(6); }
    TClaimField* ResponseFlag() { return Item(7); }
    // QuantityTiming is plain at item 8 (ORC-7), whereas OBR's accessor of the same name is a
    // THL7_TimingQuantitySubField at item 28.
    TClaimField* QuantityTiming() { return Item(8); }
    TClaimField* Parent() { return Item(9); }
    TClaimField* DateTimeOfTransaction() { return Item(10); }
    TClaimField* EnteredBy() { return Item(11); }
    TClaimField* VerifiedBy() { return Item(12); }
    THL7Record::THL7_OrderingProviderSubField* OrderingProvider() {
        return ItemAs<THL7Record::THL7_OrderingProviderSubField>(13);
    }
    TClaimField* EnterersLocation() { return Item(14); }
    TClaimField* CallBackPhoneNumber() { return Item(15); }
    TClaimField* OrderEffectiveDateTime() { return Item(16); }
    TClaimField* OrderControlCodeReason() { return Item(17); }
    TClaimField* EnteringOrganization() { return Item(18); }
    TClaimField* EnteringDevice() { return Item(19); }
    TClaimField* ActionBy() { return Item(20); }

protected:
    void DefineFields() override;
};

// OBR covers items 2 to 44 (OBR-1 to OBR-43). It declares four composites of its own and also uses
// five from THL7Record.
class THL7OBR : public THL7Record {
public:
    using THL7Record::THL7Record;
    // Two members, InternalAccessionID at 0 and ApplicationInstitutionID at 1, read at item 4
    // (OBR-3).
    class THL7OBR_FillerOrderNumSubField : public THL7CompositeField {
    public:
        using THL7CompositeField::THL7CompositeField;
        static const THL7CompositeClass& Class();
        const THL7CompositeClass& CompositeClass() const override { return Class(); }
        const char* ClassName() const override { return "THL7OBR_FillerOrderNumSubField"; }
        TClaimField* InternalAccessionID() const { return Member(0); }
        TClaimField* ApplicationInstitutionID() const { return Member(1); }
    };

    // Single-member composite at item 14 (OBR-13); its only member is index 0.
    class THL7OBR_RelevantClinicalInfoSubField : public THL7CompositeField {
    public:
        using THL7CompositeField::THL7CompositeField;
        static const THL7CompositeClass& Class();
        const THL7CompositeClass& CompositeClass() const override { return Class(); }
        const char* ClassName() const override { return "THL7OBR_RelevantClinicalInfoSubField"; }
        TClaimField* RelevantClinicalInformation() const { return Member(0); }
    };

    // Five members at item 21 (OBR-20). SubField1 to SubField3 hold indices 0 to 2, and the two
    // component code fields hold indices 3 and 4.
    class THL7OBR_FillerField1SubField : public THL7CompositeField {
    public:
        using THL7CompositeField::THL7CompositeField;
        static const THL7CompositeClass& Class();
        const THL7CompositeClass& CompositeClass() const override { return Class(); }
        const char* ClassName() const override { return "THL7OBR_FillerField1SubField"; }
        TClaimField* SubField1() const { return Member(0); }
        TClaimField* SubField2() const { return Member(1); }
        TClaimField* SubField3() const { return Member(2); }
        TClaimField* ComponentCodeWithSuffix() const { return Member(3); }
        TClaimField* ComponentCodeDescription() const { return Member(4); }
    };

    // Seven members at item 22 (OBR-21): Identifier at 0, the location name and address parts at 1
    // to 5, and Director at 6.
    class THL7OBR_FillerField2SubField : public THL7CompositeField {
    public:
        using THL7CompositeField::THL7CompositeField;
        static const THL7CompositeClass& Class();
        const THL7CompositeClass& CompositeClass() const override { return Class(); }
        const char* ClassName() const override { return "THL7OBR_FillerField2SubField"; }
        TClaimField* Identifier() const { return Member(0); }
        TClaimField* LocationName() const { return Member(1); }
        TClaimField* Street() const { return Member(2); }
        TClaimField* City() const { return Member(3); }
        TClaimField* State() const { return Member(4); }
        TClaimField* Zipcode() const { return Member(5); }
        TClaimField* Director() const { return Member(6); }
    };

    static const TRecordClass& Class();
    static std::span<const THL7FieldRow> Catalogue();
    const char* ClassName() const override { return "THL7OBR"; }
    std::string_view ClassRecordID() const override { return "OBR"; }

    TClaimField* SequenceNumber() { return Item(2); }
    THL7Record::THL7_PlacerOrderNumberSubField* PlacerOrderNumber() {
        return ItemAs<THL7Record::THL7_PlacerOrderNumberSubField>(3);
    }
    THL7OBR_FillerOrderNumSubField* FillerOrderNumber() { return ItemAs<THL7OBR_FillerOrderNumSubField>(4); }
    // ObservationBattery at item 5 (OBR-4) uses THL7_CodedElementSubField, the same type OBX reads
    // at items 4 and 16.
    THL7Record::THL7_CodedElementSubField* ObservationBattery() {
        return ItemAs<THL7Record::THL7_CodedElementSubField>(5);
    }
    TClaimField* Priority() { return Item(6); }
    TClaimField* RequestedDateTime() { return Item(7); }
    TClaimField* ObservationCollectionDateTime() { return Item(8); }
    TClaimField* ObservationCollectionEndDateTime() { return Item(9); }
    // Item 10 (OBR-9), matching the measurement composite ZCI uses at item 4.
    THL7Record::THL7_MeasurementSubField* CollectionUrineVolume() {
        return ItemAs<THL7Record::THL7_MeasurementSubField>(10);
    }
    TClaimField* CollectorIdentifier() { return Item(11); }
    TClaimField* SpecimenActionCode() { return Item(12); }
    TClaimField* DangerCode() { return Item(13); }
    THL7OBR_RelevantClinicalInfoSubField* RelevantClinicalInfo() {
        return ItemAs<THL7OBR_RelevantClinicalInfoSubField>(14);
    }
    TClaimField* SpecimenReceivedDateTime() { return Item(15); }
    TClaimField* SourceOfSpecimen() { return Item(16); }
    THL7Record::THL7_OrderingProviderSubField* OrderingProvider() {
        return ItemAs<THL7Record::THL7_OrderingProviderSubField>(17);
    }
    TClaimField* OrderCallbackPhoneNumber() { return Item(18); }
    TClaimField* AlternateUniqueForeignAcessionSpecimenID() { return Item(19); }
    TClaimField* PlacerField2() { return Item(20); }
    THL7OBR_FillerField1SubField* FillerField1() { return ItemAs<THL7OBR_FillerField1SubField>(21); }
    THL7OBR_FillerField2SubField* FillerField2() { return ItemAs<THL7OBR_FillerField2SubField>(22); }
    TClaimField* ResultsRptStatusChangeDateTime() { return Item(23); }
    TClaimField* ChargeToPractice() { return Item(24); }
    TClaimField* DiagnosticServSectID() { return Item(25); }
    TClaimField* ResultStatus() { return Item(26); }
    TClaimField* ParentResult() { return Item(27); }
    // Item 28, which is OBR-27.
    THL7Record::THL7_TimingQuantitySubField* QuantityTiming() {
        return ItemAs<THL7Record::THL7_TimingQuantitySubField>(28);
    }
    TClaimField* ResultCopiesTo() { return Item(29); }
    TClaimField* Parent() { return Item(30); }
    TClaimField* TransportationMode() { return Item(31); }
    TClaimField* ReasonForStudy() { return Item(32); }
    TClaimField* PrincipalResultInterpreter() { return Item(33); }
    TClaimField* AssistantResultInterpreter() { return Item(34); }
    TClaimField* Technician() { return Item(35); }
    TClaimField* Transcriptionist() { return Item(36); }
    TClaimField* ScheduledDateTime() { return Item(37); }
    TClaimField* NumberOfSampleContainers() { return Item(38); }
    TClaimField* TransportLogisticsOfCollectedSample() { return Item(39); }
    TClaimField* CollectorsComment() { return Item(40); }
    TClaimField* TransportArrangementResponsibility() { return Item(41); }
    TClaimField* TransportArranged() { return Item(42); }
    TClaimField* EscortRequired() { return Item(43); }
    // Last OBR item, 44, which is OBR-43.
    TClaimField* PlannedPatientTransportComment() { return Item(44); }

protected:
    // The composite items here are 3, 4, 5, 10, 14, 17, 21, 22 and 28, so the fields built must
    // have the matching types at those indices.
    void DefineFields() override;
};

// Five plain fields at items 2 to 6 (ZBL-1 to ZBL-5).
class THL7ZBL : public THL7Record {
public:
    using THL7Record::THL7Record;
    static const TRecordClass& Class();
    static std::span<const THL7FieldRow> Catalogue();
    const char* ClassName() const override { return "THL7ZBL"; }
    std::string_view ClassRecordID() const override { return "ZBL"; }

    TClaimField* PatientRace() { return Item(2); }
    TClaimField* Hispanic() { return Item(3); }
    TClaimField* BloodLeadType() { return Item(4); }
    TClaimField* BloodLeadPurpose() { return Item(5); }
    TClaimField* BloodLeadCounty() { return Item(6); }

protected:
    void DefineFields() override;
};

// Thirty-six plain fields at items 2 to 37 (ZCY-1 to ZCY-36), with no composites.
class THL7ZCY : public THL7Record {
public:
    using THL7Record::THL7Record;
    static const TRecordClass& Class();
    static std::span<const THL7FieldRow> Catalogue();
    const char* ClassName() const override { return "THL7ZCY"; }
    std::string_view ClassRecordID() const override { return "ZCY"; }

    TClaimField* Cervical() { return Item(2); }
    TClaimField* Endocervical() { return Item(3); }
    TClaimField* LabiaVulva() { return Item(4); }
    TClaimField* Vaginal() { return Item(5); }
    TClaimField* Endometrial() { return Item(6); }
    TClaimField* SwabSpatula() { return Item(7); }
    TClaimField* BrushSpatula() { return Item(8); }
    TClaimField* SpatulaAlone() { return Item(9); }
    TClaimField* BrushAlone() { return Item(10); }
    TClaimField* BroomAlone() { return Item(11); }
    TClaimField* OtherCollectionTechnique() { return Item(12); }
    TClaimField* LMPMenoDate() { return Item(13); }
    // None is an accessor name, not a sentinel: it returns item 14 (ZCY-13) like any other field.
    TClaimField* None() { return Item(14); }
    TClaimField* Hyst() { return Item(15); }
    TClaimField* Coniza() { return Item(16); }
    TClaimField* ColpBX() { return Item(17); }
    TClaimField* LaserVap() { return Item(18); }
    TClaimField* Cyro() { return Item(19); }
    TClaimField* Radiation() { return Item(20); }
    TClaimField* DatesResults() { return Item(21); }
    TClaimField* Pregnant() { return Item(22); }
    TClaimField* Lactating() { return Item(23); }
    TClaimField* OralContraceptives() { return Item(24); }
    TClaimField* Menopausal() { return Item(25); }
    TClaimField* EstroRX() { return Item(26); }
    TClaimField* PMPBleeding() { return Item(27); }
    TClaimField* PostPart() { return Item(28); }
    TClaimField* IUD() { return Item(29); }
    TClaimField* AllOtherPat() { return Item(30); }
    TClaimField* Negative() { return Item(31); }
    TClaimField* Atypical() { return Item(32); }
    TClaimField* Dysplasia() { return Item(33); }
    TClaimField* CaInSitu() { return Item(34); }
    TClaimField* Invasive() { return Item(35); }
    TClaimField* OtherPreviousInformation() { return Item(36); }
    // Last ZCY item, 37, which is ZCY-36.
    TClaimField* HysterectomySupracervical() { return Item(37); }

protected:
    void DefineFields() override;
};

// ZSA covers items 2 to 29 (ZSA-1 to ZSA-28) and declares eight nested composites. Declaration
// order does not follow item order: the estimated, ultrasound and menstrual calculation composites
// are declared in reverse of their items 6, 5 and 4.
class THL7ZSA : public THL7Record {
public:
    using THL7Record::THL7Record;
    // Two members, the calculation method at 0 and EstimatedDateOfDelivery at 1, read at item 6
    // (ZSA-5).
    class THL7ZSA_GestationalAgeCalcEstimatedSubField : public THL7CompositeField {
    public:
        using THL7CompositeField::THL7CompositeField;
        static const THL7CompositeClass& Class();
        const THL7CompositeClass& CompositeClass() const override { return Class(); }
        const char* ClassName() const override { return "THL7ZSA_GestationalAgeCalcEstimatedSubField"; }
        TClaimField* GestationalAgeCalculationMethodByEstimatedDateOfDelivery() const { return Member(0); }
        TClaimField* EstimatedDateOfDelivery() const { return Member(1); }
    };

    // Two members, the method at 0 and UltrasoundDate at 1, read at item 5 (ZSA-4).
    class THL7ZSA_GestationalAgeCalcUltrasoundSubField : public THL7CompositeField {
    public:
        using THL7CompositeField::THL7CompositeField;
        static const THL7CompositeClass& Class();
        const THL7CompositeClass& CompositeClass() const override { return Class(); }
        const char* ClassName() const override { return "THL7ZSA_GestationalAgeCalcUltrasoundSubField"; }
        TClaimField* GestationalAgeCalculationMethodByUltrasound() const { return Member(0); }
        TClaimField* UltrasoundDate() const { return Member(1); }
    };

    // Two members, the method at 0 and LastMenstrualPeriodDate at 1, read at item 4 (ZSA-3).
    class THL7ZSA_GestationalAgeCalcMenstrualSubField : public THL7CompositeField {
    public:
        using THL7CompositeField::THL7CompositeField;
        static const THL7CompositeClass& Class();
        const THL7CompositeClass& CompositeClass() const override { return Class(); }
        const char* ClassName() const override { return "THL7ZSA_GestationalAgeCalcMenstrualSubField"; }
        TClaimField* GestationalAgeCalculationMethodByLastMenstrualPeriod() const { return Member(0); }
        TClaimField* LastMenstrualPeriodDate() const { return Member(1); }
    };

    // Four members, 0 to 3: weeks, days, decimal form and date, read at item 3 (ZSA-2).
    class THL7ZSA_GestationAgeSubField : public THL7CompositeField {
    public:
        using THL7CompositeField::THL7CompositeField;
        static const THL7CompositeClass& Class();
        const THL7CompositeClass& CompositeClass() const override { return Class(); }
        const char* ClassName() const override { return "THL7ZSA_GestationAgeSubField"; }
        TClaimField* GestationAgeWeeks() const { return Member(0); }
        TClaimField* GestationAgeDays() const { return Member(1); }
        TClaimField* GestationAgeDecimalForm() const { return Member(2); }
        TClaimField* GestationAgeDate() const { return Member(3); }
    };

    // Three members at item 18 (ZSA-17), with the TwinB value at index 2.
    class THL7ZSA_UltrasoundMeasurementSubField : public THL7CompositeField {
    public:
        using THL7CompositeField::THL7CompositeField;
        static const THL7CompositeClass& Class();
        const THL7CompositeClass& CompositeClass() const override { return Class(); }
        const char* ClassName() const override { return "THL7ZSA_UltrasoundMeasurementSubField"; }
        TClaimField* CrownRumpLength() const { return Member(0); }
        TClaimField* CrownRumpLengthDate() const { return Member(1); }
        TClaimField* CrownRumpLengthTwinB() const { return Member(2); }
    };

    // Two members at item 19 (ZSA-18), with the TwinB value at index 1.
    class THL7ZSA_NuchalTranslucencySubField : public THL7CompositeField {
    public:
        using THL7CompositeField::THL7CompositeField;
        static const THL7CompositeClass& Class();
        const THL7CompositeClass& CompositeClass() const override { return Class(); }
        const char* ClassName() const override { return "THL7ZSA_NuchalTranslucencySubField"; }
        TClaimField* NuchalTranslucency() const { return Member(0); }
        TClaimField* NuchalTranslucencyTwinB() const { return Member(1); }
    };

    // Two members at item 20 (ZSA-19). The record's DonorEgg() returns this whole composite, while
    // the composite's own DonorEgg() returns member 0.
    class THL7ZSA_DonorEggSubField : public THL7CompositeField {
    public:
        using THL7CompositeField::THL7CompositeField;
        static const THL7CompositeClass& Class();
        const THL7CompositeClass& CompositeClass() const override { return Class(); }
        const char* ClassName() const override { return "THL7ZSA_DonorEggSubField"; }
        TClaimField* DonorEgg() const { return Member(0); }
        TClaimField* AgeOfEggDonor() const { return Member(1); }
    };

    // Three members at item 26 (ZSA-25), indices 0 to 2.
    class THL7ZSA_ChorionicitySubField : public THL7CompositeField {
    public:
        using THL7CompositeField::THL7CompositeField;
        static const THL7CompositeClass& Class();
        const THL7CompositeClass& CompositeClass() const override { return Class(); }
        const char* ClassName() const override { return "THL7ZSA_ChorionicitySubField"; }
        TClaimField* MonoChorionic() const { return Member(0); }
        TClaimField* Dichorionic() const { return Member(1); }
        TClaimField* Unknown() const { return Member(2); }
    };

    // Six members at item 27 (ZSA-26): the two names at 0 and 1, IDNumber at 2, and three
    // credential fields at 3 to 5.
    class THL7ZSA_SonographerSubField : public THL7CompositeField {
    public:
        using THL7CompositeField::THL7CompositeField;
        static const THL7CompositeClass& Class();
        const THL7CompositeClass& CompositeClass() const override { return Class(); }
        const char* ClassName() const override { return "THL7ZSA_SonographerSubField"; }
        TClaimField* LastName() const { return Member(0); }
        TClaimField* FirstName() const { return Member(1); }
        TClaimField* IDNumber() const { return Member(2); }
        TClaimField* CredentialedByNTQR() const { return Member(3); }
        TClaimField* CredentialedByFMF() const { return Member(4); }
        TClaimField* CredentialedByOther() const { return Member(5); }
    };

    static const TRecordClass& Class();
    static std::span<const THL7FieldRow> Catalogue();
    const char* ClassName() const override { return "THL7ZSA"; }
    std::string_view ClassRecordID() const override { return "ZSA"; }

    TClaimField* InsulinDependentYN() { return Item(2); }
    THL7ZSA_GestationAgeSubField* GestationAge() { return ItemAs<THL7ZSA_GestationAgeSubField>(3); }
    THL7ZSA_GestationalAgeCalcMenstrualSubField* GestationalAgeCalculationMenstrual() {
        return ItemAs<THL7ZSA_GestationalAgeCalcMenstrualSubField>(4);
    }
    THL7ZSA_GestationalAgeCalcUltrasoundSubField* GestationalAgeCalculationUltrasound() {
        return ItemAs<THL7ZSA_GestationalAgeCalcUltrasoundSubField>(5);
    }
    THL7ZSA_GestationalAgeCalcEstimatedSubField* GestationalAgeCalculationEstimated() {
        return ItemAs<THL7ZSA_GestationalAgeCalcEstimatedSubField>(6);
    }
    TClaimField* NumberOfFetuses() { return Item(7); }
    TClaimField* RoutineScreening() { return Item(8); }
    TClaimField* PreviousNeuralTubeDefects() { return Item(9); }
    TClaimField* AdvancedMaternalAge() { return Item(10); }
    TClaimField* HistoryOfDownSyndrome() { return Item(11); }
    TClaimField* HistoryOfCysticFibrosis() { return Item(12); }
    TClaimField* OtherIndications() { return Item(13); }
    TClaimField* AdditionalInformation() { return Item(14); }
    TClaimField* ReasonForRepeatElevated() { return Item(15); }
    TClaimField* ReasonForRepeatEarlyGA() { return Item(16); }
    TClaimField* ReasonForRepeatHemolyzed() { return Item(17); }
    THL7ZSA_UltrasoundMeasurementSubField* UltrasoundMeasurement() {
        return ItemAs<THL7ZSA_UltrasoundMeasurementSubField>(18);
    }
    THL7ZSA_NuchalTranslucencySubField* NuchalTranslucency() {
        return ItemAs<THL7ZSA_NuchalTranslucencySubField>(19);
    }
    THL7ZSA_DonorEggSubField* DonorEgg() { return ItemAs<THL7ZSA_DonorEggSubField>(20); }
    TClaimField* PriorDownSyndromeScreening() { return Item(21); }
    TClaimField* PriorFirstTrimesterTesting() { return Item(22); }
    TClaimField* PriorSecondTrimesterTesting() { return Item(23); }
    TClaimField* FamilyHistoryNueralTubeDefects() { return Item(24); }
    TClaimField* PriorPregnancyDownSyndrome() { return Item(25); }
    THL7ZSA_ChorionicitySubField* Chorionicity() { return ItemAs<THL7ZSA_ChorionicitySubField>(26); }
    THL7ZSA_SonographerSubField* Sonographer() { return ItemAs<THL7ZSA_SonographerSubField>(27); }
    TClaimField* SiteNumber() { return Item(28); }
    // Last ZSA item, 29, which is ZSA-28.
    TClaimField* ReadingPhysicianID() { return Item(29); }

protected:
    void DefineFields() override;
};

// Three plain fields at items 2 to 4 (NTE-1 to NTE-3), with Comment at item 4.
class THL7NTE : public THL7Record {
public:
    using THL7Record::THL7Record;
    static const TRecordClass& Class();
    static std::span<const THL7FieldRow> Catalogue();
    const char* ClassName() const override { return "THL7NTE"; }
    std::string_view ClassRecordID() const override { return "NTE"; }

    TClaimField* SequenceNumber() { return Item(2); }
    TClaimField* CommentSource() { return Item(3); }
    TClaimField* Comment() { return Item(4); }

protected:
    void DefineFields() override;
};

// A single plain field at item 2 (ADD-1), the smallest layout in this header.
class THL7ADD : public THL7Record {
public:
    using THL7Record::THL7Record;
    static const TRecordClass& Class();
    static std::span<const THL7FieldRow> Catalogue();
    const char* ClassName() const override { return "THL7ADD"; }
    std::string_view ClassRecordID() const override { return "ADD"; }

    TClaimField* ContinuationOfPreviousLogicalRecord() { return Item(2); }

protected:
    void DefineFields() override;
};

// OBX covers items 2 to 26 (OBX-1 to OBX-25). Its structured items are 4 and 16 (coded elements)
// and 25 (address).
class THL7OBX : public THL7Record {
public:
    using THL7Record::THL7Record;
    static const TRecordClass& Class();
    static std::span<const THL7FieldRow> Catalogue();
    const char* ClassName() const override { return "THL7OBX"; }
    std::string_view ClassRecordID() const override { return "OBX"; }

    TClaimField* SequenceNumber() { return Item(2); }
    TClaimField* ValueType() { return Item(3); }
    THL7Record::THL7_CodedElementSubField* ObservationIdentifier() {
        return ItemAs<THL7Record::THL7_CodedElementSubField>(4);
    }
    TClaimField* ObservationSubID() { return Item(5); }
    // ObservationValue at item 6 (OBX-5) always comes back as a plain field, whatever ValueType at
    // item 3 holds.
    TClaimField* ObservationValue() { return Item(6); }
    TClaimField* UnitOfMeasureIdentifier() { return Item(7); }
    TClaimField* ReferenceRanges() { return Item(8); }
    TClaimField* AbnormalFlags() { return Item(9); }
    TClaimField* Probability() { return Item(10); }
    TClaimField* NatureOfAbnormal() { return Item(11); }
    TClaimField* ObservationResultStatus() { return Item(12); }
    TClaimField* DateOfLastChangeInReferenceRangeOrUnits() { return Item(13); }
    TClaimField* UserDefinedAccessChecks() { return Item(14); }
    TClaimField* DateTimeOfObservation() { return Item(15); }
    THL7Record::THL7_CodedElementSubField* ProducerID() {
        return ItemAs<THL7Record::THL7_CodedElementSubField>(16);
    }
    TClaimField* ResponsibleObserver() { return Item(17); }
    TClaimField* ObservationMethod() { return Item(18); }
    TClaimField* EquipmentInstanceIdentifier() { return Item(19); }
    TClaimField* DateTimeOfAnalysis() { return Item(20); }
    // Three reserved fields at items 21 to 23 (OBX-20 to OBX-22) keep PerformingOrganizationName
    // and later fields at items 24 to 26.
    TClaimField* ReservedField1() { return Item(21); }
    TClaimField* ReservedField2() { return Item(22); }
    TClaimField* ReservedField3() { return Item(23); }
    TClaimField* PerformingOrganizationName() { return Item(24); }
    THL7Record::THL7_AddressSubField* PerformingOrganizationAddress() {
        return ItemAs<THL7Record::THL7_AddressSubField>(25);
    }
    TClaimField* PerformingOrganizationMedicalDirector() { return Item(26); }

protected:
    void DefineFields() override;
};

// ZPS covers items 2 to 8 (ZPS-1 to ZPS-7). The address at item 5 and the director at item 8 are
// structured.
class THL7ZPS : public THL7Record {
public:
    using THL7Record::THL7Record;
    // Seven members, 0 to 6: title, last name, first name, middle initial, suffix, prefix and
    // degree.
    class THL7ZPS_FacilityDirectorSubField : public THL7CompositeField {
    public:
        using THL7CompositeField::THL7CompositeField;
        static const THL7CompositeClass& Class();
        const THL7CompositeClass& CompositeClass() const override { return Class(); }
        const char* ClassName() const override { return "THL7ZPS_FacilityDirectorSubField"; }
        TClaimField* FacilityDirectorTitle() const { return Member(0); }
        TClaimField* FacilityDirectorLastName() const { return Member(1); }
        TClaimField* FacilityDirectorFirstName() const { return Member(2); }
        TClaimField* MiddleInitial() const { return Member(3); }
        TClaimField* Suffix() const { return Member(4); }
        TClaimField* Prefix() const { return Member(5); }
        TClaimField* Degree() const { return Member(6); }
    };

    static const TRecordClass& Class();
    static std::span<const THL7FieldRow> Catalogue();
    const char* ClassName() const override { return "THL7ZPS"; }
    std::string_view ClassRecordID() const override { return "ZPS"; }

    TClaimField* SequenceNumber() { return Item(2); }
    TClaimField* FacilityMnemonic() { return Item(3); }
    TClaimField* FacilityName() { return Item(4); }
    THL7Record::THL7_AddressSubField* FacilityAddress() {
        return ItemAs<THL7Record::THL7_AddressSubField>(5);
    }
    TClaimField* FacilityPhoneNumber() { return Item(6); }
    TClaimField* FacilityContact() { return Item(7); }
    THL7ZPS_FacilityDirectorSubField* FacilityDirector() {
        return ItemAs<THL7ZPS_FacilityDirectorSubField>(8);
    }

protected:
    void DefineFields() override;
};

// MSA covers items 2 to 7 (MSA-1 to MSA-6), all plain.
class THL7MSA : public THL7Record {
public:
    using THL7Record::THL7Record;
    static const TRecordClass& Class();
    static std::span<const THL7FieldRow> Catalogue();
    const char* ClassName() const override { return "THL7MSA"; }
    std::string_view ClassRecordID() const override { return "MSA"; }

    TClaimField* AcknowledgmentCode() { return Item(2); }
    // Item 3, which is MSA-2, against item 10 on MSH for the accessor of the same name.
    TClaimField* MessageControlID() { return Item(3); }
    TClaimField* TextMessage() { return Item(4); }
    TClaimField* ExpectedSequenceNumber() { return Item(5); }
    TClaimField* DelayedAcknowledgmentType() { return Item(6); }
    TClaimField* ErrorCondition() { return Item(7); }

protected:
    void DefineFields() override;
};

// Twelve plain fields at items 2 to 13 (QRD-1 to QRD-12). There is no SequenceNumber, so
// QueryDateTime comes first.
class THL7QRD : public THL7Record {
public:
    using THL7Record::THL7Record;
    static const TRecordClass& Class();
    static std::span<const THL7FieldRow> Catalogue();
    const char* ClassName() const override { return "THL7QRD"; }
    std::string_view ClassRecordID() const override { return "QRD"; }

    TClaimField* QueryDateTime() { return Item(2); }
    TClaimField* QueryFormatCode() { return Item(3); }
    TClaimField* QueryPriority() { return Item(4); }
    TClaimField* QueryID() { return Item(5); }
    TClaimField* DeferredResponseType() { return Item(6); }
    TClaimField* DeferredResponseDateTime() { return Item(7); }
    TClaimField* QuantityLimitedRequest() { return Item(8); }
    TClaimField* WhoSubjectFilter() { return Item(9); }
    TClaimField* WhatSubjectFilter() { return Item(10); }
    TClaimField* WhatDepartmentDataCode() { return Item(11); }
    TClaimField* WhatDataCodeValueQuantity() { return Item(12); }
    TClaimField* QueryResultsLevel() { return Item(13); }

protected:
    void DefineFields() override;
};

// RXA covers items 2 to 23 (RXA-1 to RXA-22). Items 6, 8 and 18 (RXA-5, RXA-7, RXA-17) use its
// three nested composites.
class THL7RXA : public THL7Record {
public:
    using THL7Record::THL7Record;
    // Three coded members at indices 0 to 2. All three RXA composites share these member names and
    // indices, but each declares its own Class().
    class THL7RXA_AdministeredCodeSubField : public THL7CompositeField {
    public:
        using THL7CompositeField::THL7CompositeField;
        static const THL7CompositeClass& Class();
        const THL7CompositeClass& CompositeClass() const override { return Class(); }
        const char* ClassName() const override { return "THL7RXA_AdministeredCodeSubField"; }
        TClaimField* Identifier() const { return Member(0); }
        TClaimField* Text() const { return Member(1); }
        TClaimField* NameOfCodingSystem() const { return Member(2); }
    };

    // Same three members as the code composite, read at item 8 (RXA-7).
    class THL7RXA_AdministeredUnitsSubField : public THL7CompositeField {
    public:
        using THL7CompositeField::THL7CompositeField;
        static const THL7CompositeClass& Class();
        const THL7CompositeClass& CompositeClass() const override { return Class(); }
        const char* ClassName() const override { return "THL7RXA_AdministeredUnitsSubField"; }
        TClaimField* Identifier() const { return Member(0); }
        TClaimField* Text() const { return Member(1); }
        TClaimField* NameOfCodingSystem() const { return Member(2); }
    };

    // Same three members again, read at item 18 (RXA-17).
    class THL7RXA_SubstanceManufacturerNameSubField : public THL7CompositeField {
    public:
        using THL7CompositeField::THL7CompositeField;
        static const THL7CompositeClass& Class();
        const THL7CompositeClass& CompositeClass() const override { return Class(); }
        const char* ClassName() const override { return "THL7RXA_SubstanceManufacturerNameSubField"; }
        TClaimField* Identifier() const { return Member(0); }
        TClaimField* Text() const { return Member(1); }
        TClaimField* NameOfCodingSystem() const { return Member(2); }
    };

    static const TRecordClass& Class();
    static std::span<const THL7FieldRow> Catalogue();
    const char* ClassName() const override { return "THL7RXA"; }
    std::string_view ClassRecordID() const override { return "RXA"; }

    TClaimField* GiveSubIDCounter() { return Item(2); }
    TClaimField* SubIDCounter() { return Item(3); }
    TClaimField* DateTimeAdminStart() { return Item(4); }
    TClaimField* DateTimeAdminEnd() { return Item(5); }
    THL7RXA_AdministeredCodeSubField* AdministeredCode() {
        return ItemAs<THL7RXA_AdministeredCodeSubField>(6);
    }
    TClaimField* AdministeredAmount() { return Item(7); }
    THL7RXA_AdministeredUnitsSubField* AdministeredUnits() {
        return ItemAs<THL7RXA_AdministeredUnitsSubField>(8);
    }
    TClaimField* AdministeredDosageForm() { return Item(9); }
    TClaimField* AdministrationNotes() { return Item(10); }
    TClaimField* AdministeringProvider() { return Item(11); }
    TClaimField* AdministeredAtLocation() { return Item(12); }
    TClaimField* AdministeredPerTimeUnit() { return Item(13); }
    TClaimField* AdministeredStrength() { return Item(14); }
    TClaimField* AdministeredStrengthUse() { return Item(15); }
    TClaimField* SubstanceLotNumber() { return Item(16); }
    TClaimField* SubstanceExpirationDate() { return Item(17); }
    THL7RXA_SubstanceManufacturerNameSubField* SubstanceManufacturerName() {
        return ItemAs<THL7RXA_SubstanceManufacturerNameSubField>(18);
    }
    TClaimField* SubstanceRefusalReason() { return Item(19); }
    TClaimField* Indication() { return Item(20); }
    TClaimField* CompletionStatus() { return Item(21); }
    TClaimField* ActionCode() { return Item(22); }
    // Last RXA item, 23, which is RXA-22.
    TClaimField* SystemEntryDateTime() { return Item(23); }

protected:
    void DefineFields() override;
};

// EVN covers items 2 to 7 (EVN-1 to EVN-6), all plain, with EventTypeCode first.
class THL7EVN : public THL7Record {
public:
    using THL7Record::THL7Record;
    static const TRecordClass& Class();
    static std::span<const THL7FieldRow> Catalogue();
    const char* ClassName() const override { return "THL7EVN"; }
    std::string_view ClassRecordID() const override { return "EVN"; }

    TClaimField* EventTypeCode() { return Item(2); }
    TClaimField* RecordedDateTime() { return Item(3); }
    TClaimField* PlannedDateTime() { return Item(4); }
    TClaimField* EventReasonCode() { return Item(5); }
    TClaimField* OperatorID() { return Item(6); }
    TClaimField* EventOccurred() { return Item(7); }

protected:
    // Like every segment declared after FHS, EVN overrides only DefineFields and not InitDefaults.
    void DefineFields() override;
};
// clang-format on

} // namespace hv::records
