#include "plugins/partners/quest/EDIClientScriptPlugInQuest.h"

#include "foundation/logging/CodeSite.h"
#include "foundation/system/CryptoLibrary.h"
#include "foundation/text/Codec.h"
#include "records/HL7AckLib.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace hv {

namespace {

constexpr const char* QuestVar = "QuestCare360";
constexpr const char* QuestClass = "TEDIClientScriptPlugInQuestExecute";
// Files ctrl.lab, ctrl_1.lab, ... are tried up to this suffix.
constexpr int MaxNameSuffix = 10000;
// A control ID names its file when it leaves room for the longest suffix and ".lab" in a file
// name (NAME_MAX bytes); of a longer one the first KeptOfLongId bytes are kept.
constexpr size_t MaxIdInName = NAME_MAX - 10;
constexpr size_t KeptOfLongId = 200;

TTarvikScriptEnginePlugInWrapper* CompileWrapper = nullptr;

void WriteAll(int fd, const std::string& data, const std::string& name) {
    for (size_t done = 0; done < data.size();) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw Exception("Cannot write the result file " + name + ": " + std::strerror(errno));
        done += size_t(n);
    }
}

// The name a result is saved under (without folder, suffix and ".lab"): its control ID, or, for an
// ID too long to name a file, its first part and a digest of the whole ID, so that the same
// result sent again lands on the same name and distinct IDs on distinct names.
std::string ResultBaseName(const std::string& controlId) {
    if (controlId.size() <= MaxIdInName)
        return controlId;
    size_t keep = KeptOfLongId;
    while (keep > 0 && (static_cast<unsigned char>(controlId[keep]) & 0xC0) == 0x80)
        --keep; // never half a UTF-8 character
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    Crypto().EVP_Digest(controlId.data(), controlId.size(), digest, &length, Crypto().EVP_sha256(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string name = controlId.substr(0, keep) + "~";
    for (unsigned int i = 0; i < 8 && i < length; ++i) {
        name += hex[digest[i] >> 4];
        name += hex[digest[i] & 15];
    }
    return name;
}

// Whether the regular file holds exactly these bytes.
bool HoldsBytes(const std::string& name, const std::string& bytes) {
    // O_NONBLOCK: a FIFO under the name must not hold the call up (it is no regular file anyway)
    const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) == bytes.size();
    std::string buffer(64 * 1024, '\0');
    for (size_t done = 0; same && done < bytes.size();) {
        const ssize_t n = ::read(fd, buffer.data(), std::min(buffer.size(), bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        same = n > 0 && std::memcmp(buffer.data(), bytes.data() + done, size_t(n)) == 0;
        done += n > 0 ? size_t(n) : 0;
    }
    ::close(fd);
    return same;
}

// Where a result goes: the first of dir + base + ("" or "_1", "_2", ...) + ".lab" that is free, or
// the one that already holds these bytes (a result the hub sent again is not saved twice).
struct TResultFile {
    std::string Name;
    bool Saved = false; // the file holds the result already
};

TResultFile FindResultFile(const std::string& dir, const std::string& base, const std::string& bytes) {
    for (int i = 0; i <= MaxNameSuffix; ++i) {
        const std::string name = dir + base + (i ? "_" + std::to_string(i) : "") + ".lab";
        struct stat st {};
        if (::lstat(name.c_str(), &st) != 0) {
            if (errno == ENOENT)
                return {name, false};
            throw Exception("Cannot create the result file " + name + ": " + std::strerror(errno));
        }
        if (HoldsBytes(name, bytes))
            return {name, true};
    }
    throw Exception("No free file name for the result " + base + " in " + dir);
}

// Writes the bytes under a temporary name, flushes them and links them to the name, which must
// still be free (link never replaces a file). False when another took the name meanwhile.
bool WriteResultFile(const std::string& dir, const std::string& name, const std::string& bytes) {
    std::string temp = dir + ".quest-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        throw Exception("Cannot create a file in " + dir + ": " + std::strerror(errno));
    try {
        WriteAll(fd, bytes, temp);
        if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0)
            throw Exception("Cannot write the result file " + temp + ": " + std::strerror(errno));
        ::close(fd);
        const bool linked = ::link(temp.c_str(), name.c_str()) == 0;
        const int error = errno;
        ::unlink(temp.c_str());
        if (!linked && error != EEXIST)
            throw Exception("Cannot create the result file " + name + ": " + std::strerror(error));
        return linked;
    } catch (...) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
}

// The control ID for a log line: control characters shown as "?", at most 64 characters.
std::string Printable(const std::string& controlId) {
    std::string out = controlId.substr(0, 64);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return out;
}

} // namespace

bool TEDIClientScriptPlugInQuestExecute::IsSafeControlId(const std::string& controlId) {
    if (controlId.empty() || controlId.find("..") != std::string::npos)
        return false;
    for (unsigned char c : controlId)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\')
            return false;
    return true;
}

TEDIClientScriptPlugInQuestExecute::TEDIClientScriptPlugInQuestExecute(
    IEDIClientScriptEngineCallback* callback)
    : TEDIClientScriptPlugInQuestExecute(callback, TQuestSettings::FromEnvironment()) {}

TEDIClientScriptPlugInQuestExecute::TEDIClientScriptPlugInQuestExecute(
    IEDIClientScriptEngineCallback* callback, TQuestSettings settings)
    : TEDIClientScriptEnginePlugIn(callback), FClient(std::make_unique<TQuestResultsClient>([&] {
          settings.Transport.Cancelled = FCancel.AsNetCancelled();
          return std::move(settings);
      }())) {
    FClient->Client().OnBeforeExecute = [](const xmlDoc&, const std::string& text) {
        CodeSite().Send("HTTPRIOBeforeExecuteSOAPRequest", text);
    };
    SetTestMode(false);
}

TEDIClientScriptPlugInQuestExecute::~TEDIClientScriptPlugInQuestExecute() = default;

void TEDIClientScriptPlugInQuestExecute::BeforeExecute(TTarvikScript& Script) {
    TEDIClientScriptEnginePlugIn::BeforeExecute(Script);
    FCancel.Attach(Script);
    Script.SetVarToInstance(QuestVar, this);
}

void TEDIClientScriptPlugInQuestExecute::SetLogin(const std::string& UserName, const std::string& Password) {
    HV_TRACE_METHOD("SetLoginParams");
    FClient->SetLogin(UserName, Password);
}

void TEDIClientScriptPlugInQuestExecute::SetTestMode(bool TestMode) {
    HV_TRACE_METHOD("SetTestMode");
    CodeSite().Send("TestMode value", TestMode ? "True" : "False");
    if (TestMode)
        FClient->SetModeToTest();
    else
        FClient->SetModeToProduction();
}

void TEDIClientScriptPlugInQuestExecute::GetResults(const std::string& SaveToDirectory) {
    HV_TRACE_METHOD("GetResults");
    std::string dir = SaveToDirectory;
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw Exception("DestDir does not exist: " + dir);
    CodeSite().Send("DestDir", dir);
    bool first = true;
    std::string requestId;
    try {
        for (;;) {
            const TQuestHL7ResultsResponse response =
                first ? FClient->GetHL7Results(10000) : FClient->GetMoreHL7Results(requestId);
            first = false;
            requestId = response.RequestId;
            if (response.HL7Messages.empty()) {
                CodeSite().Send("No results returned - done.");
                return;
            }
            if (requestId.empty())
                throw Exception("The results hub sent a batch without a requestId; it is not acknowledged");
            std::vector<TQuestHL7Message> acks;
            for (const auto& m : response.HL7Messages) {
                // a result left out of the acknowledgement is sent again by the hub
                if (!IsSafeControlId(m.ControlId)) {
                    CodeSite().SendError(
                        "Result not saved nor acknowledged, its control ID cannot name a file: " +
                        Printable(m.ControlId));
                    continue;
                }
                const std::string& text = m.Message; // UTF-8, as the system's strings are
                std::string ack;
                try {
                    ack = records::HL7AckLib::GenerateAckMessage(text);
                } catch (const std::exception& e) {
                    CodeSite().SendError("Result " + m.ControlId +
                                         " not saved nor acknowledged: " + e.what());
                    continue;
                }
                const std::string base = ResultBaseName(m.ControlId);
                if (base != m.ControlId)
                    CodeSite().SendWarning("Result control ID too long for a file name, saved as " + base +
                                           ".lab: " + Printable(m.ControlId));
                const std::string bytes = Utf8ToCp1252(text);
                for (bool written = false; !written;) {
                    const TResultFile file = FindResultFile(dir, base, bytes);
                    if (file.Saved) {
                        CodeSite().Send("Result already saved in", file.Name);
                        break;
                    }
                    CodeSite().Send("Saving to file", file.Name);
                    written = WriteResultFile(dir, file.Name, bytes);
                }
                acks.push_back({m.ControlId, ack});
                CodeSite().Send("CONTROLID", m.ControlId);
                CodeSite().Send("AckStr", ack);
                CodeSite().Send("IncomingMsgStr", text);
            }
            if (acks.empty()) {
                CodeSite().SendWarning("No result of the batch " + requestId + " could be acknowledged");
                if (!response.IsMore)
                    return;
                continue;
            }
            CodeSite().Send("Sending Acks");
            CodeSite().Send("RequestID", requestId);
            CodeSite().Send("Number of AckMsgs", std::to_string(acks.size()));
            FClient->AcknowledgeHL7Results(requestId, acks);
            if (!response.IsMore)
                return;
        }
    } catch (const std::exception& e) {
        FCancel.RaiseIfRequested("results request", e);
        throw;
    }
}

// ---------------------------------------------------------------- wrappers

void TEDIClientScriptPlugInQuestCompileWrapper::Compile(TTarvikScript& Script) {
    TEDIClientScriptEnginePlugInWrapper::Compile(Script);
    Script.AddRegisteredVariable(QuestVar, QuestClass);
}

void TEDIClientScriptPlugInQuestCompileWrapper::CompileImport(script::TScriptHost& Compiler) {
    TEDIClientScriptEnginePlugInWrapper::CompileImport(Compiler);
    Compiler.AddClassN(QuestClass, "TObject")
        .RegisterMethod("procedure GetResults(const SaveToDirectory: string);")
        .RegisterMethod("procedure SetLogin(const UserName, Password: string);")
        .RegisterMethod("procedure SetTestMode(const TestMode: boolean);");
}

void TEDIClientScriptPlugInQuestExecuteWrapper::ExecuteImport(script::TScriptHost& Exec) {
    TEDIClientScriptPlugInQuestCompileWrapper::ExecuteImport(Exec);
    using T = TEDIClientScriptPlugInQuestExecute;
    TScriptClassImporter(Exec)
        .Add<T>(QuestClass)
        .Bind("GetResults", &T::GetResults)
        .Bind("SetLogin", &T::SetLogin)
        .Bind("SetTestMode", &T::SetTestMode);
}

TEDIClientScriptEnginePlugInClass TEDIClientScriptPlugInQuestExecuteWrapper::PlugInClass() const {
    return &CreatePlugInOf<TEDIClientScriptPlugInQuestExecute>;
}

void RegisterQuestCompileWrapper() {
    CompileWrapper = &RegisterCompileWrapper(std::make_unique<TEDIClientScriptPlugInQuestCompileWrapper>());
}

void UnregisterQuestCompileWrapper() {
    UnregisterCompileWrapper(CompileWrapper);
    CompileWrapper = nullptr;
}

void RegisterQuestExecuteWrapper() {
    ExecuteWrapperList().Add(std::make_unique<TEDIClientScriptPlugInQuestExecuteWrapper>());
}

} // namespace hv
