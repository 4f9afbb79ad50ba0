#pragma once
// The two roots of the BOLD files: the request file (TBOLDStreamableOutgoingData) and the response
// file (TBOLDStreamableIncomingData), with their text form: the component text form of form
// files, 7-bit ASCII, lines ending in CR LF.
//
// Loading is all or nothing: the text is read into a new root, which replaces this one's content
// only when the whole text has loaded. Anything the model does not have, a value of the wrong
// kind or a malformed line raises EBOLDReadError.
#include "plugins/partners/bold/BOLDDataModel.h"

#include <string>
#include <string_view>
#include <vector>

namespace hv {

// Bounds of what a loaded text may make, checked before anything is allocated for it.
inline constexpr size_t BOLDMaxTextSize = 64u * 1024 * 1024;
inline constexpr size_t BOLDMaxItems = 200000; // collection items in one file, all levels

class TBOLDStreamableData {
public:
    virtual ~TBOLDStreamableData() = default;
    virtual const char* ClassName() const = 0;

    // The text form, lines joined and ended by CR LF.
    std::string AsString() const;
    // Takes the content of the text; lines may end in CR LF, CR or LF.
    void SetAsString(std::string_view text);
    void SaveToStrings(std::vector<std::string>& lines) const;
    void LoadFromStrings(const std::vector<std::string>& lines);

protected:
    virtual std::string WriteText() const = 0;
    virtual void ReadText(std::string_view text) = 0;
};

class TBOLDStreamableOutgoingData : public TBOLDStreamableData {
public:
    THVSavePatientRequestCollection SavePatientRequests;
    THVSaveHospitalVisitRequestCollection SaveHospitalVisitRequests;
    THVSavePreOpVisitRequestCollection SavePreOpVisitRequests;
    THVSavePostOpVisitRequestCollection SavePostOpVisitRequests;
    THVSavePostOpAdverseEventRequestCollection SavePostOpAdverseEventRequests;
    THVSaveWeightCheckOnlyVisitRequestCollection SaveWeightCheckOnlyVisitRequests;
    THVSaveSelfReportedVisitRequestCollection SaveSelfReportedVisitRequests;
    THVSaveOtherVisitRequestCollection SaveOtherVisitRequests;

    const char* ClassName() const override { return "TBOLDStreamableOutgoingData"; }

    template <class V> void VisitProps(V& v) {
        v("SavePatientRequests", SavePatientRequests);
        v("SaveHospitalVisitRequests", SaveHospitalVisitRequests);
        v("SavePreOpVisitRequests", SavePreOpVisitRequests);
        v("SavePostOpVisitRequests", SavePostOpVisitRequests);
        v("SavePostOpAdverseEventRequests", SavePostOpAdverseEventRequests);
        v("SaveWeightCheckOnlyVisitRequests", SaveWeightCheckOnlyVisitRequests);
        v("SaveSelfReportedVisitRequests", SaveSelfReportedVisitRequests);
        v("SaveOtherVisitRequests", SaveOtherVisitRequests);
    }

protected:
    std::string WriteText() const override;
    void ReadText(std::string_view text) override;
};

class TBOLDStreamableIncomingData : public TBOLDStreamableData {
public:
    THVSavePatientResponseCollection SavePatientResponses;
    THVSavePreOpVisitResponseCollection SavePreOpVisitResponses;
    THVSaveHospitalVisitResponseCollection SaveHospitalVisitResponses;
    THVSavePostOpVisitResponseCollection SavePostOpVisitResponses;
    THVSavePostOpAdverseEventResponseCollection SavePostOpAdverseEventResponses;
    THVSaveWeightCheckOnlyVisitResponseCollection SaveWeightCheckOnlyVisitResponses;
    THVSaveSelfReportedVisitResponseCollection SaveSelfReportedVisitResponses;
    THVSaveOtherVisitResponseCollection SaveOtherVisitResponses;

    const char* ClassName() const override { return "TBOLDStreamableIncomingData"; }

    template <class V> void VisitProps(V& v) {
        v("SavePatientResponses", SavePatientResponses);
        v("SavePreOpVisitResponses", SavePreOpVisitResponses);
        v("SaveHospitalVisitResponses", SaveHospitalVisitResponses);
        v("SavePostOpVisitResponses", SavePostOpVisitResponses);
        v("SavePostOpAdverseEventResponses", SavePostOpAdverseEventResponses);
        v("SaveWeightCheckOnlyVisitResponses", SaveWeightCheckOnlyVisitResponses);
        v("SaveSelfReportedVisitResponses", SaveSelfReportedVisitResponses);
        v("SaveOtherVisitResponses", SaveOtherVisitResponses);
    }

protected:
    std::string WriteText() const override;
    void ReadText(std::string_view text) override;
};

// The decimal layout of floating-point values in the text form: a point and exactly 18 digits
// after it, at most 16 significant digits carrying the value ("72.500000000000000000").
std::string BOLDFormatFloat(double value);

} // namespace hv
