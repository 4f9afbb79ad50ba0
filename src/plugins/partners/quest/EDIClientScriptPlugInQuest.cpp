#include "plugins/partners/quest/EDIClientScriptPlugInQuest.h"

#include "foundation/logging/CodeSite.h"
#include "foundation/text/Codec.h"
#include "records/HL7AckLib.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace hv {

namespace {

constexpr const char* QuestVar = "QuestCare360";
constexpr const char* QuestClass = "TEDIClientScriptPlugInQuestExecute";
// Files ctrl.lab, ctrl_1.lab, ... are tried up to this suffix.
constexpr int MaxNameSuffix = 10000;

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

// Writes the bytes under a temporary name, flushes them and links them to the first free name of
// dir + controlId + ("" or "_1", "_2", ...) + ".lab", so no result replaces another. Returns the name.
std::string SaveResultFile(const std::string& dir, const std::string& controlId, const std::string& bytes) {
    std::string temp = dir + ".quest-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        throw Exception("Cannot create a file in " + dir + ": " + std::strerror(errno));
    try {
        WriteAll(fd, bytes, temp);
        if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0)
            throw Exception("Cannot write the result file " + temp + ": " + std::strerror(errno));
        ::close(fd);
        for (int i = 0; i <= MaxNameSuffix; ++i) {
            const std::string name = dir + controlId + (i ? "_" + std::to_string(i) : "") + ".lab";
            // link fails when the name exists: the name is taken exclusively
            if (::link(temp.c_str(), name.c_str()) == 0) {
                ::unlink(temp.c_str());
                return name;
            }
            if (errno != EEXIST)
                throw Exception("Cannot create the result file " + name + ": " + std::strerror(errno));
        }
        throw Exception("No free file name for the result " + controlId + " in " + dir);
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
    : TEDIClientScriptEnginePlugIn(callback),
      FClient(std::make_unique<TQuestResultsClient>(std::move(settings))) {
    FClient->Client().OnBeforeExecute = [](const xmlDoc&, const std::string& text) {
        CodeSite().Send("HTTPRIOBeforeExecuteSOAPRequest", text);
    };
    SetTestMode(false);
}

TEDIClientScriptPlugInQuestExecute::~TEDIClientScriptPlugInQuestExecute() = default;

void TEDIClientScriptPlugInQuestExecute::BeforeExecute(TTarvikScript& Script) {
    TEDIClientScriptEnginePlugIn::BeforeExecute(Script);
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
                CodeSite().SendError("Result " + m.ControlId + " not saved nor acknowledged: " + e.what());
                continue;
            }
            const std::string fileName = SaveResultFile(dir, m.ControlId, Utf8ToCp1252(text));
            CodeSite().Send("Saving to file", fileName);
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
