#include "plugins/partners/cloud/EDIClientScriptPlugInHVCloud.h"

#include "contract/HVServerSharedLib_Intf.h"
#include "foundation/Exception.h"
#include "foundation/io/TempFileLib.h"
#include "foundation/logging/CodeSite.h"
#include "script/engine/EDIClientScriptEngineCallback.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hv {

namespace {

constexpr const char* CloudVar = "HVCloud";
constexpr const char* CloudClass = "TEDIClientScriptPlugInHVCloudExecute";

TTarvikScriptEnginePlugInWrapper* CompileWrapper = nullptr;

// Writes the bytes and flushes them to the disk; the file is removed when that fails.
void WriteWholeFile(const std::string& fileName, const std::string& bytes) {
    const int fd = ::open(fileName.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    bool ok = fd >= 0;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<size_t>(n);
    }
    const int error = errno;
    ok = ok && ::fsync(fd) == 0;
    if (fd >= 0 && ::close(fd) != 0)
        ok = false;
    if (!ok) {
        ::unlink(fileName.c_str());
        throw Exception("Cannot write the cloud data to " + fileName + ": " + std::strerror(error));
    }
}

// The file's bytes as they are (data files are binary as often as not). A file larger than one remote-call
// message can carry is refused before it is read.
std::string ReadWholeFile(const std::string& fileName) {
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw Exception("Cannot open the file " + fileName + ": " + std::strerror(errno));
    struct stat st {};
    const size_t limit = TROLimits().MaxBodySize - 64 * 1024; // room for the message around it
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > limit) {
        ::close(fd);
        throw Exception("The file " + fileName + " is not a regular file of at most " + std::to_string(limit) +
                        " bytes");
    }
    std::string bytes(static_cast<size_t>(st.st_size), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = errno;
            ::close(fd);
            throw Exception("Cannot read the file " + fileName + ": " + (n == 0 ? "it got shorter" : std::strerror(error)));
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return bytes;
}

} // namespace

TEDIClientScriptPlugInHVCloudExecute::TEDIClientScriptPlugInHVCloudExecute(IEDIClientScriptEngineCallback* aCallback)
    : TEDIClientScriptEnginePlugIn(aCallback) {
    FCloudServicesClient = std::make_unique<TEDIClientScriptPlugInHVCloudServicesClientLegacy>();
    FCloud = std::make_unique<TEDIClientScriptPlugInHVCloudServicesClient>();
    // The cloud settings come with the configuration; without them the data operations raise a clear
    // error instead of connecting anywhere.
    const TEDIClientCloudSettings* settings = aCallback ? aCallback->CloudSettings() : nullptr;
    if (settings && !settings->Host.empty())
        FCloud->SetupComms(settings->CustomerID, settings->VerificationID, settings->Password, settings->Host,
                           settings->Port, HVCloudEndpointSettings().EncryptionPassphrase);
}

TEDIClientScriptPlugInHVCloudExecute::~TEDIClientScriptPlugInHVCloudExecute() {
    FCloudServicesClient.reset();
    FCloud.reset();
}

void TEDIClientScriptPlugInHVCloudExecute::BeforeExecute(TTarvikScript& Script) {
    TEDIClientScriptEnginePlugIn::BeforeExecute(Script);
    Script.SetVarToInstance(CloudVar, this);
}

void TEDIClientScriptPlugInHVCloudExecute::SendERx(const std::string& CustomerID, const std::string& NCPDPData) {
    FCloudServicesClient->SendeRx(CustomerID, NCPDPData);
}

void TEDIClientScriptPlugInHVCloudExecute::SetupComms(const std::string& Hostname, int Port) {
    FCloudServicesClient->SetupComms(Hostname, Port);
}

void TEDIClientScriptPlugInHVCloudExecute::DataAggAdd(const std::string& ServiceID, const std::string& PurposeID,
                                                      const std::string& DestinationID, const std::string& FormatID,
                                                      const std::string& OriginalFileName,
                                                      const std::string& LocalFileName) {
    HV_TRACE_METHOD("DataAggAdd");
    TCloudDataAggregatedAdd info;
    info.ServiceID = ServiceID;
    info.PurposeID = PurposeID;
    info.DestinationID = DestinationID;
    info.FormatID = FormatID;
    info.OriginalFileName = OriginalFileName;
    info.FileData().Bytes() = ReadWholeFile(LocalFileName);
    FCloud->CloudDataAggregatorSvc().AddData(&info);
}

bool TEDIClientScriptPlugInHVCloudExecute::DataAggList(const std::string& ServiceID, const std::string& PurposeID) {
    HV_TRACE_METHOD("DataAggList");
    FDataAggDataIdx = 0;
    auto list = FCloud->CloudDataAggregatorSvc().CheckForData(ServiceID, PurposeID);
    FDataAggData.clear();
    const int count = list ? list->Count() : 0; // no list at all counts as an empty one
    for (int i = 0; i < count; ++i) {
        const TCloudDataAggregated* item = (*list)[i];
        if (item)
            FDataAggData.push_back({item->DataID, item->PurposeID, item->FormatID, item->OriginalFilename,
                                    item->FileSize});
    }
    return !FDataAggData.empty();
}

TDataAgg TEDIClientScriptPlugInHVCloudExecute::DataAggData() {
    HV_TRACE_METHOD("DataAggData");
    if (FDataAggDataIdx < 0 || FDataAggDataIdx >= static_cast<int>(FDataAggData.size()))
        throw Exception("DataAggData: no data item at position " + std::to_string(FDataAggDataIdx) + " (the list has " +
                        std::to_string(FDataAggData.size()) + ")");
    return FDataAggData[FDataAggDataIdx];
}

void TEDIClientScriptPlugInHVCloudExecute::DataAggNext() {
    HV_TRACE_METHOD("DataAggNext");
    ++FDataAggDataIdx;
}

bool TEDIClientScriptPlugInHVCloudExecute::DataAggEOF() {
    HV_TRACE_METHOD("DataAggEOF");
    const int high = static_cast<int>(FDataAggData.size()) - 1;
    const bool result = FDataAggDataIdx > high;
    CodeSite().Send("FDataAggDataIdx", std::to_string(FDataAggDataIdx));
    CodeSite().Send("High(FDataAggData)", std::to_string(high));
    CodeSite().Send("Result", result ? "True" : "False");
    return result;
}

// The data is written and flushed before the cloud is told it arrived; a failed write confirms nothing.
std::string TEDIClientScriptPlugInHVCloudExecute::DataAggGet(const std::string& DataID) {
    HV_TRACE_METHOD("DataAggGet");
    CodeSite().Send("DataID", DataID);
    CodeSite().Send("Calling Cloud.GetData");
    auto data = FCloud->CloudDataAggregatorSvc().GetData(DataID);
    if (!data)
        throw Exception("The cloud sent no data for " + DataID);
    const std::string fileName = TempFileLibInstance().MakeTempFile();
    WriteWholeFile(fileName, data->Bytes());
    CodeSite().Send("Calling Cloud.ReceivedDataSuccessfully");
    FCloud->CloudDataAggregatorSvc().ReceivedDataSuccessfully(DataID);
    return fileName;
}

bool TEDIClientScriptPlugInHVCloudExecute::DeliveredList(const std::string& ServiceID, const std::string& PurposeID) {
    HV_TRACE_METHOD("DeliveredList");
    FDataAggDeliveryIdx = 0;
    auto list = FCloud->CloudDataAggregatorSvc().CheckForDeliveredFiles(ServiceID, PurposeID);
    FDataAggDelivery.clear();
    const int count = list ? list->Count() : 0;
    for (int i = 0; i < count; ++i) {
        const TCloudDataAggregatedDeliveryReport* r = (*list)[i];
        if (r)
            FDataAggDelivery.push_back({r->DataID, r->EDIFileID, r->DeliveredDateTime});
    }
    return !FDataAggDelivery.empty();
}

TDelivered TEDIClientScriptPlugInHVCloudExecute::DeliveredData() {
    HV_TRACE_METHOD("DeliveredData");
    if (FDataAggDeliveryIdx < 0 || FDataAggDeliveryIdx >= static_cast<int>(FDataAggDelivery.size()))
        throw Exception("DeliveredData: no delivery report at position " + std::to_string(FDataAggDeliveryIdx) +
                        " (the list has " + std::to_string(FDataAggDelivery.size()) + ")");
    return FDataAggDelivery[FDataAggDeliveryIdx];
}

void TEDIClientScriptPlugInHVCloudExecute::DeliveredNext() {
    HV_TRACE_METHOD("DeliveredNext");
    ++FDataAggDeliveryIdx;
}

bool TEDIClientScriptPlugInHVCloudExecute::DeliveredEOF() {
    HV_TRACE_METHOD("DeliveredEOF");
    const int high = static_cast<int>(FDataAggDelivery.size()) - 1;
    const bool result = FDataAggDeliveryIdx > high;
    CodeSite().Send("FDataAggDeliveryIdx", std::to_string(FDataAggDeliveryIdx));
    CodeSite().Send("High(FDataAggDelivery)", std::to_string(high));
    CodeSite().Send("Result", result ? "True" : "False");
    return result;
}

void TEDIClientScriptPlugInHVCloudCompileWrapper::Compile(TTarvikScript& Script) {
    TEDIClientScriptEnginePlugInWrapper::Compile(Script);
    Script.AddRegisteredVariable(CloudVar, CloudClass);
}

void TEDIClientScriptPlugInHVCloudCompileWrapper::CompileImport(script::TScriptHost& Compiler) {
    TEDIClientScriptEnginePlugInWrapper::CompileImport(Compiler);
    Compiler.AddDeclarations(
        "type DataAgg = record DataID, PurposeID, FormatID, OriginalFilename: string; FileSize: integer; end;");
    Compiler.AddDeclarations("type Delivered = record DataID, EDIFileID: string; DeliveredDateTime: TDateTime; end;");
    Compiler.AddClassN(CloudClass, "TObject")
        .RegisterMethod("procedure SendERx(const CustomerID: string; const NCPDPData: string);")
        .RegisterMethod("procedure SetupComms(const Hostname: string; const Port: integer);")
        .RegisterMethod("procedure DataAggAdd(const ServiceID, PurposeID, DestinationID, FormatID, "
                        "OriginalFileName, LocalFileName: string);")
        .RegisterMethod("function DataAggList(const ServiceID, PurposeID: string): boolean;")
        .RegisterMethod("function DataAggData: DataAgg;")
        .RegisterMethod("procedure DataAggNext;")
        .RegisterMethod("function DataAggEOF: boolean;")
        .RegisterMethod("function DataAggGet(const DataID: string): string;")
        .RegisterMethod("function DeliveredList(const ServiceID, PurposeID: string): boolean;")
        .RegisterMethod("function DeliveredData: Delivered;")
        .RegisterMethod("procedure DeliveredNext;")
        .RegisterMethod("function DeliveredEOF: boolean;");
}

void TEDIClientScriptPlugInHVCloudExecuteWrapper::ExecuteImport(script::TScriptHost& Exec) {
    TEDIClientScriptPlugInHVCloudCompileWrapper::ExecuteImport(Exec);
    using T = TEDIClientScriptPlugInHVCloudExecute;
    TScriptClassImporter(Exec)
        .Add<T>(CloudClass)
        .Bind("SendERx", &T::SendERx)
        .Bind("SetupComms", &T::SetupComms)
        .Bind("DataAggAdd", &T::DataAggAdd)
        .Bind("DataAggEOF", &T::DataAggEOF)
        .Bind("DataAggList", &T::DataAggList)
        .Bind("DataAggNext", &T::DataAggNext)
        .Bind("DataAggGet", &T::DataAggGet)
        .Bind("DeliveredEOF", &T::DeliveredEOF)
        .Bind("DeliveredList", &T::DeliveredList)
        .Bind("DeliveredNext", &T::DeliveredNext);
    // The two record results are filled field by field.
    script::TScriptClass* cls = Exec.FindClass(CloudClass);
    cls->Bind("DataAggData", [](script::TScriptCall& call) {
        const TDataAgg d = static_cast<T*>(call.SelfPtr())->DataAggData();
        script::TScriptValueRef r = call.Result();
        r.Field("DataID").SetUtf8(d.DataID);
        r.Field("PurposeID").SetUtf8(d.PurposeID);
        r.Field("FormatID").SetUtf8(d.FormatID);
        r.Field("OriginalFilename").SetUtf8(d.OriginalFilename);
        r.Field("FileSize").SetInteger(d.FileSize);
    });
    cls->Bind("DeliveredData", [](script::TScriptCall& call) {
        const TDelivered d = static_cast<T*>(call.SelfPtr())->DeliveredData();
        script::TScriptValueRef r = call.Result();
        r.Field("DataID").SetUtf8(d.DataID);
        r.Field("EDIFileID").SetUtf8(d.EDIFileID);
        r.Field("DeliveredDateTime").SetReal(d.DeliveredDateTime);
    });
}

TEDIClientScriptEnginePlugInClass TEDIClientScriptPlugInHVCloudExecuteWrapper::PlugInClass() const {
    return &CreatePlugInOf<TEDIClientScriptPlugInHVCloudExecute>;
}

void RegisterHVCloudCompileWrapper() {
    RegisterHVCloudLibIntf();
    CompileWrapper = &RegisterCompileWrapper(std::make_unique<TEDIClientScriptPlugInHVCloudCompileWrapper>());
}

void UnregisterHVCloudCompileWrapper() {
    UnregisterCompileWrapper(CompileWrapper);
    CompileWrapper = nullptr;
    UnregisterHVCloudLibIntf();
}

void RegisterHVCloudExecuteWrapper() {
    ExecuteWrapperList().Add(std::make_unique<TEDIClientScriptPlugInHVCloudExecuteWrapper>());
}

} // namespace hv
