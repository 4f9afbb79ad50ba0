// Arrays: the grow rule, index messages, Delete, Resize, Assign with null items.
#include "TestTypes.h"

#include <gtest/gtest.h>

using namespace hv;
using namespace hv::rotest;

// Each pair is the capacity before one Add and after it. Up to 8 grows by 4 (0 to 4, 8 to 12), 9
// to 64 by 16 (9 to 25, 64 to 80), and above that by a quarter rounded down (65 to 81, 100 to
// 125). Value arrays and record arrays follow the same rule.
TEST(ROArray, GrowRuleFromTheTable) {
    struct TCase {
        int Capacity, Grown;
    } cases[] = {{0, 4}, {8, 12}, {9, 25}, {64, 80}, {65, 81}, {100, 125}};
    for (const auto& c : cases) {
        TTarvikIntegerArray a;
        a.Resize(c.Capacity); // capacity is exactly the new count
        ASSERT_EQ(a.Capacity(), c.Capacity);
        a.Add(7);
        EXPECT_EQ(a.Capacity(), c.Grown) << "from " << c.Capacity;
        EXPECT_EQ(a.Count(), c.Capacity + 1);

        TEDIFiles r;
        r.Resize(c.Capacity);
        r.Add();
        EXPECT_EQ(r.Capacity(), c.Grown) << "record array from " << c.Capacity;
    }
}

// Reads and writes out of range report "Array index out of bounds (n).", and Delete reports
// "Invalid index n", for negative indexes, indexes past the end and empty arrays alike.
TEST(ROArray, IndexErrorsCarryTheIndexAndChangeNothing) {
    TEDIFiles files;
    files.Add().EDIFileID = "a";
    files.Add().EDIFileID = "b";
    // Returns the message of the EROException thrown by f, or "no exception" when f returns
    // normally.
    auto message = [](auto&& f) {
        try {
            f();
        } catch (const EROException& e) {
            return std::string(e.Message());
        }
        return std::string("no exception");
    };
    EXPECT_EQ(message([&] { files.ItemAt(2); }), "Array index out of bounds (2).");
    EXPECT_EQ(message([&] { files.ItemAt(-1); }), "Array index out of bounds (-1).");
    EXPECT_EQ(message([&] { files.SetItemAt(5, nullptr); }), "Array index out of bounds (5).");
    EXPECT_EQ(message([&] { files.GetItemRef(2); }), "Array index out of bounds (2).");
    EXPECT_EQ(message([&] { files.Delete(-1); }), "Invalid index -1");
    EXPECT_EQ(message([&] { files.Delete(2); }), "Invalid index 2");
    TTarvikStringArray strings;
    EXPECT_EQ(message([&] { strings.ItemAt(0); }), "Array index out of bounds (0).");
    EXPECT_EQ(message([&] { strings.Delete(0); }), "Invalid index 0");
    // None of the failed calls changed the two records.
    EXPECT_EQ(files.Count(), 2);
    EXPECT_EQ(files.ItemAt(1)->EDIFileID, "b");
}

TEST(ROArray, DeleteShrinksCapacityToCount) {
    TTarvikIntegerArray a;
    for (int i = 0; i < 5; ++i)
        a.Add(i * 10);
    // Five adds grow the capacity from 0 to 4 to 8.
    ASSERT_EQ(a.Capacity(), 8);
    a.Delete(4);
    EXPECT_EQ(a.Count(), 4);
    // Delete sets the capacity to the new count, 4, rather than keeping 8.
    EXPECT_EQ(a.Capacity(), 4);
    // Deleting index 1 shifts the later items down, leaving 0, 20, 30.
    a.Delete(1);
    EXPECT_EQ(a.Count(), 3);
    EXPECT_EQ(a.ItemAt(0), 0);
    EXPECT_EQ(a.ItemAt(1), 20);
    EXPECT_EQ(a.ItemAt(2), 30);
}

TEST(ROArray, ResizeCreatesEmptyRecordsAndZeroValues) {
    TTarvikIntegerArray ints;
    ints.Resize(3);
    EXPECT_EQ(ints.Count(), 3);
    // Resize fills new value slots with zero.
    EXPECT_EQ(ints.ItemAt(2), 0);
    TEDIFiles files;
    files.Resize(2);
    // New record slots hold default records, not null.
    ASSERT_NE(files.ItemAt(1), nullptr);
    EXPECT_EQ(files.ItemAt(1)->EDIFileID, "");
    files.Resize(1);
    // Shrinking sets the capacity to the new count.
    EXPECT_EQ(files.Capacity(), 1);
}

TEST(ROArray, AssignKeepsNullItemsAndDerivedClasses) {
    TTarvikDataChangeIDList source;
    source.Add().DataID = "base";
    source.Add(nullptr);
    auto derived = std::make_unique<TTarvikDataChangeInfo>();
    derived->DataID = "derived";
    derived->ChangeType = TTarvikGeneralDataChangeType::gdctDeleted;
    source.Add(std::move(derived));

    TTarvikDataChangeIDList copy;
    copy.Add().DataID = "old";
    // Assign replaces the old "old" item with the source's three slots. The null slot stays null,
    // and the derived record is copied as a TTarvikDataChangeInfo with its ChangeType.
    copy.Assign(source);
    ASSERT_EQ(copy.Count(), 3);
    EXPECT_EQ(copy.ItemAt(0)->DataID, "base");
    EXPECT_EQ(copy.ItemAt(1), nullptr);
    auto* info = dynamic_cast<TTarvikDataChangeInfo*>(copy.ItemAt(2));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->ChangeType, TTarvikGeneralDataChangeType::gdctDeleted);
    // The copy holds its own objects, so changing them does not touch the source.
    EXPECT_NE(copy.ItemAt(0), source.ItemAt(0)); // own objects, not the source's

    // Another array class copies nothing.
    TEDIFiles other;
    other.Add();
    // An array of another class leaves the copy as it was, with 3 items.
    copy.Assign(other);
    EXPECT_EQ(copy.Count(), 3);
}

TEST(ROArray, ValueArraySearchAlwaysAnswersMinusOne) {
    TTarvikStringArray a;
    a.Add("x");
    // A value array answers -1 even though "x" is present.
    EXPECT_EQ(a.GetIndex("", TROVariant(std::string("x"))), -1);
    TEDIFiles files;
    files.Add().EDIFileID = "f1";
    files.Add().EDIFileID = "f2";
    // A record array matches the field name without regard to case and returns the index of the
    // matching record; no match gives -1.
    EXPECT_EQ(files.GetIndex("edifileid", TROVariant(std::string("f2"))), 1);
    EXPECT_EQ(files.GetIndex("EDIFileID", TROVariant(std::string("f3"))), -1);
}
