/*
 * Builds the names shared by the client, the administrator and the updater once, in a
 * function-local static filled by a lambda. C++ guarantees that initialization runs once, even
 * when several threads make the first call. Every caller gets a const reference that stays valid
 * for the whole process.
 */
#include "client/EDIClientConsts.h"

namespace hv {

const TEDIClientConsts& EDIClientConsts() {
    static const TEDIClientConsts consts = [] {
        TEDIClientConsts c;
        // Fixed for the product. Nothing derives it from the instance identifier.
        c.Client.AppID = "6F2C1A0E-4B7D-4E39-9B1A-2D5C8E7F3A41";
        c.Client.ServiceName = "HVEDIClient";
        c.Client.DisplayName = "Halvane EDI Client";
        c.Client.Description = "";
        // Linux program file names (the installation folder holds these binaries).
        c.Client.FileName = "hvediclient";
        c.Updater.ServiceName = "HVEDIClientUpd";
        c.Updater.DisplayName = "Halvane EDI Client Updater";
        c.Updater.Description = "";
        c.Updater.FileName = "hvediclientupd";
        c.Config.ConfigName = "Main";
        c.Config.ConfigVersion = "Version";
        // The settings code writes this value into the ConfigVersion item, and also writes it when
        // it migrates the legacy main list.
        c.Config.ConfigVersionValue = 2;
        c.Config.ID = "ID";
        c.Config.Password = "Password";
        c.Config.EnableAdvancedLogging = "EnableAdvancedLogging";
        // These strings are the element names of the Comms list in SETTINGS.XML. Renaming one
        // would leave existing files' values unread.
        c.Config.Comms.ConfigName = "Comms";
        c.Config.Comms.HTTPBinEnabled = "HTTPBinEnabled";
        c.Config.Comms.HTTPURL = "HTTPURL";
        c.Config.Comms.TCPEnabled = "TCPEnabled";
        c.Config.Comms.SuperTCPEnabled = "SuperTCPEnabled";
        c.Config.Comms.TCPHost = "TCPHost";
        c.Config.Comms.TCPPort = "TCPPort";
        c.Config.Comms.DatabaseName = "Database";
        c.Config.Comms.Encryption = "Encryption";
        c.Config.Comms.EncryptionPassphrase = "EncryptionPassphrase";
        c.Config.Comms.ConnectTimeout = "ConnectTimeout";
        c.Config.Comms.RequestTimeout = "RequestTimeout";
        c.Config.Comms.CloudEncryptionPassphrase = "CloudEncryptionPassphrase";
        c.Config.Comms.CloudLegacyEncryptionPassphrase = "CloudLegacyEncryptionPassphrase";
        return c;
    }();
    return consts;
}

} // namespace hv
