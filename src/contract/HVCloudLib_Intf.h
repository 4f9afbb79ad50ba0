#pragma once
// Binding units of the maker's cloud: "HVCloudCoreLib" (login and the core services),
// "HVCloudDataAggregatorLib" (data exchanged through the cloud), "HVCloudeRxLib" (the legacy
// e-prescription service) and "TarvikServerRemoteCommandSharedLib" (remote-command records). The cloud is a
// server of our own remote-call runtime; these are its client ends.
#include "rpc/RO.h"

#include <cstdint>
#include <memory>
#include <string>

namespace hv {

inline constexpr const char* HVCloudCoreLibName = "HVCloudCoreLib";
inline constexpr const char* HVCloudDataAggregatorLibName = "HVCloudDataAggregatorLib";
inline constexpr const char* HVCloudeRxLibName = "HVCloudeRxLib";
inline constexpr const char* TarvikServerRemoteCommandSharedLibName = "TarvikServerRemoteCommandSharedLib";

// The cloud endpoint as the program knows it. The host comes from the cloud settings the practice
// server sends; DefaultHost is only a placeholder for deployments that have none.
struct THalvaneCloudConsts {
    std::string DefaultHost = "cloud.halvane.invalid";
    int32_t DefaultPort = 12001;
    std::string APIID = "{A1C7E9D3-5B28-4E6F-8C04-D3B6F0A2E971}"; // this program at the cloud
};
const THalvaneCloudConsts& HalvaneCloudConsts();

struct TCloudCommunicationEndpointIncludeSharedConsts {
    std::string AutoDiscoveryServiceName;
    std::string AESEnvelopeMarker = "HalvaneCloudStrongEncryption";
    // The default passphrase of the cloud's envelope (a setting can replace it).
    std::string DefaultEncryptionPassphrase = "E2A90C47-6B1D-4F3E-A0C8-5D9E2B7F13A4";
};
const TCloudCommunicationEndpointIncludeSharedConsts& CloudCommunicationEndpointIncludeSharedConsts();

// The legacy e-prescription channel's envelope.
inline constexpr const char* CloudLegacyEnvelopeMarker = "AES";
inline constexpr const char* CloudLegacyDefaultEncryptionPassphrase =
    "B7E41D0F9A2C6E5B8D3F1A7C0E9B4D2F6A8C1E3B5D7F9A0C2E4B6D8F1A3C5E7B";

// A login the cloud does not accept.
HV_RO_EXCEPTION(ECloudLoginNotValidated, EROException);

// One data item waiting at the cloud.
class TCloudDataAggregated : public TROComplexType {
public:
    HV_RO_RECORD(TCloudDataAggregated)
    std::string DataID;
    std::string ServiceID;
    std::string PurposeID;
    std::string FormatID;
    std::string OriginalFilename;
    int32_t FileSize = 0;
};

class TCloudDataAggregatedList : public TRORecordArray<TCloudDataAggregatedList, TCloudDataAggregated> {
public:
    HV_RO_ARRAY(TCloudDataAggregatedList)
};

// A file handed to the cloud; FileData is created empty on first access.
class TCloudDataAggregatedAdd : public TROComplexType {
public:
    HV_RO_RECORD(TCloudDataAggregatedAdd)
    std::string ServiceID;
    std::string PurposeID;
    std::string DestinationID;
    std::string FormatID;
    std::string OriginalFileName;
    TROBinaryMemoryStream& FileData() { return RoLazy(FFileData); }
    TROBinaryMemoryStream* FileDataOrNull() const { return FFileData.get(); }

private:
    std::unique_ptr<TROBinaryMemoryStream> FFileData;
};

// The cloud's report that it delivered a data item.
class TCloudDataAggregatedDeliveryReport : public TROComplexType {
public:
    HV_RO_RECORD(TCloudDataAggregatedDeliveryReport)
    std::string DataID;
    std::string EDIFileID;
    double DeliveredDateTime = 0;
};

class TCloudDataAggregatedDeliveryReportList
    : public TRORecordArray<TCloudDataAggregatedDeliveryReportList, TCloudDataAggregatedDeliveryReport> {
public:
    HV_RO_ARRAY(TCloudDataAggregatedDeliveryReportList)
};

class TTarvikRemoteCommand : public TROComplexType {
public:
    HV_RO_RECORD(TTarvikRemoteCommand)
    std::string CommandID;
    std::string CommandData;
};

class TTarvikRemoteCommandList : public TRORecordArray<TTarvikRemoteCommandList, TTarvikRemoteCommand> {
public:
    HV_RO_ARRAY(TTarvikRemoteCommandList)
};

// --- HVCloudCoreLib ---------------------------------------------------------------------------------
// The product-feed and update-server services exchange records whose members the contract does not
// give (feed lists, feeds, update checks); those operations are left out here, and the services stay
// registered under their identifiers. GetFeedSuccessful carries a plain string and is declared.

class IProductFeedCheckSvc : public virtual IROInterface {
public:
    static constexpr TGUID IID{0xA557FF0A, 0xE102, 0x4E8A, {0x80, 0x5D, 0x4C, 0x84, 0x5A, 0x0F, 0x23, 0x0E}};
    // The third operation of the interface (after CheckForFeeds and GetFeed): the feed arrived.
    virtual void GetFeedSuccessful(const std::string& ProductFeedID) = 0;
};

class ICloudLoginSvc : public virtual IROInterface {
public:
    static constexpr TGUID IID{0x210F7FA5, 0x4271, 0x4759, {0xA7, 0xE2, 0x39, 0x62, 0x23, 0x9C, 0xCD, 0x65}};
    virtual bool Login(const std::string& CustomerID, const std::string& VerificationID,
                       const std::string& Password, const std::string& APIID) = 0;
};

class IDiagnosticSvc : public virtual IROInterface {
public:
    static constexpr TGUID IID{0x25BE475E, 0x3045, 0x4BC1, {0xA2, 0x38, 0x11, 0x04, 0x92, 0x7C, 0xED, 0x95}};
    virtual void TestConnection() = 0;
};

class IUpdateServerSvc : public virtual IROInterface {
public:
    static constexpr TGUID IID{0x690B4D29, 0x924C, 0x4309, {0xB2, 0x07, 0x68, 0x24, 0x03, 0x17, 0x0D, 0x28}};
};

class IPrescriptionBenefitsSvc : public virtual IROInterface {
public:
    static constexpr TGUID IID{0xC90C0B26, 0xC439, 0x47AD, {0x8C, 0xCD, 0xE9, 0xFA, 0xD0, 0x21, 0x4C, 0x7B}};
    virtual std::unique_ptr<TROBinaryMemoryStream> FormularyCheck(const std::string& NDC, const std::string& FormularyID,
                                                                  const std::string& CoverageID,
                                                                  const std::string& AlternativesID,
                                                                  const std::string& CopayID) = 0;
};

class IRemoteCommandCheckSvc : public virtual IROInterface {
public:
    static constexpr TGUID IID{0x38E9D49F, 0xF470, 0x4140, {0xBF, 0x1D, 0x58, 0x07, 0x62, 0x69, 0x84, 0x8A}};
    virtual std::unique_ptr<TTarvikRemoteCommandList> CheckForRemoteCommands() = 0;
};

// --- HVCloudDataAggregatorLib -------------------------------------------------------------------------

class ICloudDataAggregatorSvc : public virtual IROInterface {
public:
    static constexpr TGUID IID{0x3895ABA8, 0x77C2, 0x4BDD, {0x99, 0xEA, 0x29, 0x76, 0x76, 0x42, 0x74, 0x1E}};
    virtual std::unique_ptr<TCloudDataAggregatedList> CheckForData(const std::string& ServiceID,
                                                                   const std::string& PurposeID) = 0;
    virtual void ReceivedDataSuccessfully(const std::string& DataID) = 0;
    virtual std::unique_ptr<TROBinaryMemoryStream> GetData(const std::string& DataID) = 0;
    virtual void AddData(const TCloudDataAggregatedAdd* Info) = 0;
    virtual std::unique_ptr<TCloudDataAggregatedDeliveryReportList> CheckForDeliveredFiles(
        const std::string& ServiceID, const std::string& PurposeID) = 0;
};

// --- HVCloudeRxLib -------------------------------------------------------------------------------------

class IeRxSvc : public virtual IROInterface {
public:
    static constexpr TGUID IID{0xC96F56A3, 0xB8A8, 0x428D, {0xAC, 0xFB, 0xE1, 0x84, 0xB5, 0xF0, 0x6F, 0xD8}};
    virtual void SendRx(const std::string& CustomerID, const std::string& NCPDPData) = 0;
};

// --- Proxies -------------------------------------------------------------------------------------------

class TProductFeedCheckSvc_Proxy : public TROProxy, public virtual IProductFeedCheckSvc {
public:
    using TROProxy::TROProxy;
    std::string GetDefaultInterfaceName() const override { return "ProductFeedCheckSvc"; }
    void GetFeedSuccessful(const std::string& ProductFeedID) override;
};

class TCloudLoginSvc_Proxy : public TROProxy, public virtual ICloudLoginSvc {
public:
    using TROProxy::TROProxy;
    std::string GetDefaultInterfaceName() const override { return "CloudLoginSvc"; }
    bool Login(const std::string& CustomerID, const std::string& VerificationID, const std::string& Password,
               const std::string& APIID) override;
};

class TDiagnosticSvc_Proxy : public TROProxy, public virtual IDiagnosticSvc {
public:
    using TROProxy::TROProxy;
    std::string GetDefaultInterfaceName() const override { return "DiagnosticSvc"; }
    void TestConnection() override;
};

class TUpdateServerSvc_Proxy : public TROProxy, public virtual IUpdateServerSvc {
public:
    using TROProxy::TROProxy;
    std::string GetDefaultInterfaceName() const override { return "UpdateServerSvc"; }
};

class TPrescriptionBenefitsSvc_Proxy : public TROProxy, public virtual IPrescriptionBenefitsSvc {
public:
    using TROProxy::TROProxy;
    std::string GetDefaultInterfaceName() const override { return "PrescriptionBenefitsSvc"; }
    std::unique_ptr<TROBinaryMemoryStream> FormularyCheck(const std::string& NDC, const std::string& FormularyID,
                                                          const std::string& CoverageID,
                                                          const std::string& AlternativesID,
                                                          const std::string& CopayID) override;
};

class TRemoteCommandCheckSvc_Proxy : public TROProxy, public virtual IRemoteCommandCheckSvc {
public:
    using TROProxy::TROProxy;
    std::string GetDefaultInterfaceName() const override { return "RemoteCommandCheckSvc"; }
    std::unique_ptr<TTarvikRemoteCommandList> CheckForRemoteCommands() override;
};

class TCloudDataAggregatorSvc_Proxy : public TROProxy, public virtual ICloudDataAggregatorSvc {
public:
    using TROProxy::TROProxy;
    std::string GetDefaultInterfaceName() const override { return "CloudDataAggregatorSvc"; }
    std::unique_ptr<TCloudDataAggregatedList> CheckForData(const std::string& ServiceID,
                                                           const std::string& PurposeID) override;
    void ReceivedDataSuccessfully(const std::string& DataID) override;
    std::unique_ptr<TROBinaryMemoryStream> GetData(const std::string& DataID) override;
    void AddData(const TCloudDataAggregatedAdd* Info) override;
    std::unique_ptr<TCloudDataAggregatedDeliveryReportList> CheckForDeliveredFiles(const std::string& ServiceID,
                                                                                   const std::string& PurposeID) override;
};

class TeRxSvc_Proxy : public TROProxy, public virtual IeRxSvc {
public:
    using TROProxy::TROProxy;
    std::string GetDefaultInterfaceName() const override { return "eRxSvc"; }
    void SendRx(const std::string& CustomerID, const std::string& NCPDPData) override;
};

// Program start-up and end: records, arrays, proxies and the exception class (counted, like every unit).
void RegisterHVCloudLibIntf();
void UnregisterHVCloudLibIntf();

} // namespace hv
