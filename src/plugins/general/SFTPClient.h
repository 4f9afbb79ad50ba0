#pragma once
// A secure-shell session with an SFTP channel (libssh) for the SFTP plug-in.
//
// Host keys are checked against a known-hosts file of the client's own (sftp_known_hosts beside
// its settings, mode 0600): an unknown host's key is trusted on first use and recorded, with a
// warning that shows its SHA-256 fingerprint; a changed key refuses the connection before any
// password is sent. Key algorithms are the library's defaults; the user's ssh configuration is
// not read. Every call that waits on the server - connect, handshake, login, folder reads, deletes,
// transfers, the goodbye - is bounded by the connect or the idle time-out and ends when the profile
// is stopped.
#include "foundation/Exception.h"
#include "net/Socket.h"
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
    // The TCP connect (the name's look-up included).
    int ConnectTimeoutS = 30;
    // Every later wait on the server: the handshake, the login, each answer, each block.
    int IdleTimeoutS = 60;
    uint32_t WriteBlockSize = DefaultWriteBlockSize;
    // Asked while any call waits on the server.
    const TPlugInRunCancel* Cancel = nullptr;

private:
    // Every libssh call that talks to the server runs in here, under a TPartnerWatch on the
    // session's socket (idle time-out, cancel): a call that the watch ended raises its reason and
    // leaves the client disconnected. what names the operation in the reasons.
    void Guarded(const std::string& what, const std::function<void(TPartnerWatch&)>& call);
    void DownloadWatched(const std::string& remotePath, TLocalFileReplace& local, TPartnerWatch& watch);
    void UploadWatched(const std::string& localPath, const std::string& remotePath, bool exclusive,
                       TPartnerWatch& watch);
    [[noreturn]] void RaiseSftp(const std::string& what, const std::string& path) const;
    void CheckHostKey(const std::string& host);
    void CheckCancel(const std::string& what) const;
    // Frees the session (and closes our descriptor); ReleaseSession leaves the descriptor open.
    void Release();
    void ReleaseSession();

    uint16_t FPort;
    std::string FKnownHostsFile;
    // Our own descriptor of the session's connection (libssh works on a duplicate of it): the watch
    // shuts it down, and it stays open until the session is freed, so that number is never reused
    // under a watch.
    TSocket FSocket;
    ssh_session_struct* FSession = nullptr;
    sftp_session_struct* FSftp = nullptr;
};

} // namespace hv
