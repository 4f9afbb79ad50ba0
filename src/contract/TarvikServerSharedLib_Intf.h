/*
 * Declares the client's side of the server framework's wire contract: enumerations, record classes
 * with default values, arrays of records or plain values, exceptions, service interfaces with
 * proxies, and event interfaces with invokers and writers. Records derive from TROComplexType, and
 * arrays from TRORecordArray or TROValueArray. A record that contains a list owns it through a
 * pointer, reached by a getter, a setter and an OrNull accessor. Each service and event interface
 * carries a constant identifier, and each event interface also carries the name it is found under.
 * Proxies report their service name through GetDefaultInterfaceName, and the static writer methods
 * turn one event call into one message string.
 */
#pragma once
// Binding unit "TarvikServerSharedLib": the server framework's records, arrays, enumerations, exceptions,
// services and event interfaces. The client calls none of the services and listens only to
// "TarvikGeneralServerEvt"; everything is still registered so that it can be found by name or identifier.
#include "rpc/RO.h"
#include "rpc/ROArray.h"
#include "rpc/ROComplexType.h"

#include <cstdint>
#include <memory>
#include <string>

namespace hv {

// Matches the library name that the event writer classes below say they build messages for.
inline constexpr const char* TarvikServerSharedLibName = "TarvikServerSharedLib";

// ---- enumerations ----

enum class TTarvikConnectionBandwidthType : uint8_t { cbtLow, cbtMedium, cbtHigh };
// Every enumeration here is stored in one byte and numbered in declaration order from zero: coAnd
// is 0 and coOr is 1. Inserting or reordering enumerators changes the numbers of those after it
// for any code that stores or compares them as integers.
enum class TTarvikCriteriaOperator : uint8_t { coAnd, coOr };
// Eleven conditions, numbered 0 to 10. ccEqual is 0, so it is the value a TTarvikCriteria holds
// when Condition is never set.
enum class TTarvikCriteriaCondition : uint8_t {
    ccEqual,
    ccDifferent,
    ccMajor,
    ccLess,
    ccMajorOrEqual,
    ccLessOrEqual,
    ccLike,
    ccIn,
    ccContaining,
    ccIsNull,
    ccIsNotNull
};
enum class TTarvikConnectionConnectionType : uint8_t { sctSuperTCP, sctTCP, sctHTTPBIN };
enum class TTarvikParamCollItemTypeRO : uint8_t {
    pctStringRO,
    pctBooleanRO,
    pctChoiceRO,
    pctIntegerRO,
    pctCustomRO,
    pctDateTimeRO,
    pctSimpleChoiceRO,
    pctMemoRO
};
enum class TTarvikGeneralDataChangeType : uint8_t { gdctAdded, gdctEdited, gdctDeleted };
enum class TTarvikManagerSearchActive : uint8_t { siAll, siActiveOnly, siInactiveOnly };
// Three states rather than bool. boolNull is 0, so a zero-initialised value means "not set", which
// is distinct from boolFalse (2).
enum class TTarvikBoolean : uint8_t { boolNull, boolTrue, boolFalse };
enum class TTarvikSelectDataOptionalInclude : uint8_t {
    oiNoInclude,
    oiIncludeAll,
    oiIncludeNone,
    oiIncludeOther
};
enum class TTarvikNotificationType : uint8_t { ntInfo, ntNeedsAttention };

// Each enumeration is passed to HV_RO_ENUM_DECLARE once, so a new enumeration needs a line here as
// well as its declaration above.
HV_RO_ENUM_DECLARE(TTarvikConnectionBandwidthType);
HV_RO_ENUM_DECLARE(TTarvikCriteriaOperator);
HV_RO_ENUM_DECLARE(TTarvikCriteriaCondition);
HV_RO_ENUM_DECLARE(TTarvikConnectionConnectionType);
HV_RO_ENUM_DECLARE(TTarvikParamCollItemTypeRO);
HV_RO_ENUM_DECLARE(TTarvikGeneralDataChangeType);
HV_RO_ENUM_DECLARE(TTarvikManagerSearchActive);
HV_RO_ENUM_DECLARE(TTarvikBoolean);
HV_RO_ENUM_DECLARE(TTarvikSelectDataOptionalInclude);
HV_RO_ENUM_DECLARE(TTarvikNotificationType);

// ---- records and arrays ----

class TTarvikLoginRequest : public TROComplexType {
public:
    // Strings default to empty, BandwidthType to cbtLow and LocationID to zero, so a request built
    // without setting them still carries those values.
    HV_RO_RECORD(TTarvikLoginRequest)
    std::string UserName;
    std::string Password;
    std::string ConnectionName;
    std::string ComputerName;
    TTarvikConnectionBandwidthType BandwidthType = TTarvikConnectionBandwidthType::cbtLow;
    int32_t LocationID = 0;
    std::string Version;
    std::string AppID;
};

class TTarvikCriteria : public TROComplexType {
public:
    HV_RO_RECORD(TTarvikCriteria)
    std::string FieldName; // single-byte text
    TTarvikCriteriaCondition Condition = TTarvikCriteriaCondition::ccEqual;
    // Holds the operand that Condition compares FieldName against; its type is set at run time
    // rather than fixed by the record.
    TROVariant Value;
};

class TTarvikDays : public TROComplexType {
public:
    HV_RO_RECORD(TTarvikDays)
    bool Monday = false;
    bool Tuesday = false;
    bool Wednesday = false;
    bool Thursday = false;
    bool Friday = false;
    bool Saturday = false;
    bool Sunday = false;
};

class TTarvikDiscoverConnection : public TROComplexType {
public:
    HV_RO_RECORD(TTarvikDiscoverConnection)
    TTarvikConnectionConnectionType ConnectionType = TTarvikConnectionConnectionType::sctSuperTCP;
    // Port starts at 0 and ConnectionType at sctSuperTCP, the first enumerator.
    int32_t Port = 0;
};

class TTarvikFieldValidationError : public TROComplexType {
public:
    HV_RO_RECORD(TTarvikFieldValidationError)
    std::string FieldName; // single-byte text
    std::string ErrorMsg;  // single-byte text
};

class TTarvikParamCollItemRO : public TROComplexType {
public:
    HV_RO_RECORD(TTarvikParamCollItemRO)
    std::string ID; // this and every text member: single-byte text
    std::string DisplayText;
    std::string EditMask;
    std::string Hint;
    // pctStringRO is the first enumerator, so it is the type of any parameter item whose type is
    // never set.
    TTarvikParamCollItemTypeRO ParamType = TTarvikParamCollItemTypeRO::pctStringRO;
    bool Hidden = false;
    // ChoiceValues and ChoiceDescs are each a single string, not an array.
    std::string ChoiceValues;
    std::string ChoiceDescs;
    bool Required = false;
};

class TTarvikIDNamePair : public TROComplexType {
public:
    HV_RO_RECORD(TTarvikIDNamePair)
    std::string ID;
    std::string Name;
    std::string CustomData;
};

class TTarvikDateNullable : public TROComplexType {
public:
    HV_RO_RECORD(TTarvikDateNullable)
    double Value = 0; // date-time
    bool IsNull = false;
};

class TTarvikManagerSearch : public TROComplexType {
public:
    HV_RO_RECORD(TTarvikManagerSearch)
    bool ShowAll = false;
};

class TTarvikSelectDataRequest : public TROComplexType {
public:
    HV_RO_RECORD(TTarvikSelectDataRequest)
    std::string DataID;
    std::string AlwaysLoadID;
    std::string DistinguishID;
    TTarvikSelectDataOptionalInclude OptionalInclude = TTarvikSelectDataOptionalInclude::oiNoInclude;
    std::string CustomData;
};

class TTarvikIDNamePairList : public TRORecordArray<TTarvikIDNamePairList, TTarvikIDNamePair> {
public:
    HV_RO_ARRAY(TTarvikIDNamePairList)
};

class TTarvikSelectDataResult : public TROComplexType {
public:
    HV_RO_RECORD(TTarvikSelectDataResult)
    std::string DataID;
    std::string DistinguishID;
    // DataList goes through RoLazy on the owned pointer and returns a reference. Use
    // DataListOrNull to test whether a list has been set without going through RoLazy.
    TTarvikIDNamePairList& DataList() { return RoLazy(FDataList); }
    // Takes ownership of the new list and frees any list held before. Passing an empty pointer
    // leaves the record with no list.
    void SetDataList(std::unique_ptr<TTarvikIDNamePairList> value) { FDataList = std::move(value); }
    TTarvikIDNamePairList* DataListOrNull() const { return FDataList.get(); }

private:
    // Owned only by the record, so the list is freed with it. A pointer taken from DataListOrNull
    // does not outlive the record.
    std::unique_ptr<TTarvikIDNamePairList> FDataList;
};

class TTarvikDataChangeID : public TROComplexType {
public:
    HV_RO_RECORD(TTarvikDataChangeID)
    std::string DataID;
    std::string ID;
    bool IsInteger = false;
};

// Items may arrive as TTarvikDataChangeInfo, which derives from TTarvikDataChangeID.
class TTarvikDataChangeIDList : public TRORecordArray<TTarvikDataChangeIDList, TTarvikDataChangeID> {
public:
    HV_RO_ARRAY(TTarvikDataChangeIDList)
};

// Adds ChangeType and a related-ID list to the fields of TTarvikDataChangeID, which is why an item
// of a TTarvikDataChangeIDList can be one of these.
class TTarvikDataChangeInfo : public TTarvikDataChangeID {
public:
    HV_RO_RECORD(TTarvikDataChangeInfo)
    TTarvikGeneralDataChangeType ChangeType = TTarvikGeneralDataChangeType::gdctAdded;
    // Works like DataList above. The record owns the list through FRelatedDataIDList,
    // RelatedDataIDListOrNull returns null while none is set, and the setter frees any earlier
    // list.
    TTarvikDataChangeIDList& RelatedDataIDList() { return RoLazy(FRelatedDataIDList); }
    void SetRelatedDataIDList(std::unique_ptr<TTarvikDataChangeIDList> value) {
        FRelatedDataIDList = std::move(value);
    }
    TTarvikDataChangeIDList* RelatedDataIDListOrNull() const { return FRelatedDataIDList.get(); }

private:
    std::unique_ptr<TTarvikDataChangeIDList> FRelatedDataIDList;
};

class TTarvikNotification : public TROComplexType {
public:
    HV_RO_RECORD(TTarvikNotification)
    std::string NotificationID;
    std::string NotificationMessage;
    std::string PlugInID;
    TTarvikNotificationType NotificationType = TTarvikNotificationType::ntInfo;
    // CreatedDateTime and UpdatedDateTime start at 0, and Viewed and Transient start false.
    double CreatedDateTime = 0; // date-time
    double UpdatedDateTime = 0; // date-time
    bool Viewed = false;
    std::string Data;
    bool Transient = false;
};

class TTarvikCriteriaList : public TRORecordArray<TTarvikCriteriaList, TTarvikCriteria> {
public:
    HV_RO_ARRAY(TTarvikCriteriaList)
};
class TTarvikDiscoverConnections
    : public TRORecordArray<TTarvikDiscoverConnections, TTarvikDiscoverConnection> {
public:
    HV_RO_ARRAY(TTarvikDiscoverConnections)
};
class TTarvikFieldValidationErrors
    : public TRORecordArray<TTarvikFieldValidationErrors, TTarvikFieldValidationError> {
public:
    HV_RO_ARRAY(TTarvikFieldValidationErrors)
};
class TTarvikParamCollItemsRO : public TRORecordArray<TTarvikParamCollItemsRO, TTarvikParamCollItemRO> {
public:
    HV_RO_ARRAY(TTarvikParamCollItemsRO)
};
// A value array of 32-bit integers, unlike the record arrays around it, whose items are records.
class TTarvikIntegerArray : public TROValueArray<TTarvikIntegerArray, int32_t, TROValueKind::Integer> {
public:
    HV_RO_ARRAY(TTarvikIntegerArray)
};
class TTarvikSelectDataResultList
    : public TRORecordArray<TTarvikSelectDataResultList, TTarvikSelectDataResult> {
public:
    HV_RO_ARRAY(TTarvikSelectDataResultList)
};
class TTarvikSelectDataRequestList
    : public TRORecordArray<TTarvikSelectDataRequestList, TTarvikSelectDataRequest> {
public:
    HV_RO_ARRAY(TTarvikSelectDataRequestList)
};
// Items are held as std::string but declared with the UnicodeString value kind.
class TTarvikStringArray
    : public TROValueArray<TTarvikStringArray, std::string, TROValueKind::UnicodeString> {
public:
    HV_RO_ARRAY(TTarvikStringArray)
};
class TTarvikNotificationList : public TRORecordArray<TTarvikNotificationList, TTarvikNotification> {
public:
    HV_RO_ARRAY(TTarvikNotificationList)
};

// ---- exceptions (any server service may raise them) ----

HV_RO_EXCEPTION(ETarvikServerNotAvailable, EROException);
HV_RO_EXCEPTION(ETarvikServerVersionMismatch, EROException);
HV_RO_EXCEPTION(ETarvikServerIncorrectPassword, EROException);
HV_RO_EXCEPTION(ETarvikServerEncryptionRequired, EROException);

class ETarvikFieldValidationErrors : public EROException {
public:
    // The extra fields are carried in the exception object, beside the message passed to
    // EROException.
    HV_RO_EXCEPTION_WITH_FIELDS(ETarvikFieldValidationErrors, EROException)
    // Takes the array over without copying it.
    ETarvikFieldValidationErrors(std::string anExceptionMessage,
                                 std::shared_ptr<TTarvikFieldValidationErrors> aErrors)
        : EROException(std::move(anExceptionMessage)), FErrors(std::move(aErrors)) {}
    // Errors goes through RoLazy on the shared array. ErrorsOrNull returns null when the exception
    // was built without one.
    TTarvikFieldValidationErrors& Errors() { return RoLazy(FErrors); }
    TTarvikFieldValidationErrors* ErrorsOrNull() const { return FErrors.get(); }

private:
    // Shared rather than owned alone, so every copy of the exception, including those made while
    // it is thrown and caught, points to the same array.
    std::shared_ptr<TTarvikFieldValidationErrors> FErrors;
};

// Derives from EROException directly, not from ETarvikServerNotAvailable, so a handler that
// catches that class does not catch this one.
class ETarvikServerUnavailable : public EROException {
public:
    HV_RO_EXCEPTION_WITH_FIELDS(ETarvikServerUnavailable, EROException)
    ETarvikServerUnavailable(std::string anExceptionMessage, std::string aMsg)
        : EROException(std::move(anExceptionMessage)), Msg(std::move(aMsg)) {}
    std::string Msg; // single-byte text
};

HV_RO_EXCEPTION(ETarvikPermissionDenied, EROException);
HV_RO_EXCEPTION(ETarvikDatabaseConnectError, EROException);
HV_RO_EXCEPTION(ETarvikClientNotValidated, EROException);

class ETarvikInvalidSearchCriteria : public EROException {
public:
    HV_RO_EXCEPTION_WITH_FIELDS(ETarvikInvalidSearchCriteria, EROException)
    ETarvikInvalidSearchCriteria(std::string anExceptionMessage, std::string aMsg)
        : EROException(std::move(anExceptionMessage)), Msg(std::move(aMsg)) {}
    std::string Msg; // UTF-16 text on the wire
};

// ---- services (registered only; no client code calls them) ----

class ITarvikEventSvc : public virtual IROInterface {
public:
    // The constant identifier under which this interface can be found, beside its name.
    static constexpr TGUID IID{0xE58C9C31, 0x8919, 0x4928, {0xAE, 0x9B, 0x7C, 0x9C, 0xB4, 0x5F, 0xD9, 0x15}};
    // Each method takes its array by const pointer and only reads it; ownership stays with the
    // caller.
    virtual void RegisterGeneralDataIDs(const TTarvikStringArray* DataID) = 0;
    virtual void UnregisterGeneralDataIDs(const TTarvikStringArray* DataID) = 0;
    virtual void RegisterEventIDs(const TTarvikStringArray* EventIDs) = 0;
    virtual void UnregisterEventIDs(const TTarvikStringArray* EventIDs) = 0;
    virtual void SyncEventIDs(const TTarvikStringArray* EventIDs) = 0;
};

class ITarvikGeneralServerSvc : public virtual IROInterface {
public:
    static constexpr TGUID IID{0xE659E678, 0x17FC, 0x4546, {0xB3, 0x6A, 0x9B, 0x21, 0xC3, 0xEF, 0x02, 0x99}};
    virtual void ScheduleShutdown(double When) = 0; // date-time
    virtual void CancelShutdown() = 0;
    virtual void BroadcastMessage(const std::string& Msg) = 0; // single-byte text
};

class ITarvikSelectDataSvc : public virtual IROInterface {
public:
    static constexpr TGUID IID{0x06D4861C, 0x5AE0, 0x4FE4, {0xA5, 0x92, 0x9B, 0x1E, 0xD4, 0xA5, 0xF9, 0x79}};
    // The caller owns the returned result list. The request list is only read, through a const
    // pointer.
    virtual std::unique_ptr<TTarvikSelectDataResultList>
    GetData(const TTarvikSelectDataRequestList* RequestList) = 0;
};

// Each proxy reuses TROProxy's constructors, names its remote service through
// GetDefaultInterfaceName, and overrides every method of the one service interface it implements.
class TTarvikEventSvc_Proxy : public TROProxy, public ITarvikEventSvc {
public:
    using TROProxy::TROProxy;
    std::string GetDefaultInterfaceName() const override { return "TarvikEventSvc"; }
    void RegisterGeneralDataIDs(const TTarvikStringArray* DataID) override;
    void UnregisterGeneralDataIDs(const TTarvikStringArray* DataID) override;
    void RegisterEventIDs(const TTarvikStringArray* EventIDs) override;
    void UnregisterEventIDs(const TTarvikStringArray* EventIDs) override;
    void SyncEventIDs(const TTarvikStringArray* EventIDs) override;
};

class TTarvikGeneralServerSvc_Proxy : public TROProxy, public ITarvikGeneralServerSvc {
public:
    using TROProxy::TROProxy;
    std::string GetDefaultInterfaceName() const override { return "TarvikGeneralServerSvc"; }
    void ScheduleShutdown(double When) override;
    void CancelShutdown() override;
    void BroadcastMessage(const std::string& Msg) override;
};

class TTarvikSelectDataSvc_Proxy : public TROProxy, public ITarvikSelectDataSvc {
public:
    using TROProxy::TROProxy;
    std::string GetDefaultInterfaceName() const override { return "TarvikSelectDataSvc"; }
    std::unique_ptr<TTarvikSelectDataResultList>
    GetData(const TTarvikSelectDataRequestList* RequestList) override;
};

// ---- event interfaces ----

class ITarvikNotificationsEvt : public virtual IROInterface {
public:
    static constexpr TGUID IID{0x6DDC3EE6, 0xD885, 0x41FB, {0x9D, 0x32, 0x0F, 0xBD, 0x64, 0x24, 0x45, 0xCE}};
    // The name this event interface is found under, next to its identifier.
    static constexpr const char* EventInterfaceName = "TarvikNotificationsEvt";
    // Records are freed when the handler returns; a handler that needs one later keeps a copy.
    virtual void NotificationAdded(const TTarvikNotification& Notification) = 0;
    virtual void NotificationUpdated(const TTarvikNotification& Notification) = 0;
    virtual void NotificationViewed(const std::string& NotificationID) = 0;
};

// The server's announcements about its own shutdown; the client listens to these.
class ITarvikGeneralServerEvt : public virtual IROInterface {
public:
    static constexpr TGUID IID{0x00AE8512, 0x922D, 0x4661, {0x9E, 0xCB, 0x3B, 0xC9, 0x48, 0x96, 0xA1, 0x1B}};
    static constexpr const char* EventInterfaceName = "TarvikGeneralServerEvt";
    // MinutesUntil is a plain count of minutes, held as a 32-bit integer.
    virtual void ServerShutdownWarning(int32_t MinutesUntil) = 0;
    virtual void ServerShutdownNow() = 0;
    virtual void ServerShutdownCanceled() = 0;
    virtual void ServerShutdownInitiated() = 0;
};

class ITarvikGeneralUserEvt : public virtual IROInterface {
public:
    static constexpr TGUID IID{0x215A7A30, 0x10BA, 0x4B1F, {0xB5, 0x80, 0x02, 0xAD, 0xD4, 0x7A, 0xAF, 0xEA}};
    static constexpr const char* EventInterfaceName = "TarvikGeneralUserEvt";
    // Has the same name and text type as ITarvikGeneralServerSvc::BroadcastMessage, but this one
    // is an event handler method, not a service method.
    virtual void BroadcastMessage(const std::string& Msg) = 0; // single-byte text
    virtual void ForceLogout() = 0;
};

class ITarvikGeneralDataEvt : public virtual IROInterface {
public:
    static constexpr TGUID IID{0x516DE94C, 0x57DE, 0x47C8, {0x8C, 0x6C, 0x28, 0x94, 0x49, 0xBD, 0x38, 0xA4}};
    static constexpr const char* EventInterfaceName = "TarvikGeneralDataEvt";
    // The handler receives TTarvikDataChangeInfo, the derived record, so ChangeType and the
    // related IDs come with each change.
    virtual void DataChangeEvent(const TTarvikDataChangeInfo& Info) = 0;
};

// Each invoker declares only a constructor. There is one invoker for each of the four event
// interfaces.
class TTarvikNotificationsEvt_Invoker : public TROEventInvoker {
public:
    TTarvikNotificationsEvt_Invoker();
};
class TTarvikGeneralServerEvt_Invoker : public TROEventInvoker {
public:
    TTarvikGeneralServerEvt_Invoker();
};
class TTarvikGeneralUserEvt_Invoker : public TROEventInvoker {
public:
    TTarvikGeneralUserEvt_Invoker();
};
class TTarvikGeneralDataEvt_Invoker : public TROEventInvoker {
public:
    TTarvikGeneralDataEvt_Invoker();
};

// Writer interfaces: what a sending program asks for; each carries its handler interface's
// identifier, under which the unit registers the writer.
struct ITarvikNotificationsEvt_Writer { static constexpr TGUID IID = ITarvikNotificationsEvt::IID; };
// Each writer copies its handler's IID, so the two share one identifier, and changing a handler's
// IID changes its writer's too.
struct ITarvikGeneralServerEvt_Writer { static constexpr TGUID IID = ITarvikGeneralServerEvt::IID; };
struct ITarvikGeneralUserEvt_Writer { static constexpr TGUID IID = ITarvikGeneralUserEvt::IID; };
struct ITarvikGeneralDataEvt_Writer { static constexpr TGUID IID = ITarvikGeneralDataEvt::IID; };

// Server side: each method builds one event message (library "TarvikServerSharedLib").
class TTarvikNotificationsEvt_Writer : public ITarvikNotificationsEvt_Writer {
public:
    // Static, so no writer object or state is needed: each call returns the finished message as a
    // string.
    static std::string NotificationAdded(const TTarvikNotification& Notification);
    static std::string NotificationUpdated(const TTarvikNotification& Notification);
    static std::string NotificationViewed(const std::string& NotificationID);
};
class TTarvikGeneralServerEvt_Writer : public ITarvikGeneralServerEvt_Writer {
public:
    // Each method matches the ITarvikGeneralServerEvt handler method of the same name, with the
    // same parameters.
    static std::string ServerShutdownWarning(int32_t MinutesUntil);
    static std::string ServerShutdownNow();
    static std::string ServerShutdownCanceled();
    static std::string ServerShutdownInitiated();
};
class TTarvikGeneralUserEvt_Writer : public ITarvikGeneralUserEvt_Writer {
public:
    static std::string BroadcastMessage(const std::string& Msg);
    static std::string ForceLogout();
};
class TTarvikGeneralDataEvt_Writer : public ITarvikGeneralDataEvt_Writer {
public:
    static std::string DataChangeEvent(const TTarvikDataChangeInfo& Info);
};

// Counterpart of UnregisterTarvikServerSharedLibIntf. Between the two calls, the unit's types,
// services and events can be looked up by name or identifier.
void RegisterTarvikServerSharedLibIntf();
void UnregisterTarvikServerSharedLibIntf();

} // namespace hv
