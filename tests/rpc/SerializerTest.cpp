// Records through the serializer: every value kind, wire order, strict order, lazy fields, Assign, and the
// bounded reader.
#include "TestTypes.h"

#include <gtest/gtest.h>

using namespace hv;
using namespace hv::rotest;

namespace {

// Every test in this fixture runs with the test types registered, because readers find record
// classes by the name written in the data.
class ROSerializerTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterTestTypes(); }

    // Writes the record under the name "X" and reads it back with the same strict setting, since
    // the two modes put fields in different orders. ExpectEnd makes the test fail when bytes are
    // left unread.
    template <class T> std::unique_ptr<T> RoundTrip(T& record, bool strict = false) {
        TROSerializer w(strict);
        w.WriteStruct("X", &record, T::Info());
        // The bytes are kept in FData after the call, so a test can inspect what was written.
        FData = w.TakeData();
        TROSerializer r(FData, TROLimits{}, strict);
        auto back = r.ReadStruct<T>("X");
        r.ExpectEnd();
        return back;
    }
    // Holds the bytes written by the most recent RoundTrip.
    std::string FData;
};

} // namespace

// Runs once for each variant kind. Every other field gets the same fixed values each time, so any
// mismatch points to one kind.
TEST_F(ROSerializerTest, EveryScalarKindRoundTrips) {
    struct TCase {
        TROVariant Value;
    } variants[] = {{TROVariantEmpty{}},
                    {TROVariantNull{}},
                    {int32_t(-5)},
                    {int64_t(1) << 40},
                    {2.5},
                    {true},
                    {TROVariantDateTime{45000.25}},
                    {std::string("t\xC3\xA9xt")}};
    for (const auto& v : variants) {
        TAllKinds a;
        a.Text = "h\xC3\xA9llo \xF0\x9F\x98\x80"; // a character outside the BMP travels as a surrogate pair
        a.Ansi = "caf\xC3\xA9 \xE2\x82\xAC";      // é and € exist in Windows-1252
        a.Int = -123456;
        a.Big = -(int64_t(1) << 50);
        a.Flag = true;
        a.State = TTestState::tsDone;
        a.When = 45123.5;
        a.Amount = -0.125;
        // Only the variant changes from one iteration to the next.
        a.Value = v.Value;
        auto b = RoundTrip(a);
        EXPECT_EQ(b->Text, a.Text);
        EXPECT_EQ(b->Ansi, a.Ansi);
        EXPECT_EQ(b->Int, a.Int);
        EXPECT_EQ(b->Big, a.Big);
        EXPECT_TRUE(b->Flag);
        EXPECT_EQ(b->State, TTestState::tsDone);
        EXPECT_EQ(b->When, a.When);
        EXPECT_EQ(b->Amount, a.Amount);
        EXPECT_EQ(b->Value, a.Value);
    }
}

TEST_F(ROSerializerTest, AnsiStringOutsideTheCodePageBecomesQuestionMark) {
    TAllKinds a;
    a.Ansi = "\xE4\xB8\xAD"; // a CJK character
    // The three-byte character becomes a single "?", not one per byte.
    EXPECT_EQ(RoundTrip(a)->Ansi, "?");
}

// Field names are compared after folding to capitals, so the order differs from declaration order.
// For example, "EDIProfileInterval" comes before "EDIProfileName" ('I' < 'N'), "ID" comes before
// "IsInteger" ('D' < 'S'), and the child's "ChangeType" comes before the parent's "DataID".
TEST_F(ROSerializerTest, WireOrderIsCaseInsensitiveAlphabeticalWithParentFieldsMerged) {
    EXPECT_EQ(ROWrittenFieldOrder(TEDIClientProfile::Info()),
              (std::vector<std::string>{"EDIProfileID", "EDIProfileInterval", "EDIProfileName",
                                        "EDIProfileScript", "EDIProfileTokenVals", "EDIProfileType",
                                        "ListenerPlugInID", "ListenerPlugInOptions"}));
    EXPECT_EQ(ROWrittenFieldOrder(TTarvikDataChangeInfo::Info()),
              (std::vector<std::string>{"ChangeType", "DataID", "ID", "IsInteger", "RelatedDataIDList"}));
    EXPECT_EQ(
        ROWrittenFieldOrder(TEDIClient::Info()),
        (std::vector<std::string>{"ComputerName", "DatabaseName", "EDIClientPassword", "EDIClientUnitID"}));
    // Strict order: parent first, then declaration order.
    EXPECT_EQ(ROWrittenFieldOrder(TTarvikDataChangeInfo::Info(), true),
              (std::vector<std::string>{"DataID", "ID", "IsInteger", "ChangeType", "RelatedDataIDList"}));
    // The order that the type info reports is the same order the writer uses.
    EXPECT_EQ(TEDIClientProfile::Info().WireOrderNames(), ROWrittenFieldOrder(TEDIClientProfile::Info()));
}

TEST_F(ROSerializerTest, LowerCaseLetterComparesAsItsCapital) {
    EXPECT_TRUE(ROFieldNameLess("Data", "DataID")); // a prefix comes first
    // After folding, "ABC" < "ABD". A byte-by-byte comparison would instead put "aBd" first,
    // because 'B' sorts before 'b'.
    EXPECT_TRUE(ROFieldNameLess("abc", "aBd"));
    EXPECT_TRUE(ROFieldNameLess("Xa", "XP")); // 'a' folds to 'A', which is before 'P'
    // Checked in both directions, to show that folding does not make the two names equal.
    EXPECT_FALSE(ROFieldNameLess("XP", "Xa"));
}

// In strict mode, the reader must expect fields in parent-first declaration order to read back
// what the strict writer wrote.
TEST_F(ROSerializerTest, StrictOrderRoundTripsToo) {
    TTarvikDataChangeInfo info;
    info.DataID = "d";
    info.ChangeType = TTarvikGeneralDataChangeType::gdctEdited;
    info.RelatedDataIDList().Add().ID = "r";
    auto back = RoundTrip(info, true);
    EXPECT_EQ(back->DataID, "d");
    EXPECT_EQ(back->ChangeType, TTarvikGeneralDataChangeType::gdctEdited);
    EXPECT_EQ(back->RelatedDataIDList().ItemAt(0)->ID, "r");
}

TEST_F(ROSerializerTest, StrictOrderNamesEachClassBeforeItsOwnFieldsAndWritesNoMark) {
    TTarvikDataChangeInfo info; // derives from TTarvikDataChangeID
    info.DataID = "d";
    TROSerializer strict(true), wire(false);
    // WriteComplex is called directly, without WriteStruct, so only the record's own fields are
    // written.
    info.WriteComplex(strict);
    EXPECT_EQ(strict.CurrentClass(), &TTarvikDataChangeInfo::Info()); // the last class named
    info.WriteComplex(wire);
    // Without strict mode, no class is recorded as current.
    EXPECT_EQ(wire.CurrentClass(), nullptr);
    // the same fields, only in another order: the class marks take no bytes
    EXPECT_EQ(strict.Data().size(), wire.Data().size());
    TTarvikDataChangeID parent;
    parent.DataID = "d";
    TROSerializer parentOnly(true);
    parent.WriteComplex(parentOnly);
    // The parent's strict bytes form the first part of the derived record's bytes, because strict
    // mode writes the parent's fields first.
    EXPECT_EQ(strict.Data().substr(0, parentOnly.Data().size()), parentOnly.Data()); // parent first
}

TEST_F(ROSerializerTest, NullNestedObjectsAreSentEmptyNeverMissing) {
    TEDIClientConfig config;
    ASSERT_EQ(config.CloudSettingsOrNull(), nullptr);
    // The source config starts with null nested objects; writing it fills them in.
    auto back = RoundTrip(config);
    EXPECT_NE(config.CloudSettingsOrNull(), nullptr); // created by the lazy getter on writing
    ASSERT_NE(back->CloudSettingsOrNull(), nullptr);
    ASSERT_NE(back->ProfileListOrNull(), nullptr);
    // A list that was never filled comes back as an existing empty list, with a count of 0.
    EXPECT_EQ(back->ProfileList().Count(), 0);
}

TEST_F(ROSerializerTest, MissingNestedRecordReadsAsNullThenLazyEmpty) {
    TEDIClientProfileList empty;
    TROSerializer w;
    // The config is assembled by hand, because RoundTrip would create CloudSettings while writing
    // and so could never send it as null.
    w.WriteRaw(std::string("\x01", 1));
    w.WriteName("TEDIClientConfig");
    // A null pointer makes the writer write a null record.
    w.WriteStruct("CloudSettings", nullptr, TEDIClientCloudSettings::Info());
    w.WriteArray("ProfileList", &empty);
    TROSerializer r(w.Data(), TROLimits{});
    auto config = r.ReadStruct<TEDIClientConfig>("Config");
    r.ExpectEnd();
    EXPECT_EQ(config->CloudSettingsOrNull(), nullptr);
    EXPECT_EQ(config->CloudSettings().Port, 0); // the next read of the property creates it empty
}

TEST_F(ROSerializerTest, DerivedRecordsStayDerivedAndUnrelatedClassesAreRefused) {
    TTarvikDataChangeIDList list;
    auto info = std::make_unique<TTarvikDataChangeInfo>();
    info->ID = "7";
    info->RelatedDataIDList().Add().ID = "8";
    list.Add(std::move(info));
    TROSerializer w;
    w.WriteArray("L", &list);
    TROSerializer r(w.Data(), TROLimits{});
    auto back = r.ReadArray<TTarvikDataChangeIDList>("L");
    // dynamic_cast succeeds only if the reader built the class named in the data, not the list's
    // declared element class.
    auto* derived = dynamic_cast<TTarvikDataChangeInfo*>(back->ItemAt(0));
    ASSERT_NE(derived, nullptr);
    EXPECT_EQ(derived->RelatedDataIDList().ItemAt(0)->ID, "8");

    // A TEDIClient where a TTarvikDataChangeID is declared: refused by name.
    TEDIClient client;
    TROSerializer w2;
    w2.WriteStruct("C", &client, TEDIClient::Info());
    TROSerializer r2(w2.Data(), TROLimits{});
    // TEDIClient does not derive from TTarvikDataChangeID, so reading it where the latter is
    // declared throws.
    EXPECT_THROW(r2.ReadStruct<TTarvikDataChangeID>("C"), EROMessageError);
    // A class name that no unit registered.
    std::string data = w2.Data();
    data[2] = 'X'; // "XEDIClient"
    TROSerializer r3(data, TROLimits{});
    try {
        r3.ReadStruct<TEDIClient>("C");
        // This line is reached only if the unregistered name is accepted.
        FAIL();
    } catch (const EROMessageError& e) {
        EXPECT_NE(
            std::string(e.what()).find("Cannot read message: record class XEDIClient is not registered"),
            std::string::npos);
    }
}

TEST_F(ROSerializerTest, ClassNamesCompareWithoutCase) {
    TEDIClient client;
    client.ComputerName = "pc";
    TROSerializer w;
    w.WriteStruct("C", &client, TEDIClient::Info());
    std::string data = w.Data();
    // Overwrites the 10 letters of "TEDIClient", starting at byte 2, with the same name in
    // different case; the reader still resolves the class.
    data.replace(2, 10, "tedicLIENT");
    TROSerializer r(data, TROLimits{});
    EXPECT_EQ(r.ReadStruct<TEDIClient>("C")->ComputerName, "pc");
}

TEST_F(ROSerializerTest, RecordAssignCopiesDeeplyAndByClassLevel) {
    TEDIFile file;
    file.EDIFileID = "1";
    file.EDIFileData().Write("abc");
    TEDIFile copy;
    copy.Assign(file);
    EXPECT_EQ(copy.EDIFileID, "1");
    EXPECT_EQ(copy.EDIFileData().Bytes(), "abc");
    // The copy owns its own stream instead of sharing the source's stream.
    EXPECT_NE(&copy.EDIFileData(), &file.EDIFileData());

    TTarvikDataChangeInfo info;
    info.DataID = "d";
    info.ChangeType = TTarvikGeneralDataChangeType::gdctEdited;
    info.RelatedDataIDList().Add().ID = "r";
    TTarvikDataChangeInfo infoCopy;
    infoCopy.Assign(info);
    EXPECT_EQ(infoCopy.RelatedDataIDList().ItemAt(0)->ID, "r");
    // Separate item pointers show that the list items were copied, not shared.
    EXPECT_NE(infoCopy.RelatedDataIDList().ItemAt(0), info.RelatedDataIDList().ItemAt(0));

    // A derived target from a base source copies the base fields only; a base target from a derived source
    // copies its own fields; an unrelated source copies nothing.
    TTarvikDataChangeID base;
    base.DataID = "b";
    TTarvikDataChangeInfo target;
    target.ChangeType = TTarvikGeneralDataChangeType::gdctDeleted;
    // Only the base fields are copied: DataID takes the source's value, and the target's own
    // ChangeType keeps gdctDeleted.
    target.Assign(base);
    EXPECT_EQ(target.DataID, "b");
    EXPECT_EQ(target.ChangeType, TTarvikGeneralDataChangeType::gdctDeleted);
    TTarvikDataChangeID baseTarget;
    baseTarget.Assign(info);
    EXPECT_EQ(baseTarget.DataID, "d");
    TEDIClient unrelated;
    // The classes are unrelated, so nothing is copied and ComputerName stays empty.
    unrelated.Assign(info);
    EXPECT_EQ(unrelated.ComputerName, "");
}

TEST_F(ROSerializerTest, BoundedReadsFailWithCannotRead) {
    struct TCase {
        const char* Name;
        std::string Bytes;
    } cases[] = {
        {"string count beyond the data", FromHex("FF FF FF 7F 41 00")},
        {"negative string count", FromHex("FE FF FF FF")},
        {"truncated integer", FromHex("01 02")},
    };
    for (const auto& c : cases) {
        TROSerializer r(c.Bytes, TROLimits{});
        try {
            // Each case reads a string and then an integer. Either read may throw, and reaching
            // ADD_FAILURE means every read accepted bad bytes.
            r.ReadUnicodeString("S");
            r.ReadInteger("I");
            ADD_FAILURE() << c.Name;
        } catch (const EROMessageError& e) {
            // rfind with position 0 checks only for a prefix, so the rest of the message may vary
            // from case to case.
            EXPECT_EQ(std::string(e.what()).rfind("Cannot read message:", 0), 0u)
                << c.Name << ": " << e.what();
        }
    }
    // An array count beyond the bytes left is refused before anything is allocated.
    TROSerializer arrays(FromHex("01 FF FF FF 00"), TROLimits{});
    TEDIFiles files;
    // The array count is larger than the bytes that remain.
    EXPECT_THROW(arrays.ReadArrayInto("A", files), EROMessageError);
    // The list is still empty, which shows that no element was added before the refusal.
    EXPECT_EQ(files.Count(), 0);
    // Booleans other than 0 and 1, unknown enumeration ordinals and variant tags are refused.
    TROSerializer flags(FromHex("02"), TROLimits{});
    EXPECT_THROW(flags.ReadBoolean("B"), EROMessageError);
    TROSerializer ordinals(FromHex("03"), TROLimits{});
    // TTestState has the values 0 to 2, so 3 is outside it.
    EXPECT_THROW(ordinals.ReadEnum<TTestState>("E"), EROMessageError);
    TROSerializer tags(FromHex("09"), TROLimits{});
    EXPECT_THROW(tags.ReadVariant("V"), EROMessageError);
}

TEST_F(ROSerializerTest, NestingDepthIsBounded) {
    // Records nested through RelatedDataIDList deeper than the limit.
    TROLimits limits;
    // The root plus five nested levels makes a chain six records deep, which is more than the
    // limit of four.
    limits.MaxDepth = 4;
    auto root = std::make_unique<TTarvikDataChangeInfo>();
    TTarvikDataChangeInfo* at = root.get();
    for (int i = 0; i < 5; ++i) {
        auto next = std::make_unique<TTarvikDataChangeInfo>();
        TTarvikDataChangeInfo* raw = next.get();
        at->RelatedDataIDList().Add(std::move(next));
        at = raw;
    }
    TROSerializer w;
    w.WriteStruct("R", root.get(), TTarvikDataChangeInfo::Info());
    TROSerializer shallow(w.Data(), limits);
    EXPECT_THROW(shallow.ReadStruct<TTarvikDataChangeInfo>("R"), EROMessageError);
    TROSerializer deep(w.Data(), TROLimits{});
    // The same bytes read without error under the default limits, so the first failure comes from
    // the depth limit alone.
    EXPECT_NO_THROW(deep.ReadStruct<TTarvikDataChangeInfo>("R"));
}
