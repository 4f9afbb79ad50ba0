/*
 * Implements client proxies for several cloud services and registers them with the shared
 * RORegistry. Each proxy method builds a TROCall named after the remote method, writes its
 * arguments into the request by name, dispatches, and, where there is a result, reads it back as
 * "Result". The record and array type infos, the proxy factories keyed by interface ID and the
 * ECloudLoginNotValidated factory are added by RegisterHVCloudLibIntf and removed by
 * UnregisterHVCloudLibIntf. A counter pairs these calls so that only the first register and the
 * last unregister touch the registry.
 */
#include "contract/HVCloudLib_Intf.h"

#include "rpc/RORegistry.h"

#include <atomic>

namespace hv {

// A function-local static is built on the first call and shared by every later caller; C++ makes
// that first construction thread-safe.
const THalvaneCloudConsts& HalvaneCloudConsts() {
    static const THalvaneCloudConsts consts;
    return consts;
}

const TCloudCommunicationEndpointIncludeSharedConsts& CloudCommunicationEndpointIncludeSharedConsts() {
    static const TCloudCommunicationEndpointIncludeSharedConsts consts;
    return consts;
}

// The quoted strings are the names sent on the wire and are used exactly as written, so changing
// their case changes what the server sees; this record spells "OriginalFilename", the Add record
// below spells "OriginalFileName".
HV_RO_RECORD_INFO(TCloudDataAggregated, TROComplexType, RoField("DataID", &TCloudDataAggregated::DataID),
                  RoField("ServiceID", &TCloudDataAggregated::ServiceID),
                  RoField("PurposeID", &TCloudDataAggregated::PurposeID),
                  RoField("FormatID", &TCloudDataAggregated::FormatID),
                  RoField("OriginalFilename", &TCloudDataAggregated::OriginalFilename),
                  RoField("FileSize", &TCloudDataAggregated::FileSize))
HV_RO_ARRAY_INFO(TCloudDataAggregatedList)

HV_RO_RECORD_INFO(TCloudDataAggregatedAdd, TROComplexType,
                  RoField("ServiceID", &TCloudDataAggregatedAdd::ServiceID),
                  RoField("PurposeID", &TCloudDataAggregatedAdd::PurposeID),
                  RoField("DestinationID", &TCloudDataAggregatedAdd::DestinationID),
                  RoField("FormatID", &TCloudDataAggregatedAdd::FormatID),
                  RoField("OriginalFileName", &TCloudDataAggregatedAdd::OriginalFileName),
                  RoField("FileData", &TCloudDataAggregatedAdd::FFileData))

HV_RO_RECORD_INFO(TCloudDataAggregatedDeliveryReport, TROComplexType,
                  RoField("DataID", &TCloudDataAggregatedDeliveryReport::DataID),
                  RoField("EDIFileID", &TCloudDataAggregatedDeliveryReport::EDIFileID),
                  RoDateTimeField("DeliveredDateTime", &TCloudDataAggregatedDeliveryReport::DeliveredDateTime))
HV_RO_ARRAY_INFO(TCloudDataAggregatedDeliveryReportList)

HV_RO_RECORD_INFO(TTarvikRemoteCommand, TROComplexType, RoField("CommandID", &TTarvikRemoteCommand::CommandID),
                  RoField("CommandData", &TTarvikRemoteCommand::CommandData))
HV_RO_ARRAY_INFO(TTarvikRemoteCommandList)

bool TCloudLoginSvc_Proxy::Login(const std::string& CustomerID, const std::string& VerificationID,
                                 const std::string& Password, const std::string& APIID) {
    // Arguments are written into the request in this order, under these names, before Dispatch
    // sends the call; Dispatch's answer is then read for the boolean under "Result".
    TROCall call(*this, "Login");
    call.Request().WriteUnicodeString("CustomerID", CustomerID);
    call.Request().WriteUnicodeString("VerificationID", VerificationID);
    call.Request().WriteUnicodeString("Password", Password);
    call.Request().WriteUnicodeString("APIID", APIID);
    return call.Dispatch().ReadBoolean("Result");
}

void TProductFeedCheckSvc_Proxy::GetFeedSuccessful(const std::string& ProductFeedID) {
    // No result is read: Dispatch's answer is discarded, so only an exception from the call
    // signals a failure.
    TROCall call(*this, "GetFeedSuccessful");
    call.Request().WriteUnicodeString("ProductFeedID", ProductFeedID);
    call.Dispatch();
}

void TDiagnosticSvc_Proxy::TestConnection() {
    TROCall call(*this, "TestConnection");
    call.Dispatch();
}

std::unique_ptr<TROBinaryMemoryStream>
TPrescriptionBenefitsSvc_Proxy::FormularyCheck(const std::string& NDC, const std::string& FormularyID,
                                               const std::string& CoverageID, const std::string& AlternativesID,
                                               const std::string& CopayID) {
    // The five IDs go out as Unicode strings, and the binary result comes back as a stream owned
    // by the caller.
    TROCall call(*this, "FormularyCheck");
    call.Request().WriteUnicodeString("NDC", NDC);
    call.Request().WriteUnicodeString("FormularyID", FormularyID);
    call.Request().WriteUnicodeString("CoverageID", CoverageID);
    call.Request().WriteUnicodeString("AlternativesID", AlternativesID);
    call.Request().WriteUnicodeString("CopayID", CopayID);
    return call.Dispatch().ReadBinary("Result");
}

std::unique_ptr<TTarvikRemoteCommandList> TRemoteCommandCheckSvc_Proxy::CheckForRemoteCommands() {
    TROCall call(*this, "CheckForRemoteCommands");
    // Reading the array needs TTarvikRemoteCommandList's type info, which RegisterHVCloudLibIntf
    // adds to the registry.
    return call.Dispatch().ReadArray<TTarvikRemoteCommandList>("Result");
}

std::unique_ptr<TCloudDataAggregatedList> TCloudDataAggregatorSvc_Proxy::CheckForData(const std::string& ServiceID,
                                                                                      const std::string& PurposeID) {
    TROCall call(*this, "CheckForData");
    call.Request().WriteUnicodeString("ServiceID", ServiceID);
    call.Request().WriteUnicodeString("PurposeID", PurposeID);
    return call.Dispatch().ReadArray<TCloudDataAggregatedList>("Result");
}

void TCloudDataAggregatorSvc_Proxy::ReceivedDataSuccessfully(const std::string& DataID) {
    TROCall call(*this, "ReceivedDataSuccessfully");
    call.Request().WriteUnicodeString("DataID", DataID);
    call.Dispatch();
}

std::unique_ptr<TROBinaryMemoryStream> TCloudDataAggregatorSvc_Proxy::GetData(const std::string& DataID) {
    TROCall call(*this, "GetData");
    call.Request().WriteUnicodeString("DataID", DataID);
    return call.Dispatch().ReadBinary("Result");
}

void TCloudDataAggregatorSvc_Proxy::AddData(const TCloudDataAggregatedAdd* Info) {
    TROCall call(*this, "AddData");
    // The record is written field by field using the member list that HV_RO_RECORD_INFO declared
    // for TCloudDataAggregatedAdd.
    call.Request().WriteStruct("Info", Info, TCloudDataAggregatedAdd::Info());
    call.Dispatch();
}

std::unique_ptr<TCloudDataAggregatedDeliveryReportList>
TCloudDataAggregatorSvc_Proxy::CheckForDeliveredFiles(const std::string& ServiceID, const std::string& PurposeID) {
    TROCall call(*this, "CheckForDeliveredFiles");
    call.Request().WriteUnicodeString("ServiceID", ServiceID);
    call.Request().WriteUnicodeString("PurposeID", PurposeID);
    return call.Dispatch().ReadArray<TCloudDataAggregatedDeliveryReportList>("Result");
}

void TeRxSvc_Proxy::SendRx(const std::string& CustomerID, const std::string& NCPDPData) {
    TROCall call(*this, "SendRx");
    call.Request().WriteUnicodeString("CustomerID", CustomerID);
    call.Request().WriteUnicodeString("NCPDPData", NCPDPData);
    call.Dispatch();
}

namespace {

// Counts RegisterHVCloudLibIntf calls not yet matched by an unregister; it decides which call
// actually changes the registry.
std::atomic<int> GCloudLibUnitCount{0};

// Records first, then the arrays of them.
std::vector<const TROTypeInfo*> CloudLibTypes() {
    return {&TCloudDataAggregated::Info(),          &TCloudDataAggregatedAdd::Info(),
            &TCloudDataAggregatedDeliveryReport::Info(), &TTarvikRemoteCommand::Info(),
            &TCloudDataAggregatedList::Info(),      &TCloudDataAggregatedDeliveryReportList::Info(),
            &TTarvikRemoteCommandList::Info()};
}

// Pairs an interface ID with the factory that builds its proxy.
struct TProxyEntry {
    TGUID IID;
    TROProxyFactory Factory;
};

// Returns a fresh vector on every call, so the register loop can move the factories out while
// unregister reads the IIDs from its own copy.
std::vector<TProxyEntry> UnitProxies() {
    return {
        {IProductFeedCheckSvc::IID, RoProxyFactory<TProductFeedCheckSvc_Proxy>()},
        {ICloudLoginSvc::IID, RoProxyFactory<TCloudLoginSvc_Proxy>()},
        {IDiagnosticSvc::IID, RoProxyFactory<TDiagnosticSvc_Proxy>()},
        {IUpdateServerSvc::IID, RoProxyFactory<TUpdateServerSvc_Proxy>()},
        {IPrescriptionBenefitsSvc::IID, RoProxyFactory<TPrescriptionBenefitsSvc_Proxy>()},
        {IRemoteCommandCheckSvc::IID, RoProxyFactory<TRemoteCommandCheckSvc_Proxy>()},
        {ICloudDataAggregatorSvc::IID, RoProxyFactory<TCloudDataAggregatorSvc_Proxy>()},
        {IeRxSvc::IID, RoProxyFactory<TeRxSvc_Proxy>()},
    };
}

} // namespace

void RegisterHVCloudLibIntf() {
    // Post-increment: only the call that finds 0 registers. With two register calls the count
    // reaches 2 and the second call returns at once.
    if (GCloudLibUnitCount++ != 0)
        return;
    TRORegistry& r = RORegistry();
    for (const TROTypeInfo* t : CloudLibTypes())
        r.RegisterType(*t);
    // Moving the factory out is allowed because the loop owns the temporary vector that
    // UnitProxies returned.
    for (TProxyEntry& p : UnitProxies())
        r.RegisterProxy(p.IID, std::move(p.Factory));
    // The exception is registered by its name, and the unregister call below removes it by the
    // same name.
    r.RegisterException("ECloudLoginNotValidated", RoExceptionFactory<ECloudLoginNotValidated>());
}

void UnregisterHVCloudLibIntf() {
    // An unregister call with no matching register finds the count at 0 or below and returns
    // without decrementing. Otherwise, with a count of 2 the first call drops it to 1 and returns;
    // the second drops it to 0 and removes everything.
    if (GCloudLibUnitCount.load() <= 0 || --GCloudLibUnitCount != 0)
        return;
    TRORegistry& r = RORegistry();
    // Removes the same types, proxies and exception that registration added, taken from the same
    // two lists.
    for (const TROTypeInfo* t : CloudLibTypes())
        r.UnregisterType(*t);
    for (const TProxyEntry& p : UnitProxies())
        r.UnregisterProxy(p.IID);
    r.UnregisterException("ECloudLoginNotValidated");
}

} // namespace hv
