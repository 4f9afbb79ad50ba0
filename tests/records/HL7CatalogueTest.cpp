// The segment catalogue: the number of fields and components of every segment, every row's
// definition, typed members and LookupField on each segment, and the catalogue's oddities.
#include "records/TarvikHL7.h"

#include <gtest/gtest.h>

#include <functional>

using namespace hv;
using namespace hv::records;

namespace {

// Record-level fields ("Record ID" included) and components of each segment, pinned.
struct TCount {
    // Segment identifier; the rows must follow the order of RecordClassList, because
    // CountsPerSegment matches them by index and stops at the first identifier out of place.
    const char* ID;
    // Number of top-level fields of the segment, with the "Record ID" field at index 0 counted.
    size_t Fields;
    // Sub-fields summed over all of the segment's fields; 0 means the segment has no composite
    // field.
    size_t Components;
} const kCounts[] = {{"MSH", 19, 0},  {"BHS", 12, 0},  {"BTS", 4, 0},   {"FHS", 12, 0},  {"FTS", 3, 0},
                     {"PID", 31, 57}, {"PV1", 53, 20}, {"PV2", 38, 0},  {"ZCC", 4, 0},   {"IN1", 50, 25},
                     {"GT1", 55, 16}, {"DG1", 20, 3},  {"ZCI", 5, 4},   {"ORC", 20, 10}, {"OBR", 44, 41},
                     {"ZBL", 6, 0},   {"ZCY", 37, 0},  {"ZSA", 29, 26}, {"NTE", 4, 0},   {"ADD", 2, 0},
                     {"OBX", 26, 14}, {"ZPS", 8, 12},  {"MSA", 7, 0},   {"QRD", 13, 0},  {"RXA", 23, 9},
                     {"EVN", 7, 0}};

// A line whose item n holds "v<n>" and whose composite items hold "v<n>.1^v<n>.2^...".
std::string FilledLine(TTarvikHL7& msg, const TRecordClass& cls) {
    // A throwaway record, made only to read the segment's field layout; it goes out of scope when
    // the function returns.
    auto rec = cls.Create(msg);
    std::string line(cls.RecordID);
    // Index 0 is the Record ID, already written as the segment identifier, so the loop starts at 1
    // and field index i is written as item i + 1.
    for (size_t i = 1; i < rec->ClaimFields().size(); ++i) {
        const TClaimField& f = *rec->ClaimFields()[i];
        line += '|';
        if (f.SubClaimFields().empty()) {
            // For example, PID's field at index 5 is item 6 and is written as "v6".
            line += "v" + std::to_string(i + 1);
            continue;
        }
        // A composite item writes one "v<item>.<component>" per component, joined by '^'; PID item
        // 6 becomes "v6.1^v6.2^...", which is why the PatientName/FirstName case expects "v6.2".
        for (size_t c = 0; c < f.SubClaimFields().size(); ++c)
            line += (c ? "^" : "") + ("v" + std::to_string(i + 1) + "." + std::to_string(c + 1));
    }
    // A trailing separator closes the last item.
    return line + "|";
}

// Finds the segment's record by its class identifier; the static_cast is unchecked, so the record
// found under that identifier must really be of type S.
template <typename S> S* Seg(TTarvikHL7& msg) {
    return static_cast<S*>(msg.LookupRecord(std::string(S::Class().RecordID)));
}

} // namespace

TEST(HL7Catalogue, CountsPerSegment) {
    TTarvikHL7 msg;
    // The sizes are compared first, so the index loop below neither runs past kCounts nor leaves a
    // registered class unchecked.
    ASSERT_EQ(std::size(kCounts), msg.RecordClassList().size());
    for (size_t k = 0; k < std::size(kCounts); ++k) {
        const TRecordClass& cls = *msg.RecordClassList()[k];
        // ASSERT rather than EXPECT: once one identifier is out of order, every later count would
        // be judged against the wrong row.
        ASSERT_EQ(cls.RecordID, kCounts[k].ID);
        auto rec = cls.Create(msg);
        // Components are counted across all fields, so a segment's total may be spread over
        // several composite items.
        size_t comps = 0;
        for (const auto& f : rec->ClaimFields())
            comps += f->SubClaimFields().size();
        EXPECT_EQ(rec->ClaimFields().size(), kCounts[k].Fields) << cls.RecordID;
        EXPECT_EQ(comps, kCounts[k].Components) << cls.RecordID;
    }
}

// Every row of every table becomes the field or component it describes.
TEST(HL7Catalogue, EveryRowDefinesItsField) {
    TTarvikHL7 msg;
    for (const TRecordClass* cls : msg.RecordClassList()) {
        auto owned = cls->Create(msg);
        auto* rec = static_cast<THL7Record*>(owned.get());
        // Stays empty unless one of the macro expansions below matches, and then ASSERT_FALSE
        // stops on a class that has no rows.
        std::span<const THL7FieldRow> rows;
        // Each segment class publishes its rows; reach them through the class by identifier.
#define HV_ROWS(S)                                                                                           \
    if (cls == &S::Class())                                                                                  \
        rows = S::Catalogue();
        // Each expansion is an independent if statement comparing the class object by address; the
        // uneven indentation is only formatting, with no nesting.
        HV_ROWS(THL7MSH)
        HV_ROWS(THL7BHS)
            HV_ROWS(THL7BTS) HV_ROWS(THL7FHS) HV_ROWS(THL7FTS) HV_ROWS(THL7PID) HV_ROWS(THL7PV1)
                HV_ROWS(THL7PV2) HV_ROWS(THL7ZCC) HV_ROWS(THL7IN1) HV_ROWS(THL7GT1) HV_ROWS(THL7DG1)
                    HV_ROWS(THL7ZCI) HV_ROWS(THL7ORC) HV_ROWS(THL7OBR) HV_ROWS(THL7ZBL) HV_ROWS(THL7ZCY)
                        HV_ROWS(THL7ZSA) HV_ROWS(THL7NTE) HV_ROWS(THL7ADD) HV_ROWS(THL7OBX) HV_ROWS(THL7ZPS)
                            HV_ROWS(THL7MSA) HV_ROWS(THL7QRD) HV_ROWS(THL7RXA) HV_ROWS(THL7EVN)
#undef HV_ROWS
                                ASSERT_FALSE(rows.empty())
            << cls->RecordID;
        // Every segment's field 0 is checked against the same name and the same StartPos and
        // EndPos of 3.
        const TClaimField* id = rec->ClaimFields()[0].get();
        EXPECT_EQ(id->ClaimFieldName(), "Record ID");
        EXPECT_EQ(id->StartPos(), 3);
        EXPECT_EQ(id->EndPos(), 3);
        for (const THL7FieldRow& r : rows) {
            // Rows find their field by item number; component rows then look one level deeper.
            const TClaimField* f = rec->ClaimField(r.Item);
            ASSERT_NE(f, nullptr) << cls->RecordID << " " << r.Name;
            if (r.Component) {
                auto* parent = dynamic_cast<const THL7CompositeField*>(f);
                ASSERT_NE(parent, nullptr) << cls->RecordID << " " << r.Name;
                // The component is reached by its component number inside the composite item.
                f = parent->SubClaimField(r.Component);
                ASSERT_NE(f, nullptr);
                // The row's Member name must appear in the composite class's member list, and the
                // member at that index must be the very component found by number, which ties the
                // typed accessors to the catalogue rows.
                const auto& members = parent->CompositeClass().Members;
                auto m = std::find(members.begin(), members.end(), std::string_view(r.Member));
                ASSERT_NE(m, members.end()) << r.Member;
                EXPECT_EQ(parent->Member(static_cast<int>(m - members.begin())), f)
                    << cls->RecordID << " " << r.Name;
                // The component links back to its composite item as owner.
                EXPECT_EQ(f->SubFieldOwner(), parent);
            } else {
                // A row with a Composite entry must yield sub-fields, and a row without one must
                // yield none.
                EXPECT_EQ(f->SubClaimFields().empty(), r.Composite == nullptr) << r.Name;
                if (r.Composite) {
                    EXPECT_EQ(f->SubClaimFieldDelimiter, '^');
                }
            }
            EXPECT_EQ(f->ClaimFieldName(), r.Name);
            EXPECT_EQ(f->StartPos(), r.Min) << r.Name;
            EXPECT_EQ(f->EndPos(), r.Max) << r.Name;
            // An explicit non-zero Number overrides the default ID; otherwise a component takes
            // its component number and an item its item number. GT1 item 30 carrying 31 in
            // EdgeCases is one such override.
            EXPECT_EQ(f->ClaimFieldID, r.Number ? r.Number : (r.Component ? r.Component : r.Item)) << r.Name;
            // Only kDate and kDateTime map to a format string; any other Format value expects the
            // empty format.
            const char* fmt = r.Format == kDate ? "yyyymmdd" : r.Format == kDateTime ? "yyyymmddhhnn" : "";
            EXPECT_EQ(f->ClaimFieldFormat, fmt) << r.Name;
            // A Max of 0 turns this into Min <= Min, so only rows with a non-zero Max are bounded
            // here.
            EXPECT_LE(r.Min, r.Max == 0 ? r.Min : r.Max) << r.Name;
        }
    }
}

// Each segment: a parsed line read through one typed member and through LookupField.
TEST(HL7Catalogue, TypedMemberAndLookupFieldOnEverySegment) {
    using Pick = std::function<TClaimField*(TTarvikHL7&)>;
    struct Case {
        // Class and catalogue rows of the segment under test.
        const TRecordClass& Cls;
        std::span<const THL7FieldRow> Rows;
        // Reaches the field or component through the typed accessors of the parsed record.
        Pick Member;
        const char* Name;    // member of the field
        const char* SubName; // member of the component, or nullptr
        // What the chosen field holds once FilledLine's text has been parsed.
        const char* Value;
    } cases[] = {
        {THL7MSH::Class(), THL7MSH::Catalogue(), [](auto& m) { return Seg<THL7MSH>(m)->MessageControlID(); },
         "MessageControlID", nullptr, "v10"},
        {THL7BHS::Class(), THL7BHS::Catalogue(), [](auto& m) { return Seg<THL7BHS>(m)->BatchControlID(); },
         "BatchControlID", nullptr, "v11"},
        {THL7BTS::Class(), THL7BTS::Catalogue(), [](auto& m) { return Seg<THL7BTS>(m)->BatchMessageCount(); },
         "BatchMessageCount", nullptr, "v2"},
        {THL7FHS::Class(), THL7FHS::Catalogue(), [](auto& m) { return Seg<THL7FHS>(m)->MessageControlID(); },
         "MessageControlID", nullptr, "v11"},
        {THL7FTS::Class(), THL7FTS::Catalogue(), [](auto& m) { return Seg<THL7FTS>(m)->FileBatchCount(); },
         "FileBatchCount", nullptr, "v2"},
        {THL7PID::Class(), THL7PID::Catalogue(),
         [](auto& m) { return Seg<THL7PID>(m)->PatientName()->FirstName(); }, "PatientName", "FirstName",
         "v6.2"},
        {THL7PV1::Class(), THL7PV1::Catalogue(),
         [](auto& m) { return Seg<THL7PV1>(m)->AttendingDoctor()->PhysicianID(); }, "AttendingDoctor",
         "PhysicianID", "v8.1"},
        {THL7PV2::Class(), THL7PV2::Catalogue(), [](auto& m) { return Seg<THL7PV2>(m)->AdmitReason(); },
         "AdmitReason", nullptr, "v4"},
        {THL7ZCC::Class(), THL7ZCC::Catalogue(), [](auto& m) { return Seg<THL7ZCC>(m)->CourtesyCopyText(); },
         "CourtesyCopyText", nullptr, "v3"},
        {THL7IN1::Class(), THL7IN1::Catalogue(),
         [](auto& m) { return Seg<THL7IN1>(m)->InsuranceCompanyAddress()->City(); },
         "InsuranceCompanyAddress", "City", "v6.3"},
        {THL7GT1::Class(), THL7GT1::Catalogue(),
         [](auto& m) { return Seg<THL7GT1>(m)->GuarantorName()->LastName(); }, "GuarantorName", "LastName",
         "v4.1"},
        {THL7DG1::Class(), THL7DG1::Catalogue(),
         [](auto& m) { return Seg<THL7DG1>(m)->DiagnosisCode()->Text(); }, "DiagnosisCode", "Text", "v4.2"},
        {THL7ZCI::Class(), THL7ZCI::Catalogue(),
         [](auto& m) { return Seg<THL7ZCI>(m)->Weight()->UnitOfMeasure(); }, "Weight", "UnitOfMeasure",
         "v3.2"},
        {THL7ORC::Class(), THL7ORC::Catalogue(),
         [](auto& m) { return Seg<THL7ORC>(m)->OrderingProvider()->LastName(); }, "OrderingProvider",
         "LastName", "v13.2"},
        {THL7OBR::Class(), THL7OBR::Catalogue(),
         [](auto& m) { return Seg<THL7OBR>(m)->FillerOrderNumber()->InternalAccessionID(); },
         "FillerOrderNumber", "InternalAccessionID", "v4.1"},
        {THL7ZBL::Class(), THL7ZBL::Catalogue(), [](auto& m) { return Seg<THL7ZBL>(m)->Hispanic(); },
         "Hispanic", nullptr, "v3"},
        {THL7ZCY::Class(), THL7ZCY::Catalogue(), [](auto& m) { return Seg<THL7ZCY>(m)->Vaginal(); },
         "Vaginal", nullptr, "v5"},
        {THL7ZSA::Class(), THL7ZSA::Catalogue(),
         [](auto& m) { return Seg<THL7ZSA>(m)->GestationAge()->GestationAgeDays(); }, "GestationAge",
         "GestationAgeDays", "v3.2"},
        {THL7NTE::Class(), THL7NTE::Catalogue(), [](auto& m) { return Seg<THL7NTE>(m)->Comment(); },
         "Comment", nullptr, "v4"},
        {THL7ADD::Class(), THL7ADD::Catalogue(),
         [](auto& m) { return Seg<THL7ADD>(m)->ContinuationOfPreviousLogicalRecord(); },
         "ContinuationOfPreviousLogicalRecord", nullptr, "v2"},
        {THL7OBX::Class(), THL7OBX::Catalogue(),
         [](auto& m) { return Seg<THL7OBX>(m)->ObservationIdentifier()->Identifier(); },
         "ObservationIdentifier", "Identifier", "v4.1"},
        {THL7ZPS::Class(), THL7ZPS::Catalogue(),
         [](auto& m) { return Seg<THL7ZPS>(m)->FacilityDirector()->FacilityDirectorLastName(); },
         "FacilityDirector", "FacilityDirectorLastName", "v8.2"},
        {THL7MSA::Class(), THL7MSA::Catalogue(), [](auto& m) { return Seg<THL7MSA>(m)->MessageControlID(); },
         "MessageControlID", nullptr, "v3"},
        {THL7QRD::Class(), THL7QRD::Catalogue(), [](auto& m) { return Seg<THL7QRD>(m)->QueryID(); },
         "QueryID", nullptr, "v5"},
        {THL7RXA::Class(), THL7RXA::Catalogue(),
         [](auto& m) { return Seg<THL7RXA>(m)->AdministeredCode()->Text(); }, "AdministeredCode", "Text",
         "v6.2"},
        {THL7EVN::Class(), THL7EVN::Catalogue(), [](auto& m) { return Seg<THL7EVN>(m)->RecordedDateTime(); },
         "RecordedDateTime", nullptr, "v3"},
    };
    // One case per registered class, the same 26 as kCounts.
    ASSERT_EQ(std::size(cases), 26u);
    for (const Case& c : cases) {
        // A fresh message per case, so Seg can only find the record of this case.
        TTarvikHL7 msg;
        msg.ParseRaw(FilledLine(msg, c.Cls));
        // FilledLine yields one line, so exactly one record must come out of the parse.
        ASSERT_EQ(msg.ClaimRecords().size(), 1u) << c.Cls.RecordID;
        TClaimField* typed = c.Member(msg);
        ASSERT_NE(typed, nullptr) << c.Cls.RecordID;
        // The display names come from the rows of the members, so the lookup is by the catalogue's name.
        auto row = std::find_if(c.Rows.begin(), c.Rows.end(), [&](const THL7FieldRow& r) {
            // The item's own row is the one with component 0 whose Member matches the case.
            return r.Component == 0 && std::string_view(r.Member) == c.Name;
        });
        ASSERT_NE(row, c.Rows.end()) << c.Name;
        // The lookup goes by the row's display name, so a wrong name in the catalogue shows up
        // here.
        TClaimField* looked = msg.ClaimRecords()[0]->LookupField(row->Name);
        // Position is the item number, counting the Record ID as item 1.
        EXPECT_EQ(looked->Position(), row->Item);
        if (c.SubName) {
            // The search starts just after the item's row, so a component row must come after its
            // item's row in the catalogue to be found.
            auto sub = std::find_if(row + 1, c.Rows.end(), [&](const THL7FieldRow& r) {
                return r.Item == row->Item && std::string_view(r.Member) == c.SubName;
            });
            ASSERT_NE(sub, c.Rows.end()) << c.SubName;
            looked = looked->LookupSubField(sub->Name);
        }
        // The typed accessor and the name lookup must return the same object, not just equal
        // values.
        EXPECT_EQ(typed, looked) << c.Cls.RecordID;
        // For example, PID's FirstName reads "v6.2".
        EXPECT_EQ(typed->AsString(), c.Value) << c.Cls.RecordID;
    }
}

TEST(HL7Catalogue, EdgeCases) {
    TTarvikHL7 msg;
    // Append adds an empty record of the type and returns it typed.
    auto* pid = msg.Append<THL7PID>();
    pid->PatientName()->LastName()->SetAsString("SMITH");
    pid->PatientName()->FirstName()->SetAsString("JOHN");
    pid->PatientName()->MiddleName()->SetAsString("Q");
    // Empty items 2 to 5 still get their separators, and the text stops after the last non-empty
    // item, PatientName "SMITH^JOHN^Q", followed by one trailing '|'.
    EXPECT_EQ(pid->ClaimRecordData(), "PID|||||SMITH^JOHN^Q|");
    // The "Middle Initial" display name and the MiddleName member reach the same component.
    EXPECT_EQ(pid->PatientName()->LookupSubField("Middle Initial"), pid->PatientName()->MiddleName());

    auto* msa = msg.Append<THL7MSA>();
    // 25 characters: cutting to 20 leaves 19 A's and a blank, and trimming the blank leaves the 19
    // A's.
    msa->MessageControlID()->SetAsString(std::string(19, 'A') + "  BBBB");
    EXPECT_EQ(msa->MessageControlID()->AsString(), std::string(19, 'A')) << "cut to 20, then trimmed";
    auto* msh = msg.Append<THL7MSH>();
    // 45 characters are cut to the 40 that MessageControlID keeps; there is no blank to trim.
    msh->MessageControlID()->SetAsString(std::string(45, 'C'));
    EXPECT_EQ(msh->MessageControlID()->AsString(), std::string(40, 'C'));
    // A value shorter than the four encoding characters throws, while a longer one is cut back to
    // four.
    EXPECT_THROW(msh->EncodingCharacters()->SetAsString("^~"), Exception);
    msh->EncodingCharacters()->SetAsString("^~\\&#");
    EXPECT_EQ(msh->EncodingCharacters()->AsString(), "^~\\&");

    auto* pv1 = msg.Append<THL7PV1>();
    // Lookup by display name lands on item 18 of PV1.
    EXPECT_EQ(pv1->LookupField("Admitting Doctor")->Position(), 18);
    // OtherHealthCareProvider is item 53, PV1's last; the loop proves no other PV1 field shares
    // its display name.
    EXPECT_EQ(pv1->OtherHealthCareProvider()->Position(), 53);
    for (const auto& f : pv1->ClaimFields())
        if (f.get() != pv1->OtherHealthCareProvider()) {
            EXPECT_NE(f->ClaimFieldName(), pv1->OtherHealthCareProvider()->ClaimFieldName());
        }
    // Sequence Number is PID's item 2, the first item after the Record ID.
    EXPECT_EQ(pid->LookupField("Sequence Number")->Position(), 2);

    auto* dg1 = msg.Append<THL7DG1>();
    // The display name is stored with a trailing blank, and LookupField matches it exactly, so the
    // name without the blank throws.
    EXPECT_EQ(dg1->LookupField("Confidential Indicator ")->Position(), 19);
    EXPECT_THROW(dg1->LookupField("Confidential Indicator"), Exception);

    auto* obr = msg.Append<THL7OBR>();
    // A component at position 1 that carries ClaimFieldID 2: an explicit catalogue number
    // overrides the component number.
    TClaimField* info = obr->RelevantClinicalInfo()->RelevantClinicalInformation();
    EXPECT_EQ(info->Position(), 1);
    EXPECT_EQ(info->ClaimFieldID, 2);
    // Accessors of composite members the segment does not define return nullptr instead of
    // throwing.
    EXPECT_EQ(obr->ObservationBattery()->AlternateText(), nullptr) << "a member the segment does not define";

    auto* zci = msg.Append<THL7ZCI>();
    // FAIL() is reached only when SetAsString accepts the value; the exception text must name
    // segment and field as shown.
    try {
        zci->Height()->SetAsString("1");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "ZCI:Height: Value is too small - 1 3");
    }

    auto* gt1 = msg.Append<THL7GT1>();
    // Index 29 of ClaimFields is item 30, because index 0 is the Record ID.
    EXPECT_EQ(gt1->ClaimFields()[29]->ClaimFieldID, 31) << "GT1 item 30 carries number 31";
}

TEST(HL7Catalogue, TypedDatesThroughTheMessageFormats) {
    TTarvikHL7 msg;
    // The message time has twelve digits, matching the yyyymmddhhnn format, and the birth date has
    // eight, matching yyyymmdd.
    msg.Parse("MSH|^~\\&|A|B|C|D|202601021530||ORU^R01|1|P|2.3|\rPID|1||||DOE||19700205|");
    auto* msh = Seg<THL7MSH>(msg);
    auto* pid = Seg<THL7PID>(msg);
    // AsDateTime returns a date-time double, compared here with the value composed from the date
    // and the time of day.
    EXPECT_DOUBLE_EQ(msh->DateTimeOfMessage()->AsDateTime(),
                     ComposeDateTime(EncodeDate(2026, 1, 2), EncodeTime(15, 30, 0, 0)));
    EXPECT_DOUBLE_EQ(pid->DateOfBirth()->AsDateTime(), EncodeDate(1970, 2, 5));
    // Writing a date goes back through the yyyymmdd format and reads back as its eight digits.
    pid->DateOfBirth()->SetAsDateTime(EncodeDate(1999, 12, 31));
    EXPECT_EQ(pid->DateOfBirth()->AsString(), "19991231");
}
