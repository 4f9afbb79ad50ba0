#pragma once
// What plug-in instances may ask of the engine that runs their profile: hand files to the server,
// walk through the files the server holds for the profile, and read the cloud settings. The
// profile's engine implements it; it outlives every plug-in instance that holds it.
#include <string>

namespace hv {

// The cloud account settings of the received configuration (defined with the server records).
class TEDIClientCloudSettings;

class IEDIClientScriptEngineCallback {
public:
    static constexpr const char* IID = "{E77265D8-B156-48A0-9C40-39569F422168}";

    virtual ~IEDIClientScriptEngineCallback() = default;

    virtual void AddFileToProcess(const std::string& FileName, const std::string& FormatID) = 0;
    virtual void ProcessFiles() = 0;
    virtual bool CheckForOutgoing() = 0;
    virtual bool OutgoingFileNext() = 0;
    virtual std::string OutgoingFileID() = 0;
    virtual std::string OutgoingFileName() = 0;
    virtual std::string OutgoingFormatID() = 0;
    virtual std::string LocalFileName() = 0;
    virtual void OutgoingFileSent() = 0;
    virtual void OutgoingFileDelivered(const std::string& EDIFileID) = 0;
    virtual const TEDIClientCloudSettings* CloudSettings() = 0;
};

} // namespace hv
