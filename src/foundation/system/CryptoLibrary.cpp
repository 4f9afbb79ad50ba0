/*
 * Resolves the HV_CRYPTO_ENTRIES names from libcrypto.so.3 into a TCryptoApi through LateLibrary
 * on first call.
 */
#include "foundation/system/CryptoLibrary.h"

namespace hv {

const TCryptoApi& Crypto() {
    return LateLibrary<TCryptoApi>(
        "libcrypto.so.3", "cryptography",
        [](const TLateLibrary& lib, TCryptoApi& a) { HV_LATE_BIND(HV_CRYPTO_ENTRIES); });
}

} // namespace hv
