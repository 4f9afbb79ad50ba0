#pragma once
// Names shared by the client, the administrator and the updater: services, files and settings lists.
#include <cstdint>
#include <string>

namespace hv {

struct TEDIClientProgramConsts {
    std::string AppID; // the client towards the update service; fixed for the product
    std::string ServiceName;
    std::string DisplayName;
    std::string Description;
    std::string FileName;
};

struct TEDIClientConsts {
    TEDIClientProgramConsts Client;
    TEDIClientProgramConsts Updater;
    struct {
        std::string ConfigName;
        std::string ConfigVersion;
        int32_t ConfigVersionValue = 0;
        std::string ID;
        std::string Password;
        std::string EnableAdvancedLogging;
        struct {
            std::string ConfigName;
            std::string HTTPBinEnabled;
            std::string HTTPURL;
            std::string TCPEnabled;
            std::string SuperTCPEnabled;
            std::string TCPHost;
            std::string TCPPort;
            std::string DatabaseName;
            std::string Encryption;
            std::string EncryptionPassphrase;
            // Time-outs of every remote call, in milliseconds (not written unless set).
            std::string ConnectTimeout;
            std::string RequestTimeout;
            // Passphrases of the cloud's envelopes, when a deployment replaces the built-in ones (not
            // written unless set).
            std::string CloudEncryptionPassphrase;
            std::string CloudLegacyEncryptionPassphrase;
        } Comms;
    } Config;
};

const TEDIClientConsts& EDIClientConsts();

} // namespace hv
