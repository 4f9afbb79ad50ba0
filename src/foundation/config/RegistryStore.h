#pragma once
// A key store with the semantics of the Windows registry, in place of it on Linux:
// keys under the named roots (HKEY_LOCAL_MACHINE, ...), names compared ignoring
// letter case but kept as written, DWORD, string and binary values.
//
// TFileRegistryStore keeps the keys in a file in the ".reg" text format that the
// Windows registry editor exports, so the legacy settings of an old installation can
// be carried over as an export and migrated once.
#include "foundation/config/DataListFileIO.h"
#include "foundation/Exception.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace hv {

HV_DECLARE_EXCEPTION(ERegistryException, Exception);

enum class TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

struct TRegistryValue {
    TRegDataType Type = TRegDataType::rdUnknown;
    std::string Text;   // rdString, rdExpandString (UTF-8)
    uint32_t DWord = 0; // rdInteger
    std::string Bytes;  // rdBinary
    std::string Raw;    // rdUnknown: the value as the file wrote it (kept on rewrite)

    static TRegistryValue String(std::string text) {
        TRegistryValue v;
        v.Type = TRegDataType::rdString;
        v.Text = std::move(text);
        return v;
    }
    static TRegistryValue Integer(uint32_t value) {
        TRegistryValue v;
        v.Type = TRegDataType::rdInteger;
        v.DWord = value;
        return v;
    }
    static TRegistryValue Binary(std::string bytes) {
        TRegistryValue v;
        v.Type = TRegDataType::rdBinary;
        v.Bytes = std::move(bytes);
        return v;
    }
};

// Key paths are absolute: the root name, then the key names, separated by "\"
// ("HKEY_LOCAL_MACHINE\SOFTWARE\KANDOR"). Roots always exist.
class IRegistryStore {
public:
    virtual ~IRegistryStore() = default;
    virtual bool KeyExists(const std::string& path) const = 0;
    virtual void CreateKey(const std::string& path) = 0; // creates missing parents too
    // Only a key without subkeys can be deleted, as in the registry; false otherwise.
    virtual bool DeleteKey(const std::string& path) = 0;
    virtual std::vector<std::string> SubKeyNames(const std::string& path) const = 0;
    virtual std::vector<std::string> ValueNames(const std::string& path) const = 0;
    virtual std::optional<TRegistryValue> ReadValue(const std::string& path,
                                                    const std::string& name) const = 0;
    virtual void WriteValue(const std::string& path, const std::string& name,
                            const TRegistryValue& value) = 0;
    virtual bool DeleteValue(const std::string& path, const std::string& name) = 0;
};

// The root names a path may start with.
bool IsRegistryRootName(const std::string& name);

class TMemoryRegistryStore : public IRegistryStore {
public:
    TMemoryRegistryStore();
    ~TMemoryRegistryStore() override;

    bool KeyExists(const std::string& path) const override;
    void CreateKey(const std::string& path) override;
    bool DeleteKey(const std::string& path) override;
    std::vector<std::string> SubKeyNames(const std::string& path) const override;
    std::vector<std::string> ValueNames(const std::string& path) const override;
    std::optional<TRegistryValue> ReadValue(const std::string& path, const std::string& name) const override;
    void WriteValue(const std::string& path, const std::string& name, const TRegistryValue& value) override;
    bool DeleteValue(const std::string& path, const std::string& name) override;

    // The whole store in the ".reg" text format (CR LF lines, UTF-8), and back.
    std::string ExportText() const;
    // Adds the keys and values of a ".reg" text (UTF-16 with byte-order mark, UTF-8,
    // or the older "REGEDIT4" form in the system code page). Raises ERegistryException
    // naming the line on anything it cannot read.
    void ImportText(const std::string& content);

    struct TKeyNode;

protected:
    // Called under the lock after every change.
    virtual void Changed() {}

private:
    TKeyNode* Find(const std::string& path) const;
    mutable std::recursive_mutex FMutex;
    std::unique_ptr<TKeyNode> FTop; // holds the roots
};

// A store kept in one file; every change rewrites the file atomically (0600).
class TFileRegistryStore : public TMemoryRegistryStore {
public:
    // Loads the file when it exists; a file that cannot be read raises.
    explicit TFileRegistryStore(std::string fileName);
    const std::string& FileName() const { return FFileName; }

protected:
    void Changed() override;

private:
    std::string FFileName;
};

} // namespace hv
