/*
 * Registers the HVServerSharedLib unit with the remote-call runtime: the field tables of its EDI
 * records and arrays, the names of its two enums, and both sides of its two event interfaces. The
 * record tables map each wire name to a member, so the serializer can read and write any of these
 * records without code written for each type. An event travels as a string. A writer method builds
 * one message, and on the receiving side the invoker looks up the event by name, reads its
 * parameters and calls the matching handler method. Registration and unregistration are counted,
 * so only the first start-up and the last shutdown touch the registry.
 */
#include "contract/HVServerSharedLib_Intf.h"

#include "rpc/RORegistry.h"

#include <atomic>
#include <vector>

namespace hv {

// The names follow the enumerators' declaration order in the header, so keep the two lists in step
// whenever either one changes.
HV_RO_ENUM(TEDIClientActionState, "asPending", "asProcessing", "asComplete")
HV_RO_ENUM(TEDIValidationIssueType, "vitWarning", "vitError")

HV_RO_RECORD_INFO(TEDIClient, TROComplexType, RoField("EDIClientUnitID", &TEDIClient::EDIClientUnitID),
                  RoField("EDIClientPassword", &TEDIClient::EDIClientPassword),
                  RoField("DatabaseName", &TEDIClient::DatabaseName),
                  RoField("ComputerName", &TEDIClient::ComputerName))

HV_RO_RECORD_INFO(TEDIClientCloudSettings, TROComplexType, RoField("Host", &TEDIClientCloudSettings::Host),
                  RoField("Port", &TEDIClientCloudSettings::Port),
                  RoField("CustomerID", &TEDIClientCloudSettings::CustomerID),
                  RoField("VerificationID", &TEDIClientCloudSettings::VerificationID),
                  RoField("Password", &TEDIClientCloudSettings::Password))

HV_RO_RECORD_INFO(TEDIClientProfile, TROComplexType,
                  RoField("EDIProfileID", &TEDIClientProfile::EDIProfileID),
                  RoField("EDIProfileName", &TEDIClientProfile::EDIProfileName),
                  RoField("EDIProfileType", &TEDIClientProfile::EDIProfileType),
                  RoField("EDIProfileScript", &TEDIClientProfile::EDIProfileScript),
                  RoField("EDIProfileTokenVals", &TEDIClientProfile::EDIProfileTokenVals),
                  RoField("EDIProfileInterval", &TEDIClientProfile::EDIProfileInterval),
                  RoField("ListenerPlugInID", &TEDIClientProfile::ListenerPlugInID),
                  RoField("ListenerPlugInOptions", &TEDIClientProfile::ListenerPlugInOptions))

HV_RO_ARRAY_INFO(TEDIClientProfileList)

HV_RO_RECORD_INFO(TEDIClientConfig, TROComplexType,
                  RoField("CloudSettings", &TEDIClientConfig::FCloudSettings),
                  RoField("ProfileList", &TEDIClientConfig::FProfileList))

HV_RO_RECORD_INFO(TEDIFile, TROComplexType, RoField("EDIFileID", &TEDIFile::EDIFileID),
                  RoField("EDIFileName", &TEDIFile::EDIFileName), RoField("FormatID", &TEDIFile::FormatID),
                  RoField("EDIFileCompressionType", &TEDIFile::EDIFileCompressionType),
                  RoField("EDIFileData", &TEDIFile::FEDIFileData))

HV_RO_ARRAY_INFO(TEDIFiles)

HV_RO_RECORD_INFO(TEDIClientAction, TROComplexType, RoField("ActionID", &TEDIClientAction::ActionID),
                  RoField("EDIClaimProfileID", &TEDIClientAction::EDIClaimProfileID),
                  RoField("FileData", &TEDIClientAction::FFileData))

HV_RO_RECORD_INFO(TEDIClientActionStatus, TROComplexType,
                  RoField("ActionID", &TEDIClientActionStatus::ActionID),
                  RoField("StatusMsg", &TEDIClientActionStatus::StatusMsg),
                  RoField("Progress", &TEDIClientActionStatus::Progress),
                  RoField("ActionState", &TEDIClientActionStatus::ActionState))

HV_RO_RECORD_INFO(TEDIValidationIssue, TROComplexType,
                  RoField("EDIItemValidationID", &TEDIValidationIssue::EDIItemValidationID),
                  RoField("ValidationErrorDesc", &TEDIValidationIssue::ValidationErrorDesc),
                  RoField("StringID", &TEDIValidationIssue::StringID),
                  RoField("IntegerID", &TEDIValidationIssue::IntegerID),
                  RoField("DataTypeID", &TEDIValidationIssue::DataTypeID))

HV_RO_ARRAY_INFO(TEDIValidationIssues)

HV_RO_RECORD_INFO(TEDIOutgoingQueueItem, TROComplexType,
                  RoField("EDIOutgoingQueueItemID", &TEDIOutgoingQueueItem::EDIOutgoingQueueItemID),
                  RoField("EDIOutgoingQueueItemTypeID", &TEDIOutgoingQueueItem::EDIOutgoingQueueItemTypeID),
                  RoField("Description", &TEDIOutgoingQueueItem::Description),
                  RoField("ErrorMsg", &TEDIOutgoingQueueItem::ErrorMsg),
                  RoField("ValidationIssues", &TEDIOutgoingQueueItem::FValidationIssues))

HV_RO_ARRAY_INFO(TEDIOutgoingQueueItems)

HV_RO_RECORD_INFO(TEDIOutgoingQueue, TROComplexType,
                  RoField("EDIProfileID", &TEDIOutgoingQueue::EDIProfileID),
                  RoField("EDIOutgoingQueueTypeID", &TEDIOutgoingQueue::EDIOutgoingQueueTypeID),
                  RoField("Description", &TEDIOutgoingQueue::Description),
                  RoField("Items", &TEDIOutgoingQueue::FItems))

HV_RO_ARRAY_INFO(TEDIOutgoingQueues)

// ---- events ----

TEDIClientEvt_Invoker::TEDIClientEvt_Invoker()
    : TROEventInvoker({
          {"ActionReady",
           [](TROSerializer& s, IROInterface& h) {
               // The parameter name must match the one TEDIClientEvt_Writer::ActionReady writes,
               // or the handler receives a value read under a name the message does not carry.
               std::string id = s.ReadUnicodeString("EDIClaimProfileID");
               RoHandler<IEDIClientEvt>(h).ActionReady(id);
           }},
          {"FireAllProfilesNow",
           [](TROSerializer&, IROInterface& h) { RoHandler<IEDIClientEvt>(h).FireAllProfilesNow(); }},
          {"ConfigurationChanged",
           [](TROSerializer&, IROInterface& h) { RoHandler<IEDIClientEvt>(h).ConfigurationChanged(); }},
      }) {}

// This invoker has one entry, ActionStatusChanged, which rebuilds the status record written under
// "ActionStatus" by TEDIClientActionEvt_Writer.
TEDIClientActionEvt_Invoker::TEDIClientActionEvt_Invoker()
    : TROEventInvoker({
          {"ActionStatusChanged",
           [](TROSerializer& s, IROInterface& h) {
               // Owned here, so the record is freed when the handler returns or raises.
               std::unique_ptr<TEDIClientActionStatus> status =
                   s.ReadStruct<TEDIClientActionStatus>("ActionStatus");
               // When ReadStruct yields null, the handler still gets a record: a default one with
               // empty ActionID and StatusMsg, Progress 0 and state asPending.
               if (!status)
                   status = std::make_unique<TEDIClientActionStatus>();
               RoHandler<IEDIClientActionEvt>(h).ActionStatusChanged(*status);
           }},
      }) {}

// Builds the message that TEDIClientEvt_Invoker decodes. The interface name picks the invoker
// registered under that name, the event name picks its entry, and the parameter is stored under
// "EDIClaimProfileID".
std::string TEDIClientEvt_Writer::ActionReady(const std::string& EDIClaimProfileID) {
    TROEventWriter w(IEDIClientEvt::EventInterfaceName, "ActionReady");
    w.Params().WriteUnicodeString("EDIClaimProfileID", EDIClaimProfileID);
    // Finish returns the completed message as a string; the writer itself keeps nothing.
    return w.Finish();
}

// An event without parameters needs only the interface name and the event name.
std::string TEDIClientEvt_Writer::FireAllProfilesNow() {
    return TROEventWriter(IEDIClientEvt::EventInterfaceName, "FireAllProfilesNow").Finish();
}

std::string TEDIClientEvt_Writer::ConfigurationChanged() {
    return TROEventWriter(IEDIClientEvt::EventInterfaceName, "ConfigurationChanged").Finish();
}

// The record is written through its field table, so the invoker's ReadStruct can rebuild it from
// the same field names.
std::string TEDIClientActionEvt_Writer::ActionStatusChanged(const TEDIClientActionStatus& ActionStatus) {
    TROEventWriter w(IEDIClientActionEvt::EventInterfaceName, "ActionStatusChanged");
    w.Params().WriteStruct("ActionStatus", &ActionStatus, TEDIClientActionStatus::Info());
    return w.Finish();
}

// ---- start-up ----

namespace {
// Start-up count of this unit, shared by the register and unregister functions below.
std::atomic<int> GHVServerSharedLibCount{0};

// One list serves both registration and unregistration, so the types removed are exactly the types
// added: ten records and five arrays.
std::vector<const TROTypeInfo*> ServerSharedLibTypes() {
    return {
        &TEDIFile::Info(),
        &TEDIClientProfile::Info(),
        &TEDIClient::Info(),
        &TEDIClientAction::Info(),
        &TEDIClientActionStatus::Info(),
        &TEDIOutgoingQueue::Info(),
        &TEDIOutgoingQueueItem::Info(),
        &TEDIValidationIssue::Info(),
        &TEDIClientConfig::Info(),
        &TEDIClientCloudSettings::Info(),
        &TEDIClientProfileList::Info(),
        &TEDIFiles::Info(),
        &TEDIOutgoingQueueItems::Info(),
        &TEDIOutgoingQueues::Info(),
        &TEDIValidationIssues::Info(),
    };
}
} // namespace

// The post-increment returns the old count, so only the call that finds 0 registers anything. A
// second start-up raises the count to 2 and returns at once.
void RegisterHVServerSharedLibIntf() {
    if (GHVServerSharedLibCount++ != 0)
        return;
    TRORegistry& r = RORegistry();
    for (const TROTypeInfo* t : ServerSharedLibTypes())
        r.RegisterType(*t);
    // Each event interface is registered twice. The writer is keyed by IID and name, and the
    // invoker is a factory keyed by name that makes a new invoker object when called.
    r.RegisterEventWriter(IEDIClientEvt::IID, IEDIClientEvt::EventInterfaceName);
    r.RegisterEventInvoker(IEDIClientEvt::EventInterfaceName,
                           [] { return std::make_unique<TEDIClientEvt_Invoker>(); });
    r.RegisterEventWriter(IEDIClientActionEvt::IID, IEDIClientActionEvt::EventInterfaceName);
    r.RegisterEventInvoker(IEDIClientActionEvt::EventInterfaceName,
                           [] { return std::make_unique<TEDIClientActionEvt_Invoker>(); });
    // Enums are registered from their full info but removed by name alone.
    r.RegisterEnum(TROEnumTraits<TEDIClientActionState>::Info());
    r.RegisterEnum(TROEnumTraits<TEDIValidationIssueType>::Info());
}

void UnregisterHVServerSharedLibIntf() {
    // A call made while the count is 0 returns without decrementing, so the count never goes below
    // 0. Otherwise only the call that takes the count from 1 to 0 goes on. For example, two
    // start-ups give 2; the first shutdown leaves 1 and returns, and the second reaches 0 and
    // clears the registry.
    if (GHVServerSharedLibCount.load() <= 0 || --GHVServerSharedLibCount != 0)
        return;
    TRORegistry& r = RORegistry();
    for (const TROTypeInfo* t : ServerSharedLibTypes())
        r.UnregisterType(*t);
    // Writers are removed by IID and invokers by name, the same keys they were registered under.
    r.UnregisterEventWriter(IEDIClientEvt::IID);
    r.UnregisterEventInvoker(IEDIClientEvt::EventInterfaceName);
    r.UnregisterEventWriter(IEDIClientActionEvt::IID);
    r.UnregisterEventInvoker(IEDIClientActionEvt::EventInterfaceName);
    r.UnregisterEnum(TROEnumTraits<TEDIClientActionState>::Info().Name);
    r.UnregisterEnum(TROEnumTraits<TEDIValidationIssueType>::Info().Name);
}

} // namespace hv
