#include "client/EDIClientPersistedConfig.h"

#include "client/EDIClientConsts.h"
#include "client/EDIClientInstanceID.h"
#include "client/SettingsStartCheck.h"
#include "foundation/config/DataListFileIO.h"
#include "foundation/config/Registry.h"
#include "foundation/logging/CodeSite.h"
#include "foundation/logging/CodeSitePersistedConfig.h"
#include "foundation/text/Codec.h"
#include "foundation/text/Guid.h"
#include "foundation/text/HalvaneAllAppsConsts.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <pugixml.hpp>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace hv {

std::string EDIClientEncryptItemValue(const ITarvikEncryption* Encryption, const std::string& Value,
                                      const TTarvikDataListItem& Item) {
    if (!Item.Encrypted || !Encryption)
        return Value;
    return Cp1252ToUtf8(Encryption->EncryptString(Utf8ToCp1252(Value), Utf8ToCp1252(Item.ItemName)));
}

std::string EDIClientDecryptItemValue(const ITarvikEncryption* Encryption, const std::string& Value,
                                      const TTarvikDataListItem& Item) {
    if (!Item.Encrypted || !Encryption)
        return Value;
    return Cp1252ToUtf8(Encryption->DecryptString(Utf8ToCp1252(Value), Utf8ToCp1252(Item.ItemName)));
}

TEDIClientDataListXML::TEDIClientDataListXML(std::string AFileName, std::string ARootSettingsNodeName,
                                             std::string ADataListNodeName, std::string AConfigName,
                                             std::shared_ptr<ITarvikEncryption> Encryption)
    : TTarvikDataListXML(std::move(AFileName), std::move(ARootSettingsNodeName), std::move(ADataListNodeName),
                         std::move(AConfigName)),
      FEncryption(std::move(Encryption)) {}

std::string TEDIClientDataListXML::EncryptItemValue(const std::string& Value, TTarvikDataListItem& Item) {
    return EDIClientEncryptItemValue(FEncryption.get(), Value, Item);
}

std::string TEDIClientDataListXML::DecryptItemValue(const std::string& Value, TTarvikDataListItem& Item) {
    return EDIClientDecryptItemValue(FEncryption.get(), Value, Item);
}

TEDIClientDataListRegistry::TEDIClientDataListRegistry(std::shared_ptr<IRegistryStore> store,
                                                       std::string ARootKey, std::string AConfigRootKey,
                                                       std::string AConfigName,
                                                       std::shared_ptr<ITarvikEncryption> Encryption)
    : TTarvikDataListRegistry(std::move(store), std::move(ARootKey), std::move(AConfigRootKey),
                              std::move(AConfigName)),
      FEncryption(std::move(Encryption)) {}

std::string TEDIClientDataListRegistry::EncryptItemValue(const std::string& Value,
                                                         TTarvikDataListItem& Item) {
    return EDIClientEncryptItemValue(FEncryption.get(), Value, Item);
}

std::string TEDIClientDataListRegistry::DecryptItemValue(const std::string& Value,
                                                         TTarvikDataListItem& Item) {
    return EDIClientDecryptItemValue(FEncryption.get(), Value, Item);
}

TEDIClientPersistedConfig::TEDIClientPersistedConfig(std::shared_ptr<ITarvikEncryption> Encryption)
    : TEDIClientPersistedConfig(std::move(Encryption), PersistedConfigFilePath(), LegacyRegistryStore()) {}

TEDIClientPersistedConfig::TEDIClientPersistedConfig(std::shared_ptr<ITarvikEncryption> Encryption,
                                                     std::string fileName,
                                                     std::shared_ptr<IRegistryStore> legacyRegistry)
    : FEncryption(std::move(Encryption)), FFileName(std::move(fileName)),
      FLegacyRegistry(std::move(legacyRegistry)) {
    InitConfigLists();
}

std::string TEDIClientPersistedConfig::PersistedConfigFilePath() {
    return EDIClientSettingsFolder() + "SETTINGS.XML";
}

std::string TEDIClientPersistedConfig::LegacyKey() {
    return HalvaneAllAppsConsts().Registry.Key + "EDIClient\\";
}

std::string TEDIClientPersistedConfig::LegacyKeyWow64() {
    // Where a 32-bit program's settings landed on 64-bit Windows.
    const std::string key = LegacyKey();
    const std::string software = "\\SOFTWARE\\";
    return key.rfind(software, 0) == 0 ? software + "WOW6432Node\\" + key.substr(software.size()) : key;
}

namespace {

// The legacy export, parsed on first use: only a migration reads it, so a damaged export never
// stops a start that has its settings file.
class TLazyFileRegistryStore : public IRegistryStore {
public:
    explicit TLazyFileRegistryStore(std::string path) : FPath(std::move(path)) {}
    bool KeyExists(const std::string& path) const override { return Store().KeyExists(path); }
    void CreateKey(const std::string& path) override { Store().CreateKey(path); }
    bool DeleteKey(const std::string& path) override { return Store().DeleteKey(path); }
    std::vector<std::string> SubKeyNames(const std::string& path) const override {
        return Store().SubKeyNames(path);
    }
    std::vector<std::string> ValueNames(const std::string& path) const override {
        return Store().ValueNames(path);
    }
    std::optional<TRegistryValue> ReadValue(const std::string& path, const std::string& name) const override {
        return Store().ReadValue(path, name);
    }
    void WriteValue(const std::string& path, const std::string& name, const TRegistryValue& value) override {
        Store().WriteValue(path, name, value);
    }
    bool DeleteValue(const std::string& path, const std::string& name) override {
        return Store().DeleteValue(path, name);
    }

private:
    IRegistryStore& Store() const {
        if (!FStore)
            FStore = std::make_unique<TFileRegistryStore>(FPath);
        return *FStore;
    }
    std::string FPath;
    mutable std::unique_ptr<TFileRegistryStore> FStore;
};

// Items of our own that the file holds only once someone sets them there.
bool WrittenOnlyWhenSet(const std::string& itemName) {
    const auto& c = EDIClientConsts().Config.Comms;
    return itemName == c.ConnectTimeout || itemName == c.RequestTimeout ||
           itemName == c.CloudEncryptionPassphrase || itemName == c.CloudLegacyEncryptionPassphrase;
}

// Writes the lists in one replacement of the file, each through a copy that leaves out what the
// file is to hold only when set.
// How long a writer waits for another one's turn: a write takes milliseconds, and the administrator
// asks its questions before it takes its turn, never while it holds it.
constexpr std::chrono::seconds SettingsWriteTurnBound{10};

// The writers of one settings file (the client at its first start, a migration and the write-back at
// its stop; the administrator's save) take turns: each reads what the file holds, merges and replaces
// it while holding its turn, so none replaces a file with one made from content it did not see. The
// turn is a record lock (open file description) on the client's folder lock file: no file of its own,
// apart from the client's one-client flock on the same file, and apart from the updater's flock on the
// program folder, which may be the settings folder and is held through a whole update (the client's
// stop among it). The kernel ends the turn however its holder ends.
class TSettingsWriteTurn {
public:
    explicit TSettingsWriteTurn(const std::string& settingsFile) {
        // no turn to take: each writer says so (the administrator writes nothing, the client warns)
        FFd =
            OpenSettingsFolderLockFile(std::filesystem::path(settingsFile).parent_path().string(), FProblem);
        if (FFd < 0)
            return;
        struct flock turn {};
        turn.l_type = F_WRLCK;
        turn.l_whence = SEEK_SET;
        turn.l_start = 0;
        turn.l_len = 1;
        const auto deadline = std::chrono::steady_clock::now() + SettingsWriteTurnBound;
        // the lock has no time-out of its own: try without blocking until the bound has passed
        while (::fcntl(FFd, F_OFD_SETLK, &turn) != 0) {
            const int error = errno;
            if ((error != EAGAIN && error != EACCES && error != EINTR) ||
                std::chrono::steady_clock::now() >= deadline) {
                FBusy = error == EAGAIN || error == EACCES;
                ::close(std::exchange(FFd, -1));
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~TSettingsWriteTurn() {
        if (FFd >= 0)
            ::close(FFd);
    }
    TSettingsWriteTurn(const TSettingsWriteTurn&) = delete;
    TSettingsWriteTurn& operator=(const TSettingsWriteTurn&) = delete;
    // Another writer held the file for longer than the bound.
    bool Busy() const { return FBusy; }
    // Why no turn could be taken on the lock file (naming it), or "".
    const std::string& Problem() const { return FProblem; }
    // What a writer that writes without its turn logs.
    void WarnUnlessTaken(const std::string& settingsFile) const {
        if (!FProblem.empty())
            CodeSite().SendWarning(
                "Settings file " + settingsFile +
                " written without waiting for other writers (the administrator's save): " + FProblem);
        else if (FBusy)
            CodeSite().SendWarning("Settings file " + settingsFile + " held by another writer for " +
                                   std::to_string(SettingsWriteTurnBound.count()) +
                                   " s; writing the settings back without waiting for it");
    }

private:
    int FFd = -1;
    bool FBusy = false;
    std::string FProblem;
};

void WriteListsToFile(std::vector<std::unique_ptr<TEDIClientDataListXML>>& copies,
                      const std::map<std::string, std::set<std::string>>& presentInFile,
                      const std::string& reserve = {}) {
    const std::set<std::string> none;
    std::vector<const TTarvikDataListXML*> lists;
    for (auto& copy : copies) {
        auto found = presentInFile.find(copy->ConfigName());
        const std::set<std::string>& present = found == presentInFile.end() ? none : found->second;
        std::erase_if(copy->Items, [&](const std::unique_ptr<TTarvikDataListItem>& item) {
            return WrittenOnlyWhenSet(item->ItemName) && !present.count(item->ItemName) &&
                   item->Value() == item->DefaultValue;
        });
        lists.push_back(copy.get());
    }
    DataListXMLWriteLists(lists, reserve);
}

} // namespace

std::shared_ptr<IRegistryStore> TEDIClientPersistedConfig::LegacyRegistryStore() {
    const std::string path = EDIClientSettingsFolder() + "LegacyRegistry.reg";
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return nullptr;
    return std::make_shared<TLazyFileRegistryStore>(path);
}

TEDIClientDataListXML* TEDIClientPersistedConfig::AddDataList(const std::string& name) {
    auto list = std::make_unique<TEDIClientDataListXML>(FFileName, RootSettingsNodeName(),
                                                        DataListsNodeName(), name, FEncryption);
    auto* raw = list.get();
    ConfigList.Add(std::move(list));
    return raw;
}

void TEDIClientPersistedConfig::InitConfigLists() {
    const auto& c = EDIClientConsts().Config;
    TTarvikDataList* main = AddDataList(c.ConfigName);
    main->AddConfigItem(c.ConfigVersion, c.ConfigVersionValue);
    main->AddConfigItem(c.ID, GUIDToString(NewGUID()).substr(1, 36));
    {
        // 32 upper-case hexadecimal digits, no braces, no dashes.
        std::string id = main->LookUp(c.ID)->DefaultValue;
        id.erase(std::remove(id.begin(), id.end(), '-'), id.end());
        std::transform(id.begin(), id.end(), id.begin(),
                       [](unsigned char ch) { return char(std::toupper(ch)); });
        main->LookUp(c.ID)->DefaultValue = id;
        main->LookUp(c.ID)->SetValueNoModify(id);
    }
    main->AddConfigItem(c.Password, std::string());
    main->AddConfigItem(c.EnableAdvancedLogging, false)->ForceExistance = false;

    TTarvikDataList* comms = AddDataList(c.Comms.ConfigName);
    comms->AddConfigItem(c.Comms.HTTPBinEnabled, false);
    comms->AddConfigItem(c.Comms.HTTPURL, std::string("http://localhost:8099/BIN"));
    comms->AddConfigItem(c.Comms.TCPEnabled, true);
    comms->AddConfigItem(c.Comms.TCPHost, std::string("localhost"));
    comms->AddConfigItem(c.Comms.TCPPort, int32_t(8090));
    comms->AddConfigItem(c.Comms.SuperTCPEnabled, false);
    comms->AddConfigItem(c.Comms.DatabaseName, std::string());
    comms->AddConfigItem(c.Comms.Encryption, false);
    comms->AddConfigItem(c.Comms.EncryptionPassphrase, std::string());
    // Finite waits on a server that stopped answering; kept out of the file unless set there.
    comms->AddConfigItem(c.Comms.ConnectTimeout, int32_t(30000))->ForceExistance = false;
    comms->AddConfigItem(c.Comms.RequestTimeout, int32_t(120000))->ForceExistance = false;
    // Empty: the cloud plug-in's built-in passphrases.
    comms->AddConfigItem(c.Comms.CloudEncryptionPassphrase, std::string())->ForceExistance = false;
    comms->AddConfigItem(c.Comms.CloudLegacyEncryptionPassphrase, std::string())->ForceExistance = false;

    TarvikCodeSitePersistedConfig::InitDataList(
        *AddDataList(TarvikCodeSitePersistedConfig::Consts().ConfigName));
}

std::map<std::string, std::set<std::string>> TEDIClientPersistedConfig::ItemsInFile() const {
    std::map<std::string, std::set<std::string>> result;
    std::string content;
    if (!DataListReadFile(FFileName, content))
        return result;
    pugi::xml_document doc;
    if (!doc.load_buffer(content.data(), content.size()))
        return result;
    pugi::xml_node root = doc.document_element();
    if (RootSettingsNodeName() != root.name())
        return result;
    for (size_t i = 0; i < ConfigList.Count(); ++i) {
        const std::string name = ConfigList[i]->ConfigName();
        pugi::xml_node list = root.child(DataListsNodeName().c_str()).child(name.c_str());
        if (!list)
            continue;
        auto& items = result[name];
        for (pugi::xml_node node : list.children())
            if (node.type() == pugi::node_element)
                items.insert(node.name());
    }
    return result;
}

namespace {

// The settings file holds the client password and the envelope passphrase: one readable by others
// is made its owner's only. Only a regular file, the one a write replaces (a link's target), and
// through the descriptor checked, so that no folder or other file a link names is changed.
void MakeSettingsFilePrivate(const std::string& fileName) {
    const int fd =
        ::open(DataListWriteTargetOf(fileName).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return; // the read says what is wrong with it
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0077) != 0) {
        if (::fchmod(fd, st.st_mode & 07700) == 0)
            CodeSite().SendWarning("Settings file was readable by others; now for its owner only: " +
                                   fileName);
        else
            CodeSite().SendWarning("Settings file is readable by others and cannot be changed: " + fileName);
    }
    ::close(fd);
}

} // namespace

void TEDIClientPersistedConfig::ReadAll() {
    struct stat st {};
    if (::stat(FFileName.c_str(), &st) == 0) {
        MakeSettingsFilePrivate(FFileName);
        ConfigList.ReadAll();
        return;
    }
    if (!FLegacyRegistry)
        return; // no legacy store at all: defaults, written at shutdown
    TTarvikRegistry registry(FLegacyRegistry, "HKEY_LOCAL_MACHINE");
    std::string key;
    for (const std::string& candidate : {LegacyKey(), LegacyKeyWow64()})
        if (key.empty() && registry.KeyExists(candidate))
            key = candidate;
    if (key.empty()) {
        CodeSite().Send("No legacy settings key found", LegacyKey() + " or " + LegacyKeyWow64());
        return;
    }
    // Every list is migrated in memory and the file written once, when all were read: an export
    // that fails half-way leaves no file (and its key), so the next start tries again and says why.
    std::vector<std::unique_ptr<TEDIClientDataListXML>> migrated;
    const auto LegacyExportHasID = [&](const std::string& mainKey) {
        TTarvikRegistry probe(FLegacyRegistry, "HKEY_LOCAL_MACHINE");
        if (!probe.OpenKeyReadOnly(mainKey) || !probe.ValueExists(EDIClientConsts().Config.ID))
            return false;
        const std::string id = probe.ReadString(EDIClientConsts().Config.ID);
        return id.find_first_not_of(" \t\r\n") != std::string::npos;
    };
    bool mainMigrated = false;
    try {
        for (size_t i = 0; i < ConfigList.Count(); ++i)
            if (MigrateDataListFromRegistry(*ConfigList[i], key)) {
                // A new random ID in its place would register a stranger.
                if (ConfigList[i]->ConfigName() == EDIClientConsts().Config.ConfigName &&
                    !LegacyExportHasID(key))
                    throw ETarvikDataListError("the export holds no client ID (" +
                                               EDIClientConsts().Config.ConfigName + "/" +
                                               EDIClientConsts().Config.ID + ")");
                migrated.push_back(std::make_unique<TEDIClientDataListXML>(
                    FFileName, RootSettingsNodeName(), DataListsNodeName(), ConfigList[i]->ConfigName(),
                    FEncryption));
                migrated.back()->CopyItemsFrom(*ConfigList[i]);
            }
        for (const auto& list : migrated)
            mainMigrated = mainMigrated || list->ConfigName() == EDIClientConsts().Config.ConfigName;
        if (!mainMigrated)
            throw ETarvikDataListError("the export holds no " + EDIClientConsts().Config.ConfigName +
                                       " list, so no client ID");
        TSettingsWriteTurn turn(FFileName);
        turn.WarnUnlessTaken(FFileName);
        WriteListsToFile(migrated, {});
    } catch (const std::exception& e) {
        throw ETarvikDataListError("Settings not migrated from the legacy registry key " + key + ": " +
                                   e.what() + "; nothing was written and the legacy settings are kept");
    }
    for (const auto& list : migrated)
        CodeSite().Send("Settings migrated from the legacy registry key", list->ConfigName());
    registry.DeleteKeyRecursive(key);
}

std::string TEDIClientPersistedConfig::MissingIdentityProblem(const std::string& fileName) {
    std::string content;
    try {
        if (!DataListReadFile(fileName, content))
            return {};
    } catch (const std::exception&) {
        return {};
    }
    pugi::xml_document doc;
    if (!doc.load_buffer(content.data(), content.size()))
        return {};
    const pugi::xml_node root = doc.document_element();
    if (RootSettingsNodeName() != root.name())
        return {};
    const auto& c = EDIClientConsts().Config;
    const pugi::xml_node main = root.child(DataListsNodeName().c_str()).child(c.ConfigName.c_str());
    if (!main)
        return "settings file " + fileName + " holds no " + c.ConfigName + " list, so no client ID";
    const std::string id = main.child(c.ID.c_str()).text().get();
    if (id.find_first_not_of(" \t\r\n") == std::string::npos)
        return "settings file " + fileName + " holds no client ID (" + c.ConfigName + "/" + c.ID + ")";
    return {};
}

bool TEDIClientPersistedConfig::MigrationPending(const std::shared_ptr<IRegistryStore>& legacyRegistry) {
    if (!legacyRegistry)
        return false;
    try {
        TTarvikRegistry registry(legacyRegistry, "HKEY_LOCAL_MACHINE");
        return registry.KeyExists(LegacyKey()) || registry.KeyExists(LegacyKeyWow64());
    } catch (const std::exception&) {
        return true; // a damaged export: the migration says what is wrong with it
    }
}

void TEDIClientPersistedConfig::WriteIfNew() {
    std::string content;
    if (DataListReadFile(FFileName, content) && !DataListXMLContentIsBlank(content))
        return;
    WriteAll();
    CodeSite().Send("New settings written", FFileName);
}

std::string TEDIClientPersistedConfig::PasswordUndecryptableMessage(const std::string& id,
                                                                    const std::string& reason) {
    const auto& c = EDIClientConsts().Config;
    return "Settings item " + c.ConfigName + "/" + c.Password + " cannot be decrypted with " +
           (id.empty() ? std::string("an empty client ID") : "the client ID " + id) + " as key (" + reason +
           "); was it copied from another client, or its ID changed?";
}

bool TEDIClientPersistedConfig::MigrateDataListFromRegistry(TTarvikDataList& list,
                                                            const std::string& legacyKey) {
    const auto& c = EDIClientConsts().Config;
    const bool isMain = list.ConfigName() == c.ConfigName;
    const std::string key = isMain ? legacyKey : legacyKey + list.ConfigName() + "\\";
    TTarvikRegistry probe(FLegacyRegistry, "HKEY_LOCAL_MACHINE");
    if (!probe.KeyExists(key))
        return false;
    TEDIClientDataListRegistry source(FLegacyRegistry, "HKEY_LOCAL_MACHINE", key, list.ConfigName(),
                                      FEncryption);
    source.CopyItemsFrom(list);
    source.ReadConfigFromStorage();
    list.CopyValuesFrom(source, isMain);
    if (isMain)
        list.LookUp(c.ConfigVersion)->SetAsInteger(c.ConfigVersionValue);
    return true;
}

void TEDIClientPersistedConfig::WriteAll() {
    // What the file holds now wins: the administrator may have saved it while the client ran, and
    // a save cannot come between this read and the write.
    TSettingsWriteTurn turn(FFileName);
    turn.WarnUnlessTaken(FFileName);
    const auto inFileNow = ItemsInFile();
    std::vector<std::unique_ptr<TEDIClientDataListXML>> merged;
    for (size_t i = 0; i < ConfigList.Count(); ++i) {
        TTarvikDataList& ours = *ConfigList[i];
        auto found = inFileNow.find(ours.ConfigName());
        const std::set<std::string> empty;
        const std::set<std::string>& present = found == inFileNow.end() ? empty : found->second;
        bool missing = false;
        for (const auto& item : ours.Items)
            if (item->ForceExistance && !present.count(item->ItemName))
                missing = true;
        if (!missing)
            continue;
        // A fresh copy of the list takes the file's current values, then ours only where the file
        // has none.
        auto copy = std::make_unique<TEDIClientDataListXML>(
            FFileName, RootSettingsNodeName(), DataListsNodeName(), ours.ConfigName(), FEncryption);
        copy->CopyItemsFrom(ours);
        copy->ReadConfigFromStorage();
        for (const auto& item : copy->Items)
            if (!present.count(item->ItemName))
                if (const TTarvikDataListItem* own = ours.LookUp(item->ItemName))
                    item->SetValue(own->Value());
        merged.push_back(std::move(copy));
    }
    if (merged.empty()) {
        if (!FReserve.empty())
            ::unlink(std::exchange(FReserve, std::string()).c_str()); // not needed this time
        return;
    }
    // The reserved space takes the file's place.
    const std::string reserve = std::exchange(FReserve, std::string());
    WriteListsToFile(merged, inFileNow, reserve);
}

void TEDIClientPersistedConfig::ReserveWriteBack() {
    // Beside the file the write-back replaces: a settings file reached through a link is written
    // beside the link's target, on that file system.
    const std::string target = DataListWriteTargetOf(FFileName);
    const std::string reserve = target + ".tmp-reserve";
    struct stat st {};
    const off_t size = std::max<off_t>(64 * 1024, ::stat(target.c_str(), &st) == 0 ? 4 * st.st_size : 0);
    // Emptied only once it is known to be a file of its own: a FIFO or a second name of another file
    // in its place is refused (and its name removed).
    std::string problem;
    const int fd = DataListOpenOwnFile(reserve, O_WRONLY | O_CREAT, 0600, problem);
    if (fd >= 0) {
        int error = 0;
        if (::ftruncate(fd, 0) != 0 || ::fchmod(fd, 0600) != 0)
            error = errno;
        else
            error = ::posix_fallocate(fd, 0, size);
        if (error == 0 && ::fsync(fd) != 0)
            error = errno;
        ::close(fd);
        if (error != 0)
            problem = std::strerror(error);
    }
    if (!problem.empty()) {
        ::unlink(reserve.c_str());
        CodeSite().SendWarning("No space reserved for writing the settings back at the stop (" + reserve +
                               ": " + problem + ")");
        return;
    }
    FReserve = reserve;
}

bool TEDIClientPersistedConfig::SaveAll(const std::function<bool()>& stillAsSeen) {
    TSettingsWriteTurn turn(FFileName);
    // A save without its turn could be overwritten by the client's write-back unseen.
    if (!turn.Problem().empty())
        throw ETarvikDataListError("The settings file " + FFileName +
                                   " is written in turns, and no turn can be taken: " + turn.Problem() +
                                   ". Nothing was saved: remove that file while the client is "
                                   "stopped (it makes it anew at its start), then save again");
    if (turn.Busy())
        throw ETarvikDataListError(
            "The settings file " + FFileName + " has been held by another writer (the " +
            "client writing its settings back?) for " + std::to_string(SettingsWriteTurnBound.count()) +
            " s; nothing was saved: save again");
    if (stillAsSeen && !stillAsSeen())
        return false;
    std::vector<std::unique_ptr<TEDIClientDataListXML>> copies;
    for (size_t i = 0; i < ConfigList.Count(); ++i) {
        copies.push_back(std::make_unique<TEDIClientDataListXML>(FFileName, RootSettingsNodeName(),
                                                                 DataListsNodeName(),
                                                                 ConfigList[i]->ConfigName(), FEncryption));
        copies.back()->CopyItemsFrom(*ConfigList[i]);
    }
    WriteListsToFile(copies, ItemsInFile());
    return true;
}

} // namespace hv
