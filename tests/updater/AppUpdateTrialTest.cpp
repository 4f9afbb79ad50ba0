// The trial of a new client against a client that answers as the table says: the proofs are written
// the way the client writes them, by a thread of this process (so the client process runs).
#include "UpdaterTestSupport.h"

#include "foundation/io/UpdateTransaction.h"
#include "updater/AppUpdateTrial.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace hv {
namespace {

using std::chrono::milliseconds;

void WriteProof(const std::string& path, const std::string& text) {
    {
        std::ofstream out(path + ".tmp", std::ios::trunc);
        out << text << '\n';
    }
    std::rename((path + ".tmp").c_str(), path.c_str());
}

struct TTrialRow {
    const char* Name;
    // Keep-alives are answered every 50 ms from the registration on, except from SilentFrom to
    // AnsweredAgainAt (ms after the registration; -1: never again).
    long SilentFrom, AnsweredAgainAt;
    bool Kept;
    // The trial ends no earlier than this (ms after the registration).
    long EndsNoEarlier;
};

TEST(ClientTrial, IsKeptOnlyWhenTheServerStillAnswersTheClientAtTheEndOfTheSettlePeriod) {
    // Settle 1 s, gap 0.9 s, recent 0.25 s.
    const TTrialRow rows[] = {
        {"AnsweredThroughout", 1000000, -1, true, 1000},
        // Silent 0.6 s before the settle period ends: within the gap, yet it lost the server.
        {"SilentFromMidSettle", 400, -1, false, 1000},
        {"SilentAcrossTheEndAndAnsweredAgain", 500, 1100, true, 1100},
        {"NeverAnswered", 0, -1, false, 900},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        test::TTempFolder dir{"hvtrial"};
        const std::string backup = dir / "";
        const std::string pid = std::to_string(::getpid());
        WriteProof(backup + TUpdateJournalNames::StartedProof, pid);
        WriteProof(backup + TUpdateJournalNames::RegisteredProof, pid);
        const auto registered = std::chrono::steady_clock::now();
        std::atomic<bool> done{false};
        std::thread client([&] {
            for (uint64_t sequence = 1; !done; std::this_thread::sleep_for(milliseconds(50))) {
                const long at = long(
                    std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - registered)
                        .count());
                if (at < row.SilentFrom || (row.AnsweredAgainAt >= 0 && at >= row.AnsweredAgainAt))
                    WriteProof(backup + TUpdateJournalNames::KeepAliveProof,
                               pid + " " + std::to_string(sequence++));
            }
        });
        TClientTrialOptions options;
        options.RegisterBound = milliseconds(5000);
        options.Settle = milliseconds(1000);
        options.KeepAliveGap = milliseconds(900);
        options.KeepAliveRecent = milliseconds(250);
        options.Poll = milliseconds(20);
        const std::string missing =
            TryNewClient(backup, "HVEDIClient", options, [](const std::string&, const std::string&) {});
        const auto took =
            std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - registered).count();
        done = true;
        client.join();
        EXPECT_EQ(missing.empty(), row.Kept) << missing;
        if (!row.Kept) {
            EXPECT_NE(missing.find("The new client did not keep working"), std::string::npos) << missing;
        }
        EXPECT_GE(took, row.EndsNoEarlier);
    }
}

} // namespace
} // namespace hv
