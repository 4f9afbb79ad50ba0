// The update transaction's state as the programs of an installation read it from the updater's
// journal: only whole lines count, and the last of the commit and rollback marks decides.
#include "FileTestSupport.h"

#include "foundation/io/UpdateTransaction.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace hv {
namespace {

namespace fs = std::filesystem;
using S = TUpdateTransactionState;

TEST(UpdateTransaction, StateFollowsTheJournalsWholeLines) {
    struct TCase {
        const char* Label;
        const char* Journal; // nullptr: no journal
        S Expected;
    };
    const std::vector<TCase> cases = {
        {"no journal", nullptr, S::None},
        {"just begun", "", S::Applying},
        {"files being replaced", "SERVICE\tHVEDIClient\nREPLACE\thvediclient\tf1\t.hvupd-f1\n", S::Applying},
        {"committed", "SERVICE\tHVEDIClient\nSTART\tHVEDIClient\nCOMMIT\n", S::Committed},
        {"commit being written", "SERVICE\tHVEDIClient\nCOMM", S::Applying},
        {"commit without its line end", "SERVICE\tHVEDIClient\nCOMMIT", S::Applying},
        {"committed, then rolled back", "START\tHVEDIClient\nCOMMIT\nROLLBACK\n", S::Applying},
        {"a file named COMMIT", "CREATE\tCOMMIT\t.hvupd-f1\n", S::Applying},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.Label);
        test::TTempFolder prog;
        if (tc.Journal) {
            fs::create_directories(prog / "$APPUPDATEBACKUP$");
            test::WriteFile(prog / "$APPUPDATEBACKUP$/journal", tc.Journal);
        }
        EXPECT_EQ(UpdateJournalPath(prog.Path()), prog / "$APPUPDATEBACKUP$/journal");
        EXPECT_EQ(UpdateJournalPath(prog.Path() + "/"), prog / "$APPUPDATEBACKUP$/journal");
        EXPECT_EQ(UpdateTransactionState(prog.Path()), tc.Expected);
        EXPECT_EQ(IsUpdateTransactionOpen(prog.Path() + "/"), tc.Expected == S::Applying);
    }
}

TEST(UpdateTransaction, AJournalThatCannotBeReadCountsAsOpen) {
    test::TTempFolder prog;
    // A folder where the journal should be: the state is unknown, so nothing may run.
    fs::create_directories(prog / "$APPUPDATEBACKUP$/journal");
    EXPECT_TRUE(IsUpdateTransactionOpen(prog.Path()));
    fs::remove_all(prog / "$APPUPDATEBACKUP$");
    fs::create_directories(prog / "$APPUPDATEBACKUP$");
    fs::create_symlink("/dev/null", prog / "$APPUPDATEBACKUP$/journal");
    EXPECT_TRUE(IsUpdateTransactionOpen(prog.Path()));
}

} // namespace
} // namespace hv
