#pragma once
// The client's settings: the lists "Main", "Comms" and "Logging" in SETTINGS.XML, the one-time
// migration from the legacy registry key, and the write-back at shutdown.
#include "foundation/config/RegistryStore.h"
#include "foundation/config/TarvikDataList.h"
#include "foundation/config/TarvikDataListRegistry.h"
#include "foundation/config/TarvikDataListXML.h"
#include "foundation/config/TarvikEncryption.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace hv {

// Stored value of an item flagged Encrypted (none of the client's items is): the value encrypted
// with the item's name as key, in the single-byte code page.
std::string EDIClientEncryptItemValue(const ITarvikEncryption* Encryption, const std::string& Value,
                                      const TTarvikDataListItem& Item);
std::string EDIClientDecryptItemValue(const ITarvikEncryption* Encryption, const std::string& Value,
                                      const TTarvikDataListItem& Item);

class TEDIClientDataListXML : public TTarvikDataListXML {
public:
    TEDIClientDataListXML(std::string AFileName, std::string ARootSettingsNodeName,
                          std::string ADataListNodeName, std::string AConfigName,
                          std::shared_ptr<ITarvikEncryption> Encryption);
    std::string EncryptItemValue(const std::string& Value, TTarvikDataListItem& Item) override;
    std::string DecryptItemValue(const std::string& Value, TTarvikDataListItem& Item) override;

private:
    std::shared_ptr<ITarvikEncryption> FEncryption;
};

class TEDIClientDataListRegistry : public TTarvikDataListRegistry {
public:
    TEDIClientDataListRegistry(std::shared_ptr<IRegistryStore> store, std::string ARootKey,
                               std::string AConfigRootKey, std::string AConfigName,
                               std::shared_ptr<ITarvikEncryption> Encryption);
    std::string EncryptItemValue(const std::string& Value, TTarvikDataListItem& Item) override;
    std::string DecryptItemValue(const std::string& Value, TTarvikDataListItem& Item) override;

private:
    std::shared_ptr<ITarvikEncryption> FEncryption;
};

class TEDIClientPersistedConfig {
public:
    // fileName: the settings file (PersistedConfigFilePath() by default). legacyRegistry: the store
    // holding the legacy key, or null when there is none (LegacyRegistryStore() by default).
    explicit TEDIClientPersistedConfig(std::shared_ptr<ITarvikEncryption> Encryption);
    TEDIClientPersistedConfig(std::shared_ptr<ITarvikEncryption> Encryption, std::string fileName,
                              std::shared_ptr<IRegistryStore> legacyRegistry);

    // Reads every list from the settings file; without the file, migrates once from the legacy key.
    void ReadAll();
    // Writes back at shutdown what the client added itself (items the file lacked when read:
    // defaults and migrated values). A value in the file now, including one another program saved
    // while the client ran, is never replaced.
    void WriteAll();
    // Writes every list as it stands (the administrator's save). Our own items that the file holds
    // only once set (the time-outs, the cloud passphrases) stay out while the file lacks them and
    // they hold their defaults.
    // stillAsSeen, when given, is asked once no other writer can change the file any more: false
    // writes nothing and answers false (the file changed since the caller read it).
    bool SaveAll(const std::function<bool()>& stillAsSeen = {});
    // A first run keeps its identity from its first moment: writes every list when the file is
    // missing or blank.
    void WriteIfNew();
    // Takes the space for the write-back at the stop now, while there is some: a file beside the
    // settings (".tmp-reserve") that WriteAll then writes into, so a disk that fills up while the
    // client runs cannot stop it. Without space, the write-back needs it at the stop (a warning).
    void ReserveWriteBack();
    // Whether a legacy store still holds settings to migrate (or cannot be read to tell).
    static bool MigrationPending(const std::shared_ptr<IRegistryStore>& legacyRegistry);

    // Why a settings file with the client's root is damaged for a client that has given out its
    // identity: it holds no Main list or no client ID there ("" otherwise, and for a file that is
    // missing, blank or not the client's settings, which other checks name).
    static std::string MissingIdentityProblem(const std::string& fileName);

    // The client's words for a stored password that its ID does not decrypt (reason: the cipher's).
    static std::string PasswordUndecryptableMessage(const std::string& id, const std::string& reason);

    const std::string& FileName() const { return FFileName; }

    // The settings file: settings folder + "SETTINGS.XML".
    static std::string PersistedConfigFilePath();
    static std::string RootSettingsNodeName() { return "EDIClientSettings"; }
    static std::string DataListsNodeName() { return "DataLists"; }
    // The legacy key below HKEY_LOCAL_MACHINE ("\SOFTWARE\KANDOR\Halvane\5.0\EDIClient\").
    static std::string LegacyKey();
    // The same key as a 32-bit program saw it on 64-bit Windows ("\SOFTWARE\WOW6432Node\...");
    // the migration looks there when the plain key is missing.
    static std::string LegacyKeyWow64();
    // The file-backed registry of a migrated installation: "LegacyRegistry.reg" in the settings
    // folder, or null when it does not exist. It is parsed only when a migration reads it.
    static std::shared_ptr<IRegistryStore> LegacyRegistryStore();

    TTarvikDataListList ConfigList;

private:
    void InitConfigLists();
    TEDIClientDataListXML* AddDataList(const std::string& name);
    // Reads the list's legacy key into the list; false when it has none.
    bool MigrateDataListFromRegistry(TTarvikDataList& list, const std::string& legacyKey);
    // Item names each list holds in the settings file now (missing list: absent from the map).
    std::map<std::string, std::set<std::string>> ItemsInFile() const;

    std::shared_ptr<ITarvikEncryption> FEncryption;
    std::string FFileName;
    std::shared_ptr<IRegistryStore> FLegacyRegistry;
    std::string FReserve; // the space taken by ReserveWriteBack, while it is there
};

} // namespace hv
