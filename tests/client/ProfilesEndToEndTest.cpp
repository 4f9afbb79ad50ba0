// The real programs end to end: the practice-server program with two profiles, and hvediclient in
// terminal mode against it over HTTP. One profile sends the files of an inbox folder (FILEIO,
// SERVER, LOG), the other writes the files the server offers into an outbox folder and confirms
// them; both have a long interval and run when the server sends FireAllProfilesNow.
#include "ClientProcess.h"
#include "foundation/config/HalvaneEncryption.h"
#include "foundation/system/ServiceManagerLocal.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <netinet/in.h>
#include <random>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace hv {
namespace {

namespace fs = std::filesystem;
using test::ClientBinary;
using test::ReadText;
using test::TChild;
using test::TTempDir;
using test::WaitUntil;
using test::WriteText;

// The practice server is found under the build's binary directory, so the test only runs from a
// build tree that also built that program.
const std::string ServerBinary = std::string(HV_BINARY_DIR) + "/testing/practice-server/practice-server";

// The sending profile's script lists every file in the {Inbox} token folder and queues each as
// type HL7. It hands the whole batch over in one ProcessFiles call and only then deletes the
// originals. A file therefore leaves the inbox only after the batch was processed, which the first
// test waits on.
const char* SendScript = "var Files: TStringList; i: Integer;\r\n"
                         "begin\r\n"
                         "  Files := TStringList.Create;\r\n"
                         "  try\r\n"
                         "    FILEIO.FileList('*', '{Inbox}', Files);\r\n"
                         "    for i := 0 to Files.Count - 1 do\r\n"
                         "    begin\r\n"
                         "      SERVER.AddFileToProcess('{Inbox}/' + Files[i], 'HL7');\r\n"
                         "      LOG.Information('Queued ' + Files[i]);\r\n"
                         "    end;\r\n"
                         "    SERVER.ProcessFiles;\r\n"
                         "    for i := 0 to Files.Count - 1 do\r\n"
                         "      FILEIO.DeleteFile('{Inbox}/' + Files[i]);\r\n"
                         "  finally\r\n"
                         "    Files.Free;\r\n"
                         "  end;\r\n"
                         "end.\r\n";

// The receiving profile's script walks the server's outgoing files. For each one it copies the
// local copy into {Outbox} under its outgoing name and confirms it as sent, then as delivered, and
// logs last. The first test checks that order through the server's calls log.
const char* ReceiveScript =
    "begin\r\n"
    "  if SERVER.CheckForOutgoing then\r\n"
    "    repeat\r\n"
    "      FILEIO.CopyFile(SERVER.LocalFileName, '{Outbox}/' + SERVER.OutgoingFileName);\r\n"
    "      SERVER.OutgoingFileSent;\r\n"
    "      SERVER.OutgoingFileDelivered(SERVER.OutgoingFileID);\r\n"
    "      LOG.Information('Received ' + SERVER.OutgoingFileName);\r\n"
    "    until not SERVER.OutgoingFileNext;\r\n"
    "end.\r\n";

// Each test gets its own temporary root holding the client's home, the server's data, the inbox,
// the outbox and the service state. The practice server is started once in SetUp with a
// configuration naming clients C1 to C5, and the client is started per test.
class ProfilesEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // Terminal mode and the service install need root, so without it every test is skipped
        // before any directory or process is made.
        if (::geteuid() != 0)
            GTEST_SKIP() << "terminal mode needs administrator rights";
        ::setenv("HVEDICLIENT_HOME", Home.string().c_str(), 1);
        ::setenv("HV_SERVICE_MANAGER", "local", 1);
        ::setenv("HV_SERVICE_STATE_DIR", (Root / "state").string().c_str(), 1);
        ::unsetenv("NOTIFY_SOCKET");
        fs::create_directories(Inbox);
        fs::create_directories(Outbox);
        fs::create_directories(Home);

        const fs::path config = Root / "config";
        // The HTTP port is 0, and the port actually used is read back from the ports file the
        // server writes; the TCP ports are set to -1.
        WriteText(config / "server.ini",
                  "[Server]\nHost=127.0.0.1\nHTTPPort=0\nTCPPort=-1\nSuperTCPPort=-1\n");
        // Each client identifier selects the profiles of one test: C1 for send/receive/broken, C2
        // for the endless loop, C3 for the listener, C4 for the busy and blocked profiles, and C5
        // with an empty list for the restart test.
        WriteText(config / "clients.ini",
                  "[C1]\nPassword=e2e-pw\nAccept=yes\nProfiles=SEND,RECV,BAD\nCloud=no\n"
                  "[C2]\nPassword=e2e-pw\nAccept=yes\nProfiles=LOOP\nCloud=no\n"
                  "[C3]\nPassword=e2e-pw\nAccept=yes\nProfiles=LSN\nCloud=no\n"
                  "[C4]\nPassword=e2e-pw\nAccept=yes\nProfiles=LOOP1,LOOP2,LOOP3,LOOP4,LOOP5,FIFO\nCloud=no\n"
                  "[C5]\nPassword=e2e-pw\nAccept=yes\nProfiles=\nCloud=no\n");
        // LOOP1 to LOOP5 are identical endless scripts named "Busy 1" to "Busy 5", so the stop
        // test can count five cancellations by the shared "Busy" prefix.
        for (int i = 1; i <= 5; ++i)
            WriteText(config / "profiles" / ("LOOP" + std::to_string(i) + ".ini"),
                      "[Profile]\nName=Busy " + std::to_string(i) +
                          "\nInterval=3600\nScript=begin LOG.Information('loop' + 'ing now'); "
                          "while True do Sleep(50); end.\n");
        // A read from a FIFO that no one writes: the thread blocks in the kernel, out of reach
        // of any cancel.
        WriteText(config / "profiles" / "FIFO.ini",
                  "[Profile]\nName=Fifo reader\nInterval=3600\nScriptFile=FIFO.pas\n[Tokens]\nFifo=" +
                      (Root / "fifo").string() + "\n");
        WriteText(config / "profiles" / "FIFO.pas",
                  "begin\r\n  LOG.Information('reading ' + 'the fifo');\r\n"
                  "  LOG.Information(FILEIO.LoadStringFromFile('{Fifo}'));\r\nend.\r\n");
        // The listener port is picked before the client starts and written into the profile, so
        // the laboratory sender in the last test knows where to connect.
        ListenerPort = test::FreeLoopbackPort();
        // The escaped "\\n" puts a literal backslash-n into the ini line, keeping both plug-in
        // options, PORT and SAVEPATH, in the one ListenerPlugInOptions value.
        WriteText(config / "profiles" / "LSN.ini",
                  "[Profile]\nName=Lab "
                  "listener\nInterval=3600\nListenerPlugInID=HL7TCP\nListenerPlugInOptions=PORT=" +
                      std::to_string(ListenerPort) + "\\nSAVEPATH=" + (Root / "lab-in").string() +
                      "\nScript=begin LOG.Information('listener profile'); end.\n");
        WriteText(
            config / "profiles" / "SEND.ini",
            "[Profile]\nName=Send inbox\nType=HL7\nInterval=3600\nScriptFile=SEND.pas\n[Tokens]\nInbox=" +
                Inbox.string() + "\n");
        WriteText(config / "profiles" / "SEND.pas", SendScript);
        WriteText(config / "profiles" / "RECV.ini",
                  "[Profile]\nName=Receive "
                  "outbox\nType=HL7\nInterval=3600\nScriptFile=RECV.pas\n[Tokens]\nOutbox=" +
                      Outbox.string() + "\n");
        WriteText(config / "profiles" / "RECV.pas", ReceiveScript);
        // The script uses an undeclared identifier, so this profile fails to compile and gives the
        // "Compile failed" count of one that the first test expects.
        WriteText(config / "profiles" / "BAD.ini",
                  "[Profile]\nName=Broken\nInterval=0\nScript=begin LOG.Information(Missing); end.\n");
        WriteText(config / "profiles" / "LOOP.ini",
                  "[Profile]\nName=Endless\nInterval=3600\nScript=begin LOG.Information('loop' + 'ing now'); "
                  "while True do Sleep(50); end.\n");

        Server.Start({ServerBinary, config.string(), "--data", Data.string(), "--ports-file",
                      (Root / "ports").string()},
                     (Root / "server.out").string(), true);
        // The ports file only appears once the server is listening, so its existence is the
        // readiness signal; 20 seconds bounds a server that never starts.
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(Root / "ports"); }, std::chrono::seconds(20)));
        const std::string ports = ReadText((Root / "ports").string());
        const size_t at = ports.find("http=");
        ASSERT_NE(at, std::string::npos) << ports;

        // The port is the text between "http=" and the next newline; for "http=41234\n" that is
        // at+5 up to the newline, giving "41234". Without a newline, substr clamps the length and
        // takes the rest of the file.
        HTTPPort = ports.substr(at + 5, ports.find('\n', at) - at - 5);
    }
    void TearDown() override {
        // Both children are killed so a failed assertion cannot leave the client or the server
        // running into the next test.
        Client.Kill();
        Server.Kill();
        ::unsetenv("HVEDICLIENT_HOME");
        ::unsetenv("HV_SERVICE_MANAGER");
        ::unsetenv("HV_SERVICE_STATE_DIR");
    }
    // Writes the client's settings for clientId and starts hvediclient in terminal mode.
    void StartClient(const std::string& clientId, size_t profiles) {
        // No extra data lists: terminal-mode tests log only to the captured stdout in client.out.
        WriteSettings(clientId, "");
        // The wait below counts both outcomes, so a profile that fails to compile still counts
        // toward the expected number of profiles.
        Client.Start({ClientBinary, "-Standalone"}, (Root / "client.out").string(), false);
        // registered and its profiles compiled (or not)
        ASSERT_TRUE(
            WaitUntil([&] { return Count("Compiled successfully") + Count("Compile failed") >= profiles; },
                      std::chrono::seconds(30)))
            << ClientLog();
    }
    // lists is inserted verbatim after the Comms block inside DataLists; the service tests use it
    // to add a Logging section that switches on a file log.
    void WriteSettings(const std::string& clientId, const std::string& lists) {
        // the password is stored encrypted with the client identifier as key
        const std::string password = THalvaneEncryption().EncryptString("e2e-pw", clientId);
        // The HTTP URL uses the port read from the server's ports file, so WriteSettings must run
        // after SetUp has filled HTTPPort.
        WriteText(Home / "SETTINGS.XML",
                  "<?xml version=\"1.0\"?>\r\n<EDIClientSettings><DataLists><Main><ID><![CDATA[" + clientId +
                      "]]></ID><Password><![CDATA[" + password +
                      "]]></Password></Main><Comms><HTTPBinEnabled>1</HTTPBinEnabled><HTTPURL><![CDATA["
                      "http://127.0.0.1:" +
                      HTTPPort + "/BIN]]></HTTPURL><TCPEnabled>0</TCPEnabled></Comms>" + lists +
                      "</DataLists></EDIClientSettings>\r\n");
    }
    size_t Count(const std::string& text) const {
        // Once the client runs as a service, its lines go to its own log file as well, so counts
        // cover client.out plus that file.
        const std::string log = ClientLog() + (ServiceLogged ? test::ReadText(ServiceLogFile()) : "");
        size_t n = 0;
        // The search resumes one character after each hit, so overlapping occurrences are counted
        // too.
        for (size_t at = 0; (at = log.find(text, at)) != std::string::npos; ++at)
            ++n;
        return n;
    }
    // The practice server records each call it receives in calls.log under its data folder; the
    // tests check that text for call names and their order.
    std::string Calls() const { return ReadText((Data / "calls.log").string()); }
    std::string ClientLog() const { return ReadText((Root / "client.out").string()); }

    TTempDir Temp;
    // Root is initialised from Temp, which works because Temp is declared first and so constructed
    // first; reordering these members would read an unconstructed directory.
    fs::path Root = Temp.Path();
    fs::path Home = Root / "home";
    fs::path Data = Root / "data";
    fs::path Inbox = Root / "inbox";
    fs::path Outbox = Root / "outbox";
    std::string HTTPPort;
    bool ServiceLogged = false; // the client runs as a service and logs to its file
    // The client's log file as a service (one day; the test does not run across midnight).
    std::string ServiceLogFile() const {
        // The log file is the first entry in the home folder whose name starts with "client-"
        // (rfind at position 0 is a prefix test). If none exists the path is empty and reading it
        // yields no text.
        for (const auto& e : fs::directory_iterator(Home))
            if (e.path().filename().string().rfind("client-", 0) == 0)
                return e.path().string();
        return {};
    }
    int ListenerPort = 0;
    TChild Server;
    TChild Client;
};

TEST_F(ProfilesEndToEnd, FilesMoveBothWaysWhenTheServerFiresAllProfiles) {
    // The length 14 is given explicitly so the NUL and the 0xFF byte stay in the string; the test
    // checks that these bytes reach the server unchanged.
    const std::string lab("MSH|^~\\&|LAB|\r\x00\xFF", 14);
    WriteText(Inbox / "result.hl7", lab);
    WriteText(Inbox / "note.txt", "plain note");
    // A file under outgoing/RECV is what the server offers to the RECV profile, and the receive
    // script copies it into the outbox.
    WriteText(Data / "outgoing" / "RECV" / "order.hl7", "ORM from the server");

    // C1 has three profiles: SEND and RECV compile and BAD does not.
    StartClient("C1", 3);
    ASSERT_EQ(Count("Compiled successfully"), 2u);
    // the broken profile: its compiler messages are in the log, and it is never fired
    ASSERT_EQ(Count("Compile failed"), 1u);
    EXPECT_NE(ClientLog().find("Script compile errors"), std::string::npos);
    // an interval of an hour: nothing runs until the server asks
    EXPECT_EQ(ClientLog().find("Firing profile: "), std::string::npos);

    Server.Send("event C1 FireAllProfilesNow");
    // Both conditions together mean both profiles ran: the outbox file comes from RECV, and the
    // inbox file vanishes only after SEND's ProcessFiles returned.
    ASSERT_TRUE(
        WaitUntil([&] { return fs::exists(Outbox / "order.hl7") && !fs::exists(Inbox / "result.hl7"); },
                  std::chrono::seconds(30)))
        << ClientLog();
    // Delivered is the last confirmation the receive script makes, so waiting for it lets the
    // assertions below read a complete calls log.
    ASSERT_TRUE(WaitUntil([&] { return Calls().find("EDIFileDelivered") != std::string::npos; },
                          std::chrono::seconds(30)));

    // sent: the bytes as they were, the format of "HL7" as HL7ORU, compression N, a 32-digit ID
    EXPECT_EQ(ReadText((Data / "incoming" / "SEND" / "result.hl7").string()), lab);
    EXPECT_EQ(ReadText((Data / "incoming" / "SEND" / "note.txt").string()), "plain note");
    const std::string calls = Calls();
    // The sent file is expected to be reported with format HL7ORU, compression N and an ID.
    EXPECT_NE(calls.find("HL7ORU N id "), std::string::npos) << calls;
    // fetched: written by the script, confirmed Sent, then Delivered
    EXPECT_EQ(ReadText((Outbox / "order.hl7").string()), "ORM from the server");
    // Sent must come before Delivered in the calls log, matching the order of the two calls in the
    // receive script.
    const size_t sent = calls.find("EDIFileSent");
    const size_t delivered = calls.find("EDIFileDelivered");
    ASSERT_NE(sent, std::string::npos);
    EXPECT_LT(sent, delivered);
    EXPECT_TRUE(fs::exists(Data / "delivered" / "RECV" / "order.hl7"));
    // the script logs after its confirmations
    EXPECT_TRUE(WaitUntil([&] { return ClientLog().find("Received order.hl7") != std::string::npos; },
                          std::chrono::seconds(30)));
    EXPECT_NE(ClientLog().find("Queued result.hl7"), std::string::npos);
    // Each profile fires exactly once; the hour-long interval means only the server's event
    // triggered them.
    EXPECT_EQ(Count("Firing profile: Send inbox"), 1u);
    EXPECT_EQ(Count("Firing profile: Receive outbox"), 1u);
    EXPECT_EQ(Count("Firing profile: Broken"), 0u);

    // A SIGTERM must end the client with exit code 0, not just end it.
    EXPECT_EQ(Client.Stop(SIGTERM), 0) << ClientLog();
    // On failure the full client log is written to stderr so the run shows what the client did.
    if (HasFailure())
        std::cerr << ClientLog();
}

TEST_F(ProfilesEndToEnd, ScriptThatNeverEndsDoesNotKeepTheClientFromStopping) {
    // C2 has only the endless LOOP profile.
    StartClient("C2", 1);
    Server.Send("event C2 FireAllProfilesNow");
    ASSERT_TRUE(WaitUntil([&] { return Count("looping now") > 0; }, std::chrono::seconds(30))) << ClientLog();
    // the runner waits its bound (10 s), then cancels the script; the client then stops normally
    EXPECT_EQ(Client.Stop(SIGTERM, std::chrono::seconds(60)), 0) << ClientLog();
    EXPECT_EQ(Count("Profile script still running after 10000 ms - cancelling it: Endless"), 1u)
        << ClientLog();
    // The cancelled script still counts as a finished firing, exactly once.
    EXPECT_EQ(Count("Finished firing profile"), 1u);
}

TEST_F(ProfilesEndToEnd, InstalledClientStopsWithinItsBoundWithBusyAndBlockedProfiles) {
    // The FIFO must exist before the profile runs; with no writer, reading it blocks in the
    // kernel, which is the thread the client must leave behind.
    ASSERT_EQ(::mkfifo((Root / "fifo").c_str(), 0600), 0);
    WriteSettings("C4", "<Logging><FileLog>1</FileLog><FileLogFileName><![CDATA[" +
                            (Home / "client.log").string() + "]]></FileLogFileName></Logging>");
    ServiceLogged = true;
    // Installing runs the client binary once as a command that registers the service and must exit
    // with code 0.
    Client.Start({ClientBinary, "/install", "/silent"}, (Root / "install.out").string(), false);
    ASSERT_EQ(Client.Stop(0), 0) << ReadText((Root / "install.out").string());
    // The manager reads the same state folder the client was told to use in SetUp, so it sees the
    // registration the installer wrote.
    TLocalServiceManager manager(TLocalServiceOptions{(Root / "state").string()});
    TServiceConfig registration;
    ASSERT_TRUE(manager.ReadRegistration("HVEDIClient", registration));
    TServiceStatus status;
    ASSERT_TRUE(manager.StartService("HVEDIClient", status));
    // Six compiles are expected: LOOP1 to LOOP5 and FIFO.
    ASSERT_TRUE(WaitUntil([&] { return Count("Compiled successfully") >= 6; }, std::chrono::seconds(30)));

    Server.Send("event C4 FireAllProfilesNow");
    // Every busy loop and the FIFO reader must be running before the stop, or the test would not
    // measure a stop against stuck work.
    ASSERT_TRUE(WaitUntil([&] { return Count("looping now") >= 5 && Count("reading the fifo") >= 1; },
                          std::chrono::seconds(30)));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(manager.StopService("HVEDIClient", status), TStopRequestResult::Accepted);
    EXPECT_EQ(status.CurrentState, ssStopped);
    // stopped by itself, before the service manager's time-out (which would kill it)
    EXPECT_LT(std::chrono::steady_clock::now() - start, registration.StopTimeout);
    const std::string log = ReadText(ServiceLogFile());
    // Only the five busy scripts can be cancelled; the FIFO reader cannot, and is reported as left
    // behind instead.
    EXPECT_EQ(Count("- cancelling it: Busy"), 5u);
    EXPECT_NE(log.find("leaving without them: Fifo reader"), std::string::npos) << log;
    // the last line, and the settings written back (the items the file lacked are added)
    EXPECT_NE(log.rfind("Client stopped (threads left blocked)\n"), std::string::npos);
    // The line is 38 characters with its newline, so equality with the file size proves it is the
    // very last line of the log.
    EXPECT_EQ(log.size(), log.rfind("Client stopped (threads left blocked)\n") + 38);
    // The settings file written by WriteSettings had no TCPPort element, so finding one shows the
    // client wrote its settings back on stop.
    EXPECT_NE(ReadText((Home / "SETTINGS.XML").string()).find("<TCPPort>"), std::string::npos);
    // The client unregisters from the server as part of its stop.
    EXPECT_NE(Calls().find("UnregisterClient"), std::string::npos);
    // Uninstall removes the registration so later tests start from an empty state folder.
    Client.Start({ClientBinary, "/uninstall", "/silent"}, (Root / "install.out").string(), false);
    EXPECT_EQ(Client.Stop(0), 0);
}

// No process of the service is left: no supervisor that could start the client again.
bool ServiceLockFree(const TLocalServiceManager& manager, const std::string& name) {
    // A missing lock file counts as free: no process holds it.
    const int fd = ::open(manager.LockPath(name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return true;
    // A non-blocking exclusive lock only succeeds when no other process holds the service's lock;
    // it is released at once by closing the descriptor.
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

// The installed client runs under the local registry's supervisor: killed, or ended cleanly without
// a stop request, it comes back by itself and registers again; stopped through the registry, it stays
// stopped.
TEST_F(ProfilesEndToEnd, InstalledClientComesBackAfterItIsKilledButNotAfterAStop) {
    // C5 has no profiles, so registrations with the server are the only sign that a client process
    // is up.
    WriteSettings("C5", "<Logging><FileLog>1</FileLog><FileLogFileName><![CDATA[" +
                            (Home / "client.log").string() + "]]></FileLogFileName></Logging>");
    ServiceLogged = true;
    Client.Start({ClientBinary, "/install", "/silent"}, (Root / "install.out").string(), false);
    ASSERT_EQ(Client.Stop(0), 0) << ReadText((Root / "install.out").string());
    TLocalServiceOptions options{(Root / "state").string()};
    // The restart delay is 300 ms, the value the supervisor log below is expected to report.
    options.Restart = {std::chrono::milliseconds(300), std::chrono::milliseconds(300)};
    TLocalServiceManager manager(options);
    TServiceConfig registration;
    ASSERT_TRUE(manager.ReadRegistration("HVEDIClient", registration));
    ASSERT_TRUE(registration.RestartOnFailure);
    const std::string serviceLog = (Root / "state" / "hvediclient.log").string();
    // Every client start registers once, so the count rises by one per restart: 1 after the start,
    // 2 after the kill, 3 after the SIGTERM.
    auto registrations = [&] {
        const std::string calls = Calls();
        size_t n = 0;
        for (size_t at = 0; (at = calls.find("EDIClientRegisterSvc.RegisterClient", at)) != std::string::npos;
             ++at)
            ++n;
        return n;
    };
    // atoi yields 0 for an empty or unreadable PID file, which alive treats as not running.
    auto currentPid = [&] { return std::atoi(ReadText(manager.PidPath("HVEDIClient")).c_str()); };
    auto alive = [](pid_t pid) {
        // kill with signal 0 still succeeds for a zombie, so the process state in /proc/<pid>/stat
        // is checked as well; ") Z" marks a zombie.
        return pid > 0 && ::kill(pid, 0) == 0 &&
               ReadText("/proc/" + std::to_string(pid) + "/stat").find(") Z") == std::string::npos;
    };
    auto state = [&] {
        TServiceStatus status;
        // A failed status query yields 0, which never equals ssRunning in the waits below.
        return manager.QueryStatus("HVEDIClient", status) ? status.CurrentState : 0;
    };

    TServiceStatus status;
    ASSERT_TRUE(manager.StartService("HVEDIClient", status));
    ASSERT_TRUE(WaitUntil([&] { return registrations() >= 1; }, std::chrono::seconds(30))) << Calls();
    const pid_t first = currentPid();
    ASSERT_GT(first, 0);
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    pid_t second = 0;
    // The new PID must differ from the killed one and the process must be alive and registered
    // again, with the service reported running; checking the PID alone could catch a stale file.
    ASSERT_TRUE(WaitUntil(
        [&] {
            second = currentPid();
            return second != first && alive(second) && registrations() >= 2 && state() == ssRunning;
        },
        std::chrono::seconds(30)))
        << ReadText(serviceLog);
    // The supervisor logs the killed PID with signal 9 and the configured 300 ms delay.
    EXPECT_NE(ReadText(serviceLog)
                  .find("(pid " + std::to_string(first) + ") ended by signal 9; starting it again in 300 ms"),
              std::string::npos)
        << ReadText(serviceLog);

    // SIGTERM to the client alone, not through the registry: a clean end (exit 0) that nobody asked
    // the service for leaves the practice without a client too, so the supervisor starts it again.
    ASSERT_EQ(::kill(second, SIGTERM), 0);
    pid_t third = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            third = currentPid();
            return third != second && alive(third) && registrations() >= 3 && state() == ssRunning;
        },
        std::chrono::seconds(30)))
        << ReadText(serviceLog);
    // A clean exit with code 0 that no stop request asked for is still restarted, and the log says
    // so.
    EXPECT_NE(ReadText(serviceLog)
                  .find("(pid " + std::to_string(second) + ") ended with exit code 0; starting it again in"),
              std::string::npos)
        << ReadText(serviceLog);

    // A stop through the registry: within the stop time-out, by the client itself, nothing started again.
    const auto start = std::chrono::steady_clock::now();
    // A stop through the manager is accepted and reaches the stopped state before StopService
    // returns.
    EXPECT_EQ(manager.StopService("HVEDIClient", status), TStopRequestResult::Accepted);
    EXPECT_EQ(status.CurrentState, ssStopped);
    EXPECT_LT(std::chrono::steady_clock::now() - start, registration.StopTimeout);
    EXPECT_FALSE(alive(third));
    // With the lock free, no supervisor remains that could start the client again.
    EXPECT_TRUE(ServiceLockFree(manager, "HVEDIClient"));
    // A requested stop must not be logged as an ended process, which would mark it as a failure to
    // restart.
    EXPECT_EQ(ReadText(serviceLog).find("(pid " + std::to_string(third) + ") ended"), std::string::npos)
        << "a stop is no failure: " << ReadText(serviceLog);
    // This time no threads were blocked, so the last message is the plain "Client stopped".
    EXPECT_NE(ReadText(ServiceLogFile()).rfind("Client stopped\n"), std::string::npos);
    Client.Start({ClientBinary, "/uninstall", "/silent"}, (Root / "install.out").string(), false);
    EXPECT_EQ(Client.Stop(0), 0);
}

// A laboratory sends results with python3-hl7's mllp_send to the listener a profile names; each is
// saved for the profile's script and acknowledged with its control ID.
TEST_F(ProfilesEndToEnd, ALaboratorySendsResultsToTheProfilesHL7Listener) {
    // C3's only profile opens the HL7 listener; the log line with the chosen port shows it is
    // accepting connections.
    StartClient("C3", 1);
    ASSERT_TRUE(WaitUntil([&] { return Count("Listening on port: " + std::to_string(ListenerPort)) > 0; },
                          std::chrono::seconds(30)))
        << ClientLog();
    // A 36-character control ID checks that long IDs come back whole in the acknowledgement.
    const std::string id36 = "8d2c5e7a-1b3f-4c6d-9e0a-2f4b6d8e0a1c";
    const std::string m1 =
        "MSH|^~\\&|LAB|LF|EMR|CL|20240101||ORU^R01|" + id36 + "|P|2.3\rPID|1||77\rOBX|1|NM|K||4.1";
    const std::string m2 = "MSH|^~\\&|LAB|LF|EMR|CL|20240101||ORU^R01|SECOND|P|2.3\rPID|1||78";
    // Each message is framed for MLLP: 0x0B before it, and 0x1C followed by a carriage return
    // after it.
    WriteText(Root / "send.hl7", "\x0b" + m1 + "\x1c\r\x0b" + m2 + "\x1c\r");
    TChild sender;
    sender.Start({"/usr/bin/mllp_send", "-p", std::to_string(ListenerPort), "-f",
                  (Root / "send.hl7").string(), "127.0.0.1"},
                 (Root / "acks.out").string(), false);
    // mllp_send exits by itself once both messages are acknowledged; the 30 s bound keeps a hung
    // exchange from stalling the test.
    EXPECT_EQ(sender.Stop(0, std::chrono::seconds(30)), 0);
    const std::string acks = ReadText((Root / "acks.out").string());
    // Each acknowledgement must carry MSA|CA with the control ID of the message it answers.
    EXPECT_NE(acks.find("MSA|CA|" + id36 + "\r"), std::string::npos) << acks;
    EXPECT_NE(acks.find("MSA|CA|SECOND\r"), std::string::npos) << acks;
    std::vector<std::string> saved;
    for (const auto& e : fs::directory_iterator(Root / "lab-in"))
        saved.push_back(ReadText(e.path().string()));
    // Saved file names are not checked, so the contents are sorted to compare them regardless of
    // directory order; each file must hold one message without its framing.
    std::sort(saved.begin(), saved.end());
    EXPECT_EQ(saved, (std::vector<std::string>{m1, m2}));
    // The listener must not stop the client from ending cleanly on SIGTERM.
    EXPECT_EQ(Client.Stop(SIGTERM), 0) << ClientLog();
}

} // namespace
} // namespace hv
