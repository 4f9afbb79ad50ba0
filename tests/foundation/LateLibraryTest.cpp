// Libraries opened at first use: the errors name what is missing, a failed load is tried again,
// and threads that race to the first use share one table.
#include "foundation/system/LateLibrary.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>
#include <zlib.h>

namespace {

using hv::ELateLibraryError;
using hv::TLateLibrary;

#define ZLIB_ENTRIES(X) X(zlibVersion) X(crc32)
struct TZlibApi {
    HV_LATE_ENTRIES(ZLIB_ENTRIES)
};

const TZlibApi& Zlib() {
    return hv::LateLibrary<TZlibApi>("libz.so.1", "compression",
                                     [](const TLateLibrary& lib, TZlibApi& a) { HV_LATE_BIND(ZLIB_ENTRIES) });
}

int missingLoads = 0;
struct TMissingApi {
    void (*Nothing)() = nullptr;
};
const TMissingApi& Missing() {
    return hv::LateLibrary<TMissingApi>("libhv-not-installed.so.7", "test", [](const TLateLibrary&, TMissingApi&) {
        ++missingLoads;
    });
}

TEST(LateLibrary, ErrorsNameTheLibraryAndTheEntry) {
    struct TCase {
        const char* Library;
        const char* Entry; // nullptr: only open
        const char* Expected;
    } cases[] = {
        {"libhv-not-installed.so.7", nullptr, "The test library libhv-not-installed.so.7 cannot be loaded: "},
        {"libz.so.1", "hv_no_such_entry", "The test library libz.so.1 has no entry point hv_no_such_entry"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Library);
        try {
            TLateLibrary lib(c.Library, "test");
            if (c.Entry)
                lib.Entry(c.Entry);
            ADD_FAILURE() << "no error";
        } catch (const ELateLibraryError& e) {
            EXPECT_EQ(e.Message().rfind(c.Expected, 0), 0u) << e.Message();
        }
    }
}

TEST(LateLibrary, FailedLoadIsTriedAgain) {
    EXPECT_THROW(Missing(), ELateLibraryError);
    EXPECT_THROW(Missing(), ELateLibraryError);
    EXPECT_EQ(missingLoads, 0); // the binder never ran: the open failed both times
}

TEST(LateLibrary, ThreadsShareOneTableThatWorks) {
    std::vector<const TZlibApi*> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &Zlib(); });
    for (auto& t : threads)
        t.join();
    for (const TZlibApi* a : seen)
        EXPECT_EQ(a, seen[0]);
    EXPECT_EQ(std::string(seen[0]->zlibVersion()).substr(0, 2), "1.");
    const unsigned char text[] = "123456789";
    EXPECT_EQ(seen[0]->crc32(0, text, 9), 0xCBF43926u); // the check value of CRC-32
}

} // namespace
