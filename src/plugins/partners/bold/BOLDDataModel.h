/*
 * Describes, as plain classes with default values, every record that a BOLD request or response
 * file holds. Records nest: a patient holds earlier bariatric surgeries, visits hold weight and
 * height as metric units and a comorbidity collection, and a hospital visit holds its adverse
 * events before discharge. Each request item is a THVSaveRequest: the seven common request
 * properties, then one record under a name from bold_names. Each response item is a
 * THVResponseBase, and seven of the eight add BOLDReturnedID. A derived class visits its base's
 * properties before its own, so base properties come first in the files.
 */
#pragma once
// The records of the BOLD request and response files. Every class lists its properties once, in
// VisitProps, in the order in which the files write them; the text writer, the text reader and
// the fuzz target all walk that one list. A visitor is called as v("Name", field) for each
// property.
//
// The misspelt ConsentRecieved and SurgicalFellowParticiated are the names in the files and the
// registry's messages; they stay.
#include "plugins/partners/bold/BOLDDataTypes.h"

namespace hv {

// A fresh unit is Standard and not estimated. The same class serves for weights and heights in
// visits and for the weights of earlier surgeries.
class THVdtoMetricUnit {
public:
    eMetricUnitType UnitType = eMetricUnitType::Standard;
    TBOLDVariant MetricValue;
    bool Estimated = false;

    template <class V> void VisitProps(V& v) {
        v("UnitType", UnitType);
        v("MetricValue", MetricValue);
        v("Estimated", Estimated);
    }
};

// Nests two metric units, so visiting it reaches THVdtoMetricUnit twice, under OriginalWeight and
// LowestWeightAchieved.
class THVdtoPreviousBariatricSurgery {
public:
    std::string Code;
    std::string Name;
    THVdtoMetricUnit OriginalWeight;
    THVdtoMetricUnit LowestWeightAchieved;
    int32_t Year = 0;
    std::string SurgeonID;
    // A list of codes, visited as one property.
    TBOLDStrings AdverseEventCodes;

    template <class V> void VisitProps(V& v) {
        v("Code", Code);
        v("Name", Name);
        v("OriginalWeight", OriginalWeight);
        v("LowestWeightAchieved", LowestWeightAchieved);
        v("Year", Year);
        v("SurgeonID", SurgeonID);
        v("AdverseEventCodes", AdverseEventCodes);
    }
};
using THVdtoPreviousBariatricSurgeryCollection = TBOLDCollection<THVdtoPreviousBariatricSurgery>;

// A default patient has all four flags false, YearOfBirth 0, and empty texts and lists.
class THVdtoPatient {
public:
    bool Charity = false;
    bool ConsentRecieved = false;
    int32_t YearOfBirth = 0;
    std::string Employer;
    std::string FirstName;
    std::string LastName;
    bool InsuranceCoversProcedure = false;
    std::string MiddleInitial;
    bool SelfPay = false;
    std::string Suffix;
    std::string GenderCode;
    std::string EmploymentStatusCode;
    TBOLDStrings RaceCodes;
    TBOLDStrings PatientInsuranceCodes;
    TBOLDStrings PreviousNonBariatricSurgeryCodes;
    // The visitor gets the whole collection under one name. Going into each surgery's own
    // VisitProps is up to the visitor.
    THVdtoPreviousBariatricSurgeryCollection PreviousBariatricSurgeries;

    // Sixteen properties, with the earlier surgeries last.
    template <class V> void VisitProps(V& v) {
        v("Charity", Charity);
        v("ConsentRecieved", ConsentRecieved);
        v("YearOfBirth", YearOfBirth);
        v("Employer", Employer);
        v("FirstName", FirstName);
        v("LastName", LastName);
        v("InsuranceCoversProcedure", InsuranceCoversProcedure);
        v("MiddleInitial", MiddleInitial);
        v("SelfPay", SelfPay);
        v("Suffix", Suffix);
        v("GenderCode", GenderCode);
        v("EmploymentStatusCode", EmploymentStatusCode);
        v("RaceCodes", RaceCodes);
        v("PatientInsuranceCodes", PatientInsuranceCodes);
        v("PreviousNonBariatricSurgeryCodes", PreviousNonBariatricSurgeryCodes);
        v("PreviousBariatricSurgeries", PreviousBariatricSurgeries);
    }
};

// A comorbidity code and its stratification code. Pre- and post-operative visits each hold a
// collection of these.
class THVdtoComorbidity {
public:
    std::string ComorbidityCode;
    std::string StratificationCode;

    template <class V> void VisitProps(V& v) {
        v("ComorbidityCode", ComorbidityCode);
        v("StratificationCode", StratificationCode);
    }
};
using THVdtoComorbidityCollection = TBOLDCollection<THVdtoComorbidity>;

// Seven properties. THVdtoPostOperativeVisit extends this class, so changes here change the
// post-operative records too.
class THVdtoPreOperativeVisit {
public:
    std::string ID;
    TBOLDDateTime VisitDate;
    THVdtoMetricUnit Weight;
    THVdtoMetricUnit Height;
    TBOLDStrings VitaminCodes;
    TBOLDStrings MedicationCodes;
    THVdtoComorbidityCollection Comorbidities;

    template <class V> void VisitProps(V& v) {
        v("ID", ID);
        v("VisitDate", VisitDate);
        v("Weight", Weight);
        v("Height", Height);
        v("VitaminCodes", VitaminCodes);
        v("MedicationCodes", MedicationCodes);
        v("Comorbidities", Comorbidities);
    }
};

// Its VisitProps hides the base's and calls it first, so a post-operative visit is written as a
// pre-operative one followed by SupportGroupFrequency. VisitProps is a template, not virtual, so
// the version that runs depends on the static type the caller holds.
class THVdtoPostOperativeVisit : public THVdtoPreOperativeVisit {
public:
    eSupportGroupFrequency SupportGroupFrequency = eSupportGroupFrequency::eSupportGroupFrequency_NOT_KNOWN;

    template <class V> void VisitProps(V& v) {
        THVdtoPreOperativeVisit::VisitProps(v);
        v("SupportGroupFrequency", SupportGroupFrequency);
    }
};

// Before discharge an event is timed from the surgery, while after discharge
// THVdtoAdverseEventPostOperative carries a date instead.
class THVdtoAdverseEventBeforeDischarge {
public:
    std::string AdverseEventCode;
    // Read together with TimeAfterMeasurement: 36 with HOURS means 36 hours after surgery. The
    // default is 0 hours.
    int32_t TimeAfterSurgery = 0;
    eTimeMeasurement TimeAfterMeasurement = eTimeMeasurement::HOURS;
    std::string FacilityCOEID;
    std::string SurgeonCOEID;
    TBOLDStrings SurgeryCodes;

    template <class V> void VisitProps(V& v) {
        v("AdverseEventCode", AdverseEventCode);
        v("TimeAfterSurgery", TimeAfterSurgery);
        v("TimeAfterMeasurement", TimeAfterMeasurement);
        v("FacilityCOEID", FacilityCOEID);
        v("SurgeonCOEID", SurgeonCOEID);
        v("SurgeryCodes", SurgeryCodes);
    }
};
using THVdtoAdverseEventBeforeDischargeCollection = TBOLDCollection<THVdtoAdverseEventBeforeDischarge>;

class THVdtoHospitalVisit {
public:
    // Four dates in all. DischargeDate is visited fourteenth, after the participation flags, not
    // with the other three.
    TBOLDDateTime SurgeryDate;
    TBOLDDateTime DateOfAdmission;
    TBOLDDateTime DateOfLastWeight;
    bool Revision = false;
    std::string FacilityCOEID;
    std::string SurgeonCOEID;
    TBOLDVariant DurationOfSurgery;
    TBOLDVariant DurationOfAnesthesia;
    TBOLDVariant EstimatedBloodLossInCC;
    TBOLDVariant BloodTransfusionInUnits;
    THVdtoMetricUnit LastWeightBeforeSurgery;
    bool SurgicalResidentParticipated = false;
    bool SurgicalFellowParticiated = false;
    TBOLDDateTime DischargeDate;
    std::string DischargeLocationCode;
    std::string ASAClassificationCode;
    std::string BariatricProcedureCode;
    std::string BariatricTechniqueCode;
    TBOLDStrings DVTProphylaxisTherapyCodes;
    TBOLDStrings ConcurrentProcedureCodes;
    TBOLDStrings IntraOpAdverseEventCodes;
    THVdtoAdverseEventBeforeDischargeCollection AdverseEventsBeforeDischarge;

    // The visiting order matches the field order here. A new field needs its own call, since a
    // field left out of this list is neither written nor read.
    template <class V> void VisitProps(V& v) {
        v("SurgeryDate", SurgeryDate);
        v("DateOfAdmission", DateOfAdmission);
        v("DateOfLastWeight", DateOfLastWeight);
        v("Revision", Revision);
        v("FacilityCOEID", FacilityCOEID);
        v("SurgeonCOEID", SurgeonCOEID);
        v("DurationOfSurgery", DurationOfSurgery);
        v("DurationOfAnesthesia", DurationOfAnesthesia);
        v("EstimatedBloodLossInCC", EstimatedBloodLossInCC);
        v("BloodTransfusionInUnits", BloodTransfusionInUnits);
        v("LastWeightBeforeSurgery", LastWeightBeforeSurgery);
        v("SurgicalResidentParticipated", SurgicalResidentParticipated);
        v("SurgicalFellowParticiated", SurgicalFellowParticiated);
        v("DischargeDate", DischargeDate);
        v("DischargeLocationCode", DischargeLocationCode);
        v("ASAClassificationCode", ASAClassificationCode);
        v("BariatricProcedureCode", BariatricProcedureCode);
        v("BariatricTechniqueCode", BariatricTechniqueCode);
        v("DVTProphylaxisTherapyCodes", DVTProphylaxisTherapyCodes);
        v("ConcurrentProcedureCodes", ConcurrentProcedureCodes);
        v("IntraOpAdverseEventCodes", IntraOpAdverseEventCodes);
        v("AdverseEventsBeforeDischarge", AdverseEventsBeforeDischarge);
    }
};

// Carries its own AdverseEventID, which the before-discharge event does not have.
class THVdtoAdverseEventPostOperative {
public:
    std::string AdverseEventID;
    std::string AdverseEventCode;
    TBOLDDateTime DateOfEvent;
    std::string FacilityCOEID;
    std::string SurgeonCOEID;
    TBOLDStrings SurgeryCodes;

    template <class V> void VisitProps(V& v) {
        v("AdverseEventID", AdverseEventID);
        v("AdverseEventCode", AdverseEventCode);
        v("DateOfEvent", DateOfEvent);
        v("FacilityCOEID", FacilityCOEID);
        v("SurgeonCOEID", SurgeonCOEID);
        v("SurgeryCodes", SurgeryCodes);
    }
};

// Weight-check and self-reported visits have the same four properties.
class THVdtoWeighedVisit {
public:
    // ID and VisitDate come first here, as in THVdtoOtherVisit and the pre-operative visit, and
    // are followed by the two metric units.
    std::string ID;
    TBOLDDateTime VisitDate;
    THVdtoMetricUnit Weight;
    THVdtoMetricUnit Height;

    template <class V> void VisitProps(V& v) {
        v("ID", ID);
        v("VisitDate", VisitDate);
        v("Weight", Weight);
        v("Height", Height);
    }
};
// An empty subclass gives the request alias below a type of its own while keeping
// THVdtoWeighedVisit's four properties and its VisitProps.
class THVdtoWeightCheckOnlyVisit : public THVdtoWeighedVisit {};
class THVdtoSelfReportedVisit : public THVdtoWeighedVisit {};

// Only ID and VisitDate, the same first two properties as the other visits.
class THVdtoOtherVisit {
public:
    std::string ID;
    TBOLDDateTime VisitDate;

    template <class V> void VisitProps(V& v) {
        v("ID", ID);
        v("VisitDate", VisitDate);
    }
};

// ---- Request items

class THVRequestBase {
public:
    // Visited first of the seven common properties in every request item.
    std::string SecurityToken;
    std::string Version;
    std::string RequestId;
    std::string VendorCode;
    std::string PracticeCOEID;
    std::string PatientChartNumber;
    std::string EDIItemID; // the server's record identifier; never sent, copied into the answer

    template <class V> void VisitProps(V& v) {
        v("SecurityToken", SecurityToken);
        v("Version", Version);
        v("RequestId", RequestId);
        v("VendorCode", VendorCode);
        v("PracticeCOEID", PracticeCOEID);
        v("PatientChartNumber", PatientChartNumber);
        // Visited last of the common properties, so it sits in the request file right before the
        // record.
        v("EDIItemID", EDIItemID);
    }
};

// A request item: the common part, then its one record under its property name.
template <class TRecord, const char* PropName> class THVSaveRequest : public THVRequestBase {
public:
    using TRecordType = TRecord;
    // The record is visited last, under PropName. For example, THVSavePatientRequest visits the
    // seven common properties and then v("Patient", Record).
    TRecord Record;

    template <class V> void VisitProps(V& v) {
        THVRequestBase::VisitProps(v);
        v(PropName, Record);
    }
};

namespace bold_names {
// These are named arrays rather than literals because a string literal cannot be a template
// argument. Each THVSaveRequest alias below takes one of them as PropName.
inline constexpr char Patient[] = "Patient";
inline constexpr char PreOperativeVisit[] = "PreOperativeVisit";
inline constexpr char HospitalVisit[] = "HospitalVisit";
inline constexpr char PostOperativeVisit[] = "PostOperativeVisit";
inline constexpr char PostOperativeAdverseEvent[] = "PostOperativeAdverseEvent";
inline constexpr char WeightCheckOnlyVisit[] = "WeightCheckOnlyVisit";
inline constexpr char SelfReportedVisit[] = "SelfReportedVisit";
inline constexpr char OtherVisit[] = "OtherVisit";
} // namespace bold_names

using THVSavePatientRequest = THVSaveRequest<THVdtoPatient, bold_names::Patient>;
using THVSavePreOpVisitRequest = THVSaveRequest<THVdtoPreOperativeVisit, bold_names::PreOperativeVisit>;
using THVSaveHospitalVisitRequest = THVSaveRequest<THVdtoHospitalVisit, bold_names::HospitalVisit>;
using THVSavePostOpVisitRequest = THVSaveRequest<THVdtoPostOperativeVisit, bold_names::PostOperativeVisit>;
using THVSavePostOpAdverseEventRequest =
    THVSaveRequest<THVdtoAdverseEventPostOperative, bold_names::PostOperativeAdverseEvent>;
using THVSaveWeightCheckOnlyVisitRequest =
    THVSaveRequest<THVdtoWeightCheckOnlyVisit, bold_names::WeightCheckOnlyVisit>;
using THVSaveSelfReportedVisitRequest =
    THVSaveRequest<THVdtoSelfReportedVisit, bold_names::SelfReportedVisit>;
using THVSaveOtherVisitRequest = THVSaveRequest<THVdtoOtherVisit, bold_names::OtherVisit>;

using THVSavePatientRequestCollection = TBOLDCollection<THVSavePatientRequest>;
using THVSavePreOpVisitRequestCollection = TBOLDCollection<THVSavePreOpVisitRequest>;
using THVSaveHospitalVisitRequestCollection = TBOLDCollection<THVSaveHospitalVisitRequest>;
using THVSavePostOpVisitRequestCollection = TBOLDCollection<THVSavePostOpVisitRequest>;
using THVSavePostOpAdverseEventRequestCollection = TBOLDCollection<THVSavePostOpAdverseEventRequest>;
using THVSaveWeightCheckOnlyVisitRequestCollection = TBOLDCollection<THVSaveWeightCheckOnlyVisitRequest>;
using THVSaveSelfReportedVisitRequestCollection = TBOLDCollection<THVSaveSelfReportedVisitRequest>;
using THVSaveOtherVisitRequestCollection = TBOLDCollection<THVSaveOtherVisitRequest>;

// ---- Response items

class THVResponseBase {
public:
    bool UnhandledException = false; // the client could not obtain or read the registry's answer
    // A fresh response says Failure until something sets Acknowledge.
    AcknowledgeType Acknowledge = AcknowledgeType::Failure;
    std::string CorrelationId;
    TBOLDStrings Messages;
    std::string ReservationId;
    TBOLDDateTime ReservationExpires;
    std::string Version;
    std::string Build;
    std::string EDIItemID;
    std::string SOAPRequest;
    std::string SOAPResponse;

    template <class V> void VisitProps(V& v) {
        v("UnhandledException", UnhandledException);
        v("Acknowledge", Acknowledge);
        v("CorrelationId", CorrelationId);
        v("Messages", Messages);
        v("ReservationId", ReservationId);
        v("ReservationExpires", ReservationExpires);
        v("Version", Version);
        v("Build", Build);
        v("EDIItemID", EDIItemID);
        v("SOAPRequest", SOAPRequest);
        v("SOAPResponse", SOAPResponse);
    }
};

// The one save response without BOLDReturnedID: it has only the eleven base properties.
class THVSavePatientResponse : public THVResponseBase {};

// The seven answers that carry the identifier the registry gave the saved record.
class THVSaveResponseWithID : public THVResponseBase {
public:
    std::string BOLDReturnedID;

    // The eleven base properties come first, then BOLDReturnedID as the twelfth.
    template <class V> void VisitProps(V& v) {
        THVResponseBase::VisitProps(v);
        v("BOLDReturnedID", BOLDReturnedID);
    }
};
// Empty subclasses give each save request its own response type while all seven share
// THVSaveResponseWithID's properties.
class THVSavePreOpVisitResponse : public THVSaveResponseWithID {};
class THVSaveHospitalVisitResponse : public THVSaveResponseWithID {};
class THVSavePostOpVisitResponse : public THVSaveResponseWithID {};
class THVSavePostOpAdverseEventResponse : public THVSaveResponseWithID {};
class THVSaveWeightCheckOnlyVisitResponse : public THVSaveResponseWithID {};
class THVSaveSelfReportedVisitResponse : public THVSaveResponseWithID {};
class THVSaveOtherVisitResponse : public THVSaveResponseWithID {};

using THVSavePatientResponseCollection = TBOLDCollection<THVSavePatientResponse>;
using THVSavePreOpVisitResponseCollection = TBOLDCollection<THVSavePreOpVisitResponse>;
using THVSaveHospitalVisitResponseCollection = TBOLDCollection<THVSaveHospitalVisitResponse>;
using THVSavePostOpVisitResponseCollection = TBOLDCollection<THVSavePostOpVisitResponse>;
using THVSavePostOpAdverseEventResponseCollection = TBOLDCollection<THVSavePostOpAdverseEventResponse>;
using THVSaveWeightCheckOnlyVisitResponseCollection = TBOLDCollection<THVSaveWeightCheckOnlyVisitResponse>;
using THVSaveSelfReportedVisitResponseCollection = TBOLDCollection<THVSaveSelfReportedVisitResponse>;
using THVSaveOtherVisitResponseCollection = TBOLDCollection<THVSaveOtherVisitResponse>;

} // namespace hv
