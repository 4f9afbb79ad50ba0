/*
 * Declares record, array, exception, service and event classes; their field metadata, proxy bodies
 * and registration are in TestTypes.cpp. Records derive from TROComplexType and each one includes
 * HV_RO_RECORD. Nested records and binary streams sit in pointer members: a getter built on RoLazy
 * creates the object on first use, while the matching OrNull getter only reports whether it
 * exists. Array classes pass themselves and their element type to TRORecordArray, or to
 * TROValueArray together with a value kind. TTestSvc_Proxy implements ITestSvc on top of TROProxy,
 * and TGeneralServerEvt_Invoker routes incoming events to an IGeneralServerEvt handler.
 */
#pragma once
// Record, array, exception, proxy and event classes shaped like the contract's, for the runtime's tests.
#include "rpc/RO.h"

namespace hv::rotest {

// The three enumerators take the values 0 to 2; the serializer test expects an ordinal of 3 to be
// refused.
enum class TTestState : uint8_t { tsNew, tsRunning, tsDone };
enum class TTarvikGeneralDataChangeType : uint8_t { gdctAdded, gdctEdited, gdctDeleted };

} // namespace hv::rotest

namespace hv {
// Declares the enum traits that HV_RO_ENUM defines in TestTypes.cpp with the enumerator names.
HV_RO_ENUM_DECLARE(rotest::TTestState);
HV_RO_ENUM_DECLARE(rotest::TTarvikGeneralDataChangeType);
} // namespace hv

namespace hv::rotest {

class TEDIClient : public TROComplexType {
public:
    HV_RO_RECORD(TEDIClient)
    std::string EDIClientUnitID, EDIClientPassword, DatabaseName, ComputerName;
};

class TEDIClientProfile : public TROComplexType {
public:
    HV_RO_RECORD(TEDIClientProfile)
    std::string EDIProfileID, EDIProfileName, EDIProfileType, EDIProfileScript, EDIProfileTokenVals;
    // The only integer field among this record's strings; it defaults to 0.
    int32_t EDIProfileInterval = 0;
    std::string ListenerPlugInID, ListenerPlugInOptions;
};

// The array class passes itself as the first template argument, next to its element record type.
class TEDIClientProfileList : public TRORecordArray<TEDIClientProfileList, TEDIClientProfile> {
public:
    HV_RO_ARRAY(TEDIClientProfileList)
};

class TEDIFile : public TROComplexType {
public:
    HV_RO_RECORD(TEDIFile)
    std::string EDIFileID, EDIFileName, FormatID, EDIFileCompressionType;
    // Creates an empty stream on first call. Use EDIFileDataOrNull to check for one without
    // creating it.
    TROBinaryMemoryStream& EDIFileData() { return RoLazy(FEDIFileData); }
    TROBinaryMemoryStream* EDIFileDataOrNull() const { return FEDIFileData.get(); }

private:
    // This member is private, but the field metadata reaches it through a member pointer under the
    // name "EDIFileData".
    std::unique_ptr<TROBinaryMemoryStream> FEDIFileData;
};

class TEDIFiles : public TRORecordArray<TEDIFiles, TEDIFile> {
public:
    HV_RO_ARRAY(TEDIFiles)
};

class TEDIClientCloudSettings : public TROComplexType {
public:
    HV_RO_RECORD(TEDIClientCloudSettings)
    std::string Host;
    int32_t Port = 0;
    std::string CustomerID, VerificationID, Password;
};

class TEDIClientConfig : public TROComplexType {
public:
    HV_RO_RECORD(TEDIClientConfig)
    TEDIClientCloudSettings& CloudSettings() { return RoLazy(FCloudSettings); }
    TEDIClientCloudSettings* CloudSettingsOrNull() const { return FCloudSettings.get(); }
    // Replaces the current settings and takes ownership of the new ones. Passing null makes the
    // field null again.
    void SetCloudSettings(std::unique_ptr<TEDIClientCloudSettings> v) { FCloudSettings = std::move(v); }
    TEDIClientProfileList& ProfileList() { return RoLazy(FProfileList); }
    TEDIClientProfileList* ProfileListOrNull() const { return FProfileList.get(); }

private:
    std::unique_ptr<TEDIClientCloudSettings> FCloudSettings;
    std::unique_ptr<TEDIClientProfileList> FProfileList;
};

class TTarvikDataChangeID : public TROComplexType {
public:
    HV_RO_RECORD(TTarvikDataChangeID)
    std::string DataID, ID;
    bool IsInteger = false;
};

class TTarvikDataChangeIDList : public TRORecordArray<TTarvikDataChangeIDList, TTarvikDataChangeID> {
public:
    HV_RO_ARRAY(TTarvikDataChangeIDList)
};

// Derives from TTarvikDataChangeID, so a list declared with TTarvikDataChangeID elements can hold
// this class. The serializer test checks that such an element is read back as this class.
class TTarvikDataChangeInfo : public TTarvikDataChangeID {
public:
    HV_RO_RECORD(TTarvikDataChangeInfo)
    TTarvikGeneralDataChangeType ChangeType = TTarvikGeneralDataChangeType::gdctAdded;
    TTarvikDataChangeIDList& RelatedDataIDList() { return RoLazy(FRelatedDataIDList); }
    TTarvikDataChangeIDList* RelatedDataIDListOrNull() const { return FRelatedDataIDList.get(); }

private:
    // Holds the same list type that contains this class, so records can nest to any depth; the
    // reader's MaxDepth limit is what bounds that depth.
    std::unique_ptr<TTarvikDataChangeIDList> FRelatedDataIDList;
};

// Every scalar kind, for round trips.
class TAllKinds : public TROComplexType {
public:
    // TAllKinds has one field of each scalar kind, plus a variant, so a single round trip
    // exercises them all.
    HV_RO_RECORD(TAllKinds)
    std::string Text, Ansi;
    int32_t Int = 0;
    int64_t Big = 0;
    bool Flag = false;
    TTestState State = TTestState::tsNew;
    // When is bound as a date-time field in the metadata, while Amount is a plain double.
    double When = 0, Amount = 0;
    TROVariant Value;
};

// Value arrays hold plain values rather than records; the third template argument gives their wire
// kind.
class TTarvikStringArray
    : public TROValueArray<TTarvikStringArray, std::string, TROValueKind::UnicodeString> {
public:
    HV_RO_ARRAY(TTarvikStringArray)
};
class TTarvikIntegerArray : public TROValueArray<TTarvikIntegerArray, int32_t, TROValueKind::Integer> {
public:
    HV_RO_ARRAY(TTarvikIntegerArray)
};
// This array holds std::string like TTarvikStringArray; its elements differ only in being written
// as Ansi strings.
class TTarvikTmpFileStorageFiles
    : public TROValueArray<TTarvikTmpFileStorageFiles, std::string, TROValueKind::AnsiString> {
public:
    HV_RO_ARRAY(TTarvikTmpFileStorageFiles)
};

class TTarvikFieldValidationError : public TROComplexType {
public:
    HV_RO_RECORD(TTarvikFieldValidationError)
    std::string FieldName, ErrorMsg;
};
class TTarvikFieldValidationErrors
    : public TRORecordArray<TTarvikFieldValidationErrors, TTarvikFieldValidationError> {
public:
    HV_RO_ARRAY(TTarvikFieldValidationErrors)
};

class ETarvikServerUnavailable : public EROException {
public:
    // Declares an exception that carries fields; its field list comes from HV_RO_EXCEPTION_INFO.
    HV_RO_EXCEPTION_WITH_FIELDS(ETarvikServerUnavailable, EROException)
    ETarvikServerUnavailable(std::string message, std::string aMsg)
        : EROException(std::move(message)), Msg(std::move(aMsg)) {}
    // This field is sent under the name "Msg", separately from the message text passed to
    // EROException.
    std::string Msg;
};

class ETarvikFieldValidationErrors : public EROException {
public:
    HV_RO_EXCEPTION_WITH_FIELDS(ETarvikFieldValidationErrors, EROException)
    TTarvikFieldValidationErrors& Errors() { return RoLazy(FErrors); }
    TTarvikFieldValidationErrors* ErrorsOrNull() const { return FErrors.get(); }

private:
    // A shared_ptr keeps the class copyable, which a unique_ptr member would not. As a result,
    // copies of the exception share one errors list.
    std::shared_ptr<TTarvikFieldValidationErrors> FErrors;
};

// These exceptions carry only their message text. Both are registered by name in
// RegisterTestTypes.
HV_RO_EXCEPTION(ETarvikPermissionDenied, EROException);
HV_RO_EXCEPTION(ETarvikClientUpdateUnavailable, EROException);

// A service interface and its proxy.
class ITestSvc : public virtual IROInterface {
public:
    // TTestSvc_Proxy's factory is registered under this key.
    static constexpr TGUID IID = {
        0xAB643FE8, 0x3628, 0x4C2D, {0x89, 0x80, 0x4A, 0xC3, 0x3F, 0x00, 0x79, 0xA8}};
    virtual void StillAlive() = 0;
    virtual bool RegisterClient(const TEDIClient& client) = 0;
    virtual std::string Echo(const std::string& text) = 0;
    virtual std::unique_ptr<TEDIFiles> CheckForOutgoing(const std::string& profileID) = 0;
    // fileID is an output parameter; the proxy fills it from the "FileID" value in the response.
    virtual bool UpdateToProduct(const std::string& appID, std::string& fileID) = 0;
    virtual void ProcessFiles(const std::string& profileID, const TEDIFiles& files) = 0;
};

class TTestSvc_Proxy : public TROProxy, public ITestSvc {
public:
    using TROProxy::TROProxy;
    // Must equal the name of the service that AddTestServices registers.
    std::string GetDefaultInterfaceName() const override { return "EDIClientSvc"; }
    void StillAlive() override;
    bool RegisterClient(const TEDIClient& client) override;
    std::string Echo(const std::string& text) override;
    std::unique_ptr<TEDIFiles> CheckForOutgoing(const std::string& profileID) override;
    bool UpdateToProduct(const std::string& appID, std::string& fileID) override;
    void ProcessFiles(const std::string& profileID, const TEDIFiles& files) override;
};

// An event interface and its invoker.
class IGeneralServerEvt : public virtual IROInterface {
public:
    virtual void ServerShutdownWarning(int32_t minutesUntil) = 0;
    virtual void ServerShutdownNow() = 0;
    virtual void DataChangeEvent(const TTarvikDataChangeInfo& info) = 0;
};

class TGeneralServerEvt_Invoker : public TROEventInvoker {
public:
    // Builds the table that maps event names to handler calls.
    TGeneralServerEvt_Invoker();
};

// Registers every class above once; safe to call from every test.
void RegisterTestTypes();

// A server with the test service "EDIClientSvc" (Echo, StillAlive, RegisterClient, CheckForOutgoing,
// UpdateToProduct, ProcessFiles) and "Secure" (needs a session).
void AddTestServices(TROServer& server, std::atomic<int>* processFilesCalls = nullptr);

// Hex text ("48 56 ...", spaces and line breaks ignored) to bytes, and back.
std::string FromHex(std::string_view hex);
// The output format is upper-case hex pairs separated by single spaces.
std::string ToHex(std::string_view bytes);

} // namespace hv::rotest
