/*
 * Maps file records onto the registry's SOAP requests, and its answers back onto response items,
 * over one shared remote-interface component. To send a record, the caller gets an empty envelope
 * from NewRequest, fills its request element with the matching SaveToRO, sends it with Call and
 * reads the returned OperationResult element with ReadFromRO. TElementWriter appends children in
 * the order of the calls, so the call order in each SaveToRO is the element order sent. Callbacks
 * set in the client's constructor keep the last request and answer texts and log both with the
 * security token and password hidden.
 */
#include "plugins/partners/bold/BOLDServiceClient.h"

#include "foundation/logging/CodeSite.h"
#include "foundation/text/Codec.h"
#include "foundation/text/DateTime.h"
#include "soap/XmlLibrary.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace hv {

namespace {

// Builds the children of one registry element, in the order of the calls.
class TElementWriter {
public:
    // A writer is just a pair of pointers, to an element and to the registry namespace. Copies
    // write into the same element, and every child it adds is put in that namespace.
    TElementWriter(xmlNode* node, xmlNs* ns) : FNode(node), FNs(ns) {}

    // Adds an empty element after this element's existing children and returns a writer for it, so
    // nested structures are built by chaining Child calls.
    TElementWriter Child(const char* name) const { return {soapxml::AddElement(FNode, FNs, name), FNs}; }
    void Text(const char* name, const std::string& value) const {
        soapxml::AddTextElement(FNode, FNs, name, value);
    }
    // Booleans go out as the schema's lower-case "true" and "false".
    void Bool(const char* name, bool value) const { Text(name, value ? "true" : "false"); }
    void Int(const char* name, int32_t value) const { Text(name, std::to_string(value)); }
    // A date-time goes out as xs:dateTime text with the local offset. An out-of-range value raises
    // EConvertError from BOLDXmlDateTime.
    void Date(const char* name, const TBOLDDateTime& value) const {
        Text(name, BOLDXmlDateTime(value.Value));
    }
    // A list becomes a wrapper element holding one <string> child per entry, in order. An empty
    // list still writes the empty wrapper.
    void Strings(const char* name, const TBOLDStrings& list) const {
        const TElementWriter c = Child(name);
        for (const auto& s : list.Strings)
            c.Text("string", s);
    }
    // Writes the enumeration's identifier from TBOLDEnumNames, such as HOURS or DAYS, not its
    // number.
    template <class E> void Enum(const char* name, E value) const {
        Text(name, std::string(BOLDEnumName(value)));
    }
    // A variant amount as decimal text; the element names a conversion error.
    void Decimal(const char* name, const TBOLDVariant& value) const {
        double number;
        try {
            number = BOLDVariantToNumber(value);
        } catch (const EConvertError& e) {
            // The rethrown error starts with the element name, as in "MetricValue: Could not
            // convert variant of type (Null) into type (Double)", so the message shows which field
            // failed.
            throw EConvertError(std::string(name) + ": " + e.what());
        }
        Text(name, BOLDDecimalText(number));
    }

private:
    xmlNode* FNode;
    xmlNs* FNs;
};

// Writes a measured value as <name> with UnitType, MetricValue and Estimated children. MetricValue
// goes through Decimal, so a Null or non-numeric text amount fails the whole record.
void MetricUnit(const TElementWriter& owner, const char* name, const THVdtoMetricUnit& m) {
    const TElementWriter u = owner.Child(name);
    u.Enum("UnitType", m.UnitType);
    u.Decimal("MetricValue", m.MetricValue);
    u.Bool("Estimated", m.Estimated);
}

// The RequestBase elements; the vendor key replaces the file's VendorCode.
TElementWriter RequestBase(TBOLDRequestObject& ro, const THVRequestBase& item, const std::string& vendorKey) {
    // Writes the six RequestBase fields first, in the schema's order. It returns the writer on the
    // request element so each SaveToRO can add its record element after them.
    const TElementWriter w(ro.Request, ro.Ns);
    w.Text("PatientChartNumber", item.PatientChartNumber);
    w.Text("PracticeCOEID", item.PracticeCOEID);
    w.Text("RequestId", item.RequestId);
    w.Text("SecurityToken", item.SecurityToken);
    w.Text("VendorCode", vendorKey);
    w.Text("Version", item.Version);
    return w;
}

void PreOperativeVisitElements(const TElementWriter& v, const THVdtoPreOperativeVisit& r) {
    v.Text("ID", r.ID);
    v.Date("VisitDate", r.VisitDate);
    MetricUnit(v, "Weight", r.Weight);
    MetricUnit(v, "Height", r.Height);
    v.Strings("VitaminCodes", r.VitaminCodes);
    v.Strings("MedicationCodes", r.MedicationCodes);
    // Comorbidities is always written, as an empty element when the record has none. Each entry
    // becomes one dtoComorbidity holding its two codes.
    const TElementWriter list = v.Child("Comorbidities");
    for (const auto& c : r.Comorbidities) {
        const TElementWriter e = list.Child("dtoComorbidity");
        e.Text("ComorbidityCode", c->ComorbidityCode);
        e.Text("StratificationCode", c->StratificationCode);
    }
}

// Shared by the weight-check-only and self-reported visits, whose elements are the same four that
// open a pre-operative visit.
void WeighedVisitElements(const TElementWriter& v, const THVdtoWeighedVisit& r) {
    v.Text("ID", r.ID);
    v.Date("VisitDate", r.VisitDate);
    MetricUnit(v, "Weight", r.Weight);
    MetricUnit(v, "Height", r.Height);
}

// The local offset from UTC at an instant (seconds since 1970).
long LocalOffsetSeconds(time_t at) {
    struct tm local {};
    // localtime_r applies the zone's rules for that instant, so the offset includes daylight
    // saving when it is in effect then. tm_gmtoff is seconds east of UTC, for example 3600 at
    // UTC+1 and -18000 at UTC-5.
    localtime_r(&at, &local);
    return local.tm_gmtoff;
}

// Reads exactly `digits` decimal digits from the front of s and consumes them, so "0930" with 2
// digits gives 9 and leaves "30". A text that is too short or holds a non-digit returns false and
// leaves s unchanged.
bool ParseFixed(std::string_view& s, size_t digits, int& value) {
    if (s.size() < digits)
        return false;
    value = 0;
    for (size_t i = 0; i < digits; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        value = value * 10 + (s[i] - '0');
    }
    s.remove_prefix(digits);
    return true;
}

// Consumes the one expected separator character. Any other character, or an empty text, returns
// false without consuming anything.
bool Expect(std::string_view& s, char c) {
    if (s.empty() || s[0] != c)
        return false;
    s.remove_prefix(1);
    return true;
}

// Answer fields are looked up by name in the registry namespace, not by position.
std::string ChildText(const xmlNode* node, const char* name) {
    return soapxml::Text(soapxml::FindChild(node, name, BOLDServiceNamespace));
}

} // namespace

// ---------------------------------------------------------------- value conversions

std::string BOLDDecimalText(double value) {
    // NaN and infinities have no decimal text and raise. Zero, including negative zero, gives "0".
    if (!std::isfinite(value))
        throw EConvertError("Invalid floating point value");
    if (value == 0)
        return "0";
    char buf[64];
    // Prints the magnitude with 15 significant digits in exponent form. The digits before 'e' (the
    // point skipped) form the mantissa, and the number after 'e' is the decimal exponent. For
    // 1234.5 this is 1.23450000000000e+03, so exp is 3 and digits is 123450000000000 before
    // trimming.
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
    const int exp = std::atoi(std::strchr(buf, 'e') + 1);
    std::string digits;
    for (const char* p = buf; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            digits += *p;
    // Trailing zeros are dropped but one digit is always kept, so 100 leaves digits "1" with exp
    // 2.
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    std::string out = value < 0 ? "-" : "";
    if (exp < -5 || exp >= 14) { // below 0.00001, or 15 integer digits and more
        // Scientific form writes the mantissa with an upper-case E and no plus sign or padding, so
        // 1.5e-7 becomes "1.5E-7" and 1e20 becomes "1E20".
        out += digits[0];
        if (digits.size() > 1)
            out += "." + digits.substr(1);
        out += "E" + std::to_string(exp);
        return out;
    }
    // Fixed notation takes the first exp+1 digits as the integer part, padded with zeros when the
    // digits run out, and the rest as the fraction. 1234.5 gives "1234" and ".5"; 100 gives "1"
    // padded to "100".
    if (exp >= 0) {
        const size_t intLen = size_t(exp) + 1;
        std::string intPart = digits.substr(0, std::min(intLen, digits.size()));
        intPart.append(intLen - intPart.size(), '0');
        out += intPart;
        if (digits.size() > intLen)
            out += "." + digits.substr(intLen);
    } else {
        // A value below 1 gets -exp-1 zeros after the point: 0.00012 has exp -4, so three zeros
        // then "12", giving "0.00012".
        out += "0." + std::string(size_t(-exp - 1), '0') + digits;
    }
    return out;
}

double BOLDVariantToNumber(const TBOLDVariant& v) {
    using K = TBOLDVariant::TKind;
    switch (v.Kind) {
    case K::Empty:
        // An absent amount counts as 0 rather than raising, so an unset field goes out as "0".
        return 0;
    case K::Null:
        throw EConvertError("Could not convert variant of type (Null) into type (Double)");
    case K::Boolean:
        // True becomes -1, not 1; false becomes 0.
        return v.Bool ? -1 : 0;
    case K::Integer:
        return double(v.Int);
    case K::Float:
        return v.Float;
    case K::Text: {
        // Blanks and tabs around the text are trimmed and one leading '+' is dropped, since
        // std::from_chars does not accept a plus sign. So " +2.5 " reads as 2.5.
        std::string_view s = v.Text;
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
            s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
            s.remove_suffix(1);
        if (!s.empty() && s.front() == '+')
            s.remove_prefix(1);
        double d = 0;
        const auto r = std::from_chars(s.data(), s.data() + s.size(), d);
        // The whole remaining text must be consumed, so "12abc" raises, and so does a text that is
        // empty or only blanks.
        if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(d) ||
            s.find_first_of("nN") != std::string_view::npos) // no "inf" or "nan"
            throw EConvertError("'" + v.Text + "' is not a valid floating point value");
        return d;
    }
    }
    // Reached only if Kind holds a value outside the enumeration, since every listed kind returns
    // or raises above.
    return 0;
}

std::string BOLDXmlDateTime(double dateTime) {
    // NaN, infinities, values below MinDateTime and values from MaxDateTime + 1 on raise before
    // DecodeDateTime sees them.
    if (!std::isfinite(dateTime) || dateTime < MinDateTime || dateTime >= MaxDateTime + 1)
        throw EConvertError("Invalid date-time value " + std::to_string(dateTime));
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(dateTime, y, mo, d, h, mi, s, ms);
    char buf[64];
    // There are always three fraction digits, so a whole second still ends in .000.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", y, mo, d, h, mi, s, ms);
    std::string out = buf;
    // The offset is the one in effect at the moment of the call, not at the date being written,
    // and is taken in minutes. For example, -18000 seconds becomes -300, written as "-05:00" from
    // 300/60 and 300%60.
    const long offset = LocalOffsetSeconds(std::time(nullptr)) / 60;
    if (offset == 0)
        return out + "Z";
    std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", offset < 0 ? '-' : '+', std::labs(offset) / 60,
                  std::labs(offset) % 60);
    return out + buf;
}

double BOLDParseXmlDateTime(std::string_view text) {
    std::string_view s = text;
    int y, mo, d, h, mi, sec, ms = 0;
    const auto bad = [&] {
        return EConvertError("'" + std::string(text) + "' is not a valid dateTime value");
    };
    // Each numeric field must have exactly its width, so a one-digit month or a missing seconds
    // field raises. The value ranges are checked later by TryEncodeDate and TryEncodeTime.
    if (!ParseFixed(s, 4, y) || !Expect(s, '-') || !ParseFixed(s, 2, mo) || !Expect(s, '-') ||
        !ParseFixed(s, 2, d) || !Expect(s, 'T') || !ParseFixed(s, 2, h) || !Expect(s, ':') ||
        !ParseFixed(s, 2, mi) || !Expect(s, ':') || !ParseFixed(s, 2, sec))
        throw bad();
    // Any number of fraction digits is accepted, but only the first three count, as 100, 10 and 1
    // ms; later digits are multiplied by a scale that has reached 0. So ".1234" gives 123 ms and
    // ".5" gives 500, while a point with no digit after it raises.
    if (Expect(s, '.')) {
        int scale = 100;
        size_t n = 0;
        while (!s.empty() && s[0] >= '0' && s[0] <= '9') {
            ms += (s[0] - '0') * scale;
            scale /= 10;
            s.remove_prefix(1);
            ++n;
        }
        if (n == 0)
            throw bad();
    }
    TDateTime date, time;
    if (!TryEncodeDate(y, mo, d, date) || !TryEncodeTime(h, mi, sec, ms, time))
        throw bad();
    // The wall-clock value written in the text, before any offset is applied.
    const TDateTime wall = ComposeDateTime(date, time);
    if (s.empty())
        return wall; // no offset: already local
    long offset = 0;
    // "Z" must be the whole rest of the text. Anything else goes to the signed form, which also
    // requires the text to end right after the minutes.
    if (s == "Z") {
        offset = 0;
    } else {
        const char sign = s[0];
        s.remove_prefix(1);
        int oh, om;
        if ((sign != '+' && sign != '-') || !ParseFixed(s, 2, oh) || !Expect(s, ':') ||
            !ParseFixed(s, 2, om) || !s.empty() || oh > 14 || om > 59)
            throw bad();
        // Converts the offset to seconds east of UTC: "+05:30" gives (300+30)*60 = 19800, and
        // "-02:00" gives -7200.
        offset = (oh * 60L + om) * (sign == '-' ? -60 : 60);
    }
    // Subtracting the offset, as a fraction of a day, gives UTC. Adding the local offset in effect
    // at that UTC instant then yields local time for the instant the text names. With a text
    // offset of +01:00 on a UTC+1 machine, the wall time comes back unchanged.
    const TDateTime utc = wall - double(offset) / SecsPerDay;
    return utc + double(LocalOffsetSeconds(time_t(DateTimeToUnix(utc)))) / SecsPerDay;
}

// ---------------------------------------------------------------- the client

TEDIClientScriptPlugInBOLDServiceClient::TEDIClientScriptPlugInBOLDServiceClient(
    TBOLDServiceSettings settings)
    : FSettings(std::move(settings)),
      FHTTPClient(std::make_shared<TSoapRemoteInterface>(TSoapVersion::Soap12, FSettings.Transport)) {
    // FHTTPClient's initializer already reads FSettings.Transport. That works because FSettings is
    // declared before FHTTPClient and so is initialised first.
    FWebService = BindBoldServiceSoap(false, "", FHTTPClient, FSettings);
    // a fault that repeats the registry's security token back is raised with it hidden
    FHTTPClient->Client().SecretElements = {"SecurityToken"};
    // Runs before each send, and the previous answer is cleared first, so LastSOAPResponse stays
    // empty when this call brings no answer. The secrets gathered here are this request's
    // SecurityToken texts plus the current endpoint password, kept for masking the answer's log.
    // The callbacks capture this, so they act on this instance's fields.
    FHTTPClient->Client().OnBeforeExecute = [this](const xmlDoc& doc, const std::string& text) {
        FLastSOAPResponse.clear();
        // the log's copy hides the registry's security token; the kept text stays whole
        CodeSite().Send("BOLD Request", soapxml::SerializeMasked(&doc, {"SecurityToken"}));
        FLastSOAPRequest = Cp1252ToUtf8(text);
        FLogSecrets = soapxml::ElementTexts(&doc, {"SecurityToken"});
        FLogSecrets.push_back(FHTTPClient->Endpoint.Password);
    };
    // Runs after an answer arrives. The logged copy has every secret of the request just sent
    // hidden, while LastSOAPResponse keeps the full converted text.
    FHTTPClient->Client().OnAfterExecute = [this](const std::string& text) {
        CodeSite().Send("BOLD Response", soapxml::HideSecrets(text, FLogSecrets));
        FLastSOAPResponse = Cp1252ToUtf8(text);
    };
}

void TEDIClientScriptPlugInBOLDServiceClient::SetModeToProduction() {
    HV_TRACE_METHOD("SetModeToProduction");
    // Switching mode changes only the address, user and password on the shared component. The
    // vendor key is not part of the endpoint and is given to SaveToRO separately.
    FHTTPClient->Endpoint = {FSettings.Production.Url, FSettings.Production.UserName,
                             FSettings.Production.Password};
}

void TEDIClientScriptPlugInBOLDServiceClient::SetModeToTest() {
    HV_TRACE_METHOD("SetModeToTest");
    FHTTPClient->Endpoint = {FSettings.Test.Url, FSettings.Test.UserName, FSettings.Test.Password};
}

void TEDIClientScriptPlugInBOLDServiceClient::ClearLastTexts() {
    // Clears both kept texts, so a record that fails before sending shows no text left over from
    // the previous one.
    FLastSOAPRequest.clear();
    FLastSOAPResponse.clear();
}

std::shared_ptr<BoldServiceSoap> BindBoldServiceSoap(bool UseWSDL, const std::string& Addr,
                                                     std::shared_ptr<TSoapRemoteInterface> HTTPRIO,
                                                     const TBOLDServiceSettings& settings) {
    // The production address is passed as the fallback address and, with "?wsdl" appended, as the
    // fallback description location. The test address plays no part in binding; test mode is set
    // afterwards through SetModeToTest.
    HTTPRIO = BindSoapRemoteInterface(std::move(HTTPRIO), TSoapVersion::Soap12, settings.Transport, UseWSDL, Addr,
                                      settings.Production.Url, settings.Production.Url + "?wsdl", "BoldService",
                                      "BoldServiceSoap12");
    return std::make_shared<BoldServiceSoap>(std::move(HTTPRIO));
}

TBOLDRequestObject TEDIClientScriptPlugInBOLDServiceClient::NewRequest(const TBOLDOperation& op) const {
    return FWebService->NewRequest(op);
}

TSoapAnswer TEDIClientScriptPlugInBOLDServiceClient::Call(const TBOLDOperation& op,
                                                          const TBOLDRequestObject& request,
                                                          const xmlNode*& result) {
    return FWebService->Call(op, request, result);
}

TBOLDRequestObject BoldServiceSoap::NewRequest(const TBOLDOperation& op) const {
    TBOLDRequestObject ro;
    ro.Soap = FRIO->Client().NewRequest();
    // The operation element is created without a namespace, then declares the registry namespace
    // with no prefix and takes it. It and every child below therefore serialize unprefixed in that
    // default namespace.
    xmlNode* opElement = soapxml::AddElement(ro.Soap.Body, nullptr, op.Name);
    ro.Ns = Xml().xmlNewNs(opElement, reinterpret_cast<const xmlChar*>(BOLDServiceNamespace), nullptr);
    Xml().xmlSetNs(opElement, ro.Ns);
    ro.Request = soapxml::AddElement(opElement, ro.Ns, "request");
    return ro;
}

TSoapAnswer BoldServiceSoap::Call(const TBOLDOperation& op, const TBOLDRequestObject& request,
                                  const xmlNode*& result) const {
    // The SOAP action is the namespace, a slash and the operation name, so SaveHospitalVisit's
    // action ends in "/SaveHospitalVisit".
    TSoapAnswer answer =
        FRIO->Client().Call(FRIO->Endpoint, std::string(BOLDServiceNamespace) + "/" + op.Name, request.Soap);
    // The result element is the operation name plus "Result", such as SavePatientResult for
    // SavePatient. Because a missing element raises, callers can use result without a null check.
    result = soapxml::FindChild(answer.BodyChild, std::string(op.Name) + "Result", BOLDServiceNamespace);
    if (!result)
        throw ESoapXmlError(std::string("The answer to ") + op.Name + " holds no " + op.Name +
                            "Result element");
    return answer;
}

// ---------------------------------------------------------------- the mapping

void SaveToRO(const THVSavePatientRequest& item, TBOLDRequestObject& ro, const std::string& vendorKey) {
    const TElementWriter p = RequestBase(ro, item, vendorKey).Child("Patient");
    const THVdtoPatient& r = item.Record;
    p.Text("FirstName", r.FirstName);
    p.Text("LastName", r.LastName);
    p.Text("MiddleInitial", r.MiddleInitial);
    p.Text("Suffix", r.Suffix);
    p.Int("YearOfBirth", r.YearOfBirth);
    p.Text("GenderCode", r.GenderCode);
    p.Text("EmploymentStatusCode", r.EmploymentStatusCode);
    p.Bool("ConsentRecieved", r.ConsentRecieved);
    p.Strings("RaceCodes", r.RaceCodes);
    p.Strings("PreviousNonBariatricSurgeryCodes", r.PreviousNonBariatricSurgeryCodes);
    const TElementWriter insurance = p.Child("Insurance");
    const TElementWriter codes = insurance.Child("PaymentCodes");
    // PaymentCodes lists SELFPAY and CHARITY for whichever is set, both when both are. PRIVATEINS
    // is written only when neither is set, so the list is never empty.
    if (r.SelfPay)
        codes.Text("string", "SELFPAY");
    if (r.Charity)
        codes.Text("string", "CHARITY");
    if (!r.SelfPay && !r.Charity)
        codes.Text("string", "PRIVATEINS");
    // PreCertMentalHealth is sent as false for every patient.
    insurance.Bool("PreCertMentalHealth", false);
    // PreviousBariatricSurgeries is written even when empty. Each surgery's two weights go through
    // MetricUnit, so a bad amount in any of them fails the whole patient record.
    const TElementWriter surgeries = p.Child("PreviousBariatricSurgeries");
    for (const auto& s : r.PreviousBariatricSurgeries) {
        const TElementWriter e = surgeries.Child("dtoPreviousBariatricSurgery");
        e.Text("Code", s->Code);
        e.Text("Name", s->Name);
        MetricUnit(e, "OriginalWeight", s->OriginalWeight);
        MetricUnit(e, "LowestWeightAchieved", s->LowestWeightAchieved);
        e.Int("Year", s->Year);
        e.Text("SurgeonID", s->SurgeonID);
        e.Strings("AdverseEventCodes", s->AdverseEventCodes);
    }
}

void SaveToRO(const THVSavePreOpVisitRequest& item, TBOLDRequestObject& ro, const std::string& vendorKey) {
    // A pre-operative visit is exactly the shared visit elements under PreOperativeVisit.
    PreOperativeVisitElements(RequestBase(ro, item, vendorKey).Child("PreOperativeVisit"), item.Record);
}

void SaveToRO(const THVSavePostOpVisitRequest& item, TBOLDRequestObject& ro, const std::string& vendorKey) {
    const TElementWriter v = RequestBase(ro, item, vendorKey).Child("PostOperativeVisit");
    // A post-operative visit repeats all the pre-operative elements, then appends
    // SupportGroupFrequency last.
    PreOperativeVisitElements(v, item.Record);
    // the registry takes the value without the file's prefix: "MONTHLY"
    std::string_view name = BOLDEnumName(item.Record.SupportGroupFrequency);
    // Every name in the frequency table starts with this prefix, so the cut always stays inside
    // the name; NOT_KNOWN goes out as "NOT_KNOWN".
    name.remove_prefix(std::strlen("eSupportGroupFrequency_"));
    v.Text("SupportGroupFrequency", std::string(name));
}

void SaveToRO(const THVSaveHospitalVisitRequest& item, TBOLDRequestObject& ro, const std::string& vendorKey) {
    // The hospital visit's elements are written in this fixed order. The durations and blood loss
    // go through Decimal, so an empty amount is sent as 0 and a Null one fails the record.
    const TElementWriter h = RequestBase(ro, item, vendorKey).Child("HospitalVisit");
    const THVdtoHospitalVisit& r = item.Record;
    h.Date("SurgeryDate", r.SurgeryDate);
    h.Date("DateOfAdmission", r.DateOfAdmission);
    h.Date("DateOfLastWeight", r.DateOfLastWeight);
    h.Bool("Revision", r.Revision);
    h.Text("FacilityCOEID", r.FacilityCOEID);
    h.Text("SurgeonCOEID", r.SurgeonCOEID);
    h.Decimal("DurationOfSurgery", r.DurationOfSurgery);
    h.Decimal("DurationOfAnesthesia", r.DurationOfAnesthesia);
    h.Decimal("EstimatedBloodLossInCC", r.EstimatedBloodLossInCC);
    // the variant's own text: a number as decimal text, a text unchanged, nothing empty
    const TBOLDVariant& blood = r.BloodTransfusionInUnits;
    using K = TBOLDVariant::TKind;
    // Unlike Decimal, a Null transfusion amount does not raise but is sent empty, and a text goes
    // out without any numeric check. An integer 2 goes through Decimal and becomes "2".
    if (blood.Kind == K::Text)
        h.Text("BloodTransfusionInUnits", blood.Text);
    else if (blood.Kind == K::Empty || blood.Kind == K::Null)
        h.Text("BloodTransfusionInUnits", "");
    else
        h.Decimal("BloodTransfusionInUnits", blood);
    MetricUnit(h, "LastWeightBeforeSurgery", r.LastWeightBeforeSurgery);
    h.Bool("SurgicalResidentParticipated", r.SurgicalResidentParticipated);
    h.Bool("SurgicalFellowParticiated", r.SurgicalFellowParticiated);
    h.Date("DischargeDate", r.DischargeDate);
    h.Text("DischargeLocationCode", r.DischargeLocationCode);
    h.Text("ASAClassificationCode", r.ASAClassificationCode);
    h.Text("BariatricProcedureCode", r.BariatricProcedureCode);
    h.Text("BariatricTechniqueCode", r.BariatricTechniqueCode);
    h.Strings("DVTProphylaxisTherapyCodes", r.DVTProphylaxisTherapyCodes);
    h.Strings("ConcurrentProcedureCodes", r.ConcurrentProcedureCodes);
    h.Strings("IntraOpAdverseEventCodes", r.IntraOpAdverseEventCodes);
    // Each adverse event before discharge gets its own element; TimeAfterMeasurement goes out as
    // HOURS or DAYS.
    const TElementWriter events = h.Child("AdverseEventsBeforeDischarge");
    for (const auto& e : r.AdverseEventsBeforeDischarge) {
        const TElementWriter x = events.Child("dtoAdverseEventBeforeDischarge");
        x.Text("AdverseEventCode", e->AdverseEventCode);
        x.Int("TimeAfterSurgery", e->TimeAfterSurgery);
        x.Enum("TimeAfterMeasurement", e->TimeAfterMeasurement);
        x.Text("SurgeonCOEID", e->SurgeonCOEID);
        x.Strings("SurgeryCodes", e->SurgeryCodes);
    }
}

void SaveToRO(const THVSavePostOpAdverseEventRequest& item, TBOLDRequestObject& ro,
              const std::string& vendorKey) {
    const TElementWriter a = RequestBase(ro, item, vendorKey).Child("PostOperativeAdverseEvent");
    const THVdtoAdverseEventPostOperative& r = item.Record;
    // AdverseEventID comes first here. It is also the element name from which the answer to this
    // operation fills BOLDReturnedID.
    a.Text("AdverseEventID", r.AdverseEventID);
    a.Text("AdverseEventCode", r.AdverseEventCode);
    a.Date("DateOfEvent", r.DateOfEvent);
    a.Text("FacilityCOEID", r.FacilityCOEID);
    a.Text("SurgeonCOEID", r.SurgeonCOEID);
    a.Strings("SurgeryCodes", r.SurgeryCodes);
}

void SaveToRO(const THVSaveWeightCheckOnlyVisitRequest& item, TBOLDRequestObject& ro,
              const std::string& vendorKey) {
    // Both weight-only visit kinds share one element layout and differ only in the name of the
    // wrapping element.
    WeighedVisitElements(RequestBase(ro, item, vendorKey).Child("WeightCheckOnlyVisit"), item.Record);
}

void SaveToRO(const THVSaveSelfReportedVisitRequest& item, TBOLDRequestObject& ro,
              const std::string& vendorKey) {
    WeighedVisitElements(RequestBase(ro, item, vendorKey).Child("SelfReportedVisit"), item.Record);
}

void SaveToRO(const THVSaveOtherVisitRequest& item, TBOLDRequestObject& ro, const std::string& vendorKey) {
    // An other visit carries only its ID and visit date.
    const TElementWriter v = RequestBase(ro, item, vendorKey).Child("OtherVisit");
    v.Text("ID", item.Record.ID);
    v.Date("VisitDate", item.Record.VisitDate);
}

void ReadFromRO(THVResponseBase& item, const xmlNode* result, const char* returnedID,
                std::string* boldReturnedID) {
    // An empty or missing Acknowledge counts as failure. Any value other than the two names raises
    // ESoapXmlError instead of being guessed.
    const std::string ack = ChildText(result, "Acknowledge");
    if (ack == "Success")
        item.Acknowledge = AcknowledgeType::Success;
    else if (ack == "Failure" || ack.empty())
        item.Acknowledge = AcknowledgeType::Failure;
    else
        throw ESoapXmlError("Unknown Acknowledge value '" + ack + "' in the registry's answer");
    item.CorrelationId = ChildText(result, "CorrelationId");
    // Only <string> children of Messages in the registry namespace are taken, in order, and they
    // are appended after whatever Messages already holds.
    for (const xmlNode* m :
         soapxml::ChildElements(soapxml::FindChild(result, "Messages", BOLDServiceNamespace)))
        if (soapxml::IsElement(m, "string", BOLDServiceNamespace))
            item.Messages.Strings.push_back(soapxml::Text(m));
    item.ReservationId = ChildText(result, "ReservationId");
    // the registry's schema requires ReservationExpires; an answer without it leaves 0 (none)
    const std::string expires = ChildText(result, "ReservationExpires");
    if (!expires.empty())
        item.ReservationExpires.Value = BOLDParseXmlDateTime(expires);
    item.Version = ChildText(result, "Version");
    item.Build = ChildText(result, "Build");
    // The returned ID is copied only when the operation names an element and the caller gives a
    // target. SavePatient names none, so its answer fills nothing here.
    if (returnedID && boldReturnedID)
        *boldReturnedID = ChildText(result, returnedID);
}

} // namespace hv
