#pragma once
// A secure-shell session with an SFTP channel (libssh) for the SFTP plug-in.
//
// Host keys are checked against a known-hosts file of the client's own (sftp_known_hosts beside
// its settings, mode 0600): an unknown host's key is trusted on first use and recorded, with a
// warning that shows its SHA-256 fingerprint; a changed key refuses the connection before any
// password is sent. Key algorithms are the library's defaults; the user's ssh configuration is
// not read. Every network wait is bounded (connect and idle time-outs); transfers also end when
// the profile is stopped.
#include "foundation/Exception.h"
#include "plugins/general/PlugInRunCancel.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct ssh_session_struct;
struct sftp_session_struct;

namespace hv {

class TLocalFileReplace;

HV_DECLARE_EXCEPTION(ESFTPError, Exception);

class TSFTPClient {
public:
    static constexpr uint32_t ReadBlockSize = 32768;
    static constexpr uint32_t DefaultWriteBlockSize = 128 * 1024;

    // knownHostsFile empty: DefaultKnownHostsFile().
    explicit TSFTPClient(uint16_t port = 22, std::string knownHostsFile = "");
    ~TSFTPClient();
    TSFTPClient(const TSFTPClient&) = delete;
    TSFTPClient& operator=(const TSFTPClient&) = delete;

    // HVEDICLIENT_HOME (else the program folder) + "sftp_known_hosts".
    static std::string DefaultKnownHostsFile();

    // Connects, checks the host key, logs in with the password and opens the SFTP channel. A
    // failure after the handshake disconnects again.
    void Connect(const std::string& host, const std::string& user, const std::string& password);
    bool Connected() const;
    void Disconnect();

    // Calls onEntry for every entry of the folder; longName is the server's long listing line
    // (may be empty), isDirectory the entry's type.
    void ReadDirectory(const std::string& path,
                       const std::function<void(const std::string& name, const std::string& longName,
                                                bool isDirectory)>& onEntry);
    std::string Canonicalize(const std::string& path);
    void Remove(const std::string& path);
    // The whole remote file into local (blocks of ReadBlockSize, several requests in flight).
    void Download(const std::string& remotePath, TLocalFileReplace& local);
    // The local file to remotePath: exclusive fails when the remote file exists, else the remote
    // file is created or truncated. Raises "Read Error" when the local file ends early.
    void Upload(const std::string& localPath, const std::string& remotePath, bool exclusive);

    uint16_t Port() const { return FPort; }
    const std::string& KnownHostsFile() const { return FKnownHostsFile; }
    int ConnectTimeoutS = 30;
    int IdleTimeoutS = 60;
    uint32_t WriteBlockSize = DefaultWriteBlockSize;
    // Asked while a transfer waits (and between its blocks).
    const TPlugInRunCancel* Cancel = nullptr;

private:
    class TTransferWatch;
    std::unique_ptr<TTransferWatch> Watch();
    // Runs a transfer under a watch (idle time-out, cancel); a transfer the watch ended raises
    // its reason and leaves the client disconnected.
    void Guarded(const std::function<void(TTransferWatch*)>& transfer);
    void DownloadWatched(const std::string& remotePath, TLocalFileReplace& local, TTransferWatch* watch);
    void UploadWatched(const std::string& localPath, const std::string& remotePath, bool exclusive,
                       TTransferWatch* watch);
    [[noreturn]] void RaiseSftp(const std::string& what, const std::string& path) const;
    void CheckHostKey(const std::string& host);
    void CheckCancel() const;

    uint16_t FPort;
    std::string FKnownHostsFile;
    ssh_session_struct* FSession = nullptr;
    sftp_session_struct* FSftp = nullptr;
};

} // namespace hv
