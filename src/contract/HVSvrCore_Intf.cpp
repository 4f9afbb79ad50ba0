/*
 * Client-side proxies for the practice server's core EDI services, plus the start-up of this unit.
 * Each proxy method opens a TROCall named after its operation, writes its arguments under their
 * parameter names, and dispatches the call. Methods with a result then read the value named
 * "Result" from what Dispatch returns. Start-up installs one proxy factory for each interface IID,
 * and it is counted like the other units, so only the first start-up and the last shutdown act.
 */
#include "contract/HVSvrCore_Intf.h"

#include "rpc/RORegistry.h"

#include <atomic>

namespace hv {

namespace {
// Start-up count; only the change from 0 to 1 and the change from 1 to 0 touch the registry.
std::atomic<int> GSvrCoreUnitCount{0};
} // namespace

void TEDIClientSvc_Proxy::ProcessFiles(const std::string& EDIProfileID, const TEDIFiles* EDIFiles) {
    // Arguments go out by name, so both the operation name and the parameter names must match the
    // contract exactly.
    TROCall call(*this, "ProcessFiles");
    call.Request().WriteUnicodeString("EDIProfileID", EDIProfileID);
    call.Request().WriteArray("EDIFiles", EDIFiles);
    call.Dispatch();
}

std::unique_ptr<TEDIFiles> TEDIClientSvc_Proxy::CheckForOutgoing(const std::string& EDIProfileID) {
    TROCall call(*this, "CheckForOutgoing");
    call.Request().WriteUnicodeString("EDIProfileID", EDIProfileID);
    // The array read under "Result" is returned to the caller, who owns it.
    return call.Dispatch().ReadArray<TEDIFiles>("Result");
}

std::unique_ptr<TEDIClientAction>
TEDIClientSvc_Proxy::ReadyForNextAction(const std::string& EDIClientID,
                                        const std::string& EDIClientProfileID) {
    TROCall call(*this, "ReadyForNextAction");
    call.Request().WriteUnicodeString("EDIClientID", EDIClientID);
    call.Request().WriteUnicodeString("EDIClientProfileID", EDIClientProfileID);
    // Both identifiers are written before dispatch; the action record comes back under "Result"
    // and is owned by the caller.
    return call.Dispatch().ReadStruct<TEDIClientAction>("Result");
}

// This call carries only the operation name and no arguments.
void TEDIClientSvc_Proxy::EDIClientError() {
    TROCall call(*this, "EDIClientError");
    call.Dispatch();
}

void TEDIClientSvc_Proxy::UpdateActionStatus(const std::string& ActionID, const std::string& StatusMsg,
                                             int32_t Progress) {
    TROCall call(*this, "UpdateActionStatus");
    call.Request().WriteUnicodeString("ActionID", ActionID);
    call.Request().WriteUnicodeString("StatusMsg", StatusMsg);
    // Progress is written as an integer, after the two strings, in contract order.
    call.Request().WriteInteger("Progress", Progress);
    call.Dispatch();
}

void TEDIClientSvc_Proxy::AddToStatus(const std::string& SomeStatus) {
    TROCall call(*this, "AddToStatus");
    call.Request().WriteUnicodeString("SomeStatus", SomeStatus);
    call.Dispatch();
}

void TEDIClientSvc_Proxy::ActionComplete(const std::string& ActionID, bool Successful,
                                         const std::string& ResultMsg) {
    TROCall call(*this, "ActionComplete");
    call.Request().WriteUnicodeString("ActionID", ActionID);
    call.Request().WriteBoolean("Successful", Successful);
    call.Request().WriteUnicodeString("ResultMsg", ResultMsg);
    call.Dispatch();
}

void TEDIClientSvc_Proxy::UnregisterClient() {
    TROCall call(*this, "UnregisterClient");
    call.Dispatch();
}

bool TEDIClientSvc_Proxy::GetOutgoingFile(const std::string& FileID, const std::string& QueueID,
                                          const std::string& EDIFileType) {
    TROCall call(*this, "GetOutgoingFile");
    call.Request().WriteUnicodeString("FileID", FileID);
    call.Request().WriteUnicodeString("QueueID", QueueID);
    call.Request().WriteUnicodeString("EDIFileType", EDIFileType);
    // The operation's answer is a single boolean read under "Result".
    return call.Dispatch().ReadBoolean("Result");
}

void TEDIClientSvc_Proxy::EDIFileSent(const std::string& EDIFileID, const std::string& EDIProfileID) {
    TROCall call(*this, "EDIFileSent");
    call.Request().WriteUnicodeString("EDIFileID", EDIFileID);
    call.Request().WriteUnicodeString("EDIProfileID", EDIProfileID);
    call.Dispatch();
}

void TEDIClientSvc_Proxy::EDIFileDelivered(const std::string& EDIFileID, const std::string& EDIProfileID) {
    TROCall call(*this, "EDIFileDelivered");
    call.Request().WriteUnicodeString("EDIFileID", EDIFileID);
    call.Request().WriteUnicodeString("EDIProfileID", EDIProfileID);
    call.Dispatch();
}

// The configuration comes back as one record, holding the cloud settings and the profile list, and
// the caller owns it.
std::unique_ptr<TEDIClientConfig> TEDIClientSvc_Proxy::GetConfiguration() {
    TROCall call(*this, "GetConfiguration");
    return call.Dispatch().ReadStruct<TEDIClientConfig>("Result");
}

void TEDIClientSvc_Proxy::StillAlive() {
    TROCall call(*this, "StillAlive");
    call.Dispatch();
}

// RegisterClient belongs to its own interface and proxy. The client record is written through
// TEDIClient's field table.
bool TEDIClientRegisterSvc_Proxy::RegisterClient(const TEDIClient* EDIClient) {
    TROCall call(*this, "RegisterClient");
    call.Request().WriteStruct("EDIClient", EDIClient, TEDIClient::Info());
    return call.Dispatch().ReadBoolean("Result");
}

// Five interfaces, each mapped by IID to a factory for its proxy type.
void RegisterHVSvrCoreIntf() {
    if (GSvrCoreUnitCount++ != 0)
        return;
    TRORegistry& r = RORegistry();
    r.RegisterProxy(IEDIClientSvc::IID, RoProxyFactory<TEDIClientSvc_Proxy>());
    r.RegisterProxy(IEDIClientRegisterSvc::IID, RoProxyFactory<TEDIClientRegisterSvc_Proxy>());
    r.RegisterProxy(IClientUpdateSvc::IID, RoProxyFactory<TClientUpdateSvc_Proxy>());
    r.RegisterProxy(IServerToClientFileTransferQueueSvc::IID,
                    RoProxyFactory<TServerToClientFileTransferQueueSvc_Proxy>());
    r.RegisterProxy(IUpdServerToClientFileTransferQueueSvc::IID,
                    RoProxyFactory<TUpdServerToClientFileTransferQueueSvc_Proxy>());
}

void UnregisterHVSvrCoreIntf() {
    // Same guard as the shared unit: a call made at count 0 returns, and only the call that brings
    // the count to 0 removes the five factories.
    if (GSvrCoreUnitCount.load() <= 0 || --GSvrCoreUnitCount != 0)
        return;
    TRORegistry& r = RORegistry();
    r.UnregisterProxy(IEDIClientSvc::IID);
    r.UnregisterProxy(IEDIClientRegisterSvc::IID);
    r.UnregisterProxy(IClientUpdateSvc::IID);
    r.UnregisterProxy(IServerToClientFileTransferQueueSvc::IID);
    r.UnregisterProxy(IUpdServerToClientFileTransferQueueSvc::IID);
}

} // namespace hv
