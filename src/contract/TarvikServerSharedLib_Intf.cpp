/*
 * Binds the framework's shared unit. It names the values of ten enumerations, lays out the fields
 * of records, arrays and three exceptions for marshalling, implements the event, general-server
 * and select-data proxies, and handles events in both directions. Incoming events pass through
 * invokers, which map each event name to a lambda that reads the parameters and calls the matching
 * handler method. Outgoing events are built by writers that return the finished message. Register
 * and unregister walk the same lists of types, exceptions, events and enums, and a unit counter
 * lets only the first registration and the last unregistration touch the registry.
 */
#include "contract/TarvikServerSharedLib_Intf.h"

#include "rpc/RORegistry.h"

#include <atomic>
#include <vector>

namespace hv {

// Each macro gives the wire names of one enumeration's values, and UnitEnums collects their infos
// for registration. TTarvikBoolean has three names, so a null state travels as boolNull beside
// true and false.
HV_RO_ENUM(TTarvikConnectionBandwidthType, "cbtLow", "cbtMedium", "cbtHigh")
HV_RO_ENUM(TTarvikCriteriaOperator, "coAnd", "coOr")
HV_RO_ENUM(TTarvikCriteriaCondition, "ccEqual", "ccDifferent", "ccMajor", "ccLess", "ccMajorOrEqual",
           "ccLessOrEqual", "ccLike", "ccIn", "ccContaining", "ccIsNull", "ccIsNotNull")
HV_RO_ENUM(TTarvikConnectionConnectionType, "sctSuperTCP", "sctTCP", "sctHTTPBIN")
HV_RO_ENUM(TTarvikParamCollItemTypeRO, "pctStringRO", "pctBooleanRO", "pctChoiceRO", "pctIntegerRO",
           "pctCustomRO", "pctDateTimeRO", "pctSimpleChoiceRO", "pctMemoRO")
HV_RO_ENUM(TTarvikGeneralDataChangeType, "gdctAdded", "gdctEdited", "gdctDeleted")
HV_RO_ENUM(TTarvikManagerSearchActive, "siAll", "siActiveOnly", "siInactiveOnly")
HV_RO_ENUM(TTarvikBoolean, "boolNull", "boolTrue", "boolFalse")
HV_RO_ENUM(TTarvikSelectDataOptionalInclude, "oiNoInclude", "oiIncludeAll", "oiIncludeNone", "oiIncludeOther")
HV_RO_ENUM(TTarvikNotificationType, "ntInfo", "ntNeedsAttention")

// ---- records ----

HV_RO_RECORD_INFO(TTarvikLoginRequest, TROComplexType, RoField("UserName", &TTarvikLoginRequest::UserName),
                  RoField("Password", &TTarvikLoginRequest::Password),
                  RoField("ConnectionName", &TTarvikLoginRequest::ConnectionName),
                  RoField("ComputerName", &TTarvikLoginRequest::ComputerName),
                  RoField("BandwidthType", &TTarvikLoginRequest::BandwidthType),
                  RoField("LocationID", &TTarvikLoginRequest::LocationID),
                  RoField("Version", &TTarvikLoginRequest::Version),
                  RoField("AppID", &TTarvikLoginRequest::AppID))

HV_RO_RECORD_INFO(TTarvikCriteria, TROComplexType, RoAnsiField("FieldName", &TTarvikCriteria::FieldName),
                  RoField("Condition", &TTarvikCriteria::Condition),
                  RoField("Value", &TTarvikCriteria::Value))

HV_RO_RECORD_INFO(TTarvikDays, TROComplexType, RoField("Monday", &TTarvikDays::Monday),
                  RoField("Tuesday", &TTarvikDays::Tuesday), RoField("Wednesday", &TTarvikDays::Wednesday),
                  RoField("Thursday", &TTarvikDays::Thursday), RoField("Friday", &TTarvikDays::Friday),
                  RoField("Saturday", &TTarvikDays::Saturday), RoField("Sunday", &TTarvikDays::Sunday))

HV_RO_RECORD_INFO(TTarvikDiscoverConnection, TROComplexType,
                  RoField("ConnectionType", &TTarvikDiscoverConnection::ConnectionType),
                  RoField("Port", &TTarvikDiscoverConnection::Port))

HV_RO_RECORD_INFO(TTarvikFieldValidationError, TROComplexType,
                  RoAnsiField("FieldName", &TTarvikFieldValidationError::FieldName),
                  RoAnsiField("ErrorMsg", &TTarvikFieldValidationError::ErrorMsg))

HV_RO_RECORD_INFO(TTarvikParamCollItemRO, TROComplexType, RoAnsiField("ID", &TTarvikParamCollItemRO::ID),
                  RoAnsiField("DisplayText", &TTarvikParamCollItemRO::DisplayText),
                  RoAnsiField("EditMask", &TTarvikParamCollItemRO::EditMask),
                  RoAnsiField("Hint", &TTarvikParamCollItemRO::Hint),
                  RoField("ParamType", &TTarvikParamCollItemRO::ParamType),
                  RoField("Hidden", &TTarvikParamCollItemRO::Hidden),
                  RoAnsiField("ChoiceValues", &TTarvikParamCollItemRO::ChoiceValues),
                  RoAnsiField("ChoiceDescs", &TTarvikParamCollItemRO::ChoiceDescs),
                  RoField("Required", &TTarvikParamCollItemRO::Required))

HV_RO_RECORD_INFO(TTarvikIDNamePair, TROComplexType, RoField("ID", &TTarvikIDNamePair::ID),
                  RoField("Name", &TTarvikIDNamePair::Name),
                  RoField("CustomData", &TTarvikIDNamePair::CustomData))

HV_RO_RECORD_INFO(TTarvikDateNullable, TROComplexType, RoDateTimeField("Value", &TTarvikDateNullable::Value),
                  RoField("IsNull", &TTarvikDateNullable::IsNull))

HV_RO_RECORD_INFO(TTarvikManagerSearch, TROComplexType, RoField("ShowAll", &TTarvikManagerSearch::ShowAll))

HV_RO_RECORD_INFO(TTarvikSelectDataRequest, TROComplexType,
                  RoField("DataID", &TTarvikSelectDataRequest::DataID),
                  RoField("AlwaysLoadID", &TTarvikSelectDataRequest::AlwaysLoadID),
                  RoField("DistinguishID", &TTarvikSelectDataRequest::DistinguishID),
                  RoField("OptionalInclude", &TTarvikSelectDataRequest::OptionalInclude),
                  RoField("CustomData", &TTarvikSelectDataRequest::CustomData))

HV_RO_RECORD_INFO(TTarvikSelectDataResult, TROComplexType,
                  RoField("DataID", &TTarvikSelectDataResult::DataID),
                  RoField("DistinguishID", &TTarvikSelectDataResult::DistinguishID),
                  RoField("DataList", &TTarvikSelectDataResult::FDataList))

HV_RO_RECORD_INFO(TTarvikDataChangeID, TROComplexType, RoField("DataID", &TTarvikDataChangeID::DataID),
                  RoField("ID", &TTarvikDataChangeID::ID),
                  RoField("IsInteger", &TTarvikDataChangeID::IsInteger))

HV_RO_RECORD_INFO(TTarvikDataChangeInfo, TTarvikDataChangeID,
                  RoField("ChangeType", &TTarvikDataChangeInfo::ChangeType),
                  RoField("RelatedDataIDList", &TTarvikDataChangeInfo::FRelatedDataIDList))

HV_RO_RECORD_INFO(TTarvikNotification, TROComplexType,
                  RoField("NotificationID", &TTarvikNotification::NotificationID),
                  RoField("NotificationMessage", &TTarvikNotification::NotificationMessage),
                  RoField("PlugInID", &TTarvikNotification::PlugInID),
                  RoField("NotificationType", &TTarvikNotification::NotificationType),
                  RoDateTimeField("CreatedDateTime", &TTarvikNotification::CreatedDateTime),
                  RoDateTimeField("UpdatedDateTime", &TTarvikNotification::UpdatedDateTime),
                  RoField("Viewed", &TTarvikNotification::Viewed),
                  RoField("Data", &TTarvikNotification::Data),
                  RoField("Transient", &TTarvikNotification::Transient))

HV_RO_ARRAY_INFO(TTarvikCriteriaList)
HV_RO_ARRAY_INFO(TTarvikDiscoverConnections)
HV_RO_ARRAY_INFO(TTarvikFieldValidationErrors)
HV_RO_ARRAY_INFO(TTarvikParamCollItemsRO)
HV_RO_ARRAY_INFO(TTarvikIDNamePairList)
HV_RO_ARRAY_INFO(TTarvikIntegerArray)
HV_RO_ARRAY_INFO(TTarvikSelectDataResultList)
HV_RO_ARRAY_INFO(TTarvikSelectDataRequestList)
HV_RO_ARRAY_INFO(TTarvikDataChangeIDList)
HV_RO_ARRAY_INFO(TTarvikStringArray)
HV_RO_ARRAY_INFO(TTarvikNotificationList)

// ---- exceptions with fields ----

HV_RO_EXCEPTION_INFO(ETarvikFieldValidationErrors, RoField("Errors", &ETarvikFieldValidationErrors::FErrors))
HV_RO_EXCEPTION_INFO(ETarvikServerUnavailable, RoAnsiField("Msg", &ETarvikServerUnavailable::Msg))
HV_RO_EXCEPTION_INFO(ETarvikInvalidSearchCriteria, RoField("Msg", &ETarvikInvalidSearchCriteria::Msg))

// ---- proxies ----

void TTarvikEventSvc_Proxy::RegisterGeneralDataIDs(const TTarvikStringArray* DataID) {
    // Proxy pattern: open a call named after the method, write each parameter under its wire name,
    // then dispatch. Methods that return nothing never read the response.
    TROCall call(*this, "RegisterGeneralDataIDs");
    // The string array goes by pointer and is written whole as one array parameter.
    call.Request().WriteArray("DataID", DataID);
    call.Dispatch();
}

void TTarvikEventSvc_Proxy::UnregisterGeneralDataIDs(const TTarvikStringArray* DataID) {
    TROCall call(*this, "UnregisterGeneralDataIDs");
    call.Request().WriteArray("DataID", DataID);
    call.Dispatch();
}

void TTarvikEventSvc_Proxy::RegisterEventIDs(const TTarvikStringArray* EventIDs) {
    TROCall call(*this, "RegisterEventIDs");
    call.Request().WriteArray("EventIDs", EventIDs);
    call.Dispatch();
}

void TTarvikEventSvc_Proxy::UnregisterEventIDs(const TTarvikStringArray* EventIDs) {
    TROCall call(*this, "UnregisterEventIDs");
    call.Request().WriteArray("EventIDs", EventIDs);
    call.Dispatch();
}

// Same marshalling as the register and unregister calls: the full EventIDs list goes in one
// request.
void TTarvikEventSvc_Proxy::SyncEventIDs(const TTarvikStringArray* EventIDs) {
    TROCall call(*this, "SyncEventIDs");
    call.Request().WriteArray("EventIDs", EventIDs);
    call.Dispatch();
}

void TTarvikGeneralServerSvc_Proxy::ScheduleShutdown(double When) {
    TROCall call(*this, "ScheduleShutdown");
    // When is a double but is written as a date-time, so it travels as a point in time rather than
    // a plain number.
    call.Request().WriteDateTime("When", When);
    call.Dispatch();
}

void TTarvikGeneralServerSvc_Proxy::CancelShutdown() {
    // No parameters: the request carries only the method name.
    TROCall call(*this, "CancelShutdown");
    call.Dispatch();
}

void TTarvikGeneralServerSvc_Proxy::BroadcastMessage(const std::string& Msg) {
    TROCall call(*this, "BroadcastMessage");
    // Msg goes as single-byte text, like the BroadcastMessage writer and invoker of the user
    // events below.
    call.Request().WriteAnsiString("Msg", Msg);
    call.Dispatch();
}

std::unique_ptr<TTarvikSelectDataResultList>
TTarvikSelectDataSvc_Proxy::GetData(const TTarvikSelectDataRequestList* RequestList) {
    TROCall call(*this, "GetData");
    call.Request().WriteArray("RequestList", RequestList);
    // The reply's Result array becomes an owned list, which the caller frees through the
    // unique_ptr.
    return call.Dispatch().ReadArray<TTarvikSelectDataResultList>("Result");
}

// ---- event invokers ----

TTarvikNotificationsEvt_Invoker::TTarvikNotificationsEvt_Invoker()
    : TROEventInvoker({
          {"NotificationAdded",
           [](TROSerializer& s, IROInterface& h) {
               // Invoker tables: each entry binds an event name to a lambda that reads that
               // event's parameters from the serializer and calls the handler h, viewed through
               // RoHandler as the event interface.
               auto n = s.ReadStruct<TTarvikNotification>("Notification");
               // When ReadStruct yields null, a default notification stands in, so the handler
               // always receives a valid reference.
               if (!n)
                   n = std::make_unique<TTarvikNotification>();
               RoHandler<ITarvikNotificationsEvt>(h).NotificationAdded(*n);
           }},
          {"NotificationUpdated",
           [](TROSerializer& s, IROInterface& h) {
               auto n = s.ReadStruct<TTarvikNotification>("Notification");
               if (!n)
                   n = std::make_unique<TTarvikNotification>();
               RoHandler<ITarvikNotificationsEvt>(h).NotificationUpdated(*n);
           }},
          {"NotificationViewed",
           [](TROSerializer& s, IROInterface& h) {
               // Read as Unicode text, matching WriteUnicodeString in the NotificationViewed
               // writer; the other string events use single-byte text.
               std::string id = s.ReadUnicodeString("NotificationID");
               RoHandler<ITarvikNotificationsEvt>(h).NotificationViewed(id);
           }},
      }) {}

// Server lifecycle events: warning, now, canceled and initiated map one to one onto the handler's
// methods of the same names.
TTarvikGeneralServerEvt_Invoker::TTarvikGeneralServerEvt_Invoker()
    : TROEventInvoker({
          {"ServerShutdownWarning",
           [](TROSerializer& s, IROInterface& h) {
               // MinutesUntil is a 32-bit integer on both sides, written by WriteInteger in the
               // ServerShutdownWarning writer.
               int32_t minutes = s.ReadInteger("MinutesUntil");
               RoHandler<ITarvikGeneralServerEvt>(h).ServerShutdownWarning(minutes);
           }},
          {"ServerShutdownNow",
           [](TROSerializer&, IROInterface& h) {
               // No parameters, so the serializer is left unread.
               RoHandler<ITarvikGeneralServerEvt>(h).ServerShutdownNow();
           }},
          {"ServerShutdownCanceled",
           [](TROSerializer&, IROInterface& h) {
               RoHandler<ITarvikGeneralServerEvt>(h).ServerShutdownCanceled();
           }},
          {"ServerShutdownInitiated",
           [](TROSerializer&, IROInterface& h) {
               RoHandler<ITarvikGeneralServerEvt>(h).ServerShutdownInitiated();
           }},
      }) {}

// User events: BroadcastMessage carries one text, and ForceLogout carries none.
TTarvikGeneralUserEvt_Invoker::TTarvikGeneralUserEvt_Invoker()
    : TROEventInvoker({
          {"BroadcastMessage",
           [](TROSerializer& s, IROInterface& h) {
               // Single-byte text, matching WriteAnsiString in the writer and in the
               // general-server proxy.
               std::string msg = s.ReadAnsiString("Msg");
               RoHandler<ITarvikGeneralUserEvt>(h).BroadcastMessage(msg);
           }},
          {"ForceLogout",
           [](TROSerializer&, IROInterface& h) { RoHandler<ITarvikGeneralUserEvt>(h).ForceLogout(); }},
      }) {}

TTarvikGeneralDataEvt_Invoker::TTarvikGeneralDataEvt_Invoker()
    : TROEventInvoker({
          {"DataChangeEvent",
           [](TROSerializer& s, IROInterface& h) {
               auto info = s.ReadStruct<TTarvikDataChangeInfo>("Info");
               // Same null fallback as for notifications: a default change info reaches the
               // handler when the struct is absent.
               if (!info)
                   info = std::make_unique<TTarvikDataChangeInfo>();
               RoHandler<ITarvikGeneralDataEvt>(h).DataChangeEvent(*info);
           }},
      }) {}

// ---- event writers ----

namespace {
// Builds an event writer for one event of one event interface; every writer method below starts
// here.
TROEventWriter Writer(const char* eventInterface, const char* eventName) {
    return TROEventWriter(eventInterface, eventName);
}
} // namespace

// Writers only build the message: each returns the string produced by Finish and sends nothing
// itself.
std::string TTarvikNotificationsEvt_Writer::NotificationAdded(const TTarvikNotification& Notification) {
    TROEventWriter w = Writer(ITarvikNotificationsEvt::EventInterfaceName, "NotificationAdded");
    // The record info passed here supplies the field list declared with HV_RO_RECORD_INFO above.
    w.Params().WriteStruct("Notification", &Notification, TTarvikNotification::Info());
    return w.Finish();
}

std::string TTarvikNotificationsEvt_Writer::NotificationUpdated(const TTarvikNotification& Notification) {
    // Same layout as NotificationAdded, and only the event name differs, so a handler tells an
    // addition from an update by which method is called.
    TROEventWriter w = Writer(ITarvikNotificationsEvt::EventInterfaceName, "NotificationUpdated");
    w.Params().WriteStruct("Notification", &Notification, TTarvikNotification::Info());
    return w.Finish();
}

std::string TTarvikNotificationsEvt_Writer::NotificationViewed(const std::string& NotificationID) {
    TROEventWriter w = Writer(ITarvikNotificationsEvt::EventInterfaceName, "NotificationViewed");
    w.Params().WriteUnicodeString("NotificationID", NotificationID);
    return w.Finish();
}

std::string TTarvikGeneralServerEvt_Writer::ServerShutdownWarning(int32_t MinutesUntil) {
    TROEventWriter w = Writer(ITarvikGeneralServerEvt::EventInterfaceName, "ServerShutdownWarning");
    w.Params().WriteInteger("MinutesUntil", MinutesUntil);
    return w.Finish();
}

std::string TTarvikGeneralServerEvt_Writer::ServerShutdownNow() {
    // Parameterless events finish at once without touching Params.
    return Writer(ITarvikGeneralServerEvt::EventInterfaceName, "ServerShutdownNow").Finish();
}

std::string TTarvikGeneralServerEvt_Writer::ServerShutdownCanceled() {
    return Writer(ITarvikGeneralServerEvt::EventInterfaceName, "ServerShutdownCanceled").Finish();
}

std::string TTarvikGeneralServerEvt_Writer::ServerShutdownInitiated() {
    return Writer(ITarvikGeneralServerEvt::EventInterfaceName, "ServerShutdownInitiated").Finish();
}

std::string TTarvikGeneralUserEvt_Writer::BroadcastMessage(const std::string& Msg) {
    TROEventWriter w = Writer(ITarvikGeneralUserEvt::EventInterfaceName, "BroadcastMessage");
    w.Params().WriteAnsiString("Msg", Msg);
    return w.Finish();
}

std::string TTarvikGeneralUserEvt_Writer::ForceLogout() {
    return Writer(ITarvikGeneralUserEvt::EventInterfaceName, "ForceLogout").Finish();
}

std::string TTarvikGeneralDataEvt_Writer::DataChangeEvent(const TTarvikDataChangeInfo& Info) {
    TROEventWriter w = Writer(ITarvikGeneralDataEvt::EventInterfaceName, "DataChangeEvent");
    // The record info of TTarvikDataChangeInfo names TTarvikDataChangeID as its parent type, where
    // the other records name TROComplexType.
    w.Params().WriteStruct("Info", &Info, TTarvikDataChangeInfo::Info());
    return w.Finish();
}

// ---- start-up ----

namespace {
// Counts nested registrations of this unit. Only the step from 0 and the step back to 0 touch the
// registry.
std::atomic<int> GTarvikServerSharedLibUnitCount{0};

// One list serves both directions and is rebuilt on each call, so register and unregister cover
// the same records and arrays. A new type must be added here to be bound.
std::vector<const TROTypeInfo*> TarvikServerSharedLibTypes() {
    return {
        &TTarvikLoginRequest::Info(),
        &TTarvikCriteria::Info(),
        &TTarvikDays::Info(),
        &TTarvikDiscoverConnection::Info(),
        &TTarvikFieldValidationError::Info(),
        &TTarvikParamCollItemRO::Info(),
        &TTarvikIDNamePair::Info(),
        &TTarvikDateNullable::Info(),
        &TTarvikManagerSearch::Info(),
        &TTarvikSelectDataRequest::Info(),
        &TTarvikSelectDataResult::Info(),
        &TTarvikDataChangeInfo::Info(),
        &TTarvikDataChangeID::Info(),
        &TTarvikNotification::Info(),
        &TTarvikCriteriaList::Info(),
        &TTarvikDiscoverConnections::Info(),
        &TTarvikFieldValidationErrors::Info(),
        &TTarvikParamCollItemsRO::Info(),
        &TTarvikIDNamePairList::Info(),
        &TTarvikIntegerArray::Info(),
        &TTarvikSelectDataResultList::Info(),
        &TTarvikSelectDataRequestList::Info(),
        &TTarvikDataChangeIDList::Info(),
        &TTarvikStringArray::Info(),
        &TTarvikNotificationList::Info(),
    };
}

// Pairs an exception's wire name with the factory that builds its class.
struct TExceptionEntry {
    const char* Name;
    // Moved into the registry at registration, so an entry's factory is spent after that.
    TROExceptionFactory Factory;
};

// Ten wire names; only ETarvikFieldValidationErrors, ETarvikServerUnavailable and
// ETarvikInvalidSearchCriteria have field tables above. ETarvikServerNotAvailable and
// ETarvikServerUnavailable are distinct names with distinct classes.
std::vector<TExceptionEntry> UnitExceptions() {
    return {
        {"ETarvikServerNotAvailable", RoExceptionFactory<ETarvikServerNotAvailable>()},
        {"ETarvikServerVersionMismatch", RoExceptionFactory<ETarvikServerVersionMismatch>()},
        {"ETarvikServerIncorrectPassword", RoExceptionFactory<ETarvikServerIncorrectPassword>()},
        {"ETarvikServerEncryptionRequired", RoExceptionFactory<ETarvikServerEncryptionRequired>()},
        {"ETarvikFieldValidationErrors", RoExceptionFactory<ETarvikFieldValidationErrors>()},
        {"ETarvikServerUnavailable", RoExceptionFactory<ETarvikServerUnavailable>()},
        {"ETarvikPermissionDenied", RoExceptionFactory<ETarvikPermissionDenied>()},
        {"ETarvikDatabaseConnectError", RoExceptionFactory<ETarvikDatabaseConnectError>()},
        {"ETarvikClientNotValidated", RoExceptionFactory<ETarvikClientNotValidated>()},
        {"ETarvikInvalidSearchCriteria", RoExceptionFactory<ETarvikInvalidSearchCriteria>()},
    };
}

struct TEventEntry {
    TGUID IID; // of the writer interface, the same as the handler's
    const char* Name;
    // Each call of this factory makes a new invoker.
    TROEventInvokerFactory Invoker;
};

// The four event interfaces of this unit. Each entry supplies the writer IID, the event interface
// name and a factory for its invoker.
std::vector<TEventEntry> UnitEvents() {
    return {
        {ITarvikNotificationsEvt_Writer::IID, ITarvikNotificationsEvt::EventInterfaceName,
         [] { return std::make_unique<TTarvikNotificationsEvt_Invoker>(); }},
        {ITarvikGeneralServerEvt_Writer::IID, ITarvikGeneralServerEvt::EventInterfaceName,
         [] { return std::make_unique<TTarvikGeneralServerEvt_Invoker>(); }},
        {ITarvikGeneralUserEvt_Writer::IID, ITarvikGeneralUserEvt::EventInterfaceName,
         [] { return std::make_unique<TTarvikGeneralUserEvt_Invoker>(); }},
        {ITarvikGeneralDataEvt_Writer::IID, ITarvikGeneralDataEvt::EventInterfaceName,
         [] { return std::make_unique<TTarvikGeneralDataEvt_Invoker>(); }},
    };
}

// Enum infos, registered last and unregistered by name.
std::vector<const TROEnumInfo*> UnitEnums() {
    return {
        &TROEnumTraits<TTarvikConnectionBandwidthType>::Info(),
        &TROEnumTraits<TTarvikCriteriaOperator>::Info(),
        &TROEnumTraits<TTarvikCriteriaCondition>::Info(),
        &TROEnumTraits<TTarvikConnectionConnectionType>::Info(),
        &TROEnumTraits<TTarvikParamCollItemTypeRO>::Info(),
        &TROEnumTraits<TTarvikGeneralDataChangeType>::Info(),
        &TROEnumTraits<TTarvikManagerSearchActive>::Info(),
        &TROEnumTraits<TTarvikBoolean>::Info(),
        &TROEnumTraits<TTarvikSelectDataOptionalInclude>::Info(),
        &TROEnumTraits<TTarvikNotificationType>::Info(),
    };
}
} // namespace

void RegisterTarvikServerSharedLibIntf() {
    // Example: two callers register, the counter goes from 0 to 2, and only the first call binds
    // anything.
    if (GTarvikServerSharedLibUnitCount++ != 0)
        return;
    TRORegistry& r = RORegistry();
    for (const TROTypeInfo* t : TarvikServerSharedLibTypes())
        r.RegisterType(*t);
    // Non-const reference because the factory is moved out; the vector is a temporary that lives
    // until the loop ends.
    for (TExceptionEntry& e : UnitExceptions())
        r.RegisterException(e.Name, std::move(e.Factory));
    // The three proxies whose method bodies appear above.
    r.RegisterProxy(ITarvikEventSvc::IID, RoProxyFactory<TTarvikEventSvc_Proxy>());
    r.RegisterProxy(ITarvikGeneralServerSvc::IID, RoProxyFactory<TTarvikGeneralServerSvc_Proxy>());
    r.RegisterProxy(ITarvikSelectDataSvc::IID, RoProxyFactory<TTarvikSelectDataSvc_Proxy>());
    for (TEventEntry& e : UnitEvents()) {
        // Each event interface is bound twice: the writer under the writer IID and the invoker
        // under the interface name.
        r.RegisterEventWriter(e.IID, e.Name);
        r.RegisterEventInvoker(e.Name, std::move(e.Invoker));
    }
    for (const TROEnumInfo* e : UnitEnums())
        r.RegisterEnum(*e);
}

void UnregisterTarvikServerSharedLibIntf() {
    // Returns while other registrations remain, or when nothing is registered. With the counter at
    // 1 it drops to 0 and unbinds.
    if (GTarvikServerSharedLibUnitCount.load() <= 0 || --GTarvikServerSharedLibUnitCount != 0)
        return;
    TRORegistry& r = RORegistry();
    // Types are unregistered by the same info objects that were registered.
    for (const TROTypeInfo* t : TarvikServerSharedLibTypes())
        r.UnregisterType(*t);
    // A fresh exception list is built only for its names; its factories are dropped unused.
    for (const TExceptionEntry& e : UnitExceptions())
        r.UnregisterException(e.Name);
    r.UnregisterProxy(ITarvikEventSvc::IID);
    r.UnregisterProxy(ITarvikGeneralServerSvc::IID);
    r.UnregisterProxy(ITarvikSelectDataSvc::IID);
    for (const TEventEntry& e : UnitEvents()) {
        // Mirrors registration: the writer is removed by IID and the invoker by name.
        r.UnregisterEventWriter(e.IID);
        r.UnregisterEventInvoker(e.Name);
    }
    // Enums are unregistered by name, although they were registered with their whole info.
    for (const TROEnumInfo* e : UnitEnums())
        r.UnregisterEnum(e->Name);
}

} // namespace hv
