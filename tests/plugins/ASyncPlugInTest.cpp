// The ASync object against real peers: lrzsz's sz and rz behind our fake Hayes modem on a
// pseudo-terminal pair, and our own sender and receiver where no independent peer does the job.
#include "ModemTestSupport.h"

#include "foundation/logging/CodeSite.h"
#include "plugins/async/EDIClientScriptPlugInASync.h"
#include "plugins/async/SerialLogs.h"
#include "plugins/async/Ymodem.h"
#include "plugins/async/Zmodem.h"
#include "plugins/general/ScriptPlugIns.h"
#include "script/engine/EDIClientScriptEngineExecute.h"
#include "script/rtl/TStringList.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace hv {
namespace {

using TPlugIn = TEDIClientScriptPlugInASyncExecute;

// Each test gets temporary folders for files and serial logs and a fresh pseudo-terminal pair; the
// fake modem and the plug-in are built on demand and released in TearDown.
class ASyncPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // sz, rz, socat and python3 are all checked before anything is built.
        HV_REQUIRE_PEER(test::Socat(), "socat");
        HV_REQUIRE_PEER(test::Python3(), "python3");
        HV_REQUIRE_PEER(test::Sz(), "sz (lrzsz)");
        HV_REQUIRE_PEER(test::Rz(), "rz (lrzsz)");
        // Serial logs go into the test's own folder so tests can read the log files and check
        // where they were written.
        SetSerialLogFolder(Logs.Path());
        Pair.reset(); // its socat removes the links when it ends
        Pair = std::make_unique<test::TPtyPair>(Dir);
        ASSERT_TRUE(Pair->Ready);
    }
    // The plug-in goes first, then the modem, then the pair, the reverse of the order they are
    // built; the log folder is cleared so nothing is written into a removed temporary folder.
    void TearDown() override {
        PlugIn.reset();
        Modem.reset();
        Pair.reset();
        SetSerialLogFolder("");
    }
    void StartModem(std::vector<std::string> args) {
        // The modem sits on the ModemPath end of the pair; the plug-in later opens the LinePath
        // end.
        Modem = std::make_unique<test::TFakeModem>(Pair->ModemPath, std::move(args));
    }
    // The returned reference belongs to the fixture and is only valid until PlugIn is reset.
    // Failures of SelectDevice or Dial are recorded but the test goes on. Dial and handshake get
    // 10 s each and each later step 5 s.
    TPlugIn& Connect(std::vector<std::string> modemArgs) {
        StartModem(std::move(modemArgs));
        PlugIn = std::make_unique<TPlugIn>(nullptr);
        PlugIn->DialTimeoutMs = 10000;
        PlugIn->TransferOptions.HandshakeTimeoutMs = 10000;
        PlugIn->TransferOptions.TimeoutMs = 5000;
        EXPECT_TRUE(PlugIn->SelectDevice(Pair->LinePath));
        EXPECT_TRUE(PlugIn->Dial("5551234"));
        return *PlugIn;
    }
    // Returns the full path of the written file, so it can be handed to an upload.
    std::string Make(const std::string& folder, const std::string& name, const std::string& bytes) {
        std::filesystem::create_directories(Dir / folder);
        test::WriteFile(Dir / (folder + "/" + name), bytes);
        return Dir / (folder + "/" + name);
    }

    test::TTempFolder Dir{"hvmodem"};
    test::TTempFolder Logs{"hvmodemlogs"};
    std::unique_ptr<test::TPtyPair> Pair;
    std::unique_ptr<test::TFakeModem> Modem;
    std::unique_ptr<TPlugIn> PlugIn;
};

// Converts the plug-in's UTF-16 list into UTF-8 strings, in list order, so it can be compared with
// plain string vectors.
std::vector<std::string> Names(rtl::TStringList& l) {
    std::vector<std::string> v;
    for (int i = 0; i < l.Count(); ++i)
        v.push_back(script::BindingUtf16ToUtf8(l.Get(i)));
    return v;
}

TEST_F(ASyncPeerTest, ZmodemDownloadFromSz) {
    // 5 MiB and 70000 bytes; each test uses its own seed, so the files differ from one another.
    const std::string big = test::TestBytes(5 * 1024 * 1024, 1), small = test::TestBytes(70000, 2);
    Make("out", "big.bin", big);
    Make("out", "small.bin", small);
    std::filesystem::create_directories(Dir / "in");
    // sz runs in the out folder and sends both files in one batch; the list must keep the order in
    // which they were sent.
    TPlugIn& a = Connect({"--cwd", Dir / "out", "--", test::Sz(), "-q", "big.bin", "small.bin"});
    rtl::TStringList got;
    EXPECT_TRUE(a.ZmodemDownload(Dir / "in", &got));
    EXPECT_EQ(Names(got), (std::vector<std::string>{Dir / "in/big.bin", Dir / "in/small.bin"}));
    EXPECT_TRUE(test::ReadFile(Dir / "in/big.bin") == big);
    EXPECT_TRUE(test::ReadFile(Dir / "in/small.bin") == small);
}

TEST_F(ASyncPeerTest, ZmodemUploadToRz) {
    const std::string one = test::TestBytes(300000, 3), two = test::TestBytes(1, 4);
    // One file of 300000 bytes and one of a single byte, uploaded by two separate calls.
    const std::string f1 = Make("out", "one.bin", one), f2 = Make("out", "two.txt", two);
    std::filesystem::create_directories(Dir / "in");
    // an older file of the same name is replaced
    Make("in", "one.bin", "old");
    // rz runs in the in folder; -y lets it overwrite the older one.bin made above.
    TPlugIn& a = Connect({"--cwd", Dir / "in", "--repeat", "--", test::Rz(), "-q", "-y"});
    EXPECT_TRUE(a.ZmodemUpload(f1));
    EXPECT_TRUE(a.ZmodemUpload(f2));
    EXPECT_TRUE(test::ReadFile(Dir / "in/one.bin") == one);
    EXPECT_TRUE(test::ReadFile(Dir / "in/two.txt") == two);
}

TEST_F(ASyncPeerTest, DialResults) {
    // The modem answers busy to 555 and stays silent to 666, so the second dial can only end
    // through the 1500 ms dial time-out.
    StartModem({"--busy", "555", "--silent", "666"});
    PlugIn = std::make_unique<TPlugIn>(nullptr);
    PlugIn->DialTimeoutMs = 1500;
    EXPECT_TRUE(PlugIn->SelectDevice(Pair->LinePath));
    EXPECT_FALSE(PlugIn->Dial("555"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(PlugIn->Dial("666"));
    const auto took = std::chrono::steady_clock::now() - start;
    // At least 1400 ms shows the dial waited for its time-out, and the 8000 ms ceiling shows it
    // did not hang.
    EXPECT_GE(took, std::chrono::milliseconds(1400));
    EXPECT_LT(took, std::chrono::milliseconds(8000));
    // nothing can be chained onto the dial command
    for (const char* bad :
         {"123;ATH", "1\rATZ", "", "12345678901234567890123456789012345678901234567890123456789012345"})
        EXPECT_FALSE(PlugIn->Dial(bad)) << bad;
    // Digits with brackets, a dash, a comma, a star, spaces and W are accepted.
    EXPECT_TRUE(PlugIn->Dial("(0)555-1234, *70 W"));
}

TEST_F(ASyncPeerTest, SendAndWaitFor) {
    TPlugIn& a = Connect({"--banner", "WELCOME\r\nLOGIN:"});
    // the banner came before WaitFor started: still seen
    EXPECT_TRUE(a.WaitFor("LOGIN:", 5));
    EXPECT_TRUE(a.Send("user\r"));
    EXPECT_TRUE(a.WaitFor("user", 5));
    const auto start = std::chrono::steady_clock::now();
    // WaitFor's second argument is in seconds here: 1 gives a wait of roughly 900 ms to 3 s.
    EXPECT_FALSE(a.WaitFor("PASSWORD", 1));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, std::chrono::milliseconds(3000));
    a.Disconnect();
    // After Disconnect both calls must fail at once instead of using the closed line.
    EXPECT_FALSE(a.Send("x"));
    EXPECT_FALSE(a.WaitFor("x", 1));
    // the data log holds what was sent, mode 0600, in the log folder
    const std::string log = test::ReadFile(a.Logs().DataLogPath());
    // The carriage return sent after "user" shows up in the log as <0D>.
    EXPECT_NE(log.find("[Sent] user<0D>"), std::string::npos) << log;
    // rfind at position 0 checks that the log path begins with the test's log folder.
    EXPECT_EQ(a.Logs().DataLogPath().rfind(Logs.Path(), 0), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(a.Logs().DataLogPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Ymodem and Ymodem-G against lrzsz in both directions where lrzsz speaks them.
TEST_F(ASyncPeerTest, YmodemWithLrzsz) {
    // plain Ymodem waits for every block's ACK (and rz now and then for six seconds, when it threw
    // away a block that came in right after its answer): small files keep the test short;
    // Ymodem-G streams a larger one
    const std::string big = test::TestBytes(2 * 1024 * 1024, 5), small = test::TestBytes(100 * 1024 + 77, 9),
                      odd = test::TestBytes(1025, 6);
    Make("out", "small.bin", small);
    Make("out", "big.bin", big);
    Make("out", "odd.bin", odd);
    std::filesystem::create_directories(Dir / "in");
    struct TCase {
        bool G;
    };
    // Each case gets a fresh in folder, pair, modem and plug-in, so nothing left over from the
    // previous transfer reaches the next one.
    for (TCase c : {TCase{false}, TCase{true}}) {
        SCOPED_TRACE(c.G ? "Ymodem-G" : "Ymodem");
        std::filesystem::remove_all(Dir / "in");
        std::filesystem::create_directories(Dir / "in");
        Pair.reset(); // its socat removes the links when it ends
        Pair = std::make_unique<test::TPtyPair>(Dir);
        ASSERT_TRUE(Pair->Ready);
        // Ymodem-G takes the 2 MiB file and plain Ymodem the 100 KiB one; odd.bin comes second in
        // both cases.
        const std::string first = c.G ? "big.bin" : "small.bin";
        TPlugIn& a =
            Connect({"--cwd", Dir / "out", "--", test::Sz(), "--ymodem", "-k", "-q", first, "odd.bin"});
        a.TransferOptions.TimeoutMs = 2000; // sz at times leaves out the closing header after a G batch
        rtl::TStringList got;
        EXPECT_TRUE(c.G ? a.YmodemGDownload(Dir / "in", &got) : a.YmodemDownload(Dir / "in", &got))
            << test::ReadFile(a.Logs().HistoryPath()) << [&] {
                   a.Logs().FlushDataLog();
                   std::string t = test::ReadFile(a.Logs().TracePath());
                   // For a trace shorter than 3000 bytes, the whole trace is shown.
                   return t.substr(t.size() > 3000 ? t.size() - 3000 : 0);
               }();
        EXPECT_EQ(Names(got), (std::vector<std::string>{Dir / ("in/" + first), Dir / "in/odd.bin"}));
        EXPECT_TRUE(test::ReadFile(Dir / ("in/" + first)) == (c.G ? big : small));
        EXPECT_TRUE(test::ReadFile(Dir / "in/odd.bin") == odd);
        // The plug-in and the modem are released before the next case replaces the pair under
        // them.
        PlugIn.reset();
        Modem.reset();
    }
    // upload: rz in Ymodem mode (it asks with "C": plain Ymodem)
    std::filesystem::remove_all(Dir / "in");
    std::filesystem::create_directories(Dir / "in");
    Pair.reset();
    Pair = std::make_unique<test::TPtyPair>(Dir);
    ASSERT_TRUE(Pair->Ready);
    // rz in Ymodem mode, run in the in folder; -y lets it overwrite an existing file.
    TPlugIn& a = Connect({"--cwd", Dir / "in", "--", test::Rz(), "--ymodem", "-q", "-y"});
    EXPECT_TRUE(a.YmodemUpload(Dir / "out/small.bin")) << test::ReadFile(a.Logs().HistoryPath());
    EXPECT_TRUE(test::ReadFile(Dir / "in/small.bin") == small);
}

// Our own sender against our own receiver, straight over the pair: Ymodem-G upload (no
// independent peer asks for it) and names a hostile sender offers.
class ProtocolPairTest : public ASyncPeerTest {
protected:
    // Opens the two ends of the pair as serial ports. The sender runs on its own thread and the
    // receiver on the calling thread; sent is written by that thread and may only be read after
    // join, which happens before the ports go out of scope.
    template <class Sender, class Receiver> bool Run(Sender send, Receiver receive, bool& sent) {
        TSerialPort a, b;
        a.Open(Pair->LinePath);
        b.Open(Pair->ModemPath);
        std::thread t([&] { sent = send(a); });
        bool got = receive(b);
        t.join();
        return got;
    }
    // Short time-outs and a limit of three errors, so a case that is meant to fail ends within
    // seconds.
    TTransferOptions Fast() {
        TTransferOptions o;
        o.HandshakeTimeoutMs = 5000;
        o.TimeoutMs = 2000;
        o.MaxErrors = 3;
        return o;
    }
};

TEST_F(ProtocolPairTest, YmodemGUploadToOurReceiver) {
    // 2 MiB plus 3 bytes, so the last block is not full.
    const std::string data = test::TestBytes(2 * 1024 * 1024 + 3, 7);
    const std::string f = Make("out", "g.bin", data);
    std::filesystem::create_directories(Dir / "in");
    std::vector<std::string> got;
    bool sent = false;
    // Both ends are built with the last argument true, the mode this test is named after.
    EXPECT_TRUE(Run([&](TSerialPort& p) { return TYmodem(p, Fast(), {}, true).Send({f}); },
                    [&](TSerialPort& p) { return TYmodem(p, Fast(), {}, true).Receive(Dir / "in", got); },
                    sent));
    EXPECT_TRUE(sent);
    EXPECT_EQ(got, std::vector<std::string>{Dir / "in/g.bin"});
    EXPECT_TRUE(test::ReadFile(Dir / "in/g.bin") == data);
}

TEST_F(ProtocolPairTest, HostileNamesStayInDest) {
    const std::string f = Make("out", "x.bin", "payload");
    struct TCase {
        const char* Offered;
        // "" marks a name that must be refused; otherwise, the name under which the file must land
        // in dest.
        const char* Lands; // "" when refused
    };
    const TCase cases[] = {
        {"../evil", "evil"}, {"/etc/evil2", "evil2"}, {"a\\..\\evil3", "evil3"}, {"..", ""}, {".", ""}};
    for (bool zmodem : {true, false}) {
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(zmodem ? "Zmodem " : "Ymodem ") + c.Offered);
            std::filesystem::remove_all(Dir / "in");
            // The destination is a subfolder, so a file that escaped one level up would still land
            // inside in and be counted below.
            std::filesystem::create_directories(Dir / "in/sub");
            Pair.reset();
            Pair = std::make_unique<test::TPtyPair>(Dir);
            ASSERT_TRUE(Pair->Ready);
            std::vector<std::string> got;
            bool sent = false;
            const std::string dest = Dir / "in/sub";
            bool ok = Run(
                [&](TSerialPort& p) {
                    return zmodem ? TZmodem(p, Fast(), {}).Send({f}, {c.Offered})
                                  : TYmodem(p, Fast(), {}, false).Send({f}, {c.Offered});
                },
                [&](TSerialPort& p) {
                    return zmodem ? TZmodem(p, Fast(), {}).Receive(dest, got)
                                  : TYmodem(p, Fast(), {}, false).Receive(dest, got);
                },
                sent);
            // *c.Lands is zero only for the empty string, that is, for a refused name.
            if (*c.Lands) {
                EXPECT_TRUE(ok);
                EXPECT_EQ(got, std::vector<std::string>{dest + "/" + c.Lands});
                EXPECT_EQ(test::ReadFile(dest + "/" + c.Lands), "payload");
            } else {
                EXPECT_FALSE(ok);
                EXPECT_TRUE(got.empty());
            }
            // nothing but the one file, and nothing outside the destination
            size_t entries = 0;
            // The walk covers all of in, sub included: 2 entries mean sub and the one file, 1
            // means sub alone.
            for (auto& e : std::filesystem::recursive_directory_iterator(Dir / "in")) {
                (void)e;
                ++entries;
            }
            EXPECT_EQ(entries, *c.Lands ? 2u : 1u);
        }
    }
}

// A receiver that, like lrzsz's rz, empties its input just after each answer: a block that
// arrives before that is lost and asked for again. Our sender must then leave the receiver time
// after its answers, or it loses every block and gives up.
class TEmptyingReceiver : public ISerialLink {
public:
    // Blocks that come in sooner than this after the sender took an answer are thrown away.
    static constexpr auto EmptyingTime = std::chrono::microseconds(500);

    // Waits up to timeoutMs for queued answers, hands over as many as fit, and records when the
    // sender took them; an empty wait gives 0.
    size_t Read(uint8_t* buf, size_t max, int timeoutMs) override {
        std::unique_lock lock(FMutex);
        if (!FCond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !FAnswers.empty(); }))
            return 0;
        size_t n = std::min(max, FAnswers.size());
        std::copy_n(FAnswers.begin(), n, buf);
        FAnswers.erase(FAnswers.begin(), FAnswers.begin() + long(n));
        FAnswerTaken = std::chrono::steady_clock::now();
        return n;
    }
    // Each Write is taken as one whole block or one control byte. Anything written within
    // EmptyingTime of the last Read is lost and answered with NAK.
    void Write(const uint8_t* data, size_t size, int) override {
        std::lock_guard lock(FMutex);
        if (std::chrono::steady_clock::now() - FAnswerTaken < EmptyingTime) {
            Answer(NAK);
            return;
        }
        // An EOT is acknowledged and followed by 'C', which asks for the next file header; FEnded
        // counts EOTs.
        if (size == 1 && data[0] == EOT) {
            Answer(ACK);
            Answer('C');
            ++FEnded;
        } else if (size == 1029 || size == 133) {
            const int seq = data[1];
            const size_t len = size - 5;
            if (seq == 0) { // file header: the name, or nothing at the end of the batch
                Answer(ACK);
                // data[3] is the first byte of the name: non-zero asks for the file's data with
                // 'C', while zero is the empty header that closes the batch.
                if (data[3] != 0)
                    Answer('C');
                else
                    FBatchEnded = true;
            } else {
                // Only the expected block number, taken modulo 256, is appended. A repeated block
                // is still acknowledged but not stored twice.
                if (seq == (FExpected & 0xff)) {
                    Received.append(reinterpret_cast<const char*>(data + 3), len);
                    ++FExpected;
                }
                Answer(ACK);
            }
        }
    }
    void Purge() override {}
    // Queues the receiver's opening 'C', the request that starts the sender.
    void Start() {
        std::lock_guard lock(FMutex);
        Answer('C');
    }
    // True only after the empty closing header and exactly one EOT, that is, one file sent and the
    // batch closed properly.
    bool BatchEnded() {
        std::lock_guard lock(FMutex);
        return FBatchEnded && FEnded == 1;
    }
    std::string Received;

private:
    static constexpr uint8_t EOT = 0x04, ACK = 0x06, NAK = 0x15;
    void Answer(uint8_t c) {
        FAnswers.push_back(c);
        FCond.notify_all();
    }
    std::mutex FMutex;
    std::condition_variable FCond;
    std::deque<uint8_t> FAnswers;
    // Starts at the clock's epoch, so the first block is never treated as too early.
    std::chrono::steady_clock::time_point FAnswerTaken{};
    int FExpected = 1;
    int FEnded = 0;
    bool FBatchEnded = false;
};

TEST(YmodemSender, LeavesTimeToAReceiverThatEmptiesItsInput) {
    test::TTempFolder dir{"hvymodemgap"};
    // 40 KiB plus 300 bytes gives 41 blocks of 1024, the last one padded; that is many more than
    // the three errors allowed.
    const std::string data = test::TestBytes(40 * 1024 + 300, 11);
    test::WriteFile(dir / "f.bin", data);
    TEmptyingReceiver link;
    link.Start();
    TTransferOptions o;
    o.HandshakeTimeoutMs = 2000;
    o.TimeoutMs = 2000;
    o.MaxErrors = 3; // fewer than the blocks: a sender that never waits runs out of retries
    TYmodem y(link, o, {}, false);
    EXPECT_TRUE(y.Send({dir / "f.bin"})) << y.LastError();
    EXPECT_TRUE(link.BatchEnded());
    // Received also holds the padding of the last block, so only its first data.size() bytes are
    // compared.
    ASSERT_GE(link.Received.size(), data.size());
    EXPECT_TRUE(link.Received.substr(0, data.size()) == data);
}

// A sender killed part way: the download answers False and keeps nothing half-written.
TEST_F(ASyncPeerTest, KilledTransferFails) {
    // 20 MiB, so the transfer is still running when the sender is killed.
    Make("out", "big.bin", test::TestBytes(20 * 1024 * 1024, 8));
    std::filesystem::create_directories(Dir / "in");
    for (const char* proto : {"zmodem", "ymodem"}) {
        SCOPED_TRACE(proto);
        std::filesystem::remove_all(Dir / "in");
        std::filesystem::create_directories(Dir / "in");
        Pair.reset(); // its socat removes the links when it ends
        Pair = std::make_unique<test::TPtyPair>(Dir);
        ASSERT_TRUE(Pair->Ready);
        std::vector<std::string> args{"--cwd", Dir / "out", "--", test::Sz(), "-q", "big.bin"};
        if (std::string(proto) == "ymodem")
            args.insert(args.begin() + 4, {"--ymodem", "-k"});
        TPlugIn& a = Connect(args);
        // Short time-outs and a limit of two errors, so the receiver gives up soon after the
        // sender dies.
        a.TransferOptions.TimeoutMs = 1000;
        a.TransferOptions.MaxErrors = 2;
        // once data flows, end sz (the modem's child) from outside
        const pid_t modem = Modem->Pid();
        // Waits until some file in in has passed 512 KiB, then kills every child of the modem
        // listed in /proc.
        std::thread killer([&] {
            const std::string children =
                "/proc/" + std::to_string(modem) + "/task/" + std::to_string(modem) + "/children";
            test::WaitUntil([&] {
                for (auto& e : std::filesystem::directory_iterator(Dir / "in"))
                    if (std::filesystem::file_size(e.path()) > 512 * 1024)
                        return true;
                return false;
            });
            std::string kids = test::ReadFile(children);
            // The children file holds space-separated PIDs. For "123 456 " the loop kills 123,
            // steps past the space to 4, kills 456, and stops when pos reaches the end at 8.
            for (size_t pos = 0; pos < kids.size();) {
                const pid_t child = pid_t(std::strtol(kids.c_str() + pos, nullptr, 10));
                if (child > 0)
                    ::kill(child, SIGKILL);
                pos = kids.find(' ', pos);
                if (pos == std::string::npos)
                    break;
                ++pos;
            }
        });
        rtl::TStringList got;
        EXPECT_FALSE(std::string(proto) == "zmodem" ? a.ZmodemDownload(Dir / "in", &got)
                                                    : a.YmodemDownload(Dir / "in", &got));
        killer.join();
        // The failed download must report no files and must also have removed the partial one.
        EXPECT_EQ(got.Count(), 0);
        EXPECT_TRUE(std::filesystem::is_empty(Dir / "in"));
        PlugIn.reset();
        Modem.reset();
    }
}

// A profile being stopped ends a long WaitFor at once, through the engine's cancel request.
TEST_F(ASyncPeerTest, StoppingTheProfileEndsAWait) {
    StartModem({});
    // The plug-ins must be registered before the script is compiled. Log output goes to an
    // in-memory destination so the test can see when WaitFor has been entered; the earlier
    // destinations are put back at the end.
    RegisterScriptPlugIns();
    auto log = std::make_shared<TMemoryLogDestination>();
    auto before = TCodeSiteDispatcher::Instance().Destinations();
    TCodeSiteDispatcher::Instance().SetDestinations({log});
    auto engine = TdatTarvikScriptEngine::New<TEDIClientScriptEngineExecute>();
    std::vector<std::string> msgs;
    // The script waits 600 for a text that never comes, so only the cancel can end it within the
    // test.
    ASSERT_TRUE(
        engine->CompileScript("begin\n  ASync.SelectDevice('" + Pair->LinePath +
                                  "');\n  if ASync.Dial('1') then\n    ASync.WaitFor('never', 600);\nend.",
                              &msgs, "", true));
    std::atomic<bool> done{false};
    std::thread run([&] {
        engine->ExecuteScript(false);
        done = true;
    });
    // The result is checked only after join, so the thread is always joined even when WaitFor was
    // never seen.
    const bool waiting = test::WaitUntil([&] {
        for (const auto& e : log->Entries())
            if (e.Kind == TLogKind::EnterMethod && e.Text == "WaitFor")
                return true;
        return false;
    });
    const auto start = std::chrono::steady_clock::now();
    engine->Cancel();
    EXPECT_TRUE(test::WaitUntil([&] { return done.load(); }));
    // Measured from the cancel request: under 2 s instead of the script's 600.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    run.join();
    EXPECT_TRUE(waiting);
    engine.reset();
    TCodeSiteDispatcher::Instance().SetDestinations(before);
}

// Both plug-ins from a profile script, through the run_script tool.
#ifdef HV_RUN_SCRIPT
TEST_F(ASyncPeerTest, FromAProfileScript) {
    const std::string data = test::TestBytes(100000, 11);
    Make("out", "a.bin", data);
    std::filesystem::create_directories(Dir / "in");
    // The modem runs sz on a.bin from the out folder as soon as the dial connects.
    StartModem({"--cwd", Dir / "out", "--", test::Sz(), "-q", "a.bin"});
    test::WriteFile(Dir / "script.pas",
                    "var L: TStringList;\n"
                    "begin\n"
                    "  L := TStringList.Create;\n"
                    "  ASync.SelectDevice('{Line}');\n"
                    "  if ASync.Dial('5551234') then LOG.Information('connected');\n"
                    "  if ASync.ZmodemDownload('{Dest}', L) then LOG.Information('got ' + L.Text);\n"
                    "  ASync.Disconnect;\n"
                    "  if not RASDialer.Dial('hv-no-such-entry-4711') then LOG.Information('no entry');\n"
                    "  RASDialer.AddToDisconnectList('x');\n"
                    "  if not RASDialer.IsConnected('hv-no-such-entry-4711') then LOG.Information('down');\n"
                    "  L.Free;\n"
                    "end.\n");
    // The tokens file gives the values for {Line} and {Dest} in the script.
    test::WriteFile(Dir / "tokens.txt", "Line=" + Pair->LinePath + "\nDest=" + Dir / "in" + "\n");
    ::setenv("HVEDICLIENT_HOME", Logs.Path().c_str(), 1); // the tool's log folder
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = Dir / "out.txt";
    // The tool's standard output is redirected into out.txt, so the script's log lines can be
    // compared below.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = test::SpawnChild({HV_RUN_SCRIPT, Dir / "script.pas", Dir / "tokens.txt"}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::unsetenv("HVEDICLIENT_HOME");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // L.Text ends in "\r\n" and the log line adds its own newline; the RASDialer lines show that a
    // missing entry fails without ending the script.
    EXPECT_EQ(test::ReadFile(out), "connected\ngot " + Dir / "in/a.bin" + "\r\n\nno entry\ndown\n");
    EXPECT_TRUE(test::ReadFile(Dir / "in/a.bin") == data);
    // The serial log is written into the folder given by HVEDICLIENT_HOME.
    EXPECT_TRUE(std::filesystem::exists(Logs / "APRO-1.LOG"));
}
#endif

} // namespace
} // namespace hv
