/*
 * Implements an SFTP client on libssh, reached through Ssh(). Connect opens the TCP socket itself,
 * hands libssh a duplicate descriptor, checks the host key against the client's own known-hosts
 * file and logs in with a password. Each later operation runs through Guarded, which keeps a
 * TPartnerWatch on the socket for the length of the call. When the watch shut the socket or the
 * run was stopped, the session is released and ESFTPError carries the reason; other failures are
 * rethrown and the session stays. Downloads keep up to ReadDepth asynchronous read requests in
 * flight and write through TLocalFileReplace; uploads write one block after another.
 */
#include "plugins/general/SFTPClient.h"

#include "foundation/io/TarvikLibFiles.h"
#include "foundation/logging/CodeSite.h"
#include "net/NetError.h"
#include "plugins/general/LocalFileReplace.h"
#include "plugins/general/SshLibrary.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace hv {

namespace {

constexpr size_t ReadDepth = 64; // read requests in flight

// Texts for SFTP status codes; any code not listed gives "SFTP error".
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

// Closes the remote handle on every exit path. UploadWatched sets File to null after its own
// checked close, so the handle is never closed twice.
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

// A non-empty HVEDICLIENT_HOME wins over the application folder, and a "/" is added when missing:
// "/opt/x" gives "/opt/x/sftp_known_hosts".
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

void TSFTPClient::Guarded(const std::string& what, const std::function<void(TPartnerWatch&)>& call) {
    CheckCancel(what);
    if (!FSocket.Valid())
        throw ESFTPError("Not connected");
    std::string reason;
    {
        TPartnerWatch watch(FSocket.Fd(), IdleTimeoutS * 1000, Cancel, what);
        try {
            call(watch);
        } catch (const std::exception&) {
            reason = watch.Reason();
            // a call that saw the stop between two blocks leaves requests in flight: the session
            // is out of step and ends as well
            if (reason.empty() && Cancel && Cancel->Requested())
                reason = TPartnerWatch::StopReason(what);
            if (reason.empty())
                throw;
        }
        // The call returned normally, but the watch may have shut the socket as it ended; the
        // session is then unusable and is released the same way.
        if (reason.empty())
            reason = watch.Reason(); // it fired as the call ended: the session is shut all the same
    }
    if (reason.empty())
        return;
    Release(); // its socket is shut: the session cannot be used again
    throw ESFTPError(reason);
}

void TSFTPClient::CheckCancel(const std::string& what) const {
    if (Cancel && Cancel->Requested())
        throw ESFTPError(TPartnerWatch::StopReason(what));
}

// A positive code is an SFTP status, and anything else takes libssh's session error text. It
// always throws.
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

// The watch bounds the goodbye, and its errors are ignored. Release then finds both pointers null
// and closes only the socket.
void TSFTPClient::Disconnect() {
    if (FSession && FSocket.Valid()) {
        // the goodbye (channel close, disconnect message) waits on the server too
        try {
            TPartnerWatch watch(FSocket.Fd(), IdleTimeoutS * 1000, Cancel, "SFTP disconnect");
            ReleaseSession();
        } catch (...) {
        }
    }
    Release();
}

void TSFTPClient::Release() {
    ReleaseSession();
    FSocket.Close();
}

// The SFTP channel is freed before the session it runs on. Each pointer is set to null, so
// repeated calls do nothing.
void TSFTPClient::ReleaseSession() {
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
    // The fingerprint is only for messages; it stays "unknown" when hashing fails.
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
    // A key that differs from the recorded one is refused and never overwritten; only removing the
    // line by hand lets a new key be learned.
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER:
        throw ESFTPError(
            "The host key of " + where + " has changed (now " + fingerprint +
            "); connection refused. If the server's key was replaced on purpose, remove its line from " +
            FKnownHostsFile);
    // Trust on first use: the key is recorded and a warning names its fingerprint.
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
    // Disconnect first, so an earlier session is ended before a new one starts.
    Disconnect();
    CheckCancel("SFTP connect");
    const std::string where = host + ":" + std::to_string(FPort);
    try {
        FSocket = TSocket::Connect(host, FPort, ConnectTimeoutS * 1000,
                                   Cancel ? Cancel->AsNetCancelled() : nullptr);
    } catch (const ENetCancelled&) {
        throw ESFTPError(TPartnerWatch::StopReason("SFTP connect"));
    } catch (const ENetError& e) {
        throw ESFTPError(e.Message()); // it names the host and port
    }
    try {
        FSession = Ssh().ssh_new();
        if (!FSession)
            throw ESFTPError("Cannot create an SSH session");
        // libssh reads the port as an int, so the uint16_t member is copied first.
        const int port = FPort;
        // The watch ends a stalled call at the idle time-out and gives the reason; libssh's own
        // time-out only backs it up (when both run out together, libssh's error text is empty).
        const long timeout = 2L * IdleTimeoutS + 1;
        const int noConfig = 0;
        // No ssh configuration file may change these options.
        Ssh().ssh_options_set(FSession, SSH_OPTIONS_PROCESS_CONFIG, &noConfig);
        if (Ssh().ssh_options_set(FSession, SSH_OPTIONS_HOST, host.c_str()) != SSH_OK)
            throw ESFTPError("Invalid host: " + host);
        Ssh().ssh_options_set(FSession, SSH_OPTIONS_PORT, &port);
        Ssh().ssh_options_set(FSession, SSH_OPTIONS_USER, user.c_str());
        Ssh().ssh_options_set(FSession, SSH_OPTIONS_KNOWNHOSTS, FKnownHostsFile.c_str());
        // Only FKnownHostsFile decides whether a host is known.
        Ssh().ssh_options_set(FSession, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
        // AES-GCM first, which processors do in hardware (faster transfers than ChaCha20); every
        // cipher listed is one the library offers by default
        const char* ciphers = "aes128-gcm@openssh.com,aes256-gcm@openssh.com,chacha20-poly1305@openssh.com,"
                              "aes256-ctr,aes192-ctr,aes128-ctr";
        Ssh().ssh_options_set(FSession, SSH_OPTIONS_CIPHERS_C_S, ciphers);
        Ssh().ssh_options_set(FSession, SSH_OPTIONS_CIPHERS_S_C, ciphers);
        Ssh().ssh_options_set(FSession, SSH_OPTIONS_TIMEOUT, &timeout);
        Guarded("SFTP connect", [&](TPartnerWatch& watch) {
            // libssh takes the connection we made (on a duplicate it closes with the session)
            const int fd = ::fcntl(FSocket.Fd(), F_DUPFD_CLOEXEC, 0);
            if (fd < 0)
                throw ESFTPError(std::string("Cannot use the connection: ") + std::strerror(errno));
            if (Ssh().ssh_options_set(FSession, SSH_OPTIONS_FD, &fd) != SSH_OK) {
                ::close(fd);
                throw ESFTPError("Cannot use the connection: " + std::string(Ssh().ssh_get_error(FSession)));
            }
            if (Ssh().ssh_connect(FSession) != SSH_OK)
                throw ESFTPError("Cannot connect to " + where + ": " + Ssh().ssh_get_error(FSession));
            // Progress after each handshake step restarts the idle count, so only a single stalled
            // step can hit the time-out.
            watch.Progress();
            CheckHostKey(host);
            if (Ssh().ssh_userauth_password(FSession, nullptr, password.c_str()) != SSH_AUTH_SUCCESS)
                throw ESFTPError("Authentication failed for user " + user + " at " + host + ": " +
                                 Ssh().ssh_get_error(FSession));
            watch.Progress();
            FSftp = Ssh().sftp_new(FSession);
            if (!FSftp)
                throw ESFTPError(std::string("Cannot open the SFTP channel: ") +
                                 Ssh().ssh_get_error(FSession));
            watch.Progress();
            if (Ssh().sftp_init(FSftp) != SSH_OK)
                throw ESFTPError(std::string("Cannot start SFTP: ") + Ssh().ssh_get_error(FSession));
        });
    } catch (...) {
        Disconnect(); // the goodbye is bounded like any other wait
        throw;
    }
}

void TSFTPClient::ReadDirectory(
    const std::string& path,
    const std::function<void(const std::string&, const std::string&, bool)>& onEntry) {
    if (!FSftp)
        throw ESFTPError("Not connected");
    Guarded("SFTP folder read", [&](TPartnerWatch& watch) {
        sftp_dir dir = Ssh().sftp_opendir(FSftp, path.c_str());
        if (!dir)
            RaiseSftp("Cannot open the folder", path);
        // Closes the folder handle on every exit, including an exception from onEntry.
        struct TDirCloser {
            sftp_dir Dir;
            ~TDirCloser() { Ssh().sftp_closedir(Dir); }
        } closer{dir};
        while (sftp_attributes a = Ssh().sftp_readdir(FSftp, dir)) {
            watch.Progress();
            const std::string name = a->name ? a->name : "";
            const std::string longName = a->longname ? a->longname : "";
            const bool isDirectory = a->type == SSH_FILEXFER_TYPE_DIRECTORY;
            // Name and long name are copied before the attributes are freed. onEntry runs while
            // the watch lives, so a callback slower than the idle time-out ends the session.
            Ssh().sftp_attributes_free(a);
            onEntry(name, longName, isDirectory);
        }
        // sftp_readdir returns null both at the end and on error; only the end mark tells them
        // apart.
        if (!Ssh().sftp_dir_eof(dir))
            RaiseSftp("Cannot read the folder", path);
    });
}

std::string TSFTPClient::Canonicalize(const std::string& path) {
    if (!FSftp)
        throw ESFTPError("Not connected");
    std::string out;
    Guarded("SFTP folder read", [&](TPartnerWatch&) {
        char* resolved = Ssh().sftp_canonicalize_path(FSftp, path.c_str());
        if (!resolved)
            RaiseSftp("Cannot resolve the path", path);
        out = resolved;
        Ssh().ssh_string_free_char(resolved);
    });
    return out;
}

void TSFTPClient::Remove(const std::string& path) {
    if (!FSftp)
        throw ESFTPError("Not connected");
    Guarded("SFTP delete", [&](TPartnerWatch&) {
        if (Ssh().sftp_unlink(FSftp, path.c_str()) != SSH_OK)
            RaiseSftp("Cannot delete", path);
    });
}

void TSFTPClient::Download(const std::string& remotePath, TLocalFileReplace& local) {
    if (!FSftp)
        throw ESFTPError("Not connected");
    // The whole download runs under one watch, and each block written counts as progress.
    Guarded("SFTP transfer", [&](TPartnerWatch& watch) { DownloadWatched(remotePath, local, watch); });
}

void TSFTPClient::DownloadWatched(const std::string& remotePath, TLocalFileReplace& local,
                                  TPartnerWatch& watch) {
    TSftpFileCloser file{Ssh().sftp_open(FSftp, remotePath.c_str(), O_RDONLY, 0)};
    if (!file.File)
        RaiseSftp("Cannot open", remotePath);
    // Requests for consecutive blocks are kept in flight, answered in order; a short answer
    // before the end drops the requests behind it and carries on after the bytes it brought.
    std::deque<std::pair<int, uint64_t>> pending;
    // The deque holds request ids with their offsets in the order they were sent, and answers are
    // taken in that same order.
    std::vector<char> buffer(ReadBlockSize);
    uint64_t next = 0;
    bool atEnd = false;
    for (;;) {
        while (!atEnd && pending.size() < ReadDepth) {
            // The seek sets the offset the next request asks for.
            Ssh().sftp_seek64(file.File, next);
            const int id = Ssh().sftp_async_read_begin(file.File, ReadBlockSize);
            if (id < 0)
                RaiseSftp("Cannot read", remotePath);
            pending.emplace_back(id, next);
            // next always moves a full block, whatever the answer later brings.
            next += ReadBlockSize;
        }
        if (pending.empty())
            break;
        CheckCancel("SFTP transfer");
        const auto [id, offset] = pending.front();
        pending.pop_front();
        Ssh().sftp_seek64(file.File, offset); // clears an end mark, so that every answer is taken
        const int n = Ssh().sftp_async_read(file.File, buffer.data(), ReadBlockSize, uint32_t(id));
        if (n < 0)
            RaiseSftp("Cannot read", remotePath);
        // Zero bytes means end of file: no more requests are sent, but the ones still pending are
        // answered and drained.
        if (n == 0) {
            atEnd = true;
            continue;
        }
        local.Write(std::string_view(buffer.data(), size_t(n)));
        watch.Progress();
        // Suppose a 1000-byte answer at offset 0. Every request behind it is read and dropped,
        // next becomes 1000, and fresh requests start there. At the real end the same steps lead
        // to a request at the file size that returns 0.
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
    Guarded("SFTP transfer",
            [&](TPartnerWatch& watch) { UploadWatched(localPath, remotePath, exclusive, watch); });
}

void TSFTPClient::UploadWatched(const std::string& localPath, const std::string& remotePath, bool exclusive,
                                TPartnerWatch& watch) {
    const int fd = ::open(localPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw ESFTPError("Cannot open file \"" + localPath + "\": " + std::strerror(errno));
    TFdCloser fdCloser{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw ESFTPError("Cannot read file \"" + localPath + "\": " + std::strerror(errno));
    // exclusive refuses a remote file that already exists (O_EXCL); otherwise an existing one is
    // truncated.
    const int flags = O_WRONLY | O_CREAT | (exclusive ? O_EXCL : O_TRUNC);
    // The remote file gets the local file's permission bits.
    TSftpFileCloser file{Ssh().sftp_open(FSftp, remotePath.c_str(), flags, mode_t(st.st_mode & 0777))};
    if (!file.File)
        RaiseSftp(exclusive ? "Cannot create (without overwriting)" : "Cannot create", remotePath);
    // The size is taken once from fstat. A file that grows later is sent only up to that size, and
    // one that shrinks makes read return 0, which raises "Read Error".
    const uint64_t size = uint64_t(st.st_size);
    // An empty file gives block 0, so the loop is skipped and an empty remote file is created.
    const size_t block = size_t(std::min<uint64_t>(size, WriteBlockSize));
    std::vector<char> buffer(block);
    for (uint64_t offset = 0; offset < size;) {
        CheckCancel("SFTP transfer");
        const ssize_t n = ::read(fd, buffer.data(), size_t(std::min<uint64_t>(block, size - offset)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw ESFTPError("Read Error");
        if (Ssh().sftp_write(file.File, buffer.data(), size_t(n)) != n)
            RaiseSftp("Cannot write", remotePath);
        offset += uint64_t(n);
        watch.Progress();
    }
    // The close is checked, since its failure is raised here; File is set to null first so the
    // closer does not close the handle again.
    const int rc = Ssh().sftp_close(file.File);
    file.File = nullptr;
    if (rc != SSH_OK)
        RaiseSftp("Cannot close", remotePath);
}

} // namespace hv
