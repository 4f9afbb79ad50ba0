#pragma once
// The client of the BOLD registry's web service (SOAP 1.2, document/literal): its two modes, the
// eight operations the client calls, the texts of the last request and answer, and the mapping
// between the file records and the service's messages (SaveToRO, ReadFromRO).
//
// One instance belongs to one plug-in instance and is used on one thread at a time.
#include "plugins/partners/bold/BOLDDataModel.h"
#include "plugins/partners/bold/BOLDDeployment.h"
#include "soap/SoapRemoteInterface.h"

#include <memory>
#include <string>

namespace hv {

// One of the registry operations the client calls.
struct TBOLDOperation {
    const char* Name;       // "SavePatient"; also the request's body element and the action's end
    const char* ReturnedID; // answer element that fills BOLDReturnedID, or nullptr
};

inline constexpr TBOLDOperation BOLDSavePatient{"SavePatient", nullptr};
inline constexpr TBOLDOperation BOLDSavePreOperativeVisit{"SavePreOperativeVisit", "VisitID"};
inline constexpr TBOLDOperation BOLDSaveHospitalVisit{"SaveHospitalVisit", "HospitalID"};
inline constexpr TBOLDOperation BOLDSavePostOperativeVisit{"SavePostOperativeVisit", "VisitID"};
inline constexpr TBOLDOperation BOLDSaveWeightCheckOnlyVisit{"SaveWeightCheckOnlyVisit", "VisitID"};
inline constexpr TBOLDOperation BOLDSaveSelfReportedVisit{"SaveSelfReportedVisit", "VisitID"};
inline constexpr TBOLDOperation BOLDSaveOtherVisit{"SaveOtherVisit", "VisitID"};
inline constexpr TBOLDOperation BOLDSavePostOperativeAdverseEvent{"SavePostOperativeAdverseEvent",
                                                                  "AdverseEventID"};

// A registry request being built: the envelope and the operation's "request" element.
struct TBOLDRequestObject {
    TSoapRequest Soap;
    xmlNode* Request = nullptr; // <request> inside <Operation>
    xmlNs* Ns = nullptr;        // the registry's namespace
};

// The registry's service interface, bound to a remote-interface component (BindBoldServiceSoap).
class BoldServiceSoap {
public:
    explicit BoldServiceSoap(std::shared_ptr<TSoapRemoteInterface> rio) : FRIO(std::move(rio)) {}

    // An empty request of the operation: envelope, <Operation><request/></Operation>.
    TBOLDRequestObject NewRequest(const TBOLDOperation& op) const;
    // Sends the request; returns the answer with its <OperationResult> element. Raises on
    // transport errors, HTTP errors and faults (the fault's text).
    TSoapAnswer Call(const TBOLDOperation& op, const TBOLDRequestObject& request, const xmlNode*& result) const;

private:
    std::shared_ptr<TSoapRemoteInterface> FRIO;
};

// BoldServiceSoap on the component (a new one when none is given; freed again when binding fails).
// Without the description the component's address is Addr, or the production address when Addr is
// empty; with it, the address of port "BoldServiceSoap12" of service "BoldService" in the description
// read from Addr, or from the production address with "?wsdl".
std::shared_ptr<BoldServiceSoap> BindBoldServiceSoap(bool UseWSDL, const std::string& Addr,
                                                     std::shared_ptr<TSoapRemoteInterface> HTTPRIO,
                                                     const TBOLDServiceSettings& settings);

class TEDIClientScriptPlugInBOLDServiceClient {
public:
    // A new client is bound to the production address without an account.
    explicit TEDIClientScriptPlugInBOLDServiceClient(TBOLDServiceSettings settings);

    void SetModeToProduction();
    void SetModeToTest();
    const TSoapEndpoint& Endpoint() const { return FHTTPClient->Endpoint; }
    TSoapRemoteInterface& HTTPClient() { return *FHTTPClient; }
    BoldServiceSoap& WebService() { return *FWebService; }

    // Texts of the last request sent and the last answer received ("" when none came). The
    // plug-in clears both before each record.
    const std::string& LastSOAPRequest() const { return FLastSOAPRequest; }
    const std::string& LastSOAPResponse() const { return FLastSOAPResponse; }
    void ClearLastTexts();

    // An empty request of the operation: envelope, <Operation><request/></Operation>.
    TBOLDRequestObject NewRequest(const TBOLDOperation& op) const;
    // Sends the request; returns the answer with its <OperationResult> element. Raises on
    // transport errors, HTTP errors and faults (the fault's text).
    TSoapAnswer Call(const TBOLDOperation& op, const TBOLDRequestObject& request, const xmlNode*& result);

private:
    TBOLDServiceSettings FSettings;
    std::shared_ptr<TSoapRemoteInterface> FHTTPClient;
    std::shared_ptr<BoldServiceSoap> FWebService;
    std::string FLastSOAPRequest;
    std::string FLastSOAPResponse;
    std::vector<std::string> FLogSecrets; // of the last request, hidden in the log of its answer
};

// The mapping from the file records to the registry's request types. These are free functions, not
// methods of the file items: the file model (BOLDDataModel.h) is read and written without the SOAP
// layer, and only this client ties the two together. Each fills the request
// element in the registry's element order; the vendor key replaces the file's VendorCode.
// A value that cannot be converted raises EConvertError, a text that XML cannot carry
// ESoapXmlError; either fails that record alone.
void SaveToRO(const THVSavePatientRequest& item, TBOLDRequestObject& ro, const std::string& vendorKey);
void SaveToRO(const THVSavePreOpVisitRequest& item, TBOLDRequestObject& ro, const std::string& vendorKey);
void SaveToRO(const THVSaveHospitalVisitRequest& item, TBOLDRequestObject& ro, const std::string& vendorKey);
void SaveToRO(const THVSavePostOpVisitRequest& item, TBOLDRequestObject& ro, const std::string& vendorKey);
void SaveToRO(const THVSavePostOpAdverseEventRequest& item, TBOLDRequestObject& ro,
              const std::string& vendorKey);
void SaveToRO(const THVSaveWeightCheckOnlyVisitRequest& item, TBOLDRequestObject& ro,
              const std::string& vendorKey);
void SaveToRO(const THVSaveSelfReportedVisitRequest& item, TBOLDRequestObject& ro,
              const std::string& vendorKey);
void SaveToRO(const THVSaveOtherVisitRequest& item, TBOLDRequestObject& ro, const std::string& vendorKey);

// Takes the registry's answer (the <OperationResult> element) into a response item; returnedID
// names the element that fills BOLDReturnedID (nullptr: none).
void ReadFromRO(THVResponseBase& item, const xmlNode* result, const char* returnedID,
                std::string* boldReturnedID);

// Value conversions of the mapping, exposed for tests.
// General format, at most 15 significant digits, no trailing zeros, "." as separator.
std::string BOLDDecimalText(double value);
// The variant as a number: nothing gives 0; a text is read as a number; Null raises EConvertError.
double BOLDVariantToNumber(const TBOLDVariant& v);
// xs:dateTime with milliseconds and the current local offset ("Z" when zero).
std::string BOLDXmlDateTime(double dateTime);
// An xs:dateTime converted to a local date-time; raises EConvertError on malformed text.
double BOLDParseXmlDateTime(std::string_view text);

} // namespace hv
