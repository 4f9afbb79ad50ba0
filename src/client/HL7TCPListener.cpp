#include "client/HL7TCPListener.h"

#include "foundation/Exception.h"
#include "foundation/logging/CodeSite.h"
#include "foundation/text/Codec.h"
#include "foundation/text/TarvikLibText.h"
#include "net/TcpServer.h"
#include "records/HL7AckLib.h"

#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <random>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace hv {

namespace {

constexpr char VT = 0x0B;
constexpr char FS = 0x1C;
constexpr char CR = 0x0D;

std::mutex GLimitsLock;
THL7TCPListenerLimits& Limits() {
    static THL7TCPListenerLimits limits;
    return limits;
}

std::string PeerIP(const TSocket& socket) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getpeername(socket.Fd(), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return "?";
    char text[INET6_ADDRSTRLEN] = "?";
    if (addr.ss_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&addr)->sin_addr, text, sizeof text);
    else if (addr.ss_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&addr)->sin6_addr, text, sizeof text);
    return text;
}

// Renames without ever replacing a file that exists.
bool RenameNoReplace(const std::string& from, const std::string& to) {
    return ::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 1 /*RENAME_NOREPLACE*/) == 0;
}

void WriteAndSync(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
    if (fd < 0)
        throw Exception("Cannot create " + path + ": " + std::strerror(errno));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = errno;
            ::close(fd);
            ::unlink(path.c_str());
            throw Exception("Cannot write " + path + ": " + std::strerror(error));
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int error = errno;
        ::unlink(path.c_str());
        throw Exception("Cannot flush " + path + ": " + std::strerror(error));
    }
}

std::string LocalTimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[20];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
    return text;
}

} // namespace

const THL7TCPListenerConsts& HL7TCPListenerConsts() {
    static const THL7TCPListenerConsts consts;
    return consts;
}

THL7TCPListenerLimits HL7TCPListenerLimits() {
    std::lock_guard lock(GLimitsLock);
    return Limits();
}

void SetHL7TCPListenerLimits(const THL7TCPListenerLimits& limits) {
    std::lock_guard lock(GLimitsLock);
    Limits() = limits;
}

void THL7TCPListenerPlugInRegister::GetParams(TTarvikParamCollection& Params) const {
    const auto& options = HL7TCPListenerConsts().Options;
    TTarvikParamCollItem& port = Params.Add();
    port.ID = options.Port->ID;
    port.DisplayText = options.Port->Name;
    port.ParamType = TTarvikParamCollItemType::pctInteger;
    port.SetValue("13000");
    TTarvikParamCollItem& path = Params.Add();
    path.ID = options.SavePath->ID;
    path.DisplayText = options.SavePath->Name;
    path.ParamType = TTarvikParamCollItemType::pctString;
}

THL7TCPListenerExecute::~THL7TCPListenerExecute() { FTCPServer.reset(); }

uint16_t THL7TCPListenerExecute::Port() const { return FTCPServer ? FTCPServer->Port() : 0; }

void THL7TCPListenerExecute::DoInit() {
    HV_TRACE_METHOD_ON(ListenerCodeSite(), "DoInit");
    const std::string text = TarvikLib::Trim(Option(HL7TCPListenerConsts().Options.Port->ID));
    int port = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        throw EConvertError("'" + text + "' is not a valid integer value");
    if (port < 0 || port > 65535)
        throw EConvertError("The listener port is out of range: " + text);
    // Laboratories connect from other machines: every IPv4 address.
    FTCPServer = std::make_unique<TTcpServer>([this](TSocket& socket) { TCPServerExecute(socket); },
                                              static_cast<uint16_t>(port), "0.0.0.0", "HL7 TCP listener");
    LogMessage("Listening on port: " + std::to_string(FTCPServer->Port()));
}

std::string THL7TCPListenerExecute::SaveMessage(const std::string& folderIn, const std::string& bytes) const {
    std::string folder = folderIn;
    if (folder.back() != '/')
        folder += '/';
    std::filesystem::create_directories(folder);
    static thread_local std::mt19937 random(std::random_device{}());
    const std::string temp = folder + ".LabcorpResult_" + std::to_string(::getpid()) + "_" +
                             std::to_string(std::uniform_int_distribution<unsigned>()(random)) + ".tmp";
    WriteAndSync(temp, bytes);
    const std::string stem = folder + "LabcorpResult_" + LocalTimeText() + "_";
    // The suffix is random from 1000 to 1999; a name already taken is never replaced.
    for (int attempt = 0; attempt < 4000; ++attempt) {
        const std::string name =
            attempt < 2000 ? stem + std::to_string(std::uniform_int_distribution<int>(1000, 1999)(random)) + ".HL7"
                           : stem + std::to_string(1000 + attempt % 1000) + "_" + std::to_string(attempt) + ".HL7";
        if (RenameNoReplace(temp, name)) {
            const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir >= 0) {
                ::fsync(dir);
                ::close(dir);
            }
            return name;
        }
        if (errno != EEXIST)
            break;
    }
    const int error = errno;
    ::unlink(temp.c_str());
    throw Exception("Cannot save the message in " + folder + ": " + std::strerror(error));
}

void THL7TCPListenerExecute::TCPServerExecute(TSocket& socket) {
    const THL7TCPListenerLimits limits = HL7TCPListenerLimits();
    const std::string peer = PeerIP(socket);
    struct TCount {
        std::atomic<int>& n;
        ~TCount() { --n; }
    } count{FConnections};
    if (++FConnections > limits.MaxConnections) {
        LogMessage("Too many connections (" + std::to_string(limits.MaxConnections) + "): closing the one from " + peer);
        return;
    }
    LogMessage("Incoming connection from " + peer);
    std::string input;
    int idleMs = 0;
    constexpr int stepMs = 200;
    char buffer[64 * 1024];
    while (true) {
        const size_t fs = input.find(FS);
        if (fs == std::string::npos) {
            if (input.size() > limits.MaxFrameBytes) {
                LogMessage("Frame longer than " + std::to_string(limits.MaxFrameBytes) + " bytes: closing the connection from " + peer);
                break;
            }
            if (!socket.WaitReadable(stepMs)) {
                idleMs += stepMs;
                if (idleMs >= limits.IdleTimeoutMs) {
                    LogMessage("No data for " + std::to_string(limits.IdleTimeoutMs / 1000) +
                               " s: closing the connection from " + peer);
                    break;
                }
                continue;
            }
            const ssize_t n = ::recv(socket.Fd(), buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break; // the peer closed (or the listener is stopping)
            idleMs = 0;
            input.append(buffer, static_cast<size_t>(n));
            continue;
        }
        HV_TRACE_METHOD_ON(ListenerCodeSite(), "TCPServerExecute");
        std::string data = input.substr(0, fs);
        input.erase(0, fs + 1); // FS goes; the CR after it begins the next read
        if (data.empty())
            continue;
        LogMessage("Received HL7 Message");
        LogMessage(Cp1252ToUtf8(data));
        LogMessage("Message passed Labcorp validation");
        // Unwrap: a leading VT, or the CR left by the previous frame and the VT after it.
        if (!data.empty() && data[0] == VT)
            data.erase(0, 1);
        else if (!data.empty() && data[0] == CR)
            data.erase(0, 2);
        const std::string folder = Option(HL7TCPListenerConsts().Options.SavePath->ID);
        if (!TarvikLib::Trim(folder).empty()) {
            try {
                LogMessage("Saved as " + SaveMessage(folder, data));
            } catch (const std::exception& e) {
                // Not saved, not acknowledged: the laboratory sends it again.
                LogMessage(std::string("Message not saved, connection closed without acknowledgement: ") + e.what());
                break;
            }
        }
        try {
            HV_TRACE_METHOD_ON(ListenerCodeSite(), "GenerateACKMessage");
            const std::string ack = records::HL7AckLib::GenerateAckMessage(Cp1252ToUtf8(data));
            LogMessage("Generated ACK");
            LogMessage(ack);
            socket.SendAll(std::string(1, VT) + Utf8ToCp1252(ack) + FS + CR, limits.WriteTimeoutMs);
            LogMessage("Sent ACK");
        } catch (const std::exception& e) {
            LogMessage(std::string("ACK Exception: ") + e.what());
        }
    }
    LogMessage("Connection disconnected: " + peer);
}

void RegisterHL7TCPListener() {
    static const bool done = [] {
        ListenerRegisterClasses().Add(std::make_unique<THL7TCPListenerPlugInRegister>());
        ListenerExecuteClasses().Add({"HL7TCP", "THL7TCPListenerExecute", [](const std::string& options) {
                                          return std::make_unique<THL7TCPListenerExecute>(options);
                                      }});
        return true;
    }();
    (void)done;
}

} // namespace hv
