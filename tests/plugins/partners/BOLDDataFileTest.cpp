// The BOLD request and response files: their text form written and read back.
#include "plugins/partners/bold/BOLDStreamableData.h"

#include <gtest/gtest.h>

#include <functional>
#include <type_traits>

namespace hv {
namespace {

// A request file with every kind of property set, some of them at edge values.
TBOLDStreamableOutgoingData FullRequest() {
    // Each property set here sits at an edge of its kind: a negative year, a 65-character name one
    // past the 64-character line, accented letters with CR LF and apostrophes, an empty and a
    // 130-character list entry, a variant of each kind, and negative and fractional date-times.
    TBOLDStreamableOutgoingData r;
    auto& p = r.SavePatientRequests.Add();
    p.SecurityToken = "tok'en";
    p.Version = "1.0";
    p.RequestId = "R1";
    p.VendorCode = "ignored";
    p.PracticeCOEID = "P1";
    p.PatientChartNumber = "C-1";
    p.EDIItemID = "E1";
    p.Record.Charity = true;
    p.Record.YearOfBirth = -1960;
    p.Record.FirstName = std::string(65, 'x');
    // The two bytes after M are one UTF-8 letter; with CR LF and the apostrophes it cannot be
    // written as a plain quoted run, so the writer must emit character codes for it.
    p.Record.LastName = "M\xC3\xBCller\r\n'quoted'";
    p.Record.RaceCodes.Strings = {"A", "", std::string(130, 'r')};
    auto& s = p.Record.PreviousBariatricSurgeries.Add();
    s.Code = "BAND";
    s.OriginalWeight.MetricValue = TBOLDVariant::OfFloat(72.5);
    s.OriginalWeight.UnitType = eMetricUnitType::Metric;
    // A text variant that looks like a number with a decimal comma; it must come back as text, not
    // as a float.
    s.LowestWeightAchieved.MetricValue = TBOLDVariant::OfText("60,5");
    s.AdverseEventCodes.Strings = {"AE1"};
    // A second surgery with only its year set, so the other properties of a list item are written
    // and read at their defaults.
    p.Record.PreviousBariatricSurgeries.Add().Year = 2001;
    auto& h = r.SaveHospitalVisitRequests.Add();
    h.Record.SurgeryDate.Value = 45000.75;
    h.Record.DurationOfSurgery = TBOLDVariant::OfInteger(90);
    // A Null variant and a Boolean variant left at its default value, so both kinds without a
    // number or text still round-trip.
    h.Record.BloodTransfusionInUnits.Kind = TBOLDVariant::TKind::Null;
    h.Record.DurationOfAnesthesia.Kind = TBOLDVariant::TKind::Boolean;
    h.Record.AdverseEventsBeforeDischarge.Add().TimeAfterMeasurement = eTimeMeasurement::DAYS;
    auto& pre = r.SavePreOpVisitRequests.Add();
    pre.Record.Comorbidities.Add().ComorbidityCode = "HTN";
    r.SavePostOpVisitRequests.Add().Record.SupportGroupFrequency =
        eSupportGroupFrequency::eSupportGroupFrequency_MONTHLY;
    // A negative date-time with a fraction, which the float writer must format with its sign.
    r.SavePostOpAdverseEventRequests.Add().Record.DateOfEvent.Value = -1.25;
    r.SaveWeightCheckOnlyVisitRequests.Add().Record.Weight.Estimated = true;
    r.SaveSelfReportedVisitRequests.Add().Record.ID = "S";
    r.SaveOtherVisitRequests.Add().Record.VisitDate.Value = 1;
    return r;
}

// Sets every property of a record, through the same property list the writer uses: texts of
// every class (long, quoted, accented), every variant kind, two entries in every list.
struct TFillEverything {
    // N counts every property visited across the whole object and never resets, so each property
    // gets a value that depends on the visit order. Two fresh fillers over the same type give the
    // same values.
    int N = 0;
    template <class T> void Fill(T& obj) { obj.VisitProps(*this); }
    // Booleans alternate with the count: N=1 gives False and N=2 gives True.
    void operator()(const char*, bool& v) { v = ++N % 2 == 0; }
    // Integers are negative multiples of 1000, for example -3000 at N=3, to exercise the sign.
    void operator()(const char*, int32_t& v) { v = -(++N * 1000); }
    // Each text starts with the property's own name. When N is divisible by 3 it gets an
    // apostrophe, CR LF and an accented letter, and when divisible by 4 a run of 70 x's. At N=12
    // it gets both, so the value needs codes and wraps past 64 characters.
    void operator()(const char* name, std::string& v) {
        ++N;
        v = std::string(name) + (N % 3 == 0 ? "'\r\n\xC3\xA9" : "") +
            (N % 4 == 0 ? std::string(70, 'x') : "");
    }
    // Sevenths such as 45000 + 1/7 have no short decimal form, so they test the
    // 16-significant-digit float text.
    void operator()(const char*, TBOLDDateTime& v) { v.Value = 45000 + ++N / 7.0; }
    // Cycles the five variant kinds by N mod 5: N=5 gives integer 5, 6 gives float 2.0, 7 gives
    // text "t7", 8 gives Null and 9 gives Boolean True.
    void operator()(const char*, TBOLDVariant& v) {
        switch (++N % 5) {
        case 0:
            v = TBOLDVariant::OfInteger(N);
            break;
        case 1:
            v = TBOLDVariant::OfFloat(N / 3.0);
            break;
        case 2:
            v = TBOLDVariant::OfText("t" + std::to_string(N));
            break;
        case 3:
            v.Kind = TBOLDVariant::TKind::Null;
            break;
        default:
            v.Kind = TBOLDVariant::TKind::Boolean;
            v.Bool = true;
        }
    }
    // A string list gets its property name and an empty entry, so empty lines inside a list must
    // round-trip. N does not advance here.
    void operator()(const char* name, TBOLDStrings& v) { v.Strings = {name, ""}; }
    // Every collection, nested ones included, gets two items, each filled through its own property
    // list.
    template <class T> void operator()(const char*, TBOLDCollection<T>& c) {
        for (int i = 0; i < 2; ++i)
            Fill(c.Add());
    }
    // The index is kept inside the enumeration's name table, so the written name always exists.
    // With three names, N=4 gives index 1.
    template <class E>
    requires std::is_enum_v<E>
    void operator()(const char*, E& v) { v = E(++N % TBOLDEnumNames<E>::Names.size()); }
    // Only types that expose VisitProps take this overload, so sub-objects recurse while
    // enumerations and plain values go to their own overloads.
    template <class T>
    requires requires(T& t, TFillEverything& f) { t.VisitProps(f); }
    void operator()(const char*, T& sub) { Fill(sub); }
};

// Fills both roots completely, writes them, reads each text into a fresh root and writes again.
// Equal texts mean the reader understands every property the writer emits.
TEST(BOLDDataFile, EveryPropertySetWritesReadsAndWritesTheSameBytes) {
    TBOLDStreamableOutgoingData request;
    TFillEverything().Fill(request);
    TBOLDStreamableIncomingData response;
    TFillEverything().Fill(response);
    const std::string texts[] = {request.AsString(), response.AsString()};
    TBOLDStreamableOutgoingData requestBack;
    requestBack.SetAsString(texts[0]);
    EXPECT_EQ(requestBack.AsString(), texts[0]);
    TBOLDStreamableIncomingData responseBack;
    responseBack.SetAsString(texts[1]);
    EXPECT_EQ(responseBack.AsString(), texts[1]);
    // These pin property names exactly as the file form spells them, so renaming a field in code
    // must not change what is written.
    EXPECT_NE(texts[0].find("Patient.ConsentRecieved = "), std::string::npos);
    EXPECT_NE(texts[0].find("HospitalVisit.SurgicalFellowParticiated = "), std::string::npos);
    EXPECT_NE(texts[0].find("OriginalWeight.MetricValue = "), std::string::npos);
}

// Even an empty root writes its eight collections in a fixed order with CR LF line ends.
TEST(BOLDDataFile, EmptyRootsAreTheObjectLineEightEmptyCollectionsAndEnd) {
    EXPECT_EQ(TBOLDStreamableOutgoingData().AsString(), "object TBOLDStreamableOutgoingData\r\n"
                                                        "  SavePatientRequests = <>\r\n"
                                                        "  SaveHospitalVisitRequests = <>\r\n"
                                                        "  SavePreOpVisitRequests = <>\r\n"
                                                        "  SavePostOpVisitRequests = <>\r\n"
                                                        "  SavePostOpAdverseEventRequests = <>\r\n"
                                                        "  SaveWeightCheckOnlyVisitRequests = <>\r\n"
                                                        "  SaveSelfReportedVisitRequests = <>\r\n"
                                                        "  SaveOtherVisitRequests = <>\r\n"
                                                        "end\r\n");
    // The response root lists PreOp before HospitalVisit, unlike the request root, so the two
    // orders must not be unified.
    EXPECT_EQ(TBOLDStreamableIncomingData().AsString(), "object TBOLDStreamableIncomingData\r\n"
                                                        "  SavePatientResponses = <>\r\n"
                                                        "  SavePreOpVisitResponses = <>\r\n"
                                                        "  SaveHospitalVisitResponses = <>\r\n"
                                                        "  SavePostOpVisitResponses = <>\r\n"
                                                        "  SavePostOpAdverseEventResponses = <>\r\n"
                                                        "  SaveWeightCheckOnlyVisitResponses = <>\r\n"
                                                        "  SaveSelfReportedVisitResponses = <>\r\n"
                                                        "  SaveOtherVisitResponses = <>\r\n"
                                                        "end\r\n");
}

// UnhandledException and Acknowledge are written even at their defaults, False and Failure. An
// empty Messages list and an unset ReservationExpires leave no line.
TEST(BOLDDataFile, ResponseItemWritesFlagsAlwaysAndLeavesDefaultsOut) {
    TBOLDStreamableIncomingData r;
    auto& ok = r.SavePatientResponses.Add();
    ok.EDIItemID = "E1";
    auto& failed = r.SaveOtherVisitResponses.Add();
    failed.UnhandledException = true;
    failed.Acknowledge = AcknowledgeType::Success;
    failed.Messages.Strings = {"first", "Connection refused"};
    failed.ReservationExpires.Value = 45000.5;
    const std::string text = r.AsString();
    EXPECT_NE(text.find("  SavePatientResponses = <\r\n"
                        "    item\r\n"
                        "      UnhandledException = False\r\n"
                        "      Acknowledge = Failure\r\n"
                        "      EDIItemID = 'E1'\r\n"
                        "    end>\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  SaveOtherVisitResponses = <\r\n"
                        "    item\r\n"
                        "      UnhandledException = True\r\n"
                        "      Acknowledge = Success\r\n"
                        "      Messages.Strings = (\r\n"
                        "        'first'\r\n"
                        "        'Connection refused')\r\n"
                        "      ReservationExpires = 45000.500000000000000000\r\n"
                        "    end>\r\n"),
              std::string::npos)
        << text;
}

// How one text value of a property is written, by the class of text.
TEST(BOLDDataFile, TextValuesAreQuotedRunsAndCodesWrappedAt64) {
    struct TCase {
        const char* Name;
        std::string Value;
        // Item properties are indented six spaces; wrapped continuation lines are indented eight.
        std::string Lines; // what follows "      Patient.FirstName = "
    } cases[] = {
        {"plain", "Anna", "'Anna'\r\n"},
        {"apostrophe, CR LF and accented letter", "O'Br\r\nJos\xC3\xA9", "'O'#39'Br'#13#10'Jos'#233\r\n"},
        {"only codes", "\x01\x7F", "#1#127\r\n"},
        {"above the BMP as two code units", "\xF0\x9F\x98\x80", "#55357#56832\r\n"},
        {"64 characters stay on the line", std::string(64, 'a'), "'" + std::string(64, 'a') + "'\r\n"},
        {"65 characters start on the next line", std::string(65, 'a'),
         "\r\n        '" + std::string(64, 'a') + "' +\r\n        'a'\r\n"},
        {"a code counts as one character", std::string(63, 'a') + "\xC3\xA9" + "b",
         "\r\n        '" + std::string(63, 'a') + "'#233 +\r\n        'b'\r\n"},
    };
    // Each case writes one first name, cuts out its value text and reads the whole file back, so
    // both the exact layout and the round-trip are checked.
    for (const auto& c : cases) {
        TBOLDStreamableOutgoingData r;
        r.SavePatientRequests.Add().Record.FirstName = c.Value;
        const std::string text = r.AsString();
        const std::string key = "      Patient.FirstName = ";
        const size_t at = text.find(key);
        ASSERT_NE(at, std::string::npos) << c.Name;
        // The value ends where the next Patient property line begins, so multi-line wrapped values
        // are taken in full.
        const size_t end = text.find("      Patient.", at + key.size());
        EXPECT_EQ(text.substr(at + key.size(), end - at - key.size()), c.Lines) << c.Name;
        TBOLDStreamableOutgoingData back;
        back.SetAsString(text);
        EXPECT_EQ(back.SavePatientRequests[0].Record.FirstName, c.Value) << c.Name;
    }
}

// The writer gives 18 fraction digits but keeps at most 16 significant digits and fills the rest
// with zeros. 1/3 gives sixteen 3s then 00, and 123456789012345678 rounds to 1234567890123457
// followed by zeros.
TEST(BOLDDataFile, FloatsHaveEighteenFractionDigitsAndSixteenSignificant) {
    // The 0.0000123... case stops at 18 fraction digits before reaching 16 significant digits, and
    // 1e-20 rounds to zero.
    const std::pair<double, const char*> cases[] = {
        {72.5, "72.500000000000000000"},
        {0.1, "0.100000000000000000"},
        {1.0 / 3, "0.333333333333333300"},
        {-2.25, "-2.250000000000000000"},
        {45000.75, "45000.750000000000000000"},
        {123456789012345678.0, "123456789012345700.000000000000000000"},
        {0.000012345678901234567, "0.000012345678901235"},
        {1e-20, "0.000000000000000000"},
        {0, "0.000000000000000000"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(BOLDFormatFloat(value), text) << value;
}

// An item with no property lines still makes one record, with every property at its type's
// default. Collections not named in the text stay empty.
TEST(BOLDDataFile, RecordWithNoPropertiesReadsAsDefaults) {
    TBOLDStreamableOutgoingData r;
    r.SetAsString(
        "object TBOLDStreamableOutgoingData\r\n  SavePatientRequests = <\r\n    item\r\n    end>\r\nend\r\n");
    ASSERT_EQ(r.SavePatientRequests.Count(), 1u);
    const auto& p = r.SavePatientRequests[0].Record;
    EXPECT_EQ(p.FirstName, "");
    EXPECT_FALSE(p.Charity);
    EXPECT_EQ(p.YearOfBirth, 0);
    EXPECT_TRUE(p.RaceCodes.Strings.empty());
    EXPECT_EQ(p.PreviousBariatricSurgeries.Count(), 0u);
    EXPECT_EQ(r.SaveHospitalVisitRequests.Count(), 0u);
}

// Write, read, write must give identical bytes for the edge-value request built above.
TEST(BOLDDataFile, WriteReadWriteGivesIdenticalBytes) {
    const std::string first = FullRequest().AsString();
    TBOLDStreamableOutgoingData back;
    back.SetAsString(first);
    EXPECT_EQ(back.AsString(), first);
    // Non-ASCII letters are written as # codes, so the text holds no byte of 128 or above.
    for (char c : first)
        ASSERT_TRUE(static_cast<unsigned char>(c) < 128) << "the file holds only 7-bit ASCII";
    // The line-list path must give the same text as the single-string path.
    std::vector<std::string> lines;
    back.SaveToStrings(lines);
    TBOLDStreamableOutgoingData viaLines;
    viaLines.LoadFromStrings(lines);
    EXPECT_EQ(viaLines.AsString(), first);

    TBOLDStreamableIncomingData resp;
    auto& item = resp.SaveHospitalVisitResponses.Add();
    item.UnhandledException = true;
    item.Messages.Strings = {"a", ""};
    // A long SOAP text with a line feed and double quotes wraps across lines and needs a code, and
    // must still round-trip in a response.
    item.SOAPRequest =
        "<?xml version=\"1.0\"?>\n<soap:Envelope>" + std::string(200, 'z') + "</soap:Envelope>";
    item.BOLDReturnedID = "H-9";
    TBOLDStreamableIncomingData respBack;
    respBack.SetAsString(resp.AsString());
    EXPECT_EQ(respBack.AsString(), resp.AsString());
}

// What the reader accepts beyond what the writer writes.
TEST(BOLDDataFile, ReaderAcceptsTheWholeTextForm) {
    struct TCase {
        const char* Name;
        std::string Text;
        std::function<void(const TBOLDStreamableOutgoingData&)> Check;
    } cases[] = {
        {"object name, another class, LF only, blank lines, tabs, any order",
         "object Data1: TSomethingElse\n\n\tSaveOtherVisitRequests = <\n item\n OtherVisit.VisitDate = 2\n "
         "EDIItemID = 'x'\n end>\nend\n",
         [](auto& r) {
             // EDIItemID after the record property shows property order is free. The object name
             // and class on the first line are not matched against the root type.
             EXPECT_EQ(r.SaveOtherVisitRequests[0].EDIItemID, "x");
             EXPECT_EQ(r.SaveOtherVisitRequests[0].Record.VisitDate.Value, 2);
         }},
        {"CR only, texts joined by + across lines, doubled apostrophe, hex code",
         "object X\rSavePatientRequests = <\ritem\rPatient.FirstName = 'a''b' +\r  #$41 + 'c'#10\rend>\rend",
         [](auto& r) { EXPECT_EQ(r.SavePatientRequests[0].Record.FirstName, "a'bAc\n"); }},
        {"date-time given as exponent and negative",
         "object X\r\nSaveOtherVisitRequests = <item OtherVisit.VisitDate = -1.5E1 end>\r\nend",
         [](auto& r) { EXPECT_EQ(r.SaveOtherVisitRequests[0].Record.VisitDate.Value, -15); }},
        {"variants: suffixed numbers, text, True, Null",
         "object X\nSaveHospitalVisitRequests = <item\nHospitalVisit.DurationOfSurgery = 1.5s\n"
         "HospitalVisit.DurationOfAnesthesia = 2c\nHospitalVisit.EstimatedBloodLossInCC = 'n/a'\n"
         "HospitalVisit.BloodTransfusionInUnits = Null\nHospitalVisit.LastWeightBeforeSurgery.MetricValue = "
         "True\n"
         "HospitalVisit.LastWeightBeforeSurgery.UnitType = metric\nend>\nend",
         [](auto& r) {
             const auto& h = r.SaveHospitalVisitRequests[0].Record;
             EXPECT_EQ(h.DurationOfSurgery.Kind, TBOLDVariant::TKind::Float);
             EXPECT_EQ(h.DurationOfSurgery.Float, 1.5);
             EXPECT_EQ(h.DurationOfAnesthesia.Float, 2);
             EXPECT_EQ(h.EstimatedBloodLossInCC.Text, "n/a");
             EXPECT_EQ(h.BloodTransfusionInUnits.Kind, TBOLDVariant::TKind::Null);
             EXPECT_EQ(h.LastWeightBeforeSurgery.MetricValue.Kind, TBOLDVariant::TKind::Boolean);
             EXPECT_EQ(h.LastWeightBeforeSurgery.UnitType, eMetricUnitType::Metric);
         }},
        {"a repeated collection replaces the earlier one",
         "object X\nSaveOtherVisitRequests = <item end item end>\nSaveOtherVisitRequests = <item end>\nend",
         [](auto& r) { EXPECT_EQ(r.SaveOtherVisitRequests.Count(), 1u); }},
    };
    for (const auto& c : cases) {
        TBOLDStreamableOutgoingData r;
        // A throw fails just this case and the loop goes on, so every reader case is still tried.
        try {
            r.SetAsString(c.Text);
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.Name << ": " << e.what();
            continue;
        }
        // Labels any failure inside Check with the case name.
        SCOPED_TRACE(c.Name);
        c.Check(r);
    }
}

// Every row fails the whole load and leaves the root as it was.
TEST(BOLDDataFile, MalformedTextFailsWholeAndUsesNothing) {
    // head and tail wrap one property line inside a single patient item, so most cases differ only
    // in that line.
    const std::string head =
        "object TBOLDStreamableOutgoingData\r\n  SavePatientRequests = <\r\n    item\r\n";
    const std::string tail = "\r\n    end>\r\nend\r\n";
    // Each row breaks one rule: 2147483648 is one past the 32-bit integer range, and #65536 is one
    // past a 16-bit character code.
    const std::pair<const char*, std::string> cases[] = {
        {"empty text", ""},
        {"no object line", "SavePatientRequests = <>\r\nend\r\n"},
        {"missing end", "object X\r\n  SavePatientRequests = <>\r\n"},
        {"unknown property", head + "      Patient.Nickname = 'x'" + tail},
        {"unknown root property", "object X\r\n  Foo = 1\r\nend\r\n"},
        {"sub-object given a value", head + "      Patient = 'x'" + tail},
        {"string list without Strings", head + "      Patient.RaceCodes = ('a')" + tail},
        {"text for a Boolean", head + "      Patient.Charity = 'True'" + tail},
        {"float for an integer", head + "      Patient.YearOfBirth = 19.5" + tail},
        {"integer out of range", head + "      Patient.YearOfBirth = 2147483648" + tail},
        {"unknown enumeration value", "object X\r\nSavePostOpVisitRequests = <item PostOperativeVisit."
                                      "SupportGroupFrequency = DAILY end>\r\nend"},
        {"number for a text", head + "      Patient.FirstName = 12" + tail},
        {"unterminated string", head + "      Patient.FirstName = 'abc" + tail},
        {"plus without a string", head + "      Patient.FirstName = 'abc' +" + tail},
        {"character code too large", head + "      Patient.FirstName = #65536" + tail},
        {"overflowing number",
         "object X\r\nSaveOtherVisitRequests = <item OtherVisit.VisitDate = 1e999 end>\r\nend"},
        {"number glued to letters",
         "object X\r\nSaveOtherVisitRequests = <item OtherVisit.VisitDate = 12ab end>\r\nend"},
        {"suffix on a date-time",
         "object X\r\nSaveOtherVisitRequests = <item OtherVisit.VisitDate = 2d end>\r\nend"},
        {"missing =", head + "      Patient.FirstName 'x'" + tail},
        {"collection without <", "object X\r\n  SavePatientRequests = item end\r\nend"},
        {"item not closed", "object X\r\n  SavePatientRequests = <item Patient.FirstName = 'x'\r\nend"},
        {"text after the end", "object X\r\nend\r\nobject Y\r\nend\r\n"},
        {"nested object", "object X\r\n  object Y\r\n  end\r\nend\r\n"},
        {"set value", head + "      Patient.Charity = []" + tail},
        {"path with empty segment", head + "      Patient..FirstName = 'x'" + tail},
    };
    for (const auto& [name, text] : cases) {
        // The root starts full, so a load that cleared it or applied part of the text would change
        // what it writes. Comparing with the text from before shows a failing load changes
        // nothing.
        TBOLDStreamableOutgoingData r = FullRequest();
        const std::string before = r.AsString();
        EXPECT_THROW(r.SetAsString(text), EBOLDReadError) << name;
        EXPECT_EQ(r.AsString(), before) << name;
    }
}

// The loop writes BOLDMaxItems + 1 items, one over the limit, since i runs from 0 through
// BOLDMaxItems.
TEST(BOLDDataFile, TooManyItemsFailBeforeTheyAreMade) {
    std::string text = "object X\nSaveOtherVisitRequests = <";
    for (size_t i = 0; i <= BOLDMaxItems; ++i)
        text += "item end ";
    text += ">\nend";
    TBOLDStreamableOutgoingData r;
    EXPECT_THROW(r.SetAsString(text), EBOLDReadError);
    // The failed load must leave the collection with no items.
    EXPECT_EQ(r.SaveOtherVisitRequests.Count(), 0u);
}

} // namespace
} // namespace hv
