// The mapping between the BOLD file records and the registry's messages, without a network.
#include "plugins/partners/bold/BOLDServiceClient.h"

#include "foundation/text/DateTime.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>

namespace hv {
namespace {

// One client with the default settings is built on first use and shared by every test in this
// file; `RequestXml` needs only its request factory.
TEDIClientScriptPlugInBOLDServiceClient& Client() {
    static TEDIClientScriptPlugInBOLDServiceClient client(TBOLDServiceSettings::Defaults());
    return client;
}

// Builds the request object for the operation, fills it from the item with the mode key
// "KEY-OF-MODE" and serializes the SOAP document. The tests then look for substrings, and the key
// appears as VendorCode in place of the item's own VendorCode.
template <class TRequest> std::string RequestXml(const TRequest& item, const TBOLDOperation& op) {
    TBOLDRequestObject ro = Client().NewRequest(op);
    SaveToRO(item, ro, "KEY-OF-MODE");
    return soapxml::Serialize(ro.Soap.Doc.get());
}

bool Has(const std::string& xml, const std::string& part) {
    return xml.find(part) != std::string::npos;
}

// Runs with the zone given, then restores the process's zone.
class TZoneScope {
public:
    // The third argument to `setenv` forces an overwrite, and `tzset` makes the C library's
    // local-time conversions see the new zone at once.
    explicit TZoneScope(const char* tz) {
        const char* old = std::getenv("TZ");
        FHad = old != nullptr;
        if (old)
            FOld = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    // An unset TZ is restored by unsetting it rather than by setting it empty, because the two can
    // select different zones; `tzset` applies the restored value.
    ~TZoneScope() {
        if (FHad)
            ::setenv("TZ", FOld.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    // `FHad` separates "TZ was unset" from "TZ was set", which an empty `FOld` alone could not.
    bool FHad = false;
    std::string FOld;
};

TEST(BOLDMapping, PaymentCodesFollowSelfPayAndCharity) {
    // The four combinations of the two flags; when neither is set, the code sent is PRIVATEINS.
    const struct {
        bool SelfPay, Charity;
        const char* Codes;
    } cases[] = {
        {true, true, "<PaymentCodes><string>SELFPAY</string><string>CHARITY</string></PaymentCodes>"},
        {true, false, "<PaymentCodes><string>SELFPAY</string></PaymentCodes>"},
        {false, true, "<PaymentCodes><string>CHARITY</string></PaymentCodes>"},
        {false, false, "<PaymentCodes><string>PRIVATEINS</string></PaymentCodes>"},
    };
    for (const auto& c : cases) {
        THVSavePatientRequest p;
        p.Record.SelfPay = c.SelfPay;
        p.Record.Charity = c.Charity;
        const std::string xml = RequestXml(p, BOLDSavePatient);
        // The codes are checked together with the element that follows them, so the test also
        // fixes their place inside Insurance.
        EXPECT_TRUE(Has(xml, std::string("<Insurance>") + c.Codes +
                                 "<PreCertMentalHealth>false</PreCertMentalHealth></Insurance>"))
            << xml;
    }
}

TEST(BOLDMapping, PatientSendsEmptyElementsButNoStateOrCountry) {
    THVSavePatientRequest p;
    p.VendorCode = "FROM-FILE";
    p.EDIItemID = "SERVER-ID";
    // The first name mixes markup characters with quotes; the expected output escapes <, > and &
    // but leaves the double quotes as they are in element text.
    p.Record.FirstName = "<Ann & \"Bo\">";
    p.Record.Employer = "ACME";
    p.Record.PatientInsuranceCodes.Strings = {"INS"};
    const std::string xml = RequestXml(p, BOLDSavePatient);
    // The header elements come in this fixed order, empty ones as self-closing tags, with the
    // VendorCode taken from the mode key rather than from "FROM-FILE".
    EXPECT_TRUE(Has(xml, "<request><PatientChartNumber/><PracticeCOEID/><RequestId/><SecurityToken/>"
                         "<VendorCode>KEY-OF-MODE</VendorCode><Version/><Patient>"))
        << xml;
    EXPECT_TRUE(
        Has(xml, "<FirstName>&lt;Ann &amp; \"Bo\"&gt;</FirstName><LastName/><MiddleInitial/><Suffix/>"
                 "<YearOfBirth>0</YearOfBirth><GenderCode/><EmploymentStatusCode/>"
                 "<ConsentRecieved>false</ConsentRecieved><RaceCodes/><PreviousNonBariatricSurgeryCodes/>"))
        << xml;
    // File-only fields such as the vendor code, item id, employer and insurance codes must not
    // leak into the message, and state, country and weight-loss elements are left out altogether.
    for (const char* absent :
         {"StateCode", "CountryCode", "FROM-FILE", "SERVER-ID", "ACME", "<string>INS<", "WeightLoss"})
        EXPECT_FALSE(Has(xml, absent)) << absent;
}

TEST(BOLDMapping, AmountsAreDecimalTextWhateverTheLocale) {
    // a locale with a decimal comma, when the machine has one
    const char* locale = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    THVSaveWeightCheckOnlyVisitRequest v;
    v.Record.Weight.MetricValue = TBOLDVariant::OfFloat(72.5);
    v.Record.Weight.UnitType = eMetricUnitType::Metric;
    v.Record.Weight.Estimated = true;
    const std::string xml = RequestXml(v, BOLDSaveWeightCheckOnlyVisit);
    // The numeric locale is put back to "C" right after serializing, so later tests in the process
    // do not run under the decimal-comma locale.
    std::setlocale(LC_NUMERIC, "C");
    (void)locale;
    EXPECT_TRUE(Has(xml, "<Weight><UnitType>Metric</UnitType><MetricValue>72.5</MetricValue>"
                         "<Estimated>true</Estimated></Weight>"))
        << xml;
    // The Height was never set, yet it is sent with its defaults: Standard units, value 0 and not
    // estimated.
    EXPECT_TRUE(Has(xml, "<Height><UnitType>Standard</UnitType><MetricValue>0</MetricValue>"
                         "<Estimated>false</Estimated></Height>"))
        << xml;
}

TEST(BOLDMapping, HospitalVisitAmountsAndAlwaysPresentElements) {
    THVSaveHospitalVisitRequest h;
    h.Record.SurgicalFellowParticiated = true;
    // The text " 250.5 " is trimmed and sent as the decimal 250.5.
    h.Record.EstimatedBloodLossInCC = TBOLDVariant::OfText(" 250.5 ");
    auto& e = h.Record.AdverseEventsBeforeDischarge.Add();
    // The facility id of an adverse event is not part of the message; the absence check further
    // down confirms it.
    e.FacilityCOEID = "NOT-SENT";
    e.TimeAfterSurgery = 3;
    e.TimeAfterMeasurement = eTimeMeasurement::DAYS;
    std::string xml = RequestXml(h, BOLDSaveHospitalVisit);
    EXPECT_TRUE(Has(xml,
                    "<DurationOfSurgery>0</DurationOfSurgery><DurationOfAnesthesia>0</DurationOfAnesthesia>"
                    "<EstimatedBloodLossInCC>250.5</EstimatedBloodLossInCC><BloodTransfusionInUnits/>"
                    "<LastWeightBeforeSurgery><UnitType>Standard</UnitType><MetricValue>0</MetricValue>"
                    "<Estimated>false</Estimated></LastWeightBeforeSurgery>"
                    "<SurgicalResidentParticipated>false</SurgicalResidentParticipated>"
                    "<SurgicalFellowParticiated>true</SurgicalFellowParticiated>"))
        << xml;
    EXPECT_TRUE(
        Has(xml, "<dtoAdverseEventBeforeDischarge><AdverseEventCode/><TimeAfterSurgery>3</TimeAfterSurgery>"
                 "<TimeAfterMeasurement>DAYS</TimeAfterMeasurement><SurgeonCOEID/><SurgeryCodes/>"
                 "</dtoAdverseEventBeforeDischarge>"))
        << xml;
    // No ID element and no Height are sent for a hospital visit, and the band and other-text
    // fields are absent too.
    for (const char* absent : {"NOT-SENT", "<ID", "<Height", "BariatricProcedureOtherText", "AdjustableBand"})
        EXPECT_FALSE(Has(xml, absent)) << absent;

    // Text that is not a number is sent as it stands in this element, and an integer variant 2 is
    // sent as "2".
    h.Record.BloodTransfusionInUnits = TBOLDVariant::OfText("two");
    EXPECT_TRUE(
        Has(RequestXml(h, BOLDSaveHospitalVisit), "<BloodTransfusionInUnits>two</BloodTransfusionInUnits>"));
    h.Record.BloodTransfusionInUnits = TBOLDVariant::OfInteger(2);
    EXPECT_TRUE(
        Has(RequestXml(h, BOLDSaveHospitalVisit), "<BloodTransfusionInUnits>2</BloodTransfusionInUnits>"));
}

TEST(BOLDMapping, PostOperativeVisitSendsTheFrequencyText) {
    // Each enum value is sent as its name without the `eSupportGroupFrequency_` prefix, as the
    // last element of the visit.
    const std::pair<eSupportGroupFrequency, const char*> cases[] = {
        {eSupportGroupFrequency::eSupportGroupFrequency_NOT_KNOWN, "NOT_KNOWN"},
        {eSupportGroupFrequency::eSupportGroupFrequency_NO_ATTENDANCE, "NO_ATTENDANCE"},
        {eSupportGroupFrequency::eSupportGroupFrequency_MONTHLY, "MONTHLY"},
        {eSupportGroupFrequency::eSupportGroupFrequency_YEARLY, "YEARLY"},
    };
    for (const auto& [value, text] : cases) {
        THVSavePostOpVisitRequest v;
        v.Record.SupportGroupFrequency = value;
        const std::string xml = RequestXml(v, BOLDSavePostOperativeVisit);
        EXPECT_TRUE(Has(xml, std::string("<Comorbidities/><SupportGroupFrequency>") + text +
                                 "</SupportGroupFrequency></PostOperativeVisit>"))
            << xml;
    }
}

TEST(BOLDMapping, DecimalTextIsGeneralFormatWithFifteenDigits) {
    // Up to 15 significant digits in general format. 1/3 is cut to 0.333333333333333, 0.00001
    // stays fixed while 0.0000015 switches to 1.5E-6, and the 14-digit integer stays fixed while
    // the 15-digit one becomes 1.23456789012345E14, with a capital E.
    const std::pair<double, const char*> cases[] = {
        {72.5, "72.5"},
        {0, "0"},
        {-0.25, "-0.25"},
        {1.0 / 3, "0.333333333333333"},
        {0.00001, "0.00001"},
        {0.0000015, "1.5E-6"},
        {12345678901234, "12345678901234"},
        {123456789012345, "1.23456789012345E14"},
        {100, "100"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(BOLDDecimalText(value), text) << value;
}

TEST(BOLDMapping, VariantConversion) {
    // An empty variant converts to 0, and text is trimmed with a leading + accepted, so " +12.5 "
    // gives 12.5.
    EXPECT_EQ(BOLDVariantToNumber(TBOLDVariant()), 0);
    EXPECT_EQ(BOLDVariantToNumber(TBOLDVariant::OfText(" +12.5 ")), 12.5);
    EXPECT_EQ(BOLDVariantToNumber(TBOLDVariant::OfInteger(-7)), -7);
    TBOLDVariant null;
    null.Kind = TBOLDVariant::TKind::Null;
    // A decimal comma, "inf", "nan", empty text and the Null kind each throw `EConvertError`.
    for (const TBOLDVariant& bad : {TBOLDVariant::OfText("1,5"), TBOLDVariant::OfText("inf"),
                                    TBOLDVariant::OfText("nan"), TBOLDVariant::OfText(""), null})
        EXPECT_THROW(BOLDVariantToNumber(bad), EConvertError) << bad.Text;
}

TEST(BOLDMapping, DateTimesCarryTheLocalOffset) {
    {
        TZoneScope zone("UTC0");
        // Day 0 is 1899-12-30 at midnight, and the .75 of day 45000 is 18 hours; in a zone with no
        // offset the text ends in Z.
        EXPECT_EQ(BOLDXmlDateTime(0), "1899-12-30T00:00:00.000Z");
        EXPECT_EQ(BOLDXmlDateTime(45000.75), "2023-03-15T18:00:00.000Z");
        EXPECT_DOUBLE_EQ(BOLDParseXmlDateTime("2026-03-04T05:06:07.500Z"),
                         EncodeDate(2026, 3, 4) + EncodeTime(5, 6, 7, 500));
    }
    {
        // In POSIX zone syntax the sign is inverted, so "-5:30" is five and a half hours ahead of
        // UTC, written +05:30 after the milliseconds.
        TZoneScope zone("<+0530>-5:30");
        EXPECT_EQ(BOLDXmlDateTime(45000.75), "2023-03-15T18:00:00.000+05:30");
    }
    {
        // This zone is five hours behind UTC. Day 1.5 is 1899-12-31 at noon, shown with -05:00;
        // the Z time 05:06:07.5 becomes 00:06:07.5 local.
        TZoneScope zone("<-05>5");
        EXPECT_EQ(BOLDXmlDateTime(1.5), "1899-12-31T12:00:00.000-05:00");
        // an answer's time is converted to local time; one without offset is taken as local
        EXPECT_NEAR(BOLDParseXmlDateTime("2026-03-04T05:06:07.500Z"),
                    EncodeDate(2026, 3, 4) + EncodeTime(0, 6, 7, 500), 1e-9);
        // 05:06:07 at +01:00 is 04:06:07 UTC, and five hours earlier is 23:06:07 on the previous
        // day.
        EXPECT_NEAR(BOLDParseXmlDateTime("2026-03-04T05:06:07+01:00"),
                    EncodeDate(2026, 3, 3) + EncodeTime(23, 6, 7, 0), 1e-9);
        EXPECT_NEAR(BOLDParseXmlDateTime("2026-03-04T05:06:07"),
                    EncodeDate(2026, 3, 4) + EncodeTime(5, 6, 7, 0), 1e-9);
    }
    // A bare date, month 13, a one-digit offset and a dot with no fraction digits are all
    // rejected.
    for (const char* bad :
         {"", "2026-03-04", "2026-13-01T00:00:00Z", "2026-03-04T05:06:07+1", "2026-03-04T05:06:07.Z"})
        EXPECT_THROW(BOLDParseXmlDateTime(bad), EConvertError) << bad;
    // A day count of 1e9 lies beyond the dates the formatter can write, so it throws.
    EXPECT_THROW(BOLDXmlDateTime(1e9), EConvertError);
}

TEST(BOLDMapping, ModesSwitchAddressAndAccountTogether) {
    TBOLDServiceSettings s = TBOLDServiceSettings::Defaults();
    s.Production = {"https://p.invalid/bold/BoldService.asmx", "pu", "pp", "pk"};
    s.Test = {"https://t.invalid/bold/BoldService.asmx", "tu", "tp", "tk"};
    TEDIClientScriptPlugInBOLDServiceClient client(s);
    EXPECT_EQ(client.Endpoint().Url, s.Production.Url);
    // The client starts on the production address without an account; a mode call is what loads
    // the user and password along with the address.
    EXPECT_EQ(client.Endpoint().UserName, ""); // bound to production without an account until a mode is set
    client.SetModeToTest();
    EXPECT_EQ(client.Endpoint().Url, s.Test.Url);
    EXPECT_EQ(client.Endpoint().UserName, "tu");
    EXPECT_EQ(client.Endpoint().Password, "tp");
    // Switching back restores both the production address and its account, so address and account
    // never come from different modes.
    client.SetModeToProduction();
    EXPECT_EQ(client.Endpoint().Url, s.Production.Url);
    EXPECT_EQ(client.Endpoint().UserName, "pu");
    EXPECT_EQ(client.Endpoint().Password, "pp");
}

TEST(BOLDMapping, AnswerFillsTheResponseItem) {
    const std::string answer =
        "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
        "<SaveHospitalVisitResponse xmlns=\"http://www.bold-registry.invalid/Bold\"><SaveHospitalVisitResult>"
        "<Acknowledge>Success</Acknowledge><Build>9</Build><CorrelationId>c</CorrelationId>"
        "<Messages><string>one</string><string>two</string></Messages><ReservationId>r</ReservationId>"
        "<Version>v</Version><HospitalID>H-1</HospitalID></SaveHospitalVisitResult></"
        "SaveHospitalVisitResponse>"
        "</soap:Body></soap:Envelope>";
    TSoapClient soap(TSoapVersion::Soap12);
    // The 200 status and "url" are only context for the parse; `BodyChild` is the first element
    // inside the SOAP Body.
    const TSoapAnswer a = soap.ReadAnswer(answer, 200, "url");
    THVSaveHospitalVisitResponse item;
    item.Messages.Strings = {"kept"};
    // The answer's messages are appended after the item's existing ones, and the element named
    // "HospitalID" is read into `BOLDReturnedID`.
    ReadFromRO(item, soapxml::FindChild(a.BodyChild, "SaveHospitalVisitResult"), "HospitalID",
               &item.BOLDReturnedID);
    EXPECT_EQ(item.Acknowledge, AcknowledgeType::Success);
    EXPECT_EQ(item.Messages.Strings, (std::vector<std::string>{"kept", "one", "two"}));
    EXPECT_EQ(item.Build, "9");
    EXPECT_EQ(item.CorrelationId, "c");
    EXPECT_EQ(item.ReservationId, "r");
    EXPECT_EQ(item.Version, "v");
    EXPECT_EQ(item.BOLDReturnedID, "H-1");
    // An element absent from the answer leaves its field at the default, 0 for the expiry date.
    EXPECT_EQ(item.ReservationExpires.Value, 0); // missing: left at none
}

} // namespace
} // namespace hv
