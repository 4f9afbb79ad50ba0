/*
 * Maps a root key name and a current key path onto backslash-separated store paths and forwards
 * key and value operations to the shared IRegistryStore. OpenKey sets the current path that value
 * reads and writes use through CurrentFullPath; with no key open, they address the root itself.
 * Typed reads check the stored type, and writes are refused while a key is open read-only.
 * TTarvikRegistry builds recursive and conditional deletion and defaulted reads on top of these
 * calls.
 */
#include "foundation/config/Registry.h"

#include <cstring>

namespace hv {

// The root name is validated by SetRootKey, which raises for an unknown one.
TRegistry::TRegistry(std::shared_ptr<IRegistryStore> store, std::string rootKey) : FStore(std::move(store)) {
    HV_ASSERT(FStore != nullptr, "TRegistry needs a key store");
    SetRootKey(rootKey);
}

void TRegistry::SetRootKey(const std::string& rootKey) {
    if (!IsRegistryRootName(rootKey))
        throw ERegistryException("Unknown registry root key: " + rootKey);
    // The current path belongs to the old root, so it is dropped before the root changes.
    CloseKey();
    FRootKey = rootKey;
}

// With current path "Software\App", the key "Sub" gives "Software\App\Sub" and "\Other\" gives
// "Other". An empty key gives "Software\App\", which is then trimmed to "Software\App".
std::string TRegistry::Resolve(const std::string& key) const {
    std::string path;
    if (!key.empty() && key[0] == '\\')
        path = key.substr(1);
    else if (FOpen && !FCurrentPath.empty())
        path = FCurrentPath + "\\" + key;
    else
        path = key;
    while (!path.empty() && path.back() == '\\')
        path.pop_back();
    return path;
}

std::string TRegistry::CurrentFullPath() const {
    return FCurrentPath.empty() ? FRootKey : FRootKey + "\\" + FCurrentPath;
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
    const std::string path = Resolve(key);
    // An empty path addresses the root itself.
    const std::string full = path.empty() ? FRootKey : FRootKey + "\\" + path;
    if (!FStore->KeyExists(full)) {
        if (!canCreate)
            return false;
        FStore->CreateKey(full);
    }
    // The current key changes only on success; a failed open leaves the previous key open.
    FCurrentPath = path;
    FOpen = true;
    // A plain open always clears read-only, and OpenKeyReadOnly sets it again afterwards.
    FReadOnly = false;
    return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& key) {
    if (!OpenKey(key, false))
        return false;
    FReadOnly = true;
    return true;
}

void TRegistry::CloseKey() {
    FCurrentPath.clear();
    FOpen = false;
    FReadOnly = false;
}

// The root cannot be created, so an empty path answers false. The current key is not changed.
bool TRegistry::CreateKey(const std::string& key) {
    const std::string path = Resolve(key);
    if (path.empty())
        return false;
    FStore->CreateKey(FRootKey + "\\" + path);
    return true;
}

bool TRegistry::KeyExists(const std::string& key) const {
    const std::string path = Resolve(key);
    return FStore->KeyExists(path.empty() ? FRootKey : FRootKey + "\\" + path);
}

bool TRegistry::DeleteKey(const std::string& key) {
    const std::string path = Resolve(key);
    // An empty path would name the root, which is never deleted.
    if (path.empty())
        return false;
    return FStore->DeleteKey(FRootKey + "\\" + path);
}

std::vector<std::string> TRegistry::GetKeyNames() const {
    return FStore->SubKeyNames(CurrentFullPath());
}

std::vector<std::string> TRegistry::GetValueNames() const {
    return FStore->ValueNames(CurrentFullPath());
}

bool TRegistry::HasSubKeys() const {
    return !GetKeyNames().empty();
}

bool TRegistry::ValueExists(const std::string& name) const {
    // Existence is tested by reading the whole value.
    return FStore->ReadValue(CurrentFullPath(), name).has_value();
}

TRegDataType TRegistry::GetDataType(const std::string& name) const {
    auto value = FStore->ReadValue(CurrentFullPath(), name);
    return value ? value->Type : TRegDataType::rdUnknown;
}

TRegistryValue TRegistry::ReadTyped(const std::string& name, TRegDataType type) const {
    auto value = FStore->ReadValue(CurrentFullPath(), name);
    // A string read also accepts an expand-string value. A missing value raises just as a wrong
    // type does.
    if (!value || !(value->Type == type ||
                    (type == TRegDataType::rdString && value->Type == TRegDataType::rdExpandString)))
        throw ERegistryException("Invalid data type for '" + name + "'");
    return *value;
}

int32_t TRegistry::ReadInteger(const std::string& name) const {
    // The stored word 0xFFFFFFFF reads back as -1.
    return int32_t(ReadTyped(name, TRegDataType::rdInteger).DWord);
}

std::string TRegistry::ReadString(const std::string& name) const {
    // Only a missing value gives ""; a value of another type still raises.
    if (!ValueExists(name))
        return std::string();
    return ReadTyped(name, TRegDataType::rdString).Text;
}

bool TRegistry::ReadBool(const std::string& name) const {
    return ReadInteger(name) != 0;
}

TDateTime TRegistry::ReadDateTime(const std::string& name) const {
    const std::string bytes = ReadBinaryData(name);
    TDateTime value = 0;
    // Only a binary value of exactly 8 bytes is accepted as a date-time.
    if (bytes.size() != sizeof value)
        throw ERegistryException("Invalid data type for '" + name + "'");
    std::memcpy(&value, bytes.data(), sizeof value); // little-endian IEEE double, as stored there
    return value;
}

std::string TRegistry::ReadBinaryData(const std::string& name) const {
    return ReadTyped(name, TRegDataType::rdBinary).Bytes;
}

void TRegistry::Write(const std::string& name, const TRegistryValue& value) {
    // Writes raise on a read-only key, whereas DeleteValue answers false instead.
    if (FReadOnly)
        throw ERegistryException("Failed to set data for '" + name + "': key opened read-only");
    FStore->WriteValue(CurrentFullPath(), name, value);
}

void TRegistry::WriteInteger(const std::string& name, int32_t value) {
    Write(name, TRegistryValue::Integer(uint32_t(value)));
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
    Write(name, TRegistryValue::String(value));
}

void TRegistry::WriteBool(const std::string& name, bool value) {
    WriteInteger(name, value ? 1 : 0);
}

void TRegistry::WriteDateTime(const std::string& name, TDateTime value) {
    std::string bytes(sizeof value, '\0');
    std::memcpy(bytes.data(), &value, sizeof value);
    WriteBinaryData(name, bytes);
}

void TRegistry::WriteBinaryData(const std::string& name, const std::string& bytes) {
    Write(name, TRegistryValue::Binary(bytes));
}

bool TRegistry::DeleteValue(const std::string& name) {
    if (FReadOnly)
        return false;
    return FStore->DeleteValue(CurrentFullPath(), name);
}

// ---- TTarvikRegistry ----

void TTarvikRegistry::DeleteKeyRecursive(const std::string& Key) {
    if (Key.empty())
        throw ERegistryException("Key cannot be blank");
    // Opening the key replaces the caller's current key, and the key is closed again below, so no
    // key is left open afterwards.
    if (!OpenKey(Key, false))
        return;
    const std::vector<std::string> subKeys = GetKeyNames();
    for (const auto& sub : subKeys)
        DeleteKeyRecursive(Key + (Key.back() == '\\' ? "" : "\\") + sub);
    CloseKey();
    try {
        DeleteKey(Key);
    } catch (const ERegistryException&) {
        // A key that cannot be deleted is skipped.
    }
}

// A missing key answers false. Like DeleteKeyRecursive, it leaves no key open.
bool TTarvikRegistry::DeleteKeyIfEmpty(const std::string& Key) {
    if (!OpenKey(Key, false))
        return false;
    const bool empty = GetKeyNames().empty() && GetValueNames().empty();
    CloseKey();
    return empty && DeleteKey(Key);
}

int32_t TTarvikRegistry::ReadIfExists(const std::string& ValueName, int32_t DefaultVal) const {
    // The default is used only when the value is missing; a value of the wrong type still raises.
    return ValueExists(ValueName) ? ReadInteger(ValueName) : DefaultVal;
}

std::string TTarvikRegistry::ReadIfExists(const std::string& ValueName, const std::string& DefaultVal) const {
    return ValueExists(ValueName) ? ReadString(ValueName) : DefaultVal;
}

bool TTarvikRegistry::ReadIfExists(const std::string& ValueName, bool DefaultVal) const {
    return ValueExists(ValueName) ? ReadBool(ValueName) : DefaultVal;
}

TDateTime TTarvikRegistry::ReadIfExists(const std::string& ValueName, TDateTime DefaultVal) const {
    return ValueExists(ValueName) ? ReadDateTime(ValueName) : DefaultVal;
}

} // namespace hv
