#pragma once
// Binding unit "HVServerSharedLib": the EDI records and arrays that the client exchanges with the practice
// server, and the EDI event interfaces. Field order in each class is the declaration order; the runtime
// derives the wire order from it.
#include "rpc/RO.h"
#include "rpc/ROArray.h"
#include "rpc/ROComplexType.h"

#include <cstdint>
#include <memory>
#include <string>

namespace hv {

inline constexpr const char* HVServerSharedLibName = "HVServerSharedLib";

enum class TEDIClientActionState : uint8_t { asPending, asProcessing, asComplete };
enum class TEDIValidationIssueType : uint8_t { vitWarning, vitError };
HV_RO_ENUM_DECLARE(TEDIClientActionState);
HV_RO_ENUM_DECLARE(TEDIValidationIssueType);

class TEDIClientProfile;
class TEDIFile;
class TEDIOutgoingQueue;
class TEDIOutgoingQueueItem;
class TEDIValidationIssue;

// The client's identity, sent with RegisterClient.
class TEDIClient : public TROComplexType {
public:
    HV_RO_RECORD(TEDIClient)
    std::string EDIClientUnitID;
    std::string EDIClientPassword; // clear text on the wire; never logged
    std::string DatabaseName;
    std::string ComputerName;
};

// Connection and login data for the maker's cloud.
class TEDIClientCloudSettings : public TROComplexType {
public:
    HV_RO_RECORD(TEDIClientCloudSettings)
    std::string Host;
    int32_t Port = 0;
    std::string CustomerID;
    std::string VerificationID;
    std::string Password;
};

// One EDI profile of the configuration.
class TEDIClientProfile : public TROComplexType {
public:
    HV_RO_RECORD(TEDIClientProfile)
    std::string EDIProfileID;
    std::string EDIProfileName;
    std::string EDIProfileType;
    std::string EDIProfileScript;
    std::string EDIProfileTokenVals;
    int32_t EDIProfileInterval = 0;
    std::string ListenerPlugInID;
    std::string ListenerPlugInOptions;
};

class TEDIClientProfileList : public TRORecordArray<TEDIClientProfileList, TEDIClientProfile> {
public:
    HV_RO_ARRAY(TEDIClientProfileList)
};

// The configuration that GetConfiguration returns.
class TEDIClientConfig : public TROComplexType {
public:
    HV_RO_RECORD(TEDIClientConfig)
    TEDIClientCloudSettings& CloudSettings() { return RoLazy(FCloudSettings); }
    void SetCloudSettings(std::unique_ptr<TEDIClientCloudSettings> value) {
        FCloudSettings = std::move(value);
    }
    TEDIClientCloudSettings* CloudSettingsOrNull() const { return FCloudSettings.get(); }
    TEDIClientProfileList& ProfileList() { return RoLazy(FProfileList); }
    void SetProfileList(std::unique_ptr<TEDIClientProfileList> value) { FProfileList = std::move(value); }
    TEDIClientProfileList* ProfileListOrNull() const { return FProfileList.get(); }

private:
    std::unique_ptr<TEDIClientCloudSettings> FCloudSettings;
    std::unique_ptr<TEDIClientProfileList> FProfileList;
};

// One EDI file with its content.
class TEDIFile : public TROComplexType {
public:
    HV_RO_RECORD(TEDIFile)
    std::string EDIFileID;
    std::string EDIFileName;
    std::string FormatID;
    std::string EDIFileCompressionType;
    TROBinaryMemoryStream& EDIFileData() { return RoLazy(FEDIFileData); }
    void SetEDIFileData(std::unique_ptr<TROBinaryMemoryStream> value) { FEDIFileData = std::move(value); }
    TROBinaryMemoryStream* EDIFileDataOrNull() const { return FEDIFileData.get(); }

private:
    std::unique_ptr<TROBinaryMemoryStream> FEDIFileData;
};

class TEDIFiles : public TRORecordArray<TEDIFiles, TEDIFile> {
public:
    HV_RO_ARRAY(TEDIFiles)
};

// Records of EDI actions, outgoing queues and validation issues: declared, never used by the client.
class TEDIClientAction : public TROComplexType {
public:
    HV_RO_RECORD(TEDIClientAction)
    std::string ActionID;
    std::string EDIClaimProfileID;
    TROBinaryMemoryStream& FileData() { return RoLazy(FFileData); }
    void SetFileData(std::unique_ptr<TROBinaryMemoryStream> value) { FFileData = std::move(value); }
    TROBinaryMemoryStream* FileDataOrNull() const { return FFileData.get(); }

private:
    std::unique_ptr<TROBinaryMemoryStream> FFileData;
};

class TEDIClientActionStatus : public TROComplexType {
public:
    HV_RO_RECORD(TEDIClientActionStatus)
    std::string ActionID;
    std::string StatusMsg;
    int32_t Progress = 0;
    TEDIClientActionState ActionState = TEDIClientActionState::asPending;
};

class TEDIValidationIssue : public TROComplexType {
public:
    HV_RO_RECORD(TEDIValidationIssue)
    std::string EDIItemValidationID;
    std::string ValidationErrorDesc;
    std::string StringID;
    int32_t IntegerID = 0;
    std::string DataTypeID;
};

class TEDIValidationIssues : public TRORecordArray<TEDIValidationIssues, TEDIValidationIssue> {
public:
    HV_RO_ARRAY(TEDIValidationIssues)
};

class TEDIOutgoingQueueItem : public TROComplexType {
public:
    HV_RO_RECORD(TEDIOutgoingQueueItem)
    std::string EDIOutgoingQueueItemID;
    std::string EDIOutgoingQueueItemTypeID;
    std::string Description;
    std::string ErrorMsg;
    TEDIValidationIssues& ValidationIssues() { return RoLazy(FValidationIssues); }
    void SetValidationIssues(std::unique_ptr<TEDIValidationIssues> value) {
        FValidationIssues = std::move(value);
    }
    TEDIValidationIssues* ValidationIssuesOrNull() const { return FValidationIssues.get(); }

private:
    std::unique_ptr<TEDIValidationIssues> FValidationIssues;
};

class TEDIOutgoingQueueItems : public TRORecordArray<TEDIOutgoingQueueItems, TEDIOutgoingQueueItem> {
public:
    HV_RO_ARRAY(TEDIOutgoingQueueItems)
};

class TEDIOutgoingQueue : public TROComplexType {
public:
    HV_RO_RECORD(TEDIOutgoingQueue)
    std::string EDIProfileID;
    std::string EDIOutgoingQueueTypeID;
    std::string Description;
    TEDIOutgoingQueueItems& Items() { return RoLazy(FItems); }
    void SetItems(std::unique_ptr<TEDIOutgoingQueueItems> value) { FItems = std::move(value); }
    TEDIOutgoingQueueItems* ItemsOrNull() const { return FItems.get(); }

private:
    std::unique_ptr<TEDIOutgoingQueueItems> FItems;
};

class TEDIOutgoingQueues : public TRORecordArray<TEDIOutgoingQueues, TEDIOutgoingQueue> {
public:
    HV_RO_ARRAY(TEDIOutgoingQueues)
};

// ---- EDI client events ----

// What the server tells a registered client.
class IEDIClientEvt : public virtual IROInterface {
public:
    static constexpr TGUID IID{0x8575AC1C, 0x2B93, 0x44AB, {0xB5, 0xA4, 0xA6, 0x36, 0x8A, 0x9C, 0xB4, 0x4F}};
    static constexpr const char* EventInterfaceName = "EDIClientEvt";
    virtual void ActionReady(const std::string& EDIClaimProfileID) = 0;
    virtual void FireAllProfilesNow() = 0;
    virtual void ConfigurationChanged() = 0;
};

// EDI action events: declared, never subscribed by the client.
class IEDIClientActionEvt : public virtual IROInterface {
public:
    static constexpr TGUID IID{0x67353561, 0x75C4, 0x4AC3, {0xA3, 0xCD, 0x50, 0x91, 0xFD, 0x90, 0xAD, 0xFE}};
    static constexpr const char* EventInterfaceName = "EDIClientActionEvt";
    // The record is freed after the handler returns; a handler that needs it later copies it.
    virtual void ActionStatusChanged(const TEDIClientActionStatus& ActionStatus) = 0;
};

class TEDIClientEvt_Invoker : public TROEventInvoker {
public:
    TEDIClientEvt_Invoker();
};

class TEDIClientActionEvt_Invoker : public TROEventInvoker {
public:
    TEDIClientActionEvt_Invoker();
};

// Server side: each method builds one event message (library "HVServerSharedLib").
class TEDIClientEvt_Writer {
public:
    static std::string ActionReady(const std::string& EDIClaimProfileID);
    static std::string FireAllProfilesNow();
    static std::string ConfigurationChanged();
};

class TEDIClientActionEvt_Writer {
public:
    static std::string ActionStatusChanged(const TEDIClientActionStatus& ActionStatus);
};

// Start-up and shutdown of the unit (counted: only the first start-up and the last shutdown act).
void RegisterHVServerSharedLibIntf();
void UnregisterHVServerSharedLibIntf();

} // namespace hv
