// The HL7 segment catalogue: every segment's fields and components as tables, one row per field or
// component in item order, and the composite classes' members in declaration order.
//
// Row: item, component (0 = the field itself), member, display name, min, max, then where needed
// the number (when it differs from the position), the composite class and the date format.
// Kept as the catalogue has them, oddities included: DG1 "Confidential Indicator " ends with a
// space, GT1 numbers items 30 to 55 as 31 to 56, OBR "Relevant Clinical Info" has one component
// numbered 2, and several components repeat a number.
#include "records/TarvikHL7.h"

namespace hv::records {

namespace {

// Each table is a function-local static: built on first use, so a process that never reads HL7
// (the script engine's, the admin tools') does not write these pages at start-up.
// clang-format off: one row per line, as the catalogue lists them
// MSH (THL7MSH)
std::span<const THL7FieldRow> MSHRows() {
    // 18 rows, items 2 to 19, none of them composite. In MSH the field separator itself is MSH-1,
    // so item numbers equal MSH numbers: item 10 is MSH-10, the control ID that GenerateAckMessage
    // copies. EncodingCharacters has min and max 4, the length of the default "^~\&" that the
    // acknowledgement writes.
    static const THL7FieldRow rows[] = {
        {2, 0, "EncodingCharacters", "Encoding Characters", 4, 4},
        {3, 0, "SendingApplication", "Sending Application", 1, 180},
        {4, 0, "SendingFacility", "Sending Facility", 1, 180},
        {5, 0, "ReceivingApplication", "Receiving Application", 1, 180},
        {6, 0, "ReceivingFacility", "Receiving Facility", 1, 180},
        {7, 0, "DateTimeOfMessage", "Date/Time of Message", 1, 26, 0, nullptr, kDateTime},
        {8, 0, "Security", "Security", 0, 0},
        {9, 0, "MessageType", "Message Type", 1, 15},
        {10, 0, "MessageControlID", "Message Control ID", 1, 40},
        {11, 0, "ProcessingID", "Processing ID", 1, 3},
        {12, 0, "VersionID", "Version ID", 1, 8},
        {13, 0, "SequenceNumber", "Sequence Number", 0, 0},
        {14, 0, "ContinuationPointer", "Continuation Pointer", 0, 0},
        {15, 0, "AcceptAcknowledgmentType", "Accept Acknowledgment Type", 0, 0},
        {16, 0, "ApplicationAcknowledgmentType", "Application Acknowledgment Type", 0, 0},
        {17, 0, "CountryCode", "Country Code", 0, 0},
        {18, 0, "CharacterSet", "Character Set", 0, 0},
        {19, 0, "PrincipalLanguageOfMessage", "Principal Language of Message", 0, 0},
    };
    // The array has static storage, so the span stays valid after the call and every caller sees
    // the same rows.
    return rows;
}

// BHS (THL7BHS)
std::span<const THL7FieldRow> BHSRows() {
    // 11 rows, items 2 to 12. Items 2 to 6 match MSH by name and limits with a "Batch" prefix;
    // item 7 carries kDateTime, and the control IDs at 11 and 12 allow 20 characters.
    static const THL7FieldRow rows[] = {
        {2, 0, "BatchEncodingCharacters", "Batch Encoding Characters", 4, 4},
        {3, 0, "BatchSendingApplication", "Batch Sending Application", 1, 180},
        {4, 0, "BatchSendingFacility", "Batch Sending Facility", 1, 180},
        {5, 0, "BatchReceivingApplication", "Batch Receiving Application", 1, 180},
        {6, 0, "BatchReceivingFacility", "Batch Receiving Facility", 1, 180},
        {7, 0, "BatchDateTime", "Date/Time of Batch", 1, 26, 0, nullptr, kDateTime},
        {8, 0, "BatchSecurity", "Batch Security", 1, 40},
        {9, 0, "BatchType", "Batch Name/ID/Type", 1, 20},
        {10, 0, "BatchComment", "Batch Comment", 1, 80},
        {11, 0, "BatchControlID", "Batch Control ID", 1, 20},
        {12, 0, "ReferenceBatchControlID", "Reference Batch Control ID", 1, 20},
    };
    return rows;
}

// BTS (THL7BTS)
std::span<const THL7FieldRow> BTSRows() {
    // Three rows: a count of up to 10 characters, a comment of up to 80 and totals of up to 100.
    static const THL7FieldRow rows[] = {
        {2, 0, "BatchMessageCount", "Batch Message Count", 1, 10},
        {3, 0, "BatchComment", "Batch Comment", 1, 80},
        {4, 0, "BatchTotals", "Batch Totals", 1, 100},
    };
    return rows;
}

// FHS (THL7FHS)
std::span<const THL7FieldRow> FHSRows() {
    // 11 rows. Items 2 to 9 repeat the MSH rows by name and limits; from item 10 on come a comment
    // and two control IDs of up to 20, where MSH item 10 allows 40.
    static const THL7FieldRow rows[] = {
        {2, 0, "EncodingCharacters", "Encoding Characters", 4, 4},
        {3, 0, "SendingApplication", "Sending Application", 1, 180},
        {4, 0, "SendingFacility", "Sending Facility", 1, 180},
        {5, 0, "ReceivingApplication", "Receiving Application", 1, 180},
        {6, 0, "ReceivingFacility", "Receiving Facility", 1, 180},
        {7, 0, "DateTimeOfMessage", "Date/Time of Message", 1, 26, 0, nullptr, kDateTime},
        {8, 0, "Security", "Security", 0, 0},
        {9, 0, "MessageType", "Message Type", 1, 15},
        {10, 0, "MessageComment", "Message Comment", 1, 80},
        {11, 0, "MessageControlID", "Message Control ID", 1, 20},
        {12, 0, "ReferenceMessageControlID", "Reference Message Control ID", 1, 20},
    };
    return rows;
}

// FTS (THL7FTS)
std::span<const THL7FieldRow> FTSRows() {
    // Two rows: a batch count of up to 10 and a comment of up to 80.
    static const THL7FieldRow rows[] = {
        {2, 0, "FileBatchCount", "File Batch Count", 1, 10},
        {3, 0, "FileTrailerComment", "File Trailer Comment", 1, 80},
    };
    return rows;
}

// PID (THL7PID)
std::span<const THL7FieldRow> PIDRows() {
    // 87 rows, the largest table here. Items count the segment name as item 1, so item n is
    // PID-(n-1): the ORM option captioned "Account number in PID 18.1" is item 19, component 1
    // (ID, max 8). Items 3, 4 and 5 use one composite class with identical component rows.
    static const THL7FieldRow rows[] = {
        {2, 0, "SequenceNumber", "Sequence Number", 1, 4},
        {3, 0, "ExternalPatientID", "External Patient ID", 1, 16, 0, &THL7PID::THL7PID_Identifier::Class},
        {3, 1, "ID", "ID", 1, 16},
        {3, 2, "CheckDigit", "Check Digit", 0, 0},
        {3, 3, "CheckDigitScheme", "Code Identifying the Check Digit Scheme Employed", 0, 0},
        {3, 4, "AssigningAuthority", "Assigning Authority", 0, 0},
        {3, 5, "IdentifierTypeCode", "Identifier Type Code", 1, 5},
        {3, 6, "AssigningFacility", "Assigning Facility", 0, 0},
        {4, 0, "InternalPatientID", "Internal Patient ID", 1, 16, 0, &THL7PID::THL7PID_Identifier::Class},
        {4, 1, "ID", "ID", 1, 16},
        {4, 2, "CheckDigit", "Check Digit", 0, 0},
        {4, 3, "CheckDigitScheme", "Code Identifying the Check Digit Scheme Employed", 0, 0},
        {4, 4, "AssigningAuthority", "Assigning Authority", 0, 0},
        {4, 5, "IdentifierTypeCode", "Identifier Type Code", 1, 5},
        {4, 6, "AssigningFacility", "Assigning Facility", 0, 0},
        {5, 0, "AlternatePatientID", "Alternate Patient ID", 1, 16, 0, &THL7PID::THL7PID_Identifier::Class},
        {5, 1, "ID", "ID", 1, 16},
        {5, 2, "CheckDigit", "Check Digit", 0, 0},
        {5, 3, "CheckDigitScheme", "Code Identifying the Check Digit Scheme Employed", 0, 0},
        {5, 4, "AssigningAuthority", "Assigning Authority", 0, 0},
        {5, 5, "IdentifierTypeCode", "Identifier Type Code", 1, 5},
        {5, 6, "AssigningFacility", "Assigning Facility", 0, 0},
        {6, 0, "PatientName", "Patient Name", 0, 0, 0, &THL7Record::THL7_NameSubField::Class},
        {6, 1, "LastName", "Last Name", 1, 25},
        {6, 2, "FirstName", "First Name", 1, 25},
        {6, 3, "MiddleName", "Middle Initial", 1, 15},
        {7, 0, "MothersMaidenName", "Mothers Maiden Name", 0, 0},
        {8, 0, "DateOfBirth", "Date of Birth", 1, 26, 0, nullptr, kDate},
        {9, 0, "Sex", "Sex", 1, 1},
        {10, 0, "PatientAlias", "Patient Alias", 0, 0},
        {11, 0, "Race", "Race", 0, 0, 0, &THL7PID::THL7PID_RaceEthnicitySubField::Class},
        {11, 1, "Identifier", "Identifier", 1, 10},
        {11, 2, "Text", "Text", 1, 35},
        {11, 3, "NameOfCodingSystem", "Name of Coding System", 1, 10},
        {12, 0, "PatientAddress", "Patient Address", 0, 0, 0, &THL7Record::THL7_AddressSubField::Class},
        {12, 1, "Address", "Address", 1, 35},
        {12, 2, "OtherDesignation", "Other Designation", 1, 35},
        {12, 3, "City", "City", 1, 16},
        {12, 4, "State", "State", 1, 2},
        {12, 5, "Zipcode", "Zip Code", 1, 9},
        {13, 0, "PatientCountyCode", "Patient County Code", 0, 0},
        {14, 0, "HomePhoneNumber", "Home Phone Number", 1, 16, 0, &THL7PID::THL7PID_PhoneNumber::Class},
        {14, 1, "TelephoneNumber", "Telephone Number", 1, 16},
        {14, 2, "TelecommunicationUseCode", "Telecommunication Use Code", 1, 35, 1},
        {14, 3, "TelecommunicationEquipmentType", "Telecommunication Equipment Type", 0, 0},
        {14, 4, "EmailAddress", "Email Address", 0, 0},
        {14, 5, "CountryCode", "Country Code", 1, 4},
        {14, 6, "AreaCode", "Area Code", 1, 3},
        {14, 7, "PhoneNumber", "Phone Number", 1, 7},
        {14, 8, "Extension", "Extension", 1, 10},
        {14, 9, "AnyText", "Any Text", 0, 0},
        {15, 0, "WorkPhoneNumber", "Work Phone Number", 1, 16, 0, &THL7PID::THL7PID_PhoneNumber::Class},
        {15, 1, "TelephoneNumber", "Telephone Number", 1, 16},
        {15, 2, "TelecommunicationUseCode", "Telecommunication Use Code", 1, 3},
        {15, 3, "TelecommunicationEquipmentType", "Telecommunication Equipment Type", 0, 0},
        {15, 4, "EmailAddress", "Email Address", 0, 0},
        {15, 5, "CountryCode", "Country Code", 1, 4},
        {15, 6, "AreaCode", "Area Code", 1, 3},
        {15, 7, "PhoneNumber", "Phone Number", 1, 7},
        {15, 8, "Extension", "Extension", 1, 10},
        {15, 9, "AnyText", "Any Text", 0, 0},
        {16, 0, "PatientLanguage", "Patient Language", 0, 0},
        {17, 0, "PatientMaritalStatus", "Patient Marital Status", 0, 0},
        {18, 0, "PatientReligion", "Patient Religion", 0, 0},
        {19, 0, "PatientAccountNumber", "Patient Account Number", 0, 0, 0,
         &THL7PID::THL7PID_PatientAccountNumberSubField::Class},
        {19, 1, "ID", "ID", 1, 8},
        {19, 2, "CheckDigit", "Check Digit", 0, 0},
        {19, 3, "CheckDigitScheme", "Check Digit Scheme", 0, 0},
        {19, 4, "BillType", "Bill Type", 1, 2},
        {19, 5, "ABNFlag", "ABN Flag", 1, 1},
        {19, 6, "StatusOfSpecimen", "Status of Specimen", 1, 1},
        {19, 7, "Fasting", "Fasting", 1, 1},
        {20, 0, "PatientSSNumber", "Patient SSN Number", 1, 16},
        {21, 0, "PatientDriversLicNum", "Patient Drivers Lic Num", 0, 0},
        {22, 0, "MothersIdentifier", "Mothers Identifier", 0, 0},
        {23, 0, "EthnicGroup", "Ethnic Group", 0, 0, 0, &THL7PID::THL7PID_RaceEthnicitySubField::Class},
        {23, 1, "Identifier", "Identifier", 1, 10},
        {23, 2, "Text", "Text", 1, 35},
        {23, 3, "NameOfCodingSystem", "Name of Coding System", 1, 10},
        {24, 0, "BirthPlace", "Birth Place", 0, 0},
        {25, 0, "MultipleBirthIndicator", "Multiple Birth Indicator", 0, 0},
        {26, 0, "BirthOrder", "Birth Order", 0, 0},
        {27, 0, "Citizenship", "Citizenship", 0, 0},
        {28, 0, "VeteransMilitaryStatus", "Veterans Military Status", 0, 0},
        {29, 0, "Nationality", "Nationality", 0, 0},
        {30, 0, "PatientDeathDateAndTime", "Patient Death Date and Time", 0, 0},
        {31, 0, "PatientDeathIndicatory", "Patient Death Indicatory", 0, 0},
    };
    // The span covers all 87 rows, fields in item order, each followed by its component rows.
    return rows;
}

// PV1 (THL7PV1)
std::span<const THL7FieldRow> PV1Rows() {
    // 72 rows: 52 items plus four components for each of the five doctor items 8, 9, 10, 18 and
    // 53. The ADT option captioned "Patient Location (PV1-3)" is item 4, AssignedPatientLocation,
    // max 80.
    static const THL7FieldRow rows[] = {
        {2, 0, "SequenceNumber", "Sequence Number", 1, 4},
        {3, 0, "PatientClass", "Patient Class", 1, 1},
        {4, 0, "AssignedPatientLocation", "Assigned Patient Location", 1, 80},
        {5, 0, "AdmissionType", "Admission Type", 0, 0},
        {6, 0, "PreAdmitNumber", "Pre-Admit Number", 0, 0},
        {7, 0, "PriorPatientLocation", "Prior Patient Location", 0, 0},
        {8, 0, "AttendingDoctor", "Attending Doctor", 0, 0, 0, &THL7PV1::THL7PV1_DoctorSubField::Class},
        {8, 1, "PhysicianID", "Physician ID", 1, 10},
        {8, 2, "LastName", "Last Name", 1, 25},
        {8, 3, "FirstName", "First Name", 1, 25},
        {8, 4, "MiddleInitial", "Middle Initial", 1, 1},
        {9, 0, "ReferringDoctor", "Referring Doctor", 0, 0, 0, &THL7PV1::THL7PV1_DoctorSubField::Class},
        {9, 1, "PhysicianID", "Physician ID", 1, 10},
        {9, 2, "LastName", "Last Name", 1, 25},
        {9, 3, "FirstName", "First Name", 1, 25},
        {9, 4, "MiddleInitial", "Middle Initial", 1, 1},
        {10, 0, "ConsultingDoctor", "Consulting Doctor", 0, 0, 0, &THL7PV1::THL7PV1_DoctorSubField::Class},
        {10, 1, "PhysicianID", "Physician ID", 1, 10},
        {10, 2, "LastName", "Last Name", 1, 25},
        {10, 3, "FirstName", "First Name", 1, 25},
        {10, 4, "MiddleInitial", "Middle Initial", 1, 1},
        {11, 0, "HospitalService", "Hospital Service", 1, 3},
        {12, 0, "TemporaryLocation", "Temporary Location", 1, 80},
        {13, 0, "PreAdmitTestIndicator", "Pre-Admit Test Indicator", 1, 2},
        {14, 0, "ReAdmissionIndicator", "Re-Admission Indicator", 1, 2},
        {15, 0, "AdmitSource", "Admit Source", 1, 3},
        {16, 0, "AmbulatoryStatus", "Ambulatory Status", 1, 2},
        {17, 0, "VIPIndicators", "VIP Indicators", 1, 2},
        {18, 0, "AdmittingDoctor", "Admitting Doctor", 0, 0, 0, &THL7PV1::THL7PV1_DoctorSubField::Class},
        {18, 1, "PhysicianID", "Physician ID", 1, 10},
        {18, 2, "LastName", "Last Name", 1, 25},
        {18, 3, "FirstName", "First Name", 1, 25},
        {18, 4, "MiddleInitial", "Middle Initial", 1, 1},
        {19, 0, "PatientType", "Patient Type", 1, 2},
        {20, 0, "VisitNumber", "Visit Number", 1, 20},
        {21, 0, "FinancialClass", "Financial Class", 1, 50},
        {22, 0, "ChargePriceIndicator", "Charge Price Indicator", 1, 2},
        {23, 0, "CourtesyCode", "Courtesy Code", 1, 2},
        {24, 0, "CreditRating", "Credit Rating", 1, 2},
        {25, 0, "ContractCode", "Contract Code", 1, 2},
        {26, 0, "ContractEffectiveDate", "Contract Effective Date", 1, 8, 0, nullptr, kDate},
        {27, 0, "ContractAmount", "Contract Amount", 1, 12},
        {28, 0, "ContractPeriod", "Contract Period", 1, 3},
        {29, 0, "InterestCode", "Interest Code", 1, 2},
        {30, 0, "TransferToBadDebtCode", "Transfer to Bad Debt Code", 1, 1},
        {31, 0, "TransferToBadDebtDate", "Transfer to Bad Debt Date", 1, 8, 0, nullptr, kDate},
        {32, 0, "BadDebtAgencyCode", "Bad Debt Agency Code", 1, 10},
        {33, 0, "BadDebtTransferAmount", "Bad Debt Transfer Amount", 1, 12},
        {34, 0, "BadDebtRecoveryAmount", "Bad Debt Recovery Amount", 1, 12},
        {35, 0, "DeleteAccountIndicator", "Delete Account Indicator", 1, 1},
        {36, 0, "DeleteAccountDate", "Delete Account Date", 1, 8, 0, nullptr, kDate},
        {37, 0, "DischargeDisposition", "Discharge Disposition", 1, 3},
        {38, 0, "DischargedToLocation", "Discharged to Location", 1, 25},
        {39, 0, "DietType", "Diet Type", 1, 2},
        {40, 0, "ServicingFacility", "Servicing Facility", 1, 2},
        {41, 0, "BedStatus", "Bed Status", 1, 1},
        {42, 0, "AccountStatus", "Account Status", 1, 2},
        {43, 0, "PendingLocation", "Pending Location", 1, 80},
        {44, 0, "PriorTemporaryLocation", "Prior Temporary Location", 1, 80},
        {45, 0, "AdmitDateTime", "Admit Date/Time", 1, 26, 0, nullptr, kDateTime},
        {46, 0, "DischargeDateTime", "Discharge Date/Time", 1, 26, 0, nullptr, kDateTime},
        {47, 0, "CurrentPatientBalance", "Current Patient Balance", 1, 12},
        {48, 0, "TotalCharges", "Total Charges", 1, 12},
        {49, 0, "TotalAdjustments", "Total Adjustments", 1, 12},
        {50, 0, "TotalPayments", "Total Payments", 1, 12},
        {51, 0, "AlternateVisitID", "Alternate Visit ID", 1, 20},
        {52, 0, "VisitIndicator", "Visit Indicator", 1, 1},
        {53, 0, "OtherHealthCareProvider", "Other Healthcare Provider", 0, 0, 0,
         &THL7PV1::THL7PV1_DoctorSubField::Class},
        {53, 1, "PhysicianID", "Physician ID", 1, 10},
        {53, 2, "LastName", "Last Name", 1, 25},
        {53, 3, "FirstName", "First Name", 1, 25},
        {53, 4, "MiddleInitial", "Middle Initial", 1, 1},
    };
    return rows;
}

// PV2 (THL7PV2)
std::span<const THL7FieldRow> PV2Rows() {
    // 37 rows, none of them composite. Date items carry kDate with max 8, the length of a yyyymmdd
    // value; date/time items 9, 10 and 34 carry kDateTime with max 26.
    static const THL7FieldRow rows[] = {
        {2, 0, "PriorPendingLocation", "Prior Pending Location", 1, 80},
        {3, 0, "AccommodationCode", "Accommodation Code", 1, 60},
        {4, 0, "AdmitReason", "Admit Reason", 1, 60},
        {5, 0, "TransferReason", "Transfer Reason", 1, 60},
        {6, 0, "PatientValuables", "Patient Valuables", 1, 25},
        {7, 0, "PatientValuablesLocation", "Patient Valuables Location", 1, 25},
        {8, 0, "VisitUserCode", "Visit User Code", 1, 2},
        {9, 0, "ExpectedAdmitDateTime", "Expected Admit Date/Time", 1, 26, 0, nullptr, kDateTime},
        {10, 0, "ExpectedDischargeDateTime", "Expected Discharge Date/Time", 1, 26, 0, nullptr, kDateTime},
        {11, 0, "EstimatedLengthOfIPStay", "Estimated Length of I/P Stay", 1, 3},
        {12, 0, "ActualLengthOfIPStay", "Actual Length of I/P Stay", 1, 3},
        {13, 0, "VisitDescription", "Visit Description", 1, 50},
        {14, 0, "ReferralSourceCode", "Referral Source Code", 1, 90},
        {15, 0, "PreviousServiceDate", "Previous Service Date", 1, 8, 0, nullptr, kDate},
        {16, 0, "EmploymentIllnessRelatedIndicator", "Employment Illness Related Indicator", 1, 1},
        {17, 0, "PurgeStatusCode", "Purge Status Code", 1, 1},
        {18, 0, "PurgeStatusDate", "Purge Status Date", 1, 8, 0, nullptr, kDate},
        {19, 0, "SpecialProgramCode", "Special Program Code", 1, 2},
        {20, 0, "RetentionIndicator", "Retention Indicator", 1, 1},
        {21, 0, "ExpectedNumberOfInsurancePlans", "Expected Number of Insurance Plans", 1, 1},
        {22, 0, "VisitPublicityCode", "Visit Publicity Code", 1, 1},
        {23, 0, "VisitProtectionIndicator", "Visit Protection Indicator", 1, 1},
        {24, 0, "ClinicOrganizationName", "Clinic Organization Name", 1, 90},
        {25, 0, "PatientStatusCode", "Patient Status Code", 1, 2},
        {26, 0, "VisitPriorityCode", "Visit Priority Code", 1, 1},
        {27, 0, "PreviousTreatmentDate", "Previous Treatment Date", 1, 8, 0, nullptr, kDate},
        {28, 0, "ExpectedDischargeDisposition", "Expected Discharge Disposition", 1, 2},
        {29, 0, "SignatureOnFileDate", "Signature on File Date", 1, 8, 0, nullptr, kDate},
        {30, 0, "FirstSimilarIllnessDate", "First Similar Illness Date", 1, 8, 0, nullptr, kDate},
        {31, 0, "PatientChargeAdjustmentCode", "Patient Charge Adjustment Code", 1, 3},
        {32, 0, "RecurringServiceCode", "Recurring Service Code", 1, 2},
        {33, 0, "BillingMediaCode", "Billing Media Code", 1, 1},
        {34, 0, "ExpectedSurgeryDateTime", "Expected Surgery Date/Time", 1, 26, 0, nullptr, kDateTime},
        {35, 0, "MilitaryPartnershipCode", "Military Partnership Code", 1, 2},
        {36, 0, "MilitaryNonAvailabilityCode", "Military Non-Availability Code", 1, 2},
        {37, 0, "NewbornBabyIndicator", "Newborn Baby Indicator", 1, 2},
        {38, 0, "BabyDetainedIndicator", "Baby Detained Indicator", 1, 1},
    };
    return rows;
}

// ZCC (THL7ZCC)
std::span<const THL7FieldRow> ZCCRows() {
    // Three single-value items with max 1, 20 and 30.
    static const THL7FieldRow rows[] = {
        {2, 0, "CourtesyCopyType", "Type", 1, 1},
        {3, 0, "CourtesyCopyText", "Text", 1, 20},
        {4, 0, "CourtesyCopyAttentionLine", "Attention Line", 1, 30},
    };
    return rows;
}

// IN1 (THL7IN1)
std::span<const THL7FieldRow> IN1Rows() {
    // 74 rows: 49 items plus 25 components over seven composites. Item 6 uses the two-line address
    // class, items 20 and 45 the single-line one, and both allow State up to 5 where PID allows 2.
    // Items 13, 14, 25, 27 and 30 carry kDateTime with zero limits.
    static const THL7FieldRow rows[] = {
        {2, 0, "SequenceNumber", "Sequence Number", 1, 4},
        {3, 0, "InsurancePlanID", "Insurance Plan ID", 1, 60},
        {4, 0, "InsuranceCompanyID", "Insurance Company ID", 0, 0, 0,
         &THL7IN1::THL7IN1_InsuranceInfoSubField::Class},
        {4, 1, "InsuranceCompanyIdentificationNumber", "Insurance Company Identification Number", 1, 54},
        {4, 2, "InsuranceCarrierCode", "Insurance Carrier Code", 1, 5},
        {5, 0, "InsuranceCompanyName", "Insurance Company Name", 1, 130},
        {6, 0, "InsuranceCompanyAddress", "Insurance Company Address", 0, 0, 0,
         &THL7Record::THL7_Address2LineSubField::Class},
        {6, 1, "AddressLine1", "Address Line 1", 1, 35},
        {6, 2, "AddressLine2", "Address Line 2", 1, 35, 1},
        {6, 3, "City", "City", 1, 16},
        {6, 4, "State", "State", 1, 5},
        {6, 5, "ZipCode", "Zip Code", 1, 9},
        {7, 0, "InsuranceCompanyContactName", "Insurance Company Contact Name", 0, 0, 0,
         &THL7Record::THL7_NameSubFieldMiddleInitial::Class},
        {7, 1, "LastName", "Last Name", 0, 0},
        {7, 2, "FirstName", "First Name", 0, 0},
        {7, 3, "MiddleInitial", "Middle Initial", 0, 0},
        {8, 0, "InsuranceCompanyContactPhone", "Insurance Company Contact Phone", 1, 40},
        {9, 0, "GroupNumber", "Group Number", 1, 15},
        {10, 0, "GroupName", "Group Name", 0, 0, 0, &THL7IN1::THL7IN1_OrganizationSubField::Class},
        {10, 1, "OrganizationName", "Organization Name", 0, 0},
        {10, 2, "OrganizationNameTypeCode", "Organization Name Type Code", 0, 0},
        {11, 0, "InsuredsGroupEmployerID", "Insureds Group Employer ID", 0, 0},
        {12, 0, "InsuredsGroupEmployerName", "Insureds Group Employer Name", 1, 130},
        {13, 0, "PlanEffectiveDateTime", "Plan Effective Date/Time", 0, 0, 0, nullptr, kDateTime},
        {14, 0, "PlanExpirationDateTime", "Plan Expiration Date/Time", 0, 0, 0, nullptr, kDateTime},
        {15, 0, "AuthorizationInformation", "Authorization Information", 0, 0},
        {16, 0, "PlanType", "Plan Type", 1, 2},
        {17, 0, "NameOfInsured", "Name of Insured", 0, 0, 0, &THL7Record::THL7_NameSubFieldMiddleInitial::Class},
        {17, 1, "LastName", "Last Name", 1, 12},
        {17, 2, "FirstName", "First Name", 1, 9},
        {17, 3, "MiddleInitial", "Middle Initial", 1, 1},
        {18, 0, "InsuredsRelationshipToPatient", "Insureds Relationship to Patient", 1, 2},
        {19, 0, "InsuredsDateOfBirth", "Insureds Date of Birth", 1, 26, 0, nullptr, kDate},
        {20, 0, "InsuredsAddress", "Insureds Address", 0, 0, 0, &THL7Record::THL7_AddressSubField::Class},
        {20, 1, "Address", "Address", 1, 35},
        {20, 2, "OtherDesignation", "Other Designation", 1, 35},
        {20, 3, "City", "City", 1, 16},
        {20, 4, "State", "State", 1, 5},
        {20, 5, "Zipcode", "Zip Code", 1, 9},
        {21, 0, "AssignmentOfBenefits", "Assignment of Benefits", 0, 0},
        {22, 0, "CoordinationOfBenefits", "Coordination of Benefits", 0, 0},
        {23, 0, "PrimaryPayor", "Primary Payor", 0, 0},
        {24, 0, "NoticeOfAdmissionCode", "Notice of Admission Code", 0, 0},
        {25, 0, "NoticeOfAdmissionDateTime", "Notice of Admission Date/Time", 0, 0, 0, nullptr, kDateTime},
        {26, 0, "ReportOfEligibilityFlag", "Report of Eligibility Flag", 0, 0},
        {27, 0, "ReportOfEligibilityDateTime", "Report of Eligibility Date/Time", 0, 0, 0, nullptr, kDateTime},
        {28, 0, "ReleaseInformationCode", "Release Information Code", 0, 0},
        {29, 0, "PreAdmitCertification", "Pre-admit Certification", 0, 0},
        {30, 0, "VerificationDateTime", "Verification Date/Time", 0, 0, 0, nullptr, kDateTime},
        {31, 0, "VerificationBy", "Verification By", 0, 0},
        {32, 0, "TypeOfAgreement", "Type of Agreement", 1, 1},
        {33, 0, "BillingStatus", "Billing Status", 0, 0},
        {34, 0, "LifetimeReserveDays", "Lifetime Reserve Days", 0, 0},
        {35, 0, "DelayBeforeLifetimeReserveDays", "Delay Before Lifetime Reserve Days", 0, 0},
        {36, 0, "CompanyPlanCode", "Company Plan Code", 1, 8},
        {37, 0, "PolicyNumber", "Policy Number", 1, 15},
        {38, 0, "PolicyDeductable", "Policy Deductable", 0, 0},
        {39, 0, "PolicyLimitAmount", "Policy Limit- Amount", 0, 0},
        {40, 0, "PolicyLimitDays", "Policy Limit- Days", 0, 0},
        {41, 0, "RoomMateSemiPrivate", "Room Mate - Semi-Private", 0, 0},
        {42, 0, "RoomMatePrivate", "Room Mate - Private", 0, 0},
        {43, 0, "InsuredsEmploymentStatus", "Insureds Employment Status", 0, 0},
        {44, 0, "InsuredsSex", "Insureds Sex", 0, 0},
        {45, 0, "InsuredsEmployerAddress", "Insureds Employer Address", 0, 0, 0,
         &THL7Record::THL7_AddressSubField::Class},
        {45, 1, "Address", "Address", 1, 35},
        {45, 2, "OtherDesignation", "Other Designation", 1, 35},
        {45, 3, "City", "City", 1, 16},
        {45, 4, "State", "State", 1, 5},
        {45, 5, "Zipcode", "Zip Code", 1, 9},
        {46, 0, "VerificationStatus", "Verification Status", 0, 0},
        {47, 0, "PriorInsurancePlanID", "Prior Insurance Plan ID", 0, 0},
        {48, 0, "CoverageType", "Coverage Type", 1, 3},
        {49, 0, "Handicap", "Handicap", 0, 0},
        {50, 0, "InsuredsIDNumber", "Insureds ID Number", 0, 0},
    };
    return rows;
}

// GT1 (THL7GT1)
std::span<const THL7FieldRow> GT1Rows() {
    // 70 rows: 54 items plus 16 components. Item 20 reuses the address class with every limit at
    // 0, and its last component carries number 3. Items 9, 14, 15 and 25 carry kDate.
    static const THL7FieldRow rows[] = {
        {2, 0, "SequenceNumber", "Sequence Number", 1, 4},
        {3, 0, "GuarantorNumber", "Guarantor Number", 0, 0},
        {4, 0, "GuarantorName", "Guarantor Name", 0, 0, 0, &THL7Record::THL7_NameSubFieldMiddleInitial::Class},
        {4, 1, "LastName", "Last Name", 1, 12},
        {4, 2, "FirstName", "First Name", 1, 9},
        {4, 3, "MiddleInitial", "Middle Initial", 1, 1},
        {5, 0, "GuarantorSpouseName", "Guarantor Spouse Name", 0, 0, 0,
         &THL7Record::THL7_NameSubFieldMiddleInitial::Class},
        {5, 1, "LastName", "Last Name", 0, 0},
        {5, 2, "FirstName", "First Name", 0, 0},
        {5, 3, "MiddleInitial", "Middle Initial", 0, 0},
        {6, 0, "GuarantorAddress", "Guarantor Address", 0, 0, 0, &THL7Record::THL7_AddressSubField::Class},
        {6, 1, "Address", "Address", 1, 35},
        {6, 2, "OtherDesignation", "Other Designation", 1, 35},
        {6, 3, "City", "City", 1, 16},
        {6, 4, "State", "State", 1, 2},
        {6, 5, "Zipcode", "Zip Code", 1, 9},
        {7, 0, "GuarantorPhoneNumberHome", "Guarantor Phone Number Home", 1, 40},
        {8, 0, "GuarantorPhoneNumberWork", "Guarantor Phone Number Work", 0, 0},
        {9, 0, "GuarantorDateTimeOfBirth", "Guarantor Date/Time of Birth", 1, 26, 0, nullptr, kDate},
        {10, 0, "GuarantorSex", "Guarantor Sex", 1, 1},
        {11, 0, "GuarantorType", "Guarantor Type", 0, 0},
        {12, 0, "GuarantorRelationshipToPatient", "Guarantor Relationship to Patient", 1, 10},
        {13, 0, "GuarantorSSNumber", "Guarantor SSN", 0, 0},
        {14, 0, "GuarantorDateTimeBegin", "Guarantor Date/Time Begin", 0, 0, 0, nullptr, kDate},
        {15, 0, "GuarantorDateTimeEnd", "Guarantor Date/Time End", 0, 0, 0, nullptr, kDate},
        {16, 0, "GuarantorPriority", "Guarantor Priority", 0, 0},
        {17, 0, "GuarantorEmployerName", "Guarantor Employer Name", 1, 15},
        {18, 0, "GuarantorEmployerAddress", "Guarantor Employer Address", 0, 0},
        {19, 0, "GuarantorEmployerPhoneNumber", "Guarantor Employer Phone Number", 0, 0},
        {20, 0, "GuarantorEmployerIDNumber", "Guarantor Employer ID Number", 0, 0, 0,
         &THL7Record::THL7_AddressSubField::Class},
        {20, 1, "Address", "Address", 0, 0},
        {20, 2, "OtherDesignation", "Other Designation", 0, 0},
        {20, 3, "City", "City", 0, 0},
        {20, 4, "State", "State", 0, 0},
        {20, 5, "Zipcode", "Zip Code", 0, 0, 3},
        {21, 0, "GuarantorEmploymentStatus", "Guarantor Employment Status", 0, 0},
        {22, 0, "GuarantorOrganizationName", "Guarantor Organization Name", 0, 0},
        {23, 0, "GuarantorBillingHoldFlag", "Guarantor Billing Hold Flag", 0, 0},
        {24, 0, "GuarantorCreditRatingCode", "Guarantor Credit Rating Code", 0, 0},
        {25, 0, "GuarantorDeathDateTime", "Guarantor Death Date/Time", 0, 0, 0, nullptr, kDate},
        {26, 0, "GuarantorDeathFlag", "Guarantor Death Flag", 0, 0},
        {27, 0, "GuarantorChargeAdjustmentCode", "Guarantor Charge Adjustment Code", 0, 0},
        {28, 0, "GuarantorHouseholdAnnualIncome", "Guarantor Household Annual Income", 0, 0},
        {29, 0, "GuarantorHouseholdSize", "Guarantor Household Size", 0, 0},
        {30, 0, "GuarantorMaritalStatusCode", "Guarantor Marital Status Code", 0, 0, 31},
        {31, 0, "GuarantorHireEffectiveDate", "Guarantor Hire Effective Date", 0, 0, 32},
        {32, 0, "EmploymentStopDate", "Employment Stop Date", 0, 0, 33},
        {33, 0, "LivingDependency", "Living Dependency", 0, 0, 34},
        {34, 0, "AmbulatoryStatus", "Ambulatory Status", 0, 0, 35},
        {35, 0, "Citizenship", "Citizenship", 0, 0, 36},
        {36, 0, "PrimaryLanguage", "Primary Language", 0, 0, 37},
        {37, 0, "LivingArrangement", "Living Arrangement", 0, 0, 38},
        {38, 0, "PublicityIndicator", "Publicity Indicator", 0, 0, 39},
        {39, 0, "ProtectionIndicator", "Protection Indicator", 0, 0, 40},
        {40, 0, "StudentIndicator", "Student Indicator", 0, 0, 41},
        {41, 0, "Religion", "Religion", 0, 0, 42},
        {42, 0, "MothersMaidenName", "Mothers Maiden Name", 0, 0, 43},
        {43, 0, "Nationality", "Nationality", 0, 0, 44},
        {44, 0, "EthnicGroup", "Ethnic Group", 0, 0, 45},
        {45, 0, "ContactPersonsName", "Contact Persons Name", 0, 0, 46},
        {46, 0, "ContactPersonsTelephoneNumber", "Contact Persons Telephone Number", 0, 0, 47},
        {47, 0, "ContactReason", "Contact Reason", 0, 0, 48},
        {48, 0, "ContactRelationship", "Contact Relationship", 0, 0, 49},
        {49, 0, "JobTitle", "Job Title", 0, 0, 50},
        {50, 0, "JobCodeClass", "Job Code/Class", 0, 0, 51},
        {51, 0, "GuarantorEmployersOrganizationName", "Guarantor Employers Organization Name", 0, 0, 52},
        {52, 0, "Handicap", "Handicap", 0, 0, 53},
        {53, 0, "JobStatus", "Job Status", 0, 0, 54},
        {54, 0, "GuarantorFinancialClass", "Guarantor Financial Class", 0, 0, 55},
        {55, 0, "GuarantorRace", "Guarantor Race", 0, 0, 56},
    };
    return rows;
}

// DG1 (THL7DG1)
std::span<const THL7FieldRow> DG1Rows() {
    // 22 rows. Item 4 has three components (Identifier up to 10, Text 50, coding system 10); items
    // 6 and 20 carry kDateTime.
    static const THL7FieldRow rows[] = {
        {2, 0, "SequenceNumber", "Sequence Number", 1, 4},
        {3, 0, "DiagnosisCodingMethod", "Diagnosis Coding Method", 1, 3},
        {4, 0, "DiagnosisCode", "Diagnosis Code", 0, 0, 0, &THL7DG1::THL7DG1_DiagnosisCodeSubField::Class},
        {4, 1, "Identifier", "Identifier", 1, 10},
        {4, 2, "Text", "Text", 1, 50},
        {4, 3, "NameOfCodingSystem", "Name of Coding System", 1, 10},
        {5, 0, "DiagnosisDescription", "Diagnosis Description", 0, 0},
        {6, 0, "DiagnosisDateTime", "Diagnosis Date/Time", 1, 26, 0, nullptr, kDateTime},
        {7, 0, "DiagnosisType", "Diagnosis Type", 1, 1},
        {8, 0, "MajorDiagnosticCategory", "Major Diagnostic Category", 0, 0},
        {9, 0, "DiagnosticRelatedGroup", "Diagnostic Related Group", 0, 0},
        {10, 0, "DRGApprovalIndicator", "DRG Approval Indicator", 0, 0},
        {11, 0, "DRGGrouperReviewCode", "DRG Grouper Review Code", 0, 0},
        {12, 0, "OutlierType", "Outlier Type", 0, 0},
        {13, 0, "OutlierDays", "Outlier Days", 0, 0},
        {14, 0, "OutlierCosts", "Outlier Costs", 0, 0},
        {15, 0, "GrouperVersionAndType", "Grouper Version and Type", 0, 0},
        {16, 0, "DiagnosisPriority", "Diagnosis Priority", 0, 0},
        {17, 0, "DiagnosisClinician", "Diagnosis Clinician", 0, 0},
        {18, 0, "DiagnosisClassification", "Diagnosis Classification", 0, 0},
        {19, 0, "ConfidentialIndicator", "Confidential Indicator ", 0, 0},
        {20, 0, "AttestationDateTime", "Attestation Date/Time", 0, 0, 0, nullptr, kDateTime},
    };
    return rows;
}

// ZCI (THL7ZCI)
std::span<const THL7FieldRow> ZCIRows() {
    // 8 rows. Height is exactly three characters (min and max 3). Items 3 and 4 share the
    // measurement class but take their own captions and limits: a weight value of exactly 3, a
    // volume of 1 to 4.
    static const THL7FieldRow rows[] = {
        {2, 0, "Height", "Height", 3, 3},
        {3, 0, "Weight", "Weight", 0, 0, 0, &THL7Record::THL7_MeasurementSubField::Class},
        {3, 1, "FieldValue", "Weight (field value)", 3, 3},
        {3, 2, "UnitOfMeasure", "Weight (unit of measure)", 1, 10},
        {4, 0, "CollectionUrineVolume", "Collection/Urine Volume", 0, 0, 0,
         &THL7Record::THL7_MeasurementSubField::Class},
        {4, 1, "FieldValue", "Collection/Urine Volume (Quantity/field value)", 1, 4},
        {4, 2, "UnitOfMeasure", "Collection/Urine Volume (Units/unit of measure)", 1, 10},
        {5, 0, "Fasting", "Fasting", 1, 1},
    };
    return rows;
}

// ORC (THL7ORC)
std::span<const THL7FieldRow> ORCRows() {
    // 29 rows. Item 13 lists all eight ordering-provider components, with first and middle names
    // up to 15. Item 10 has kDate with max 12; item 16 has kDateTime with zero limits.
    static const THL7FieldRow rows[] = {
        {2, 0, "OrderControl", "Order Control", 1, 2},
        {3, 0, "PlacerOrderNumber", "Placer Order Number", 0, 0, 0,
         &THL7Record::THL7_PlacerOrderNumberSubField::Class},
        {3, 1, "UniqueForeignAccessionOrSpecimenID", "Unique Foreign Accession or Specimen ID", 1, 25},
        {3, 2, "ApplicationInstitutionID", "Application/Institution ID", 1, 6},
        {4, 0, "FillerOrderNumber", "Filler Order Number", 1, 22},
        {5, 0, "PlacerGroupNumber", "Placer Group Number", 0, 0},
        {6, 0, "OrderStatus", "Order Status", 1, 2},
        {7, 0, "ResponseFlag", "Response Flag", 0, 0},
        {8, 0, "QuantityTiming", "Quantity Timing", 0, 0},
        {9, 0, "Parent", "Parent", 0, 0},
        {10, 0, "DateTimeOfTransaction", "Date/Time of Transaction", 1, 12, 0, nullptr, kDate},
        {11, 0, "EnteredBy", "Entered By", 0, 0},
        {12, 0, "VerifiedBy", "Verified By", 0, 0},
        {13, 0, "OrderingProvider", "Ordering Provider", 0, 0, 0,
         &THL7Record::THL7_OrderingProviderSubField::Class},
        {13, 1, "IDNumber", "ID Number", 1, 10},
        {13, 2, "LastName", "Last Name", 1, 20},
        {13, 3, "FirstName", "First Name", 1, 15},
        {13, 4, "MiddleName", "Middle Name", 1, 15},
        {13, 5, "Suffix", "Suffix", 0, 0},
        {13, 6, "Prefix", "Prefix", 0, 0},
        {13, 7, "Degree", "Degree", 0, 0},
        {13, 8, "SourceTable", "Source Table", 1, 1},
        {14, 0, "EnterersLocation", "Enterers Location", 0, 0},
        {15, 0, "CallBackPhoneNumber", "Call Back Phone Number", 0, 0},
        {16, 0, "OrderEffectiveDateTime", "Order Effective Date/Time", 0, 0, 0, nullptr, kDateTime},
        {17, 0, "OrderControlCodeReason", "Order Control Code Reason", 0, 0},
        {18, 0, "EnteringOrganization", "Entering Organization", 0, 0},
        {19, 0, "EnteringDevice", "Entering Device", 0, 0},
        {20, 0, "ActionBy", "Action By", 0, 0},
    };
    return rows;
}

// OBR (THL7OBR)
std::span<const THL7FieldRow> OBRRows() {
    // 84 rows: 43 items plus 41 components over nine composites. Item 28 lists all eleven timing
    // members as components 1 to 11. Items 21, 22 and 28 set limits on the field itself (60, 200,
    // 200) as well as on their components, unlike most composites here, which have 0 on the field.
    static const THL7FieldRow rows[] = {
        {2, 0, "SequenceNumber", "Sequence Number", 1, 4},
        {3, 0, "PlacerOrderNumber", "Placer Order Number", 0, 0, 0,
         &THL7Record::THL7_PlacerOrderNumberSubField::Class},
        {3, 1, "UniqueForeignAccessionOrSpecimenID", "Unique Foreign Accession or Specimen ID", 1, 30},
        {3, 2, "ApplicationInstitutionID", "Application/Institution ID", 0, 0},
        {4, 0, "FillerOrderNumber", "Filler Order Number", 0, 0, 0,
         &THL7OBR::THL7OBR_FillerOrderNumSubField::Class},
        {4, 1, "InternalAccessionID", "Internal Accession ID", 1, 16},
        {4, 2, "ApplicationInstitutionID", "Application/Institution ID", 1, 6},
        {5, 0, "ObservationBattery", "Observation Battery", 0, 0, 0,
         &THL7Record::THL7_CodedElementSubField::Class},
        {5, 1, "Identifier", "Identifier", 1, 6},
        {5, 2, "Text", "Text", 1, 30},
        {5, 3, "NameOfCodingSystem", "Name of Coding System", 1, 1},
        {6, 0, "Priority", "Priority", 0, 0},
        {7, 0, "RequestedDateTime", "Requested Date/Time", 0, 0, 0, nullptr, kDateTime},
        {8, 0, "ObservationCollectionDateTime", "Observation Collection Date/Time", 1, 12, 0, nullptr, kDateTime},
        {9, 0, "ObservationCollectionEndDateTime", "Observation Collection End Date/Time", 0, 0, 0, nullptr,
         kDateTime},
        {10, 0, "CollectionUrineVolume", "Collection/Urine Volume", 0, 0, 0,
         &THL7Record::THL7_MeasurementSubField::Class},
        {10, 1, "FieldValue", "Collection/Urine Volume (Quantity/Field Value)", 1, 4},
        {10, 2, "UnitOfMeasure", "Collection/Urine Volume (Units/Unit of Measure)", 1, 10},
        {11, 0, "CollectorIdentifier", "Collector Identifier", 0, 0},
        {12, 0, "SpecimenActionCode", "Specimen Action Code", 1, 1},
        {13, 0, "DangerCode", "Danger Code", 0, 0},
        {14, 0, "RelevantClinicalInfo", "Relevant Clinical Info", 0, 0, 0,
         &THL7OBR::THL7OBR_RelevantClinicalInfoSubField::Class},
        {14, 1, "RelevantClinicalInformation", "Relevant Clinical Information", 1, 62, 2},
        {15, 0, "SpecimenReceivedDateTime", "Specimen Received Date/Time", 0, 0, 0, nullptr, kDateTime},
        {16, 0, "SourceOfSpecimen", "Source of Specimen", 1, 26},
        {17, 0, "OrderingProvider", "Ordering Provider", 0, 0, 0,
         &THL7Record::THL7_OrderingProviderSubField::Class},
        {17, 1, "IDNumber", "ID Number", 1, 10},
        {17, 2, "LastName", "Last Name", 1, 20},
        {17, 3, "FirstName", "First Initial", 1, 1},
        {17, 4, "MiddleName", "Middle Initial", 1, 1},
        {17, 5, "Suffix", "Suffix", 0, 0},
        {17, 6, "Prefix", "Prefix", 0, 0},
        {17, 7, "Degree", "Degree", 0, 0},
        {17, 8, "SourceTable", "Source Table", 1, 1},
        {18, 0, "OrderCallbackPhoneNumber", "Order Callback Phone Number", 0, 0},
        {19, 0, "AlternateUniqueForeignAcessionSpecimenID", "Alternate Unique Foreign Accession/Specimen ID", 1,
         60},
        {20, 0, "PlacerField2", "Placer Field 2", 1, 60},
        {21, 0, "FillerField1", "Filler Field 1", 1, 60, 0, &THL7OBR::THL7OBR_FillerField1SubField::Class},
        {21, 1, "SubField1", "SubField 1", 0, 0},
        {21, 2, "SubField2", "SubField 2", 0, 0},
        {21, 3, "SubField3", "SubField 3", 0, 0},
        {21, 4, "ComponentCodeWithSuffix", "Component Code With Suffix", 1, 20},
        {21, 5, "ComponentCodeDescription", "Component Code Description", 1, 50},
        {22, 0, "FillerField2", "Filler Field 2", 1, 200, 0, &THL7OBR::THL7OBR_FillerField2SubField::Class},
        {22, 1, "Identifier", "Identifier", 1, 10},
        {22, 2, "LocationName", "LocationName", 1, 50},
        {22, 3, "Street", "Street", 1, 30},
        {22, 4, "City", "City", 1, 30},
        {22, 5, "State", "State", 1, 2},
        {22, 6, "Zipcode", "Zipcode", 1, 20},
        {22, 7, "Director", "Director", 1, 50},
        {23, 0, "ResultsRptStatusChangeDateTime", "Results Rpt/Status Change Date/Time", 1, 26},
        {24, 0, "ChargeToPractice", "Charge to Practice", 0, 0},
        {25, 0, "DiagnosticServSectID", "Diagnostic Serv Sect ID", 0, 0},
        {26, 0, "ResultStatus", "Result Status", 1, 1},
        {27, 0, "ParentResult", "Parent Result", 0, 0},
        {28, 0, "QuantityTiming", "Quantity/Timing", 1, 200, 0, &THL7Record::THL7_TimingQuantitySubField::Class},
        {28, 1, "Quantity", "Quantity", 0, 0},
        {28, 2, "Interval", "Interval", 0, 0},
        {28, 3, "Duration", "Duration", 0, 0},
        {28, 4, "StartDateTime", "Start Date/Time", 0, 0},
        {28, 5, "EndDateTime", "End Date/Time", 0, 0},
        {28, 6, "Priority", "Priority", 1, 4},
        {28, 7, "Condition", "Condition", 0, 0},
        {28, 8, "Conjunction", "Conjunction", 0, 0},
        {28, 9, "OrderSequencing", "Order Sequencing", 0, 0},
        {28, 10, "OccurrenceDuration", "Occurrence Duration", 0, 0},
        {28, 11, "TotalOccurrences", "Total Occurrences", 0, 0},
        {29, 0, "ResultCopiesTo", "Result Copies To", 0, 0},
        {30, 0, "Parent", "Parent", 0, 0},
        {31, 0, "TransportationMode", "Transportation Mode", 0, 0},
        {32, 0, "ReasonForStudy", "Reason for Study", 0, 0},
        {33, 0, "PrincipalResultInterpreter", "Principal Result Interpreter", 0, 0},
        {34, 0, "AssistantResultInterpreter", "Assistant Result Interpreter", 0, 0},
        {35, 0, "Technician", "Technician", 0, 0},
        {36, 0, "Transcriptionist", "Transcriptionist", 0, 0},
        {37, 0, "ScheduledDateTime", "Scheduled Date/Time", 0, 0},
        {38, 0, "NumberOfSampleContainers", "Number of Sample Containers", 0, 0},
        {39, 0, "TransportLogisticsOfCollectedSample", "Transport Logistics of Collected Sample", 0, 0},
        {40, 0, "CollectorsComment", "Collectors Comment", 0, 0},
        {41, 0, "TransportArrangementResponsibility", "Transport Arrangement Responsibility", 0, 0},
        {42, 0, "TransportArranged", "Transport Arranged", 0, 0},
        {43, 0, "EscortRequired", "Escort Required", 0, 0},
        {44, 0, "PlannedPatientTransportComment", "Planned Patient Transport Comment", 0, 0},
    };
    return rows;
}

// ZBL (THL7ZBL)
std::span<const THL7FieldRow> ZBLRows() {
    // Five items; each allows one character except the county at item 6, which allows 2.
    static const THL7FieldRow rows[] = {
        {2, 0, "PatientRace", "Patient Race", 1, 1},
        {3, 0, "Hispanic", "Hispanic", 1, 1},
        {4, 0, "BloodLeadType", "Blood Lead Type", 1, 1},
        {5, 0, "BloodLeadPurpose", "Blood Lead Purpose", 1, 1},
        {6, 0, "BloodLeadCounty", "Blood Lead County", 1, 2},
    };
    return rows;
}

// ZCY (THL7ZCY)
std::span<const THL7FieldRow> ZCYRows() {
    // 36 rows, all limited to exactly one character except LMPMenoDate (kDate, max 8),
    // DatesResults (25) and Invasive (25).
    static const THL7FieldRow rows[] = {
        {2, 0, "Cervical", "Cervical", 1, 1},
        {3, 0, "Endocervical", "Endocervical", 1, 1},
        {4, 0, "LabiaVulva", "Labia-Vulva", 1, 1},
        {5, 0, "Vaginal", "Vaginal", 1, 1},
        {6, 0, "Endometrial", "Endometrial", 1, 1},
        {7, 0, "SwabSpatula", "Swab-Spatula", 1, 1},
        {8, 0, "BrushSpatula", "Brush-Spatula", 1, 1},
        {9, 0, "SpatulaAlone", "Spatula-Alone", 1, 1},
        {10, 0, "BrushAlone", "Brush-Alone", 1, 1},
        {11, 0, "BroomAlone", "Broom-Alone", 1, 1},
        {12, 0, "OtherCollectionTechnique", "Other Collection Technique", 1, 1},
        {13, 0, "LMPMenoDate", "LMP-Meno Date", 1, 8, 0, nullptr, kDate},
        {14, 0, "None", "None", 1, 1},
        {15, 0, "Hyst", "Hyst", 1, 1},
        {16, 0, "Coniza", "Coniza", 1, 1},
        {17, 0, "ColpBX", "Colp-BX", 1, 1},
        {18, 0, "LaserVap", "Laser-Vap", 1, 1},
        {19, 0, "Cyro", "Cyro", 1, 1},
        {20, 0, "Radiation", "Radiation", 1, 1},
        {21, 0, "DatesResults", "Dates-Results", 1, 25},
        {22, 0, "Pregnant", "Pregnant", 1, 1},
        {23, 0, "Lactating", "Lactating", 1, 1},
        {24, 0, "OralContraceptives", "Oral Contraceptives", 1, 1},
        {25, 0, "Menopausal", "Menopausal", 1, 1},
        {26, 0, "EstroRX", "Estro-RX", 1, 1},
        {27, 0, "PMPBleeding", "PMP-Bleeding", 1, 1},
        {28, 0, "PostPart", "Post-Part", 1, 1},
        {29, 0, "IUD", "IUD", 1, 1},
        {30, 0, "AllOtherPat", "All-Other-Pat", 1, 1},
        {31, 0, "Negative", "Negative", 1, 1},
        {32, 0, "Atypical", "Atypical", 1, 1},
        {33, 0, "Dysplasia", "Dysplasia", 1, 1},
        {34, 0, "CaInSitu", "Ca-In-Situ", 1, 1},
        {35, 0, "Invasive", "Invasive", 1, 25},
        {36, 0, "OtherPreviousInformation", "Other Previous Information", 1, 1},
        {37, 0, "HysterectomySupracervical", "Hysterectomy, Supracervical", 1, 1},
    };
    return rows;
}

// ZSA (THL7ZSA)
std::span<const THL7FieldRow> ZSARows() {
    // 54 rows: 28 items plus 26 components over nine composite items. Date components 3.4, 4.2,
    // 5.2, 6.2 and 18.2 carry kDate on the component row, so a date format can sit on a component
    // as well as on a whole field.
    static const THL7FieldRow rows[] = {
        {2, 0, "InsulinDependentYN", "Insulin Dependent (Y/N)", 1, 1},
        {3, 0, "GestationAge", "Gestation Age", 0, 0, 0, &THL7ZSA::THL7ZSA_GestationAgeSubField::Class},
        {3, 1, "GestationAgeWeeks", "Gestation Age Weeks", 1, 2},
        {3, 2, "GestationAgeDays", "Gestation Age Days", 1, 1},
        {3, 3, "GestationAgeDecimalForm", "Gestation Age Decimal Form", 1, 4},
        {3, 4, "GestationAgeDate", "Gestation Age Date", 1, 8, 0, nullptr, kDate},
        {4, 0, "GestationalAgeCalculationMenstrual", "Gestational Age Calculation (Menstrual)", 0, 0, 0,
         &THL7ZSA::THL7ZSA_GestationalAgeCalcMenstrualSubField::Class},
        {4, 1, "GestationalAgeCalculationMethodByLastMenstrualPeriod",
         "Gestational Age Calculation Method by Last Menstrual Period", 1, 1},
        {4, 2, "LastMenstrualPeriodDate", "Last Menstrual Period Date", 1, 8, 0, nullptr, kDate},
        {5, 0, "GestationalAgeCalculationUltrasound", "Gestational Age Calculation (Ultrasound)", 0, 0, 0,
         &THL7ZSA::THL7ZSA_GestationalAgeCalcUltrasoundSubField::Class},
        {5, 1, "GestationalAgeCalculationMethodByUltrasound", "Gestational Age Calculation Method by Ultrasound",
         1, 1},
        {5, 2, "UltrasoundDate", "Ultrasound Date", 1, 8, 0, nullptr, kDate},
        {6, 0, "GestationalAgeCalculationEstimated", "Gestational Age Calculation (Estimated)", 0, 0, 0,
         &THL7ZSA::THL7ZSA_GestationalAgeCalcEstimatedSubField::Class},
        {6, 1, "GestationalAgeCalculationMethodByEstimatedDateOfDelivery",
         "Gestational Age Calculation Method by Estimated Date of Delivery", 1, 1},
        {6, 2, "EstimatedDateOfDelivery", "Estimated Date of Delivery", 1, 8, 0, nullptr, kDate},
        {7, 0, "NumberOfFetuses", "Number of Fetuses", 1, 1},
        {8, 0, "RoutineScreening", "Routine Screening", 1, 1},
        {9, 0, "PreviousNeuralTubeDefects", "Previous Neural Tube Defects", 1, 1},
        {10, 0, "AdvancedMaternalAge", "Advanced Maternal Age", 1, 1},
        {11, 0, "HistoryOfDownSyndrome", "History of Down Syndrome", 1, 1},
        {12, 0, "HistoryOfCysticFibrosis", "History of Cystic Fibrosis", 1, 1},
        {13, 0, "OtherIndications", "Other Indications", 1, 1},
        {14, 0, "AdditionalInformation", "Additional Information", 1, 20},
        {15, 0, "ReasonForRepeatElevated", "Reason for Repeat: Elevated", 1, 1},
        {16, 0, "ReasonForRepeatEarlyGA", "Reason for Repeat: Early GA", 1, 1},
        {17, 0, "ReasonForRepeatHemolyzed", "Reason for Repeat: Hemolyzed", 1, 1},
        {18, 0, "UltrasoundMeasurement", "Ultrasound Measurement", 0, 0, 0,
         &THL7ZSA::THL7ZSA_UltrasoundMeasurementSubField::Class},
        {18, 1, "CrownRumpLength", "Ultrasound Measurement Crown Rump Length (mm)", 1, 4},
        {18, 2, "CrownRumpLengthDate", "Ultrasound Measurement Crown Rump Length Date", 1, 8, 0, nullptr, kDate},
        {18, 3, "CrownRumpLengthTwinB", "Ultrasound Measurement Crown Rump Length for Twin B (mm)", 1, 4},
        {19, 0, "NuchalTranslucency", "Nuchal Translucency", 0, 0, 0,
         &THL7ZSA::THL7ZSA_NuchalTranslucencySubField::Class},
        {19, 1, "NuchalTranslucency", "Nuchal Translucency (mm)", 1, 4},
        {19, 2, "NuchalTranslucencyTwinB", "Nuchal Translucency for Twin B (mm)", 1, 4},
        {20, 0, "DonorEgg", "Donor Egg", 0, 0, 0, &THL7ZSA::THL7ZSA_DonorEggSubField::Class},
        {20, 1, "DonorEgg", "Donor Egg", 1, 1},
        {20, 2, "AgeOfEggDonor", "Age of Egg Donor", 1, 2},
        {21, 0, "PriorDownSyndromeScreening", "Prior Down Syndrome/ONTD screening during current pregnancy", 1,
         1},
        {22, 0, "PriorFirstTrimesterTesting", "Prior First Trimester Testing", 1, 1},
        {23, 0, "PriorSecondTrimesterTesting", "Prior Second Trimester Testing", 1, 1},
        {24, 0, "FamilyHistoryNueralTubeDefects", "Family History of Neural Tube Defects)", 1, 1},
        {25, 0, "PriorPregnancyDownSyndrome", "Prior Pregnancy with Down Syndrome", 1, 1},
        {26, 0, "Chorionicity", "Chorionicity", 0, 0, 0, &THL7ZSA::THL7ZSA_ChorionicitySubField::Class},
        {26, 1, "MonoChorionic", "Chorionicity - Monochorionic (twins only)", 1, 1},
        {26, 2, "Dichorionic", "Chorionicity - Dichorionic (twins only)", 1, 1},
        {26, 3, "Unknown", "Chorionicity - Unknown (twins only)", 1, 1},
        {27, 0, "Sonographer", "Sonographer", 0, 0, 0, &THL7ZSA::THL7ZSA_SonographerSubField::Class},
        {27, 1, "LastName", "Sonographer Last Name", 1, 25},
        {27, 2, "FirstName", "Sonographer First Name", 1, 15},
        {27, 3, "IDNumber", "Sonographer ID Number", 1, 20},
        {27, 4, "CredentialedByNTQR", "Credentialed by NTQR", 1, 1},
        {27, 5, "CredentialedByFMF", "Credentialed by FMF", 1, 1},
        {27, 6, "CredentialedByOther", "Credentialed by other organization", 1, 1},
        {28, 0, "SiteNumber", "Site Number", 1, 20},
        {29, 0, "ReadingPhysicianID", "Reading Physician ID", 1, 20},
    };
    return rows;
}

// NTE (THL7NTE)
std::span<const THL7FieldRow> NTERows() {
    // Three rows; the comment text allows up to 78 characters.
    static const THL7FieldRow rows[] = {
        {2, 0, "SequenceNumber", "Sequence Number", 1, 4},
        {3, 0, "CommentSource", "Comment Source", 1, 2},
        {4, 0, "Comment", "Comment", 1, 78},
    };
    return rows;
}

// ADD (THL7ADD)
std::span<const THL7FieldRow> ADDRows() {
    // A single item of up to 215 characters.
    static const THL7FieldRow rows[] = {
        {2, 0, "ContinuationOfPreviousLogicalRecord", "Continuation of Previous Logical Record", 1, 215},
    };
    return rows;
}

// OBX (THL7OBX)
std::span<const THL7FieldRow> OBXRows() {
    // 39 rows. Item 4 lists all six coded-element components; item 16 uses the same class with
    // only the first three. ObservationValue allows 72, items 13 and 15 carry kDate, and item 20
    // carries kDateTime.
    static const THL7FieldRow rows[] = {
        {2, 0, "SequenceNumber", "Sequence Number", 1, 10},
        {3, 0, "ValueType", "Value Type", 1, 2},
        {4, 0, "ObservationIdentifier", "Observation Identifier", 0, 0, 0,
         &THL7Record::THL7_CodedElementSubField::Class},
        {4, 1, "Identifier", "Identifier", 1, 6},
        {4, 2, "Text", "Text", 1, 30},
        {4, 3, "NameOfCodingSystem", "Name of Coding System", 1, 1},
        {4, 4, "AlternateIdentifier", "Alternate Identifier", 1, 6},
        {4, 5, "AlternateText", "Alternate Text", 1, 30},
        {4, 6, "AlternateNameOfCodingSystem", "Alternate Name of Coding System", 1, 1},
        {5, 0, "ObservationSubID", "Observation Sub ID", 1, 20},
        {6, 0, "ObservationValue", "Observation Value", 1, 72},
        {7, 0, "UnitOfMeasureIdentifier", "Unit of Measure Identifier", 1, 15},
        {8, 0, "ReferenceRanges", "Reference Ranges", 1, 24},
        {9, 0, "AbnormalFlags", "Abnormal Flags", 1, 5},
        {10, 0, "Probability", "Probability", 0, 0},
        {11, 0, "NatureOfAbnormal", "Nature of Abnormal", 1, 1},
        {12, 0, "ObservationResultStatus", "Observation Result Status", 1, 1},
        {13, 0, "DateOfLastChangeInReferenceRangeOrUnits", "Date of Last Change in Reference Range or Units", 1,
         14, 0, nullptr, kDate},
        {14, 0, "UserDefinedAccessChecks", "User Defined Access Checks", 1, 15},
        {15, 0, "DateTimeOfObservation", "Date/Time of Observation", 1, 26, 0, nullptr, kDate},
        {16, 0, "ProducerID", "Producer Identifier", 0, 0, 0, &THL7Record::THL7_CodedElementSubField::Class},
        {16, 1, "Identifier", "Identifier", 1, 6},
        {16, 2, "Text", "Text", 1, 30},
        {16, 3, "NameOfCodingSystem", "Name of Coding System", 1, 1},
        {17, 0, "ResponsibleObserver", "Responsible Observer", 0, 0},
        {18, 0, "ObservationMethod", "Observation Method", 0, 0},
        {19, 0, "EquipmentInstanceIdentifier", "Equipment Instance Identifier", 0, 0},
        {20, 0, "DateTimeOfAnalysis", "Date/Time of the Analysis", 0, 0, 0, nullptr, kDateTime},
        {21, 0, "ReservedField1", "Reserved for Harmonizing with v2.6 - 1", 0, 0},
        {22, 0, "ReservedField2", "Reserved for Harmonizing with v2.6 - 2", 0, 0},
        {23, 0, "ReservedField3", "Reserved for Harmonizing with v2.6 - 3", 0, 0},
        {24, 0, "PerformingOrganizationName", "Performing Organization Name", 1, 60},
        {25, 0, "PerformingOrganizationAddress", "Performing Organization Address", 0, 0, 0,
         &THL7Record::THL7_AddressSubField::Class},
        {25, 1, "Address", "Address", 1, 35},
        {25, 2, "OtherDesignation", "Other Designation", 1, 35},
        {25, 3, "City", "City", 1, 16},
        {25, 4, "State", "State", 1, 2},
        {25, 5, "Zipcode", "Zip Code", 1, 9},
        {26, 0, "PerformingOrganizationMedicalDirector", "Performing Organization Medical Director", 0, 0},
    };
    return rows;
}

// ZPS (THL7ZPS)
std::span<const THL7FieldRow> ZPSRows() {
    // 19 rows. The facility address at item 5 gives OtherDesignation zero limits while its other
    // components keep the usual 35, 16, 2 and 9. The director at item 8 has seven components.
    static const THL7FieldRow rows[] = {
        {2, 0, "SequenceNumber", "Sequence Number", 1, 4},
        {3, 0, "FacilityMnemonic", "Facility Mnemonic", 1, 5},
        {4, 0, "FacilityName", "Facility Name", 1, 30},
        {5, 0, "FacilityAddress", "Facility Address", 0, 0, 0, &THL7Record::THL7_AddressSubField::Class},
        {5, 1, "Address", "Address", 1, 35},
        {5, 2, "OtherDesignation", "Other Designation", 0, 0},
        {5, 3, "City", "City", 1, 16},
        {5, 4, "State", "State", 1, 2},
        {5, 5, "Zipcode", "Zip Code", 1, 9},
        {6, 0, "FacilityPhoneNumber", "Facility Phone Number", 1, 10},
        {7, 0, "FacilityContact", "Facility Contact", 0, 0},
        {8, 0, "FacilityDirector", "Facility Director", 0, 0, 0,
         &THL7ZPS::THL7ZPS_FacilityDirectorSubField::Class},
        {8, 1, "FacilityDirectorTitle", "Facility Director Title", 1, 20},
        {8, 2, "FacilityDirectorLastName", "Facility Director Last Name", 1, 20},
        {8, 3, "FacilityDirectorFirstName", "Facility Director First Name", 1, 20},
        {8, 4, "MiddleInitial", "Middle Initial", 1, 1},
        {8, 5, "Suffix", "Suffix", 0, 0},
        {8, 6, "Prefix", "Prefix", 0, 0},
        {8, 7, "Degree", "Degree", 1, 20},
    };
    return rows;
}

// MSA (THL7MSA)
std::span<const THL7FieldRow> MSARows() {
    // Six rows. Item 2 is the code, max 2, which fits the CA and AA that HL7AckLib writes and
    // tests. Item 3 is MSA-2, the control ID, which GenerateAckMessage writes with SetWhole so the
    // limit of 20 does not cut it.
    static const THL7FieldRow rows[] = {
        {2, 0, "AcknowledgmentCode", "Acknowledgment Code", 1, 2},
        {3, 0, "MessageControlID", "Message Control ID", 1, 20},
        {4, 0, "TextMessage", "Text Message", 1, 80},
        {5, 0, "ExpectedSequenceNumber", "Expected Sequence Number", 0, 0},
        {6, 0, "DelayedAcknowledgmentType", "Delayed Acknowledgment Type", 0, 0},
        {7, 0, "ErrorCondition", "Error Condition", 0, 0},
    };
    return rows;
}

// QRD (THL7QRD)
std::span<const THL7FieldRow> QRDRows() {
    // 12 rows with no composites and no date format, even on the date/time items 2 and 7. Items 7
    // to 13 have min 0 with a positive max, the only rows in the catalogue that do.
    static const THL7FieldRow rows[] = {
        {2, 0, "QueryDateTime", "Query Date/Time", 1, 26},
        {3, 0, "QueryFormatCode", "Query Format Code", 1, 1},
        {4, 0, "QueryPriority", "Query Priority", 1, 1},
        {5, 0, "QueryID", "Query ID", 1, 10},
        {6, 0, "DeferredResponseType", "Deferred Response Type", 1, 1},
        {7, 0, "DeferredResponseDateTime", "Deferred Response Date/Time", 0, 26},
        {8, 0, "QuantityLimitedRequest", "Quantity Limited Request", 0, 10},
        {9, 0, "WhoSubjectFilter", "Who Subject Filter", 0, 60},
        {10, 0, "WhatSubjectFilter", "What Subject Filter", 0, 60},
        {11, 0, "WhatDepartmentDataCode", "What Department Data Code", 0, 60},
        {12, 0, "WhatDataCodeValueQuantity", "What Data Code Value Quantity", 0, 20},
        {13, 0, "QueryResultsLevel", "Query Results Level", 0, 1},
    };
    return rows;
}

// RXA (THL7RXA)
std::span<const THL7FieldRow> RXARows() {
    // 31 rows. Items 6, 8 and 18 are composites with the same component limits (10, 100, 10) but
    // separate classes. Items 4 and 5 carry kDateTime; items 17 and 23 have no date format.
    static const THL7FieldRow rows[] = {
        {2, 0, "GiveSubIDCounter", "Give Sub-ID Counter", 1, 4},
        {3, 0, "SubIDCounter", "Sub-ID Counter", 1, 4},
        {4, 0, "DateTimeAdminStart", "Date/Time Admin. Start", 1, 26, 0, nullptr, kDateTime},
        {5, 0, "DateTimeAdminEnd", "Date/Time Admin. End", 1, 26, 0, nullptr, kDateTime},
        {6, 0, "AdministeredCode", "Administered Code", 0, 0, 0,
         &THL7RXA::THL7RXA_AdministeredCodeSubField::Class},
        {6, 1, "Identifier", "Identifier", 1, 10},
        {6, 2, "Text", "Text", 1, 100},
        {6, 3, "NameOfCodingSystem", "Name of Coding System", 1, 10},
        {7, 0, "AdministeredAmount", "Administered Amount", 1, 20},
        {8, 0, "AdministeredUnits", "Administered Units", 0, 0, 0,
         &THL7RXA::THL7RXA_AdministeredUnitsSubField::Class},
        {8, 1, "Identifier", "Identifier", 1, 10},
        {8, 2, "Text", "Text", 1, 100},
        {8, 3, "NameOfCodingSystem", "Name of Coding System", 1, 10},
        {9, 0, "AdministeredDosageForm", "Administered Dosage Form", 1, 60},
        {10, 0, "AdministrationNotes", "Administration Notes", 1, 200},
        {11, 0, "AdministeringProvider", "Administering Provider", 1, 200},
        {12, 0, "AdministeredAtLocation", "Administered At Location", 1, 200},
        {13, 0, "AdministeredPerTimeUnit", "Administered Per Time Unit", 1, 20},
        {14, 0, "AdministeredStrength", "Administered Strength", 1, 20},
        {15, 0, "AdministeredStrengthUse", "Administered Strength Use", 1, 60},
        {16, 0, "SubstanceLotNumber", "Substance Lot Number", 1, 20},
        {17, 0, "SubstanceExpirationDate", "Substance Expiration Date", 1, 26},
        {18, 0, "SubstanceManufacturerName", "Substance Manufacturer Name", 0, 0, 0,
         &THL7RXA::THL7RXA_SubstanceManufacturerNameSubField::Class},
        {18, 1, "Identifier", "Identifier", 1, 10},
        {18, 2, "Text", "Text", 1, 100},
        {18, 3, "NameOfCodingSystem", "Name of Coding System", 1, 10},
        {19, 0, "SubstanceRefusalReason", "Substance Refusal Reason", 1, 200},
        {20, 0, "Indication", "Indication", 1, 200},
        {21, 0, "CompletionStatus", "Completion Status", 1, 2},
        {22, 0, "ActionCode", "Action Code", 1, 2},
        {23, 0, "SystemEntryDateTime", "System Entry Date/Time", 1, 26},
    };
    return rows;
}

// EVN (THL7EVN)
std::span<const THL7FieldRow> EVNRows() {
    // Six rows; the date/time items 3, 4 and 7 carry kDateTime with max 26.
    static const THL7FieldRow rows[] = {
        {2, 0, "EventTypeCode", "Event Type Code", 1, 15},
        {3, 0, "RecordedDateTime", "Recorded Date/Time", 1, 26, 0, nullptr, kDateTime},
        {4, 0, "PlannedDateTime", "Planned Date/Time", 1, 26, 0, nullptr, kDateTime},
        {5, 0, "EventReasonCode", "Event Reason Code", 1, 3},
        {6, 0, "OperatorID", "Operator ID", 1, 5},
        {7, 0, "EventOccurred", "Event Occurred", 1, 26, 0, nullptr, kDateTime},
    };
    // Last table; every table above returns its static array the same way.
    return rows;
}
// clang-format on
} // namespace

// Every composite Class() has this shape: a constexpr array of member names and a class record,
// both function-local statics. The array has static storage, so the record may keep views into it
// for the life of the program. The record is built on the first call, with thread-safe
// initialization, and the same reference is returned afterwards. Row tables store &...::Class as a
// function pointer, so nothing is built until a row is used. ORC item 3 and OBR item 3 list these
// two members as components 1 and 2.
const THL7CompositeClass& THL7Record::THL7_PlacerOrderNumberSubField::Class() {
    // Names are in declaration order and match the member strings of the row tables character for
    // character.
    static constexpr std::string_view members[] = {"UniqueForeignAccessionOrSpecimenID",
                                                   "ApplicationInstitutionID"};
    // Takes the name, the NewFieldOf and PlaceFieldOf functions instantiated for this type, the
    // member names and the type's sizeof, so each composite class carries its own creation
    // functions.
    static const THL7CompositeClass c{"THL7_PlacerOrderNumberSubField",
                                      &NewFieldOf<THL7Record::THL7_PlacerOrderNumberSubField>, members,
                                      sizeof(THL7Record::THL7_PlacerOrderNumberSubField),
                                      &PlaceFieldOf<THL7Record::THL7_PlacerOrderNumberSubField>};
    // The reference stays valid to program end.
    return c;
}

// Eight members, matching the eight component rows of ORC 13 and OBR 17. Captions and limits come
// from the rows, not from here: the same class shows FirstName as "First Name" up to 15 in ORC and
// as "First Initial" up to 1 in OBR.
const THL7CompositeClass& THL7Record::THL7_OrderingProviderSubField::Class() {
    static constexpr std::string_view members[] = {"IDNumber", "LastName", "FirstName", "MiddleName",
                                                   "Suffix",   "Prefix",   "Degree",    "SourceTable"};
    static const THL7CompositeClass c{"THL7_OrderingProviderSubField",
                                      &NewFieldOf<THL7Record::THL7_OrderingProviderSubField>, members,
                                      sizeof(THL7Record::THL7_OrderingProviderSubField),
                                      &PlaceFieldOf<THL7Record::THL7_OrderingProviderSubField>};
    return c;
}

// Two members, used by ZCI items 3 and 4 and OBR item 10, each use with its own captions.
const THL7CompositeClass& THL7Record::THL7_MeasurementSubField::Class() {
    static constexpr std::string_view members[] = {"FieldValue", "UnitOfMeasure"};
    static const THL7CompositeClass c{
        "THL7_MeasurementSubField", &NewFieldOf<THL7Record::THL7_MeasurementSubField>, members,
        sizeof(THL7Record::THL7_MeasurementSubField), &PlaceFieldOf<THL7Record::THL7_MeasurementSubField>};
    return c;
}

// Used by IN1 items 7 and 17 and GT1 items 4 and 5. IN1 7 and GT1 5 give all three components zero
// limits; the other two give 12, 9 and 1.
const THL7CompositeClass& THL7Record::THL7_NameSubFieldMiddleInitial::Class() {
    static constexpr std::string_view members[] = {"LastName", "FirstName", "MiddleInitial"};
    static const THL7CompositeClass c{"THL7_NameSubFieldMiddleInitial",
                                      &NewFieldOf<THL7Record::THL7_NameSubFieldMiddleInitial>, members,
                                      sizeof(THL7Record::THL7_NameSubFieldMiddleInitial),
                                      &PlaceFieldOf<THL7Record::THL7_NameSubFieldMiddleInitial>};
    return c;
}

// Differs from the class above only in its third member, MiddleName. PID item 6 is its one user,
// with max 25, 25 and 15.
const THL7CompositeClass& THL7Record::THL7_NameSubField::Class() {
    static constexpr std::string_view members[] = {"LastName", "FirstName", "MiddleName"};
    static const THL7CompositeClass c{"THL7_NameSubField", &NewFieldOf<THL7Record::THL7_NameSubField>,
                                      members, sizeof(THL7Record::THL7_NameSubField),
                                      &PlaceFieldOf<THL7Record::THL7_NameSubField>};
    return c;
}

// Five members; the most widely used composite: PID 12, IN1 20 and 45, GT1 6 and 20, OBX 25 and
// ZPS 5.
const THL7CompositeClass& THL7Record::THL7_AddressSubField::Class() {
    static constexpr std::string_view members[] = {"Address", "OtherDesignation", "City", "State", "Zipcode"};
    static const THL7CompositeClass c{"THL7_AddressSubField", &NewFieldOf<THL7Record::THL7_AddressSubField>,
                                      members, sizeof(THL7Record::THL7_AddressSubField),
                                      &PlaceFieldOf<THL7Record::THL7_AddressSubField>};
    return c;
}

// Only IN1 item 6 uses this class. Its last member is spelled ZipCode, as in that row, where the
// single-line class and its rows use Zipcode.
const THL7CompositeClass& THL7Record::THL7_Address2LineSubField::Class() {
    static constexpr std::string_view members[] = {"AddressLine1", "AddressLine2", "City", "State",
                                                   "ZipCode"};
    static const THL7CompositeClass c{
        "THL7_Address2LineSubField", &NewFieldOf<THL7Record::THL7_Address2LineSubField>, members,
        sizeof(THL7Record::THL7_Address2LineSubField), &PlaceFieldOf<THL7Record::THL7_Address2LineSubField>};
    return c;
}

// Six members. OBX item 4 lists all six as components; OBR item 5 and OBX item 16 list only the
// first three, each with max 6, 30 and 1.
const THL7CompositeClass& THL7Record::THL7_CodedElementSubField::Class() {
    static constexpr std::string_view members[] = {"Identifier",         "Text",
                                                   "NameOfCodingSystem", "AlternateIdentifier",
                                                   "AlternateText",      "AlternateNameOfCodingSystem"};
    static const THL7CompositeClass c{
        "THL7_CodedElementSubField", &NewFieldOf<THL7Record::THL7_CodedElementSubField>, members,
        sizeof(THL7Record::THL7_CodedElementSubField), &PlaceFieldOf<THL7Record::THL7_CodedElementSubField>};
    return c;
}

// Eleven members, the most of any composite here, all listed as OBR 28 components 1 to 11. Only
// Priority, with max 4, has limits.
const THL7CompositeClass& THL7Record::THL7_TimingQuantitySubField::Class() {
    static constexpr std::string_view members[] = {
        "Quantity",  "Interval",    "Duration",        "StartDateTime",      "EndDateTime",     "Priority",
        "Condition", "Conjunction", "OrderSequencing", "OccurrenceDuration", "TotalOccurrences"};
    static const THL7CompositeClass c{"THL7_TimingQuantitySubField",
                                      &NewFieldOf<THL7Record::THL7_TimingQuantitySubField>, members,
                                      sizeof(THL7Record::THL7_TimingQuantitySubField),
                                      &PlaceFieldOf<THL7Record::THL7_TimingQuantitySubField>};
    return c;
}

// Six members. PID items 3, 4 and 5 each list all six with the same limits: ID up to 16 and
// IdentifierTypeCode up to 5.
const THL7CompositeClass& THL7PID::THL7PID_Identifier::Class() {
    static constexpr std::string_view members[] = {"ID",
                                                   "CheckDigit",
                                                   "CheckDigitScheme",
                                                   "AssigningAuthority",
                                                   "IdentifierTypeCode",
                                                   "AssigningFacility"};
    static const THL7CompositeClass c{"THL7PID_Identifier", &NewFieldOf<THL7PID::THL7PID_Identifier>, members,
                                      sizeof(THL7PID::THL7PID_Identifier),
                                      &PlaceFieldOf<THL7PID::THL7PID_Identifier>};
    return c;
}

// Seven members, all listed under PID item 19. ID is the component the ORM option caption calls
// PID 18.1.
const THL7CompositeClass& THL7PID::THL7PID_PatientAccountNumberSubField::Class() {
    static constexpr std::string_view members[] = {
        "ID", "CheckDigit", "CheckDigitScheme", "BillType", "ABNFlag", "StatusOfSpecimen", "Fasting"};
    static const THL7CompositeClass c{"THL7PID_PatientAccountNumberSubField",
                                      &NewFieldOf<THL7PID::THL7PID_PatientAccountNumberSubField>, members,
                                      sizeof(THL7PID::THL7PID_PatientAccountNumberSubField),
                                      &PlaceFieldOf<THL7PID::THL7PID_PatientAccountNumberSubField>};
    return c;
}

// Shared by PID items 11 and 23, with identical limits of 10, 35 and 10.
const THL7CompositeClass& THL7PID::THL7PID_RaceEthnicitySubField::Class() {
    static constexpr std::string_view members[] = {"Identifier", "Text", "NameOfCodingSystem"};
    static const THL7CompositeClass c{"THL7PID_RaceEthnicitySubField",
                                      &NewFieldOf<THL7PID::THL7PID_RaceEthnicitySubField>, members,
                                      sizeof(THL7PID::THL7PID_RaceEthnicitySubField),
                                      &PlaceFieldOf<THL7PID::THL7PID_RaceEthnicitySubField>};
    return c;
}

// Nine members; PID items 14 and 15 list all nine. Only item 14's use-code row carries a number
// (1) and a max of 35 rather than 3.
const THL7CompositeClass& THL7PID::THL7PID_PhoneNumber::Class() {
    static constexpr std::string_view members[] = {"TelephoneNumber",
                                                   "TelecommunicationUseCode",
                                                   "TelecommunicationEquipmentType",
                                                   "EmailAddress",
                                                   "CountryCode",
                                                   "AreaCode",
                                                   "PhoneNumber",
                                                   "Extension",
                                                   "AnyText"};
    static const THL7CompositeClass c{"THL7PID_PhoneNumber", &NewFieldOf<THL7PID::THL7PID_PhoneNumber>,
                                      members, sizeof(THL7PID::THL7PID_PhoneNumber),
                                      &PlaceFieldOf<THL7PID::THL7PID_PhoneNumber>};
    return c;
}

// Members are in declaration order, LastName first and PhysicianID last, while the PV1 rows number
// PhysicianID as component 1 followed by the names. Used by PV1 items 8, 9, 10, 18 and 53.
const THL7CompositeClass& THL7PV1::THL7PV1_DoctorSubField::Class() {
    static constexpr std::string_view members[] = {"LastName", "FirstName", "MiddleInitial", "PhysicianID"};
    static const THL7CompositeClass c{"THL7PV1_DoctorSubField", &NewFieldOf<THL7PV1::THL7PV1_DoctorSubField>,
                                      members, sizeof(THL7PV1::THL7PV1_DoctorSubField),
                                      &PlaceFieldOf<THL7PV1::THL7PV1_DoctorSubField>};
    return c;
}

// Only IN1 item 10 uses this class, with zero limits on both components.
const THL7CompositeClass& THL7IN1::THL7IN1_OrganizationSubField::Class() {
    static constexpr std::string_view members[] = {"OrganizationName", "OrganizationNameTypeCode"};
    static const THL7CompositeClass c{
        "THL7IN1_OrganizationSubField", &NewFieldOf<THL7IN1::THL7IN1_OrganizationSubField>, members,
        sizeof(THL7IN1::THL7IN1_OrganizationSubField), &PlaceFieldOf<THL7IN1::THL7IN1_OrganizationSubField>};
    return c;
}

// IN1 item 4: identification number up to 54, carrier code up to 5.
const THL7CompositeClass& THL7IN1::THL7IN1_InsuranceInfoSubField::Class() {
    static constexpr std::string_view members[] = {"InsuranceCompanyIdentificationNumber",
                                                   "InsuranceCarrierCode"};
    static const THL7CompositeClass c{"THL7IN1_InsuranceInfoSubField",
                                      &NewFieldOf<THL7IN1::THL7IN1_InsuranceInfoSubField>, members,
                                      sizeof(THL7IN1::THL7IN1_InsuranceInfoSubField),
                                      &PlaceFieldOf<THL7IN1::THL7IN1_InsuranceInfoSubField>};
    return c;
}

// DG1 item 4's three components, with limits 10, 50 and 10.
const THL7CompositeClass& THL7DG1::THL7DG1_DiagnosisCodeSubField::Class() {
    static constexpr std::string_view members[] = {"Identifier", "Text", "NameOfCodingSystem"};
    static const THL7CompositeClass c{"THL7DG1_DiagnosisCodeSubField",
                                      &NewFieldOf<THL7DG1::THL7DG1_DiagnosisCodeSubField>, members,
                                      sizeof(THL7DG1::THL7DG1_DiagnosisCodeSubField),
                                      &PlaceFieldOf<THL7DG1::THL7DG1_DiagnosisCodeSubField>};
    return c;
}

// OBR item 4: accession ID up to 16, institution up to 6.
const THL7CompositeClass& THL7OBR::THL7OBR_FillerOrderNumSubField::Class() {
    static constexpr std::string_view members[] = {"InternalAccessionID", "ApplicationInstitutionID"};
    static const THL7CompositeClass c{"THL7OBR_FillerOrderNumSubField",
                                      &NewFieldOf<THL7OBR::THL7OBR_FillerOrderNumSubField>, members,
                                      sizeof(THL7OBR::THL7OBR_FillerOrderNumSubField),
                                      &PlaceFieldOf<THL7OBR::THL7OBR_FillerOrderNumSubField>};
    return c;
}

// One member, allowing up to 62 characters under OBR item 14.
const THL7CompositeClass& THL7OBR::THL7OBR_RelevantClinicalInfoSubField::Class() {
    static constexpr std::string_view members[] = {"RelevantClinicalInformation"};
    static const THL7CompositeClass c{"THL7OBR_RelevantClinicalInfoSubField",
                                      &NewFieldOf<THL7OBR::THL7OBR_RelevantClinicalInfoSubField>, members,
                                      sizeof(THL7OBR::THL7OBR_RelevantClinicalInfoSubField),
                                      &PlaceFieldOf<THL7OBR::THL7OBR_RelevantClinicalInfoSubField>};
    return c;
}

// Five members for OBR 21. The first three have no limits; the code with suffix allows 20 and the
// description 50.
const THL7CompositeClass& THL7OBR::THL7OBR_FillerField1SubField::Class() {
    static constexpr std::string_view members[] = {"SubField1", "SubField2", "SubField3",
                                                   "ComponentCodeWithSuffix", "ComponentCodeDescription"};
    static const THL7CompositeClass c{
        "THL7OBR_FillerField1SubField", &NewFieldOf<THL7OBR::THL7OBR_FillerField1SubField>, members,
        sizeof(THL7OBR::THL7OBR_FillerField1SubField), &PlaceFieldOf<THL7OBR::THL7OBR_FillerField1SubField>};
    return c;
}

// Seven members for OBR 22. Components at their maximum (10+50+30+30+2+20+50 = 192) plus six
// delimiters make 198, within the field's 200.
const THL7CompositeClass& THL7OBR::THL7OBR_FillerField2SubField::Class() {
    static constexpr std::string_view members[] = {"Identifier", "LocationName", "Street",  "City",
                                                   "State",      "Zipcode",      "Director"};
    static const THL7CompositeClass c{
        "THL7OBR_FillerField2SubField", &NewFieldOf<THL7OBR::THL7OBR_FillerField2SubField>, members,
        sizeof(THL7OBR::THL7OBR_FillerField2SubField), &PlaceFieldOf<THL7OBR::THL7OBR_FillerField2SubField>};
    return c;
}

// ZSA item 6: a one-character method flag and the estimated delivery date, kDate with max 8.
const THL7CompositeClass& THL7ZSA::THL7ZSA_GestationalAgeCalcEstimatedSubField::Class() {
    static constexpr std::string_view members[] = {"GestationalAgeCalculationMethodByEstimatedDateOfDelivery",
                                                   "EstimatedDateOfDelivery"};
    static const THL7CompositeClass c{"THL7ZSA_GestationalAgeCalcEstimatedSubField",
                                      &NewFieldOf<THL7ZSA::THL7ZSA_GestationalAgeCalcEstimatedSubField>,
                                      members, sizeof(THL7ZSA::THL7ZSA_GestationalAgeCalcEstimatedSubField),
                                      &PlaceFieldOf<THL7ZSA::THL7ZSA_GestationalAgeCalcEstimatedSubField>};
    return c;
}

// ZSA item 5: a one-character method flag and the ultrasound date, kDate with max 8.
const THL7CompositeClass& THL7ZSA::THL7ZSA_GestationalAgeCalcUltrasoundSubField::Class() {
    static constexpr std::string_view members[] = {"GestationalAgeCalculationMethodByUltrasound",
                                                   "UltrasoundDate"};
    static const THL7CompositeClass c{"THL7ZSA_GestationalAgeCalcUltrasoundSubField",
                                      &NewFieldOf<THL7ZSA::THL7ZSA_GestationalAgeCalcUltrasoundSubField>,
                                      members, sizeof(THL7ZSA::THL7ZSA_GestationalAgeCalcUltrasoundSubField),
                                      &PlaceFieldOf<THL7ZSA::THL7ZSA_GestationalAgeCalcUltrasoundSubField>};
    return c;
}

// ZSA item 4. The three gestational-age calculation classes have one shape, a method flag and a
// date, under different member names.
const THL7CompositeClass& THL7ZSA::THL7ZSA_GestationalAgeCalcMenstrualSubField::Class() {
    static constexpr std::string_view members[] = {"GestationalAgeCalculationMethodByLastMenstrualPeriod",
                                                   "LastMenstrualPeriodDate"};
    static const THL7CompositeClass c{"THL7ZSA_GestationalAgeCalcMenstrualSubField",
                                      &NewFieldOf<THL7ZSA::THL7ZSA_GestationalAgeCalcMenstrualSubField>,
                                      members, sizeof(THL7ZSA::THL7ZSA_GestationalAgeCalcMenstrualSubField),
                                      &PlaceFieldOf<THL7ZSA::THL7ZSA_GestationalAgeCalcMenstrualSubField>};
    return c;
}

// ZSA item 3, four members: weeks (2), days (1), decimal form (4) and date (kDate, 8).
const THL7CompositeClass& THL7ZSA::THL7ZSA_GestationAgeSubField::Class() {
    static constexpr std::string_view members[] = {"GestationAgeWeeks", "GestationAgeDays",
                                                   "GestationAgeDecimalForm", "GestationAgeDate"};
    static const THL7CompositeClass c{
        "THL7ZSA_GestationAgeSubField", &NewFieldOf<THL7ZSA::THL7ZSA_GestationAgeSubField>, members,
        sizeof(THL7ZSA::THL7ZSA_GestationAgeSubField), &PlaceFieldOf<THL7ZSA::THL7ZSA_GestationAgeSubField>};
    return c;
}

// ZSA item 18: two lengths of up to 4 characters and a kDate date between them.
const THL7CompositeClass& THL7ZSA::THL7ZSA_UltrasoundMeasurementSubField::Class() {
    static constexpr std::string_view members[] = {"CrownRumpLength", "CrownRumpLengthDate",
                                                   "CrownRumpLengthTwinB"};
    static const THL7CompositeClass c{"THL7ZSA_UltrasoundMeasurementSubField",
                                      &NewFieldOf<THL7ZSA::THL7ZSA_UltrasoundMeasurementSubField>, members,
                                      sizeof(THL7ZSA::THL7ZSA_UltrasoundMeasurementSubField),
                                      &PlaceFieldOf<THL7ZSA::THL7ZSA_UltrasoundMeasurementSubField>};
    return c;
}

// ZSA item 19: two members of up to 4 characters.
const THL7CompositeClass& THL7ZSA::THL7ZSA_NuchalTranslucencySubField::Class() {
    static constexpr std::string_view members[] = {"NuchalTranslucency", "NuchalTranslucencyTwinB"};
    static const THL7CompositeClass c{"THL7ZSA_NuchalTranslucencySubField",
                                      &NewFieldOf<THL7ZSA::THL7ZSA_NuchalTranslucencySubField>, members,
                                      sizeof(THL7ZSA::THL7ZSA_NuchalTranslucencySubField),
                                      &PlaceFieldOf<THL7ZSA::THL7ZSA_NuchalTranslucencySubField>};
    return c;
}

// ZSA item 20: a one-character flag and a donor age of up to 2.
const THL7CompositeClass& THL7ZSA::THL7ZSA_DonorEggSubField::Class() {
    static constexpr std::string_view members[] = {"DonorEgg", "AgeOfEggDonor"};
    static const THL7CompositeClass c{
        "THL7ZSA_DonorEggSubField", &NewFieldOf<THL7ZSA::THL7ZSA_DonorEggSubField>, members,
        sizeof(THL7ZSA::THL7ZSA_DonorEggSubField), &PlaceFieldOf<THL7ZSA::THL7ZSA_DonorEggSubField>};
    return c;
}

// ZSA item 26: three one-character flags.
const THL7CompositeClass& THL7ZSA::THL7ZSA_ChorionicitySubField::Class() {
    static constexpr std::string_view members[] = {"MonoChorionic", "Dichorionic", "Unknown"};
    static const THL7CompositeClass c{
        "THL7ZSA_ChorionicitySubField", &NewFieldOf<THL7ZSA::THL7ZSA_ChorionicitySubField>, members,
        sizeof(THL7ZSA::THL7ZSA_ChorionicitySubField), &PlaceFieldOf<THL7ZSA::THL7ZSA_ChorionicitySubField>};
    return c;
}

// ZSA item 27, six members: names of up to 25 and 15, an ID of up to 20 and three one-character
// credential flags.
const THL7CompositeClass& THL7ZSA::THL7ZSA_SonographerSubField::Class() {
    static constexpr std::string_view members[] = {"LastName",          "FirstName",
                                                   "IDNumber",          "CredentialedByNTQR",
                                                   "CredentialedByFMF", "CredentialedByOther"};
    static const THL7CompositeClass c{
        "THL7ZSA_SonographerSubField", &NewFieldOf<THL7ZSA::THL7ZSA_SonographerSubField>, members,
        sizeof(THL7ZSA::THL7ZSA_SonographerSubField), &PlaceFieldOf<THL7ZSA::THL7ZSA_SonographerSubField>};
    return c;
}

// ZPS item 8, seven members. Suffix and Prefix have zero limits; the rest allow 20, or 1 for the
// middle initial.
const THL7CompositeClass& THL7ZPS::THL7ZPS_FacilityDirectorSubField::Class() {
    static constexpr std::string_view members[] = {"FacilityDirectorTitle",
                                                   "FacilityDirectorLastName",
                                                   "FacilityDirectorFirstName",
                                                   "MiddleInitial",
                                                   "Suffix",
                                                   "Prefix",
                                                   "Degree"};
    static const THL7CompositeClass c{"THL7ZPS_FacilityDirectorSubField",
                                      &NewFieldOf<THL7ZPS::THL7ZPS_FacilityDirectorSubField>, members,
                                      sizeof(THL7ZPS::THL7ZPS_FacilityDirectorSubField),
                                      &PlaceFieldOf<THL7ZPS::THL7ZPS_FacilityDirectorSubField>};
    return c;
}

// RXA item 6. This class and the next two list the same three member names but are separate
// classes, each bound to its own item.
const THL7CompositeClass& THL7RXA::THL7RXA_AdministeredCodeSubField::Class() {
    static constexpr std::string_view members[] = {"Identifier", "Text", "NameOfCodingSystem"};
    static const THL7CompositeClass c{"THL7RXA_AdministeredCodeSubField",
                                      &NewFieldOf<THL7RXA::THL7RXA_AdministeredCodeSubField>, members,
                                      sizeof(THL7RXA::THL7RXA_AdministeredCodeSubField),
                                      &PlaceFieldOf<THL7RXA::THL7RXA_AdministeredCodeSubField>};
    return c;
}

// RXA item 8; same members and limits as the class above.
const THL7CompositeClass& THL7RXA::THL7RXA_AdministeredUnitsSubField::Class() {
    static constexpr std::string_view members[] = {"Identifier", "Text", "NameOfCodingSystem"};
    static const THL7CompositeClass c{"THL7RXA_AdministeredUnitsSubField",
                                      &NewFieldOf<THL7RXA::THL7RXA_AdministeredUnitsSubField>, members,
                                      sizeof(THL7RXA::THL7RXA_AdministeredUnitsSubField),
                                      &PlaceFieldOf<THL7RXA::THL7RXA_AdministeredUnitsSubField>};
    return c;
}

// RXA item 18; same members and limits as the two above.
const THL7CompositeClass& THL7RXA::THL7RXA_SubstanceManufacturerNameSubField::Class() {
    static constexpr std::string_view members[] = {"Identifier", "Text", "NameOfCodingSystem"};
    static const THL7CompositeClass c{"THL7RXA_SubstanceManufacturerNameSubField",
                                      &NewFieldOf<THL7RXA::THL7RXA_SubstanceManufacturerNameSubField>,
                                      members, sizeof(THL7RXA::THL7RXA_SubstanceManufacturerNameSubField),
                                      &PlaceFieldOf<THL7RXA::THL7RXA_SubstanceManufacturerNameSubField>};
    return c;
}
// The segment's record class: segment ID, class name and a factory. It is built on the first call
// and the same object is returned to every caller, so the addresses that RegisterHL7SegmentClasses
// stores stay valid.
const TRecordClass& THL7MSH::Class() {
    static const TRecordClass c{"MSH", "THL7MSH", &MakeRecordOf<THL7MSH>};
    return c;
}
// Returns the same 18 rows that DefineFields uses, so callers that inspect the catalogue see
// exactly what each MSH record defines.
std::span<const THL7FieldRow> THL7MSH::Catalogue() {
    return MSHRows();
}
// Runs for each MSH record; only the first call computes the layout.
void THL7MSH::DefineFields() {
    // LayoutOf runs once per segment class, on the first DefineFields call rather than at Class()
    // or at registration, and later records reuse the result. Static initialization is
    // thread-safe, so records built on several threads at once still compute it once.
    static const THL7Layout layout = LayoutOf(MSHRows());
    // Rows and layout both come from MSHRows, so the layout always matches the rows passed with
    // it.
    DefineCatalogue(MSHRows(), layout);
}

const TRecordClass& THL7BHS::Class() {
    static const TRecordClass c{"BHS", "THL7BHS", &MakeRecordOf<THL7BHS>};
    return c;
}
std::span<const THL7FieldRow> THL7BHS::Catalogue() {
    return BHSRows();
}
void THL7BHS::DefineFields() {
    // One layout from the 11 BHS rows, shared by every BHS record.
    static const THL7Layout layout = LayoutOf(BHSRows());
    DefineCatalogue(BHSRows(), layout);
}

const TRecordClass& THL7BTS::Class() {
    static const TRecordClass c{"BTS", "THL7BTS", &MakeRecordOf<THL7BTS>};
    return c;
}
std::span<const THL7FieldRow> THL7BTS::Catalogue() {
    return BTSRows();
}
void THL7BTS::DefineFields() {
    // Three rows, so the layout is small, but it is still built only once.
    static const THL7Layout layout = LayoutOf(BTSRows());
    DefineCatalogue(BTSRows(), layout);
}

const TRecordClass& THL7FHS::Class() {
    static const TRecordClass c{"FHS", "THL7FHS", &MakeRecordOf<THL7FHS>};
    return c;
}
std::span<const THL7FieldRow> THL7FHS::Catalogue() {
    return FHSRows();
}
void THL7FHS::DefineFields() {
    // FHS shares row names with MSH but has its own table and its own layout.
    static const THL7Layout layout = LayoutOf(FHSRows());
    DefineCatalogue(FHSRows(), layout);
}

const TRecordClass& THL7FTS::Class() {
    static const TRecordClass c{"FTS", "THL7FTS", &MakeRecordOf<THL7FTS>};
    return c;
}
std::span<const THL7FieldRow> THL7FTS::Catalogue() {
    return FTSRows();
}
void THL7FTS::DefineFields() {
    // Two rows, built once.
    static const THL7Layout layout = LayoutOf(FTSRows());
    DefineCatalogue(FTSRows(), layout);
}

const TRecordClass& THL7PID::Class() {
    static const TRecordClass c{"PID", "THL7PID", &MakeRecordOf<THL7PID>};
    return c;
}
std::span<const THL7FieldRow> THL7PID::Catalogue() {
    return PIDRows();
}
void THL7PID::DefineFields() {
    // The 87 PID rows, including 57 component rows, go into one layout that every PID record
    // shares.
    static const THL7Layout layout = LayoutOf(PIDRows());
    DefineCatalogue(PIDRows(), layout);
}

const TRecordClass& THL7PV1::Class() {
    static const TRecordClass c{"PV1", "THL7PV1", &MakeRecordOf<THL7PV1>};
    return c;
}
std::span<const THL7FieldRow> THL7PV1::Catalogue() {
    return PV1Rows();
}
void THL7PV1::DefineFields() {
    // 72 rows, 20 of them components of the five doctor items.
    static const THL7Layout layout = LayoutOf(PV1Rows());
    DefineCatalogue(PV1Rows(), layout);
}

const TRecordClass& THL7PV2::Class() {
    static const TRecordClass c{"PV2", "THL7PV2", &MakeRecordOf<THL7PV2>};
    return c;
}
std::span<const THL7FieldRow> THL7PV2::Catalogue() {
    return PV2Rows();
}
void THL7PV2::DefineFields() {
    // 37 plain rows, none of them composite.
    static const THL7Layout layout = LayoutOf(PV2Rows());
    DefineCatalogue(PV2Rows(), layout);
}

const TRecordClass& THL7ZCC::Class() {
    static const TRecordClass c{"ZCC", "THL7ZCC", &MakeRecordOf<THL7ZCC>};
    return c;
}
std::span<const THL7FieldRow> THL7ZCC::Catalogue() {
    return ZCCRows();
}
void THL7ZCC::DefineFields() {
    // Three plain rows.
    static const THL7Layout layout = LayoutOf(ZCCRows());
    DefineCatalogue(ZCCRows(), layout);
}

const TRecordClass& THL7IN1::Class() {
    static const TRecordClass c{"IN1", "THL7IN1", &MakeRecordOf<THL7IN1>};
    return c;
}
std::span<const THL7FieldRow> THL7IN1::Catalogue() {
    return IN1Rows();
}
void THL7IN1::DefineFields() {
    // 74 rows over seven composites.
    static const THL7Layout layout = LayoutOf(IN1Rows());
    DefineCatalogue(IN1Rows(), layout);
}

const TRecordClass& THL7GT1::Class() {
    static const TRecordClass c{"GT1", "THL7GT1", &MakeRecordOf<THL7GT1>};
    return c;
}
std::span<const THL7FieldRow> THL7GT1::Catalogue() {
    return GT1Rows();
}
void THL7GT1::DefineFields() {
    // 70 rows, including the item whose numbers differ from their positions.
    static const THL7Layout layout = LayoutOf(GT1Rows());
    DefineCatalogue(GT1Rows(), layout);
}

const TRecordClass& THL7DG1::Class() {
    static const TRecordClass c{"DG1", "THL7DG1", &MakeRecordOf<THL7DG1>};
    return c;
}
std::span<const THL7FieldRow> THL7DG1::Catalogue() {
    return DG1Rows();
}
void THL7DG1::DefineFields() {
    // 22 rows, one composite.
    static const THL7Layout layout = LayoutOf(DG1Rows());
    DefineCatalogue(DG1Rows(), layout);
}

const TRecordClass& THL7ZCI::Class() {
    static const TRecordClass c{"ZCI", "THL7ZCI", &MakeRecordOf<THL7ZCI>};
    return c;
}
std::span<const THL7FieldRow> THL7ZCI::Catalogue() {
    return ZCIRows();
}
void THL7ZCI::DefineFields() {
    // Eight rows, two composites of one class.
    static const THL7Layout layout = LayoutOf(ZCIRows());
    DefineCatalogue(ZCIRows(), layout);
}

const TRecordClass& THL7ORC::Class() {
    static const TRecordClass c{"ORC", "THL7ORC", &MakeRecordOf<THL7ORC>};
    return c;
}
std::span<const THL7FieldRow> THL7ORC::Catalogue() {
    return ORCRows();
}
void THL7ORC::DefineFields() {
    // 29 rows, two composites.
    static const THL7Layout layout = LayoutOf(ORCRows());
    DefineCatalogue(ORCRows(), layout);
}

const TRecordClass& THL7OBR::Class() {
    static const TRecordClass c{"OBR", "THL7OBR", &MakeRecordOf<THL7OBR>};
    return c;
}
std::span<const THL7FieldRow> THL7OBR::Catalogue() {
    return OBRRows();
}
void THL7OBR::DefineFields() {
    // 84 rows over nine composites.
    static const THL7Layout layout = LayoutOf(OBRRows());
    DefineCatalogue(OBRRows(), layout);
}

const TRecordClass& THL7ZBL::Class() {
    static const TRecordClass c{"ZBL", "THL7ZBL", &MakeRecordOf<THL7ZBL>};
    return c;
}
std::span<const THL7FieldRow> THL7ZBL::Catalogue() {
    return ZBLRows();
}
void THL7ZBL::DefineFields() {
    // Five plain rows.
    static const THL7Layout layout = LayoutOf(ZBLRows());
    DefineCatalogue(ZBLRows(), layout);
}

const TRecordClass& THL7ZCY::Class() {
    static const TRecordClass c{"ZCY", "THL7ZCY", &MakeRecordOf<THL7ZCY>};
    return c;
}
std::span<const THL7FieldRow> THL7ZCY::Catalogue() {
    return ZCYRows();
}
void THL7ZCY::DefineFields() {
    // 36 plain rows.
    static const THL7Layout layout = LayoutOf(ZCYRows());
    DefineCatalogue(ZCYRows(), layout);
}

const TRecordClass& THL7ZSA::Class() {
    static const TRecordClass c{"ZSA", "THL7ZSA", &MakeRecordOf<THL7ZSA>};
    return c;
}
std::span<const THL7FieldRow> THL7ZSA::Catalogue() {
    return ZSARows();
}
void THL7ZSA::DefineFields() {
    // 54 rows over nine composites.
    static const THL7Layout layout = LayoutOf(ZSARows());
    DefineCatalogue(ZSARows(), layout);
}

const TRecordClass& THL7NTE::Class() {
    static const TRecordClass c{"NTE", "THL7NTE", &MakeRecordOf<THL7NTE>};
    return c;
}
std::span<const THL7FieldRow> THL7NTE::Catalogue() {
    return NTERows();
}
void THL7NTE::DefineFields() {
    // Three plain rows.
    static const THL7Layout layout = LayoutOf(NTERows());
    DefineCatalogue(NTERows(), layout);
}

const TRecordClass& THL7ADD::Class() {
    static const TRecordClass c{"ADD", "THL7ADD", &MakeRecordOf<THL7ADD>};
    return c;
}
std::span<const THL7FieldRow> THL7ADD::Catalogue() {
    return ADDRows();
}
void THL7ADD::DefineFields() {
    // A single row.
    static const THL7Layout layout = LayoutOf(ADDRows());
    DefineCatalogue(ADDRows(), layout);
}

const TRecordClass& THL7OBX::Class() {
    static const TRecordClass c{"OBX", "THL7OBX", &MakeRecordOf<THL7OBX>};
    return c;
}
std::span<const THL7FieldRow> THL7OBX::Catalogue() {
    return OBXRows();
}
void THL7OBX::DefineFields() {
    // 39 rows over three composites.
    static const THL7Layout layout = LayoutOf(OBXRows());
    DefineCatalogue(OBXRows(), layout);
}

const TRecordClass& THL7ZPS::Class() {
    static const TRecordClass c{"ZPS", "THL7ZPS", &MakeRecordOf<THL7ZPS>};
    return c;
}
std::span<const THL7FieldRow> THL7ZPS::Catalogue() {
    return ZPSRows();
}
void THL7ZPS::DefineFields() {
    // 19 rows over two composites.
    static const THL7Layout layout = LayoutOf(ZPSRows());
    DefineCatalogue(ZPSRows(), layout);
}

const TRecordClass& THL7MSA::Class() {
    static const TRecordClass c{"MSA", "THL7MSA", &MakeRecordOf<THL7MSA>};
    return c;
}
std::span<const THL7FieldRow> THL7MSA::Catalogue() {
    return MSARows();
}
void THL7MSA::DefineFields() {
    // Six plain rows; this is the segment the acknowledgement code writes and reads.
    static const THL7Layout layout = LayoutOf(MSARows());
    DefineCatalogue(MSARows(), layout);
}

const TRecordClass& THL7QRD::Class() {
    static const TRecordClass c{"QRD", "THL7QRD", &MakeRecordOf<THL7QRD>};
    return c;
}
std::span<const THL7FieldRow> THL7QRD::Catalogue() {
    return QRDRows();
}
void THL7QRD::DefineFields() {
    // 12 plain rows.
    static const THL7Layout layout = LayoutOf(QRDRows());
    DefineCatalogue(QRDRows(), layout);
}

const TRecordClass& THL7RXA::Class() {
    static const TRecordClass c{"RXA", "THL7RXA", &MakeRecordOf<THL7RXA>};
    return c;
}
std::span<const THL7FieldRow> THL7RXA::Catalogue() {
    return RXARows();
}
void THL7RXA::DefineFields() {
    // 31 rows over three composites.
    static const THL7Layout layout = LayoutOf(RXARows());
    DefineCatalogue(RXARows(), layout);
}

const TRecordClass& THL7EVN::Class() {
    static const TRecordClass c{"EVN", "THL7EVN", &MakeRecordOf<THL7EVN>};
    return c;
}
std::span<const THL7FieldRow> THL7EVN::Catalogue() {
    return EVNRows();
}
void THL7EVN::DefineFields() {
    // Six plain rows.
    static const THL7Layout layout = LayoutOf(EVNRows());
    DefineCatalogue(EVNRows(), layout);
}
// Appends all 26 segment classes in this order. Each Class() builds its object on first use, so
// this is where the classes are first built unless something called them earlier. Nothing here
// checks whether an entry is already present.
void RegisterHL7SegmentClasses(TTarvikFlatFileRecordWithIDClassList& list) {
    // HL7AckLib requires the first parsed record of a message to be a THL7MSH.
    list.push_back(&THL7MSH::Class());
    // By their row captions, these four are the batch and file header and trailer segments.
    list.push_back(&THL7BHS::Class());
    list.push_back(&THL7BTS::Class());
    list.push_back(&THL7FHS::Class());
    list.push_back(&THL7FTS::Class());
    list.push_back(&THL7PID::Class());
    list.push_back(&THL7PV1::Class());
    list.push_back(&THL7PV2::Class());
    list.push_back(&THL7ZCC::Class());
    list.push_back(&THL7IN1::Class());
    list.push_back(&THL7GT1::Class());
    list.push_back(&THL7DG1::Class());
    list.push_back(&THL7ZCI::Class());
    list.push_back(&THL7ORC::Class());
    list.push_back(&THL7OBR::Class());
    list.push_back(&THL7ZBL::Class());
    list.push_back(&THL7ZCY::Class());
    list.push_back(&THL7ZSA::Class());
    list.push_back(&THL7NTE::Class());
    list.push_back(&THL7ADD::Class());
    list.push_back(&THL7OBX::Class());
    list.push_back(&THL7ZPS::Class());
    // IsAckMessage and AckMessageValue look for a THL7MSA among parsed records.
    list.push_back(&THL7MSA::Class());
    list.push_back(&THL7QRD::Class());
    list.push_back(&THL7RXA::Class());
    list.push_back(&THL7EVN::Class());
}

} // namespace hv::records
