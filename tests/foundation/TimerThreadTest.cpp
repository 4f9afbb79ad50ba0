/*
 * Exercises the timer thread through a subclass that counts ticks. Each tick raises a counter
 * under a mutex, wakes waiters, then runs an optional per-test callback, so a test can hold a tick
 * at a gate while it calls FireNow, FireAfterTick, Kill, KillAndWait, or drops the last reference.
 * Tests wait on that counter with a 20-second watchdog instead of fixed sleeps. They check the log
 * through an in-memory destination installed in SetUp and removed in TearDown. Every timer is
 * killed before it is released, except in the test of a mistaken free.
 */
#include "foundation/system/TimerThread.h"
#include "foundation/Exception.h"
#include "foundation/logging/CodeSite.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <pthread.h>

using namespace hv;
using namespace std::chrono_literals;

namespace {

// Generous bound for things that happen "at once"; never reached when the code is right.
constexpr auto Watchdog = 20s;

// Counts ticks and hands each tick's number, counted from 1, to the optional callback, which a
// test uses to block or time one particular tick.
class TTestTimer : public TTarvikTimerThread {
public:
    // The interval is passed on unchanged; the tests give it in milliseconds, as the 300 ms case
    // and the hour-long Long show, and fireImmediate yields one tick as soon as the thread runs.
    TTestTimer(uint32_t interval, std::string name, bool fireImmediate, std::function<void(int)> onTick = {})
        : TTarvikTimerThread(interval, std::move(name), fireImmediate), FOnTick(std::move(onTick)) {}

    int Ticks() {
        std::lock_guard lock(FMutex);
        return FTicks;
    }
    // Waits until at least n ticks have begun.
    bool WaitForTicks(int n) {
        // Returns false if the watchdog runs out first, which the tests turn into a failed ASSERT
        // instead of a hang.
        std::unique_lock lock(FMutex);
        return FChanged.wait_for(lock, Watchdog, [&] { return FTicks >= n; });
    }

    // Waits until the tick in progress has ended (Busy is set before a tick begins).
    void WaitIdle() {
        // Polls Busy every millisecond and returns quietly once the watchdog passes; a stuck tick
        // then shows up in the assertions that follow.
        const auto deadline = std::chrono::steady_clock::now() + Watchdog;
        while (Busy() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
    }

protected:
    void OnTimer() override {
        int tick;
        {
            std::lock_guard lock(FMutex);
            // The count is raised before the callback runs, so WaitForTicks(n) returns as soon as
            // the n-th tick starts, even while a gate holds it.
            tick = ++FTicks;
        }
        // Notified after the lock is released, so woken waiters do not at once block on it again.
        FChanged.notify_all();
        if (FOnTick)
            FOnTick(tick);
    }

private:
    std::function<void(int)> FOnTick;
    std::mutex FMutex;
    std::condition_variable FChanged;
    int FTicks = 0;
};

// A gate that a tick waits at until the test opens it.
class TGate {
public:
    // The flag is set under the lock before notifying, so a Wait that starts after Open returns at
    // once instead of missing the wakeup.
    void Open() {
        std::lock_guard lock(FMutex);
        FOpen = true;
        FCond.notify_all();
    }
    void Wait() {
        std::unique_lock lock(FMutex);
        // Gives up after the watchdog, so a test that never opens the gate lets the held tick end
        // instead of leaving the timer thread stuck forever.
        FCond.wait_for(lock, Watchdog, [&] { return FOpen; });
    }

private:
    std::mutex FMutex;
    std::condition_variable FCond;
    bool FOpen = false;
};

class TimerThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        FLog = std::make_shared<TMemoryLogDestination>();
        // Each test's log goes to a fresh in-memory destination, so LogHasError sees only what
        // this test wrote; TearDown detaches it again.
        TCodeSiteDispatcher::Instance().SetDestinations({FLog});
    }
    void TearDown() override { TCodeSiteDispatcher::Instance().SetDestinations({}); }

    // True when any error entry contains the text as a substring, e.g. a thread name inside a
    // longer message.
    bool LogHasError(const std::string& text) {
        for (const auto& e : FLog->Entries())
            if (e.Kind == TLogKind::Error && e.Text.find(text) != std::string::npos)
                return true;
        return false;
    }

    std::shared_ptr<TMemoryLogDestination> FLog;
};

const auto Long = 3600000u; // an interval that never elapses in a test

} // namespace

TEST_F(TimerThreadTest, FireNowRunsATickAtOnceAndFireImmediateRunsOneAtStart) {
    // The interval is an hour, so every tick here comes from FireNow.
    auto timer = MakeTimerThread<TTestTimer>(Long, "FireNow", false);
    EXPECT_EQ(timer->Ticks(), 0);
    timer->FireNow();
    ASSERT_TRUE(timer->WaitForTicks(1));
    // Waits for the first tick to end before firing again, since a FireNow during a tick is
    // absorbed and would give no second tick.
    timer->WaitIdle();
    timer->FireNow();
    ASSERT_TRUE(timer->WaitForTicks(2));
    // With no limit the call waits for the running tick, then reports false, meaning the thread is
    // no longer busy.
    EXPECT_FALSE(timer->KillAndWait(-1));
    timer->WaitFor();
    EXPECT_EQ(timer->Ticks(), 2);

    auto immediate = MakeTimerThread<TTestTimer>(Long, "Immediate", true);
    // No FireNow is made: the one tick comes from fireImmediate, and the hour-long interval keeps
    // a second from following.
    ASSERT_TRUE(immediate->WaitForTicks(1));
    immediate->Kill();
    immediate->WaitFor();
    EXPECT_EQ(immediate->Ticks(), 1);
}

TEST_F(TimerThreadTest, IntervalZeroRunsTicksBackToBack) {
    auto timer = MakeTimerThread<TTestTimer>(0, "Zero", false);
    // With interval 0 the thread ticks without any FireNow, and twenty ticks arrive well inside
    // the watchdog.
    ASSERT_TRUE(timer->WaitForTicks(20));
    timer->Kill();
}

TEST_F(TimerThreadTest, FireNowDuringATickIsAbsorbedThenTheNormalIntervalFollows) {
    constexpr auto interval = 300ms;
    TGate gate;
    std::promise<void> firstStarted;
    std::chrono::steady_clock::time_point firstEnded, secondStarted;
    auto timer =
        MakeTimerThread<TTestTimer>(static_cast<uint32_t>(interval.count()), "Absorb", false, [&](int tick) {
            // Tick 1 signals that it started, holds at the gate and stamps its end; tick 2 stamps
            // its start, so the gap between them can be measured.
            if (tick == 1) {
                firstStarted.set_value();
                gate.Wait();
                firstEnded = std::chrono::steady_clock::now();
            } else if (tick == 2) {
                secondStarted = std::chrono::steady_clock::now();
            }
        });
    timer->FireNow();
    // Once the future is ready tick 1 is running, so all five FireNows below land during a tick.
    ASSERT_EQ(firstStarted.get_future().wait_for(Watchdog), std::future_status::ready);
    EXPECT_TRUE(timer->Busy());
    for (int i = 0; i < 5; ++i)
        timer->FireNow();
    gate.Open();
    // The next tick is the interval's, not a second one for the FireNows.
    ASSERT_TRUE(timer->WaitForTicks(2));
    timer->KillAndWait(-1);
    timer->WaitFor();
    // The gap must be about a whole interval, which shows that the five FireNows gave no extra
    // tick; 5 ms of slack is allowed, so with 300 ms the floor is 295 ms.
    EXPECT_GE(secondStarted - firstEnded, interval - 5ms);
}

// FireAfterTick is not absorbed: during a tick (however many come) one more tick follows at once;
// between ticks it is a FireNow.
TEST_F(TimerThreadTest, FireAfterTickDuringATickRunsOneMoreTickAtOnce) {
    TGate gate;
    std::promise<void> firstStarted;
    auto timer = MakeTimerThread<TTestTimer>(Long, "AfterTick", false, [&](int tick) {
        if (tick == 1) {
            firstStarted.set_value();
            gate.Wait();
        }
    });
    timer->FireNow();
    ASSERT_EQ(firstStarted.get_future().wait_for(Watchdog), std::future_status::ready);
    // Five calls during the held tick still yield a single extra tick, not five.
    for (int i = 0; i < 5; ++i)
        timer->FireAfterTick();
    gate.Open();
    ASSERT_TRUE(timer->WaitForTicks(2)); // the interval is an hour: only the kept firing runs it
    // Waits for the extra tick to end, so the next FireAfterTick comes between ticks and acts as a
    // FireNow.
    timer->WaitIdle();
    timer->FireAfterTick();
    ASSERT_TRUE(timer->WaitForTicks(3));
    timer->WaitIdle();
    timer->KillAndWait(-1);
    timer->WaitFor();
    // Exactly three: the held tick, one extra tick for the five calls, and one for the call
    // between ticks.
    EXPECT_EQ(timer->Ticks(), 3);
}

TEST_F(TimerThreadTest, KillDuringATickLetsItFinishAndFreeingWaitsForIt) {
    TGate gate;
    std::promise<void> started;
    std::atomic<bool> tickDone{false};
    // With interval 0, tick 1 starts without FireNow; tickDone records whether it ran to its end.
    auto timer = MakeTimerThread<TTestTimer>(0, "KillDuring", false, [&](int tick) {
        if (tick == 1) {
            started.set_value();
            gate.Wait();
            std::this_thread::sleep_for(20ms); // lets a premature free show
            tickDone = true;
        }
    });
    ASSERT_EQ(started.get_future().wait_for(Watchdog), std::future_status::ready);
    // Kill comes while tick 1 is held at the gate.
    timer->Kill();
    timer->FireNow(); // no effect once killed
    std::atomic<bool> freed{false};
    bool tickDoneWhenFreed = false;
    // The last reference is dropped on another thread, because freeing must block until the held
    // tick ends, and only this thread can open the gate.
    std::thread freer([&] {
        timer.reset();
        tickDoneWhenFreed = tickDone;
        freed = true;
    });
    gate.Open();
    freer.join();
    EXPECT_TRUE(freed);
    // Freeing returned only after the tick had set tickDone, so the object outlived its running
    // tick.
    EXPECT_TRUE(tickDoneWhenFreed);
    // Kill before freeing is the expected order, so no misuse error is logged.
    EXPECT_FALSE(LogHasError("should NOT be explicitly freed"));
}

TEST_F(TimerThreadTest, KillThenFireNowRunsNoTick) {
    auto timer = MakeTimerThread<TTestTimer>(Long, "KillFire", false);
    timer->Kill();
    // Kill comes before any tick; the later FireNow must not start one, and WaitFor returns
    // because the thread ends.
    timer->FireNow();
    timer->WaitFor();
    EXPECT_TRUE(timer->Finished());
    EXPECT_EQ(timer->Ticks(), 0);
}

TEST_F(TimerThreadTest, KillAndWaitBoundsItsWaitAndAnswersBusy) {
    TGate gate;
    std::promise<void> started;
    auto timer = MakeTimerThread<TTestTimer>(Long, "KillAndWait", false, [&](int) {
        started.set_value();
        gate.Wait();
    });
    // A short poll interval keeps the bounded KillAndWait calls below quick.
    timer->SetKillAndWaitPollInterval(10ms);
    timer->FireNow();
    ASSERT_EQ(started.get_future().wait_for(Watchdog), std::future_status::ready);

    EXPECT_TRUE(timer->KillAndWait(0));  // at once
    EXPECT_TRUE(timer->KillAndWait(25)); // three polls, the tick still runs

    // The unbounded wait runs on its own thread because it returns only after the gate below lets
    // the tick end.
    auto waiting = std::async(std::launch::async, [&] { return timer->KillAndWait(-1); });
    gate.Open();
    ASSERT_EQ(waiting.wait_for(Watchdog), std::future_status::ready);
    // false means the thread was no longer busy when the wait ended.
    EXPECT_FALSE(waiting.get());
    timer->WaitFor();
    // One tick only: the kills stop the hour-long timer after the fired tick.
    EXPECT_EQ(timer->Ticks(), 1);
}

TEST_F(TimerThreadTest, AnExceptionInOnTimerIsLoggedWithTheThreadNameAndTicksGoOn) {
    // Interval 0 lets ticks follow one another; tick 1 throws a library exception and tick 2 an
    // int, so reaching tick 3 shows that both kinds are caught and the thread goes on.
    auto timer = MakeTimerThread<TTestTimer>(0, "TProfileExtThread (Lab results)", false, [](int tick) {
        if (tick == 1)
            throw hv::Exception("disk full: /var/spool");
        if (tick == 2)
            throw 42;
    });
    ASSERT_TRUE(timer->WaitForTicks(3));
    timer->KillAndWait(-1);
    timer->WaitFor();
    // The error entry carries both the thread name and the exception's message.
    EXPECT_TRUE(LogHasError("TProfileExtThread (Lab results)"));
    EXPECT_TRUE(LogHasError("disk full: /var/spool"));
    EXPECT_FALSE(timer->Busy());
}

TEST_F(TimerThreadTest, FreeingWithoutKillLogsTheMistakeAndStillStopsTheThread) {
    auto timer = MakeTimerThread<TTestTimer>(0, "NotKilled", false);
    ASSERT_TRUE(timer->WaitForTicks(3));
    // Releasing a running timer without Kill still ends its thread, but logs the misuse together
    // with the class name.
    timer.reset();
    EXPECT_TRUE(LogHasError("TTarvikTimerThreads should NOT be explicitly freed/destroyed.  Call .Kill, then "
                            "Free/Destroy: TTestTimer"));
}

TEST_F(TimerThreadTest, TheKernelGetsTheNameCutToFifteenBytesAndTheLogTheWholeName) {
    const std::string name = "TProfileExtThread (Überweisung)";
    std::promise<std::pair<std::string, std::string>> seen;
    // fireImmediate runs the callback on the timer thread without any FireNow, so the callback can
    // read that thread's own names.
    auto timer = MakeTimerThread<TTestTimer>(Long, name, true, [&](int) {
        char kernel[32] = {};
        // The buffer is larger than the 16 bytes (15 plus the terminator) that Linux keeps for a
        // thread name.
        pthread_getname_np(pthread_self(), kernel, sizeof kernel);
        seen.set_value({kernel, LogThreadName()});
    });
    auto future = seen.get_future();
    ASSERT_EQ(future.wait_for(Watchdog), std::future_status::ready);
    auto [kernel, logName] = future.get();
    // The kernel keeps only the first 15 bytes, while the log name keeps the whole string.
    EXPECT_EQ(kernel, "TProfileExtThre");
    EXPECT_EQ(logName, name);
    // The cut never splits a UTF-8 character: 2 ASCII bytes, a two-byte character and 14 more make
    // 18 bytes, cut to 15 ending after m; below, 14 ASCII bytes and a two-byte character make 16,
    // and 15 would split the character, so only the 14 are kept.
    EXPECT_EQ(KernelThreadName("ab\xC3\xBC"
                               "cdefghijklmnop"),
              "ab\xC3\xBC"
              "cdefghijklm");
    EXPECT_EQ(KernelThreadName("abcdefghijklmn\xC3\xBC"), "abcdefghijklmn");
    timer->Kill();
}
