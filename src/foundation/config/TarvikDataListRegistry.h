#pragma once
// Data list kept as the values of one registry key: integers as DWORD, strings as
// string values. On Linux it serves only the one-time migration of old settings.
#include "foundation/config/Registry.h"
#include "foundation/config/TarvikDataList.h"

#include <memory>
#include <string>

namespace hv {

class TTarvikDataListRegistry : public TTarvikDataList {
public:
    // AConfigRootKey is the full key of the list (the list name is not added to it).
    TTarvikDataListRegistry(std::shared_ptr<IRegistryStore> store, std::string ARootKey,
                            std::string AConfigRootKey, std::string AConfigName);

    std::unique_ptr<TTarvikDataListItem> CreateItem(const std::string& ItemName,
                                                    TTarvikDataListItemDataType DataType) override;
    void ReadConfigFromStorage() override;
    void WriteConfigToStorage() override;

    const std::string& ConfigRootKey() const { return FConfigRootKey; }
    void SetConfigRootKey(const std::string& value); // keeps a trailing "\" on a non-empty key
    const std::string& RootKey() const { return FRootKey; }

protected:
    std::shared_ptr<IRegistryStore> FStore;
    std::string FRootKey;

private:
    std::string FConfigRootKey;
};

} // namespace hv
