/*
 * Checks the constant catalogs. A TTarvikConstListStr keeps ID and name pairs in the order they
 * were added, and answers look-ups by exact, case-sensitive match. It refuses a second item whose
 * ID, or whose non-empty name, is already present: it throws ETarvikConstException and leaves the
 * list unchanged. The shared product-wide constants object is checked for a handful of fixed
 * values.
 */
#include "foundation/text/TarvikConsts.h"
#include "foundation/text/HalvaneAllAppsConsts.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

// A catalog the way the format tables build theirs.
class TTestCatalog : public TTarvikConst {
public:
    // The empty pair is accepted because no item has an empty ID yet and empty names never clash;
    // it is the third entry, so every filled list below ends with empty strings.
    TTestCatalog() {
        Types.AddItem("ORU", "Observation");
        Types.AddItem("ADT", "Admission");
        Types.AddItem("", "");
    }
    TTarvikConstListStr Types;
};

TEST(TarvikConsts, DuplicatesAreRefusedAndLeaveTheListAsItWas) {
    TTarvikConstListStr list;
    list.AddItem("ORU", "Observation");
    try {
        list.AddItem("ORU", "Other");
        FAIL() << "duplicate ID accepted";
    } catch (const ETarvikConstException& e) {
        // The message names the refused pair, so it shows the new name "Other", not the one
        // already stored.
        EXPECT_EQ(e.Message(), "TTarvikConstListStr: Const item already used (ID:ORU, Name:Other)");
    }
    EXPECT_EQ(list.Count(), 1u);
    EXPECT_THROW(list.AddItem("ORM", "Observation"), ETarvikConstException); // same non-empty name
    list.AddItem("A", "");
    list.AddItem("B", ""); // empty names never clash
    EXPECT_EQ(list.Count(), 3u);
    list.AddItem("", "Empty ID");
    // An empty ID is still an ID, so only one item may hold it.
    EXPECT_THROW(list.AddItem("", "Another"), ETarvikConstException); // empty IDs do
    // CopyItem applies the same duplicate checks as AddItem ("A" is taken) and returns a pointer
    // to the stored copy.
    EXPECT_THROW(list.CopyItem(TTarvikConstItemStr("A", "x")), ETarvikConstException);
    EXPECT_EQ(list.CopyItem(TTarvikConstItemStr("C", "Copied"))->ID, "C");
}

TEST(TarvikConsts, LookUpsAreExactAndOrdered) {
    TTestCatalog catalog;
    const auto& types = catalog.Types;
    // Indices are zero-based in insertion order; -1 and nullptr mean no match, and "oru" misses
    // "ORU" because the comparison keeps case.
    EXPECT_EQ(types.GetItemIndexByID("ADT"), 1);
    EXPECT_EQ(types.GetItemIndexByID("oru"), -1);
    EXPECT_EQ(types.GetItemByID("oru"), nullptr);
    EXPECT_EQ(types.GetItemByID("ORU")->Name, "Observation");
    EXPECT_EQ(types.GetItemIndexByName("Admission"), 1);
    EXPECT_EQ(types.GetItemByName("Admission")->ID, "ADT");
    // Called through a base-class reference, the name look-up finds the same item.
    EXPECT_EQ(static_cast<const TTarvikConstList&>(types).GetItemByName("Admission")->Name, "Admission");
    // A missing ID gives the name "Unknown", but a missing name gives an empty ID.
    EXPECT_EQ(types.GetItemName("XYZ"), "Unknown");
    EXPECT_EQ(types.GetItemName("ORU"), "Observation");
    EXPECT_EQ(types.GetItemID("Nothing"), "");
    EXPECT_EQ(types.GetItemID("Admission"), "ADT");
    std::vector<std::string> vals{"stale"}, desc{"stale", "more"};
    // FillList and FillListNamesOnly replace the vectors' contents rather than appending: the
    // stale entries are gone and there is one entry per item, in order.
    types.FillList(vals, desc);
    EXPECT_EQ(vals, (std::vector<std::string>{"ORU", "ADT", ""}));
    EXPECT_EQ(desc, (std::vector<std::string>{"Observation", "Admission", ""}));
    std::vector<std::string> names{"stale"};
    types.FillListNamesOnly(names);
    EXPECT_EQ(names, desc);
}

TEST(TarvikConsts, ProductWideValues) {
    const auto& c = HalvaneAllAppsConsts();
    EXPECT_EQ(c.ProductName, "Halvane");
    // The dash-free form of the ID is four characters shorter than the full one.
    EXPECT_EQ(c.ProductID.size(), 36u);
    EXPECT_EQ(c.ProductIDNoDashes.size(), 32u);
    EXPECT_EQ(c.Registry.Key, "\\SOFTWARE\\KANDOR\\Halvane\\5.0\\");
    EXPECT_EQ(c.CodeSite.Colors.EDIClient.Color, (TLogColor{223, 176, 255}));
    EXPECT_EQ(c.CodeSite.Colors.Updater.Color, (TLogColor{255, 255, 0}));
    EXPECT_EQ(c.CodeSite.Colors.Updater.FontColor, (TLogColor{0, 0, 0}));
    EXPECT_EQ(c.CodeSite.Categories.Updater, "Updater");
}

} // namespace
} // namespace hv
