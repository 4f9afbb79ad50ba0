#include "plugins/general/SFTPClient.h"

#include "foundation/io/TarvikLibFiles.h"
#include "foundation/logging/CodeSite.h"
#include "plugins/general/LocalFileReplace.h"

#include "plugins/general/SshLibrary.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace hv {

namespace {

constexpr size_t ReadDepth = 64; // read requests in flight

const char* SftpErrorText(int code) {
    switch (code) {
    case SSH_FX_EOF:
        return "end of file";
    case SSH_FX_NO_SUCH_FILE:
        return "No such file";
    case SSH_FX_PERMISSION_DENIED:
        return "Permission denied";
    case SSH_FX_FAILURE:
        return "Failure";
    case SSH_FX_BAD_MESSAGE:
        return "Bad message";
    case SSH_FX_NO_CONNECTION:
        return "No connection";
    case SSH_FX_CONNECTION_LOST:
        return "Connection lost";
    case SSH_FX_OP_UNSUPPORTED:
        return "Operation unsupported";
    case SSH_FX_FILE_ALREADY_EXISTS:
        return "File already exists";
    default:
        return "SFTP error";
    }
}

struct TSftpFileCloser {
    sftp_file File;
    ~TSftpFileCloser() {
        if (File)
            Ssh().sftp_close(File);
    }
};

struct TFdCloser {
    int Fd;
    ~TFdCloser() { ::close(Fd); }
};

} // namespace

TSFTPClient::TSFTPClient(uint16_t port, std::string knownHostsFile)
    : FPort(port),
      FKnownHostsFile(knownHostsFile.empty() ? DefaultKnownHostsFile() : std::move(knownHostsFile)) {}

TSFTPClient::~TSFTPClient() {
    Disconnect();
}

std::string TSFTPClient::DefaultKnownHostsFile() {
    std::string folder;
    if (const char* home = std::getenv("HVEDICLIENT_HOME"); home && *home)
        folder = home;
    else
        folder = TarvikLib::AppDirectory();
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder + "sftp_known_hosts";
}

// Watches one transfer: libssh waits for the server's answers without a bound of its own, so a
// server that stalls with the connection open (or a profile being stopped meanwhile) would hold
// the call for ever. When no block has moved for the idle time-out, or the run is cancelled, the
// watch shuts the session's socket down: the waiting call fails at once and the session is over.
class TSFTPClient::TTransferWatch {
public:
    TTransferWatch(int fd, int idleTimeoutS, const TPlugInRunCancel* cancel)
        : FFd(fd), FIdle(std::chrono::seconds(std::max(1, idleTimeoutS))), FCancel(cancel), FLast(Now()),
          FThread([this] { Watch(); }) {}
    ~TTransferWatch() {
        {
            std::lock_guard lock(FLock);
            FDone = true;
        }
        FWake.notify_all();
        FThread.join();
    }
    TTransferWatch(const TTransferWatch&) = delete;
    TTransferWatch& operator=(const TTransferWatch&) = delete;

    void Progress() { FLast.store(Now()); }
    // Why the watch ended the transfer; empty while it did not.
    std::string Reason() const {
        std::lock_guard lock(FLock);
        return FReason;
    }

private:
    static int64_t Now() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void Watch() {
        std::unique_lock lock(FLock);
        while (!FDone) {
            FWake.wait_for(lock, std::chrono::milliseconds(CancelPollSliceMs));
            if (FDone)
                break;
            if (FCancel && FCancel->Requested())
                FReason = "The profile is being stopped: the SFTP transfer was ended";
            else if (Now() - FLast.load() >=
                     std::chrono::duration_cast<std::chrono::milliseconds>(FIdle).count())
                FReason = "The SFTP transfer made no progress for " + std::to_string(FIdle.count()) +
                          " s (the idle time-out): it was ended";
            if (!FReason.empty()) {
                ::shutdown(FFd, SHUT_RDWR);
                return;
            }
        }
    }

    const int FFd;
    const std::chrono::seconds FIdle;
    const TPlugInRunCancel* const FCancel;
    std::atomic<int64_t> FLast;
    mutable std::mutex FLock;
    std::condition_variable FWake;
    bool FDone = false;
    std::string FReason;
    std::thread FThread; // last: it uses the members above
};

std::unique_ptr<TSFTPClient::TTransferWatch> TSFTPClient::Watch() {
    const int fd = FSession ? Ssh().ssh_get_fd(FSession) : -1;
    if (fd < 0)
        return nullptr;
    return std::make_unique<TTransferWatch>(fd, IdleTimeoutS, Cancel);
}

void TSFTPClient::Guarded(const std::function<void(TTransferWatch*)>& transfer) {
    std::unique_ptr<TTransferWatch> watch = Watch();
    try {
        transfer(watch.get());
    } catch (const std::exception&) {
        const std::string reason = watch ? watch->Reason() : std::string();
        if (reason.empty())
            throw;
        watch.reset();
        Disconnect(); // its socket is shut: the session cannot be used again
        throw ESFTPError(reason);
    }
    if (watch && !watch->Reason().empty()) {
        const std::string reason = watch->Reason();
        watch.reset();
        Disconnect();
        throw ESFTPError(reason);
    }
}

void TSFTPClient::CheckCancel() const {
    if (Cancel && Cancel->Requested())
        throw ESFTPError("The profile is being stopped: the SFTP transfer was ended");
}

void TSFTPClient::RaiseSftp(const std::string& what, const std::string& path) const {
    const int code = FSftp ? Ssh().sftp_get_error(FSftp) : -1;
    std::string text = what + " \"" + path + "\": ";
    if (code > 0)
        text += std::string(SftpErrorText(code)) + " (" + std::to_string(code) + ")";
    else
        text += FSession ? Ssh().ssh_get_error(FSession) : "not connected";
    throw ESFTPError(text);
}

bool TSFTPClient::Connected() const {
    return FSession != nullptr && Ssh().ssh_is_connected(FSession) != 0;
}

void TSFTPClient::Disconnect() {
    if (FSftp) {
        Ssh().sftp_free(FSftp);
        FSftp = nullptr;
    }
    if (FSession) {
        Ssh().ssh_disconnect(FSession);
        Ssh().ssh_free(FSession);
        FSession = nullptr;
    }
}

void TSFTPClient::CheckHostKey(const std::string& host) {
    ssh_key key = nullptr;
    if (Ssh().ssh_get_server_publickey(FSession, &key) != SSH_OK)
        throw ESFTPError(std::string("Cannot read the host key: ") + Ssh().ssh_get_error(FSession));
    unsigned char* hash = nullptr;
    size_t hashLen = 0;
    std::string fingerprint = "unknown";
    if (Ssh().ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &hashLen) == 0) {
        if (char* text = Ssh().ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hashLen)) {
            fingerprint = text;
            Ssh().ssh_string_free_char(text);
        }
        Ssh().ssh_clean_pubkey_hash(&hash);
    }
    Ssh().ssh_key_free(key);
    const std::string where = host + ":" + std::to_string(FPort);
    switch (Ssh().ssh_session_is_known_server(FSession)) {
    case SSH_KNOWN_HOSTS_OK:
        return;
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER:
        throw ESFTPError(
            "The host key of " + where + " has changed (now " + fingerprint +
            "); connection refused. If the server's key was replaced on purpose, remove its line from " +
            FKnownHostsFile);
    case SSH_KNOWN_HOSTS_UNKNOWN:
    case SSH_KNOWN_HOSTS_NOT_FOUND: {
        // the file is ours alone: create it 0600 before the library writes to it
        const int fd = ::open(FKnownHostsFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            throw ESFTPError("Cannot open the known-hosts file " + FKnownHostsFile + ": " +
                             std::strerror(errno));
        ::fchmod(fd, 0600);
        ::close(fd);
        if (Ssh().ssh_session_update_known_hosts(FSession) != SSH_OK)
            throw ESFTPError("Cannot record the host key in " + FKnownHostsFile + ": " +
                             Ssh().ssh_get_error(FSession));
        CodeSite().SendWarning("SFTP: the host key of " + where +
                               " was not known; trusted on first use and recorded in " + FKnownHostsFile +
                               ": " + fingerprint);
        return;
    }
    default:
        throw ESFTPError("Cannot check the host key of " + where + " against " + FKnownHostsFile + ": " +
                         Ssh().ssh_get_error(FSession));
    }
}

void TSFTPClient::Connect(const std::string& host, const std::string& user, const std::string& password) {
    Disconnect();
    FSession = Ssh().ssh_new();
    if (!FSession)
        throw ESFTPError("Cannot create an SSH session");
    try {
        const int port = FPort;
        const long timeout = IdleTimeoutS;
        const int noConfig = 0;
        Ssh().ssh_options_set(FSession, SSH_OPTIONS_PROCESS_CONFIG, &noConfig);
        if (Ssh().ssh_options_set(FSession, SSH_OPTIONS_HOST, host.c_str()) != SSH_OK)
            throw ESFTPError("Invalid host: " + host);
        Ssh().ssh_options_set(FSession, SSH_OPTIONS_PORT, &port);
        Ssh().ssh_options_set(FSession, SSH_OPTIONS_USER, user.c_str());
        Ssh().ssh_options_set(FSession, SSH_OPTIONS_KNOWNHOSTS, FKnownHostsFile.c_str());
        Ssh().ssh_options_set(FSession, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
        // AES-GCM first, which processors do in hardware (faster transfers than ChaCha20); every
        // cipher listed is one the library offers by default
        const char* ciphers = "aes128-gcm@openssh.com,aes256-gcm@openssh.com,chacha20-poly1305@openssh.com,"
                              "aes256-ctr,aes192-ctr,aes128-ctr";
        Ssh().ssh_options_set(FSession, SSH_OPTIONS_CIPHERS_C_S, ciphers);
        Ssh().ssh_options_set(FSession, SSH_OPTIONS_CIPHERS_S_C, ciphers);
        const long connectTimeout = ConnectTimeoutS;
        Ssh().ssh_options_set(FSession, SSH_OPTIONS_TIMEOUT, &connectTimeout);
        if (Ssh().ssh_connect(FSession) != SSH_OK)
            throw ESFTPError("Cannot connect to " + host + ":" + std::to_string(FPort) + ": " +
                             Ssh().ssh_get_error(FSession));
        CheckHostKey(host);
        Ssh().ssh_options_set(FSession, SSH_OPTIONS_TIMEOUT, &timeout);
        if (Ssh().ssh_userauth_password(FSession, nullptr, password.c_str()) != SSH_AUTH_SUCCESS)
            throw ESFTPError("Authentication failed for user " + user + " at " + host + ": " +
                             Ssh().ssh_get_error(FSession));
        FSftp = Ssh().sftp_new(FSession);
        if (!FSftp)
            throw ESFTPError(std::string("Cannot open the SFTP channel: ") + Ssh().ssh_get_error(FSession));
        if (Ssh().sftp_init(FSftp) != SSH_OK)
            throw ESFTPError(std::string("Cannot start SFTP: ") + Ssh().ssh_get_error(FSession));
    } catch (...) {
        Disconnect();
        throw;
    }
}

void TSFTPClient::ReadDirectory(
    const std::string& path,
    const std::function<void(const std::string&, const std::string&, bool)>& onEntry) {
    if (!FSftp)
        throw ESFTPError("Not connected");
    sftp_dir dir = Ssh().sftp_opendir(FSftp, path.c_str());
    if (!dir)
        RaiseSftp("Cannot open the folder", path);
    struct TDirCloser {
        sftp_dir Dir;
        ~TDirCloser() { Ssh().sftp_closedir(Dir); }
    } closer{dir};
    while (sftp_attributes a = Ssh().sftp_readdir(FSftp, dir)) {
        const std::string name = a->name ? a->name : "";
        const std::string longName = a->longname ? a->longname : "";
        const bool isDirectory = a->type == SSH_FILEXFER_TYPE_DIRECTORY;
        Ssh().sftp_attributes_free(a);
        onEntry(name, longName, isDirectory);
    }
    if (!Ssh().sftp_dir_eof(dir))
        RaiseSftp("Cannot read the folder", path);
}

std::string TSFTPClient::Canonicalize(const std::string& path) {
    if (!FSftp)
        throw ESFTPError("Not connected");
    char* resolved = Ssh().sftp_canonicalize_path(FSftp, path.c_str());
    if (!resolved)
        RaiseSftp("Cannot resolve the path", path);
    std::string out = resolved;
    Ssh().ssh_string_free_char(resolved);
    return out;
}

void TSFTPClient::Remove(const std::string& path) {
    if (!FSftp)
        throw ESFTPError("Not connected");
    if (Ssh().sftp_unlink(FSftp, path.c_str()) != SSH_OK)
        RaiseSftp("Cannot delete", path);
}

void TSFTPClient::Download(const std::string& remotePath, TLocalFileReplace& local) {
    if (!FSftp)
        throw ESFTPError("Not connected");
    Guarded([&](TTransferWatch* watch) { DownloadWatched(remotePath, local, watch); });
}

void TSFTPClient::DownloadWatched(const std::string& remotePath, TLocalFileReplace& local,
                                  TTransferWatch* watch) {
    TSftpFileCloser file{Ssh().sftp_open(FSftp, remotePath.c_str(), O_RDONLY, 0)};
    if (!file.File)
        RaiseSftp("Cannot open", remotePath);
    // Requests for consecutive blocks are kept in flight, answered in order; a short answer
    // before the end drops the requests behind it and carries on after the bytes it brought.
    std::deque<std::pair<int, uint64_t>> pending;
    std::vector<char> buffer(ReadBlockSize);
    uint64_t next = 0;
    bool atEnd = false;
    for (;;) {
        while (!atEnd && pending.size() < ReadDepth) {
            Ssh().sftp_seek64(file.File, next);
            const int id = Ssh().sftp_async_read_begin(file.File, ReadBlockSize);
            if (id < 0)
                RaiseSftp("Cannot read", remotePath);
            pending.emplace_back(id, next);
            next += ReadBlockSize;
        }
        if (pending.empty())
            break;
        CheckCancel();
        const auto [id, offset] = pending.front();
        pending.pop_front();
        Ssh().sftp_seek64(file.File, offset); // clears an end mark, so that every answer is taken
        const int n = Ssh().sftp_async_read(file.File, buffer.data(), ReadBlockSize, uint32_t(id));
        if (n < 0)
            RaiseSftp("Cannot read", remotePath);
        if (n == 0) {
            atEnd = true;
            continue;
        }
        local.Write(std::string_view(buffer.data(), size_t(n)));
        if (watch)
            watch->Progress();
        if (uint32_t(n) < ReadBlockSize && !atEnd) {
            for (const auto& [laterId, laterOffset] : pending) {
                Ssh().sftp_seek64(file.File, laterOffset);
                if (Ssh().sftp_async_read(file.File, buffer.data(), ReadBlockSize, uint32_t(laterId)) < 0)
                    RaiseSftp("Cannot read", remotePath);
            }
            pending.clear();
            next = offset + uint64_t(n);
        }
    }
}

void TSFTPClient::Upload(const std::string& localPath, const std::string& remotePath, bool exclusive) {
    if (!FSftp)
        throw ESFTPError("Not connected");
    Guarded([&](TTransferWatch* watch) { UploadWatched(localPath, remotePath, exclusive, watch); });
}

void TSFTPClient::UploadWatched(const std::string& localPath, const std::string& remotePath, bool exclusive,
                                TTransferWatch* watch) {
    const int fd = ::open(localPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw ESFTPError("Cannot open file \"" + localPath + "\": " + std::strerror(errno));
    TFdCloser fdCloser{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw ESFTPError("Cannot read file \"" + localPath + "\": " + std::strerror(errno));
    const int flags = O_WRONLY | O_CREAT | (exclusive ? O_EXCL : O_TRUNC);
    TSftpFileCloser file{Ssh().sftp_open(FSftp, remotePath.c_str(), flags, mode_t(st.st_mode & 0777))};
    if (!file.File)
        RaiseSftp(exclusive ? "Cannot create (without overwriting)" : "Cannot create", remotePath);
    const uint64_t size = uint64_t(st.st_size);
    const size_t block = size_t(std::min<uint64_t>(size, WriteBlockSize));
    std::vector<char> buffer(block);
    for (uint64_t offset = 0; offset < size;) {
        CheckCancel();
        const ssize_t n = ::read(fd, buffer.data(), size_t(std::min<uint64_t>(block, size - offset)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw ESFTPError("Read Error");
        if (Ssh().sftp_write(file.File, buffer.data(), size_t(n)) != n)
            RaiseSftp("Cannot write", remotePath);
        offset += uint64_t(n);
        if (watch)
            watch->Progress();
    }
    const int rc = Ssh().sftp_close(file.File);
    file.File = nullptr;
    if (rc != SSH_OK)
        RaiseSftp("Cannot close", remotePath);
}

} // namespace hv
