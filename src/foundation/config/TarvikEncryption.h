#pragma once
// The one string-encryption contract of the system.
#include <string>

namespace hv {

// All texts are single-byte strings in the system code page (Windows-1252); callers
// holding UTF-8 convert before the call and convert the result back.
class ITarvikEncryption {
public:
    static constexpr const char* IID = "{CA072FE2-DFE9-4E98-857A-943957217B10}";

    virtual ~ITarvikEncryption() = default;
    virtual std::string DefaultKey() const = 0;
    virtual std::string EncryptString(const std::string& SomeStr, const std::string& Key) const = 0;
    virtual std::string DecryptString(const std::string& SomeStr, const std::string& Key) const = 0;
};

} // namespace hv
