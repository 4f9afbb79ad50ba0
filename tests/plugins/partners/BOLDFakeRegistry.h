/*
 * Runs the fake BOLD registry script as a child process on loopback and lets tests inspect what it
 * received. It also makes a throwaway certificate authority with openssl for the HTTPS form. The
 * registry constructor spawns the script, waits for the port file the script writes, and builds
 * addresses from that port. `Requests` and `Challenges` re-read the script's log, one JSON object
 * per line, on every call. `LoggedField` and `LoggedWithoutErrors` then pick single lines apart.
 * For TLS, build the certificates first and pass them to the registry, because its `--cert` and
 * `--key` arguments point at the files they create.
 */
#pragma once
// The fake BOLD registry (testing/partners/bold/fake_bold_registry.py) as a test peer on loopback,
// and a certificate authority made by the test for its HTTPS form.
#include "../../foundation/FileTestSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace hv::test {

// The same path is checked for execute permission in `BOLDPeersPresent` and used as the program
// the registry is spawned with, so the two cannot disagree.
inline constexpr const char* BOLDPython = "/usr/bin/python3";
// The production account is handed to the fake as one "user:password:key" `--account` argument;
// tests compare the logged "user" and "vendor_code" fields against the user and key constants.
inline constexpr const char* BOLDProductionUser = "KandorIncProduction";
inline constexpr const char* BOLDProductionPassword = "Tq7mVz2kLp9xRwN*731";
inline constexpr const char* BOLDProductionKey = "3D7B0E61-C25F-4A93-8E06-7B1DA4C2E58F";
// The test-mode account goes through the same triple form, so the fake accepts either account and
// the log shows which mode sent a request.
inline constexpr const char* BOLDTestUser = "HalvaneStage";
inline constexpr const char* BOLDTestPassword = "Kormbi@lu*615";
inline constexpr const char* BOLDTestKey = "7E19D4B2-A63C-4F08-9D71-E2C0B58A94F3";

// Runs a program to its end (no shell); its exit code, or -1.
inline int RunToEnd(const std::vector<std::string>& args) {
    // The child's stdout and stderr both go to /dev/null, so only the exit status is reported.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const pid_t pid = SpawnChild(args, &actions);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // A pid that is not positive, a failed wait, or a child ended by a signal rather than by
    // `exit` all collapse into -1; otherwise the 0–255 exit code is returned, so callers compare
    // it with 0.
    if (pid <= 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// True when the peers the fake needs exist; under CI their absence fails the test instead.
inline bool BOLDPeersPresent() {
    // All three programs must be executable at their fixed /usr/bin paths; nothing is searched on
    // PATH.
    const bool present = ::access(BOLDPython, X_OK) == 0 && ::access("/usr/bin/xmllint", X_OK) == 0 &&
                         ::access("/usr/bin/openssl", X_OK) == 0;
    // Any value of CI, even an empty one, turns a missing tool into a recorded failure, yet the
    // function still returns false so the caller can skip the rest of the test.
    if (!present && std::getenv("CI"))
        ADD_FAILURE() << "python3, xmllint and openssl are needed for the fake BOLD registry";
    return present;
}

// A CA and a server certificate for "localhost" signed by it (and a second, unrelated CA).
struct TBOLDTestCertificates {
    // These hold file paths inside the folder, not PEM contents; callers pass them on as CA-file
    // settings or as `--cert`/`--key` arguments.
    std::string CA, OtherCA, ServerCert, ServerKey;

    // Each openssl step is checked with `EXPECT_EQ`, so a failed step is reported but the
    // constructor goes on and later steps run against whatever files exist.
    explicit TBOLDTestCertificates(const TTempFolder& dir) {
        CA = dir / "ca.pem";
        OtherCA = dir / "other-ca.pem";
        ServerCert = dir / "server.pem";
        ServerKey = dir / "server.key";
        const std::string openssl = "/usr/bin/openssl";
        // Two self-signed CAs are made with the same subject name but separate keys, so the server
        // certificate signed by the first cannot be verified with the second. Both are valid for
        // two days and carry the CA basic constraint and key-signing usage that verifiers require
        // of an issuer.
        for (const auto& [key, cert] :
             {std::pair{dir / "ca.key", CA}, std::pair{dir / "other-ca.key", OtherCA}})
            EXPECT_EQ(RunToEnd({openssl,
                                "req",
                                "-x509",
                                "-newkey",
                                "ec",
                                "-pkeyopt",
                                "ec_paramgen_curve:prime256v1",
                                "-nodes",
                                "-keyout",
                                key,
                                "-out",
                                cert,
                                "-days",
                                "2",
                                "-subj",
                                "/CN=BOLD Test CA",
                                "-addext",
                                "basicConstraints=critical,CA:TRUE",
                                "-addext",
                                "keyUsage=critical,keyCertSign,cRLSign"}),
                      0);
        // The server key and signing request are generated with no passphrase (`-nodes`), so the
        // fake can load the key without a prompt.
        EXPECT_EQ(
            RunToEnd({openssl, "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                      "-keyout", ServerKey, "-out", dir / "server.csr", "-subj", "/CN=localhost"}),
            0);
        WriteFile(dir / "ext.cnf", "subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n"
                                   "extendedKeyUsage=serverAuth\n");
        // Signing with the first CA uses `-CAcreateserial`, which writes a serial file next to the
        // CA in the same folder.
        EXPECT_EQ(
            RunToEnd({openssl, "x509", "-req", "-in", dir / "server.csr", "-CA", CA, "-CAkey", dir / "ca.key",
                      "-CAcreateserial", "-out", ServerCert, "-days", "2", "-extfile", dir / "ext.cnf"}),
            0);
    }
};

// One fake registry process; stopped by its process id.
class TBOLDFakeRegistry {
public:
    // Log and port file names depend on `tls`, so a plain and an HTTPS registry can share one
    // temporary folder without overwriting each other.
    TBOLDFakeRegistry(const TTempFolder& dir, const TBOLDTestCertificates* tls = nullptr)
        : FLog(dir / (tls ? "registry-tls.log" : "registry.log")) {
        const std::string portFile = dir / (tls ? "port-tls" : "port");
        // The schema path and both accounts are passed on every start, so every instance knows the
        // same two accounts.
        std::vector<std::string> args{
            BOLDPython,
            std::string(HV_SOURCE_DIR) + "/testing/partners/bold/fake_bold_registry.py",
            "--port-file",
            portFile,
            "--log",
            FLog,
            "--xsd",
            std::string(HV_SOURCE_DIR) + "/testing/partners/bold/BoldService.xsd",
            "--account",
            std::string(BOLDProductionUser) + ":" + BOLDProductionPassword + ":" + BOLDProductionKey,
            "--account",
            std::string(BOLDTestUser) + ":" + BOLDTestPassword + ":" + BOLDTestKey};
        // Adding a certificate and key switches the fake to HTTPS on its port; without them it
        // serves plain HTTP.
        if (tls) {
            args.insert(args.end(), {"--cert", tls->ServerCert, "--key", tls->ServerKey});
        }
        posix_spawn_file_actions_t actions; // its output would hold a test's pipes open
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        FPid = SpawnChild(args, &actions);
        posix_spawn_file_actions_destroy(&actions);
        // The port file appearing is taken as the sign that the server is ready. If `WaitUntil`
        // gives up, the failure is recorded and construction goes on with whatever `ReadFile`
        // returns.
        EXPECT_TRUE(WaitUntil([&] { return ::access(portFile.c_str(), R_OK) == 0; }))
            << "fake registry did not start";
        // The port is kept as text and pasted verbatim into `Url`.
        FPort = ReadFile(portFile);
    }
    // `SIGTERM` is sent only when a child was spawned, and the `waitpid` reaps it. When the
    // destructor returns, the port is no longer served, which the not-listening test depends on.
    ~TBOLDFakeRegistry() {
        if (FPid > 0) {
            ::kill(FPid, SIGTERM);
            ::waitpid(FPid, nullptr, 0);
        }
    }
    // Copying is disabled because two copies would each signal and wait for the same pid.
    TBOLDFakeRegistry(const TBOLDFakeRegistry&) = delete;
    TBOLDFakeRegistry& operator=(const TBOLDFakeRegistry&) = delete;

    std::string Url(const std::string& host = "127.0.0.1", const std::string& scheme = "http") const {
        return scheme + "://" + host + ":" + FPort + "/bold/BoldService.asmx";
    }
    // The logged requests (not the challenges), one JSON text each.
    std::vector<std::string> Requests() const {
        // The log is re-read in full on each call, so the result reflects everything logged up to
        // now, in log order.
        std::vector<std::string> out;
        std::istringstream in(ReadFile(FLog));
        for (std::string line; std::getline(in, line);)
            if (line.find("\"event\": \"request\"") != std::string::npos)
                out.push_back(line);
        return out;
    }
    // Counts the log lines whose event is "challenge"; each bool adds 0 or 1.
    size_t Challenges() const {
        size_t n = 0;
        std::istringstream in(ReadFile(FLog));
        for (std::string line; std::getline(in, line);)
            n += line.find("\"event\": \"challenge\"") != std::string::npos;
        return n;
    }

private:
    std::string FLog;
    std::string FPort;
    // -1 marks that no child was spawned, which the destructor checks before signalling.
    pid_t FPid = -1;
};

// The value of a text field of one logged request.
inline std::string LoggedField(const std::string& entry, const std::string& name) {
    // Finds a quoted string value by its key text and returns everything up to the next quote; for
    // the entry `{"user": "tu"}` and name "user`, the key `"user": "` is found and "tu" is
    // returned.
    const std::string key = "\"" + name + "\": \"";
    const size_t at = entry.find(key);
    // A missing field yields "<missing>", which shows up plainly in a failed `EXPECT_EQ` against
    // an expected value.
    if (at == std::string::npos)
        return "<missing>";
    const size_t start = at + key.size();
    return entry.substr(start, entry.find('"', start) - start);
}

// True only when the line carries a literally empty errors list, the form the log uses for a
// request with no schema or account errors.
inline bool LoggedWithoutErrors(const std::string& entry) {
    return entry.find("\"errors\": []") != std::string::npos;
}

} // namespace hv::test
