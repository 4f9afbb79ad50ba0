#pragma once
// Registry access over a key store: TRegistry keeps a root key and a current key and
// opens keys from the root (a path starting with "\") or from the current key;
// TTarvikRegistry adds recursive and if-empty deletion and reads with a default.
#include "foundation/text/DateTime.h"
#include "foundation/config/RegistryStore.h"

#include <memory>
#include <string>
#include <vector>

namespace hv {

class TRegistry {
public:
    explicit TRegistry(std::shared_ptr<IRegistryStore> store, std::string rootKey = "HKEY_CURRENT_USER");
    virtual ~TRegistry() = default;

    const std::string& RootKey() const { return FRootKey; }
    void SetRootKey(const std::string& rootKey); // closes the current key
    // The open key below the root ("" when none is open: then the root itself is used).
    const std::string& CurrentPath() const { return FCurrentPath; }
    bool HasCurrentKey() const { return FOpen; }

    bool OpenKey(const std::string& key, bool canCreate);
    bool OpenKeyReadOnly(const std::string& key);
    void CloseKey();
    bool CreateKey(const std::string& key);
    bool KeyExists(const std::string& key) const;
    // Fails (false) for a key that still has subkeys, as the registry does.
    bool DeleteKey(const std::string& key);

    std::vector<std::string> GetKeyNames() const;
    std::vector<std::string> GetValueNames() const;
    bool HasSubKeys() const;
    bool ValueExists(const std::string& name) const;
    TRegDataType GetDataType(const std::string& name) const;

    // Typed reads raise ERegistryException when the value is missing or of another type;
    // ReadString answers "" for a missing value.
    int32_t ReadInteger(const std::string& name) const;
    std::string ReadString(const std::string& name) const;
    bool ReadBool(const std::string& name) const;          // an integer, not 0 = true
    TDateTime ReadDateTime(const std::string& name) const; // its 8 bytes, as binary
    std::string ReadBinaryData(const std::string& name) const;

    void WriteInteger(const std::string& name, int32_t value);
    void WriteString(const std::string& name, const std::string& value);
    void WriteBool(const std::string& name, bool value);
    void WriteDateTime(const std::string& name, TDateTime value);
    void WriteBinaryData(const std::string& name, const std::string& bytes);
    bool DeleteValue(const std::string& name);

protected:
    // Absolute store path of a key argument: from the root when it starts with "\",
    // else from the current key.
    std::string Resolve(const std::string& key) const;
    std::string CurrentFullPath() const;
    IRegistryStore& Store() const { return *FStore; }

private:
    TRegistryValue ReadTyped(const std::string& name, TRegDataType type) const;
    void Write(const std::string& name, const TRegistryValue& value);

    std::shared_ptr<IRegistryStore> FStore;
    std::string FRootKey;
    std::string FCurrentPath;
    bool FOpen = false;
    bool FReadOnly = false;
};

class TTarvikRegistry : public TRegistry {
public:
    using TRegistry::TRegistry;

    // Removes the key with all its subkeys; a missing key is left alone, a blank one raises.
    // Keys or subkeys that cannot be deleted are skipped.
    void DeleteKeyRecursive(const std::string& Key);
    // Deletes the key only when it has neither subkeys nor values.
    bool DeleteKeyIfEmpty(const std::string& Key);

    int32_t ReadIfExists(const std::string& ValueName, int32_t DefaultVal) const;
    std::string ReadIfExists(const std::string& ValueName, const std::string& DefaultVal) const;
    std::string ReadIfExists(const std::string& ValueName, const char* DefaultVal) const {
        return ReadIfExists(ValueName, std::string(DefaultVal));
    }
    bool ReadIfExists(const std::string& ValueName, bool DefaultVal) const;
    TDateTime ReadIfExists(const std::string& ValueName, TDateTime DefaultVal) const;
};

} // namespace hv
