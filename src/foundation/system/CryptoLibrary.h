#pragma once
// OpenSSL's libcrypto, opened at its first use (see LateLibrary.h for why). Its users are the
// settings cipher, the hash plug-in, the cloud envelope and the result names of one partner
// connector; most runs use none of them, and libcrypto alone had some 4,000 symbols resolved at
// every start.
#include "foundation/system/LateLibrary.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace hv {

#define HV_CRYPTO_ENTRIES(X)                                                                                 \
    X(RAND_bytes)                                                                                            \
    X(EVP_Digest)                                                                                            \
    X(EVP_md5)                                                                                               \
    X(EVP_sha1)                                                                                              \
    X(EVP_sha256)                                                                                            \
    X(EVP_EncodeBlock)                                                                                       \
    X(EVP_MD_CTX_new)                                                                                        \
    X(EVP_MD_CTX_free)                                                                                       \
    X(EVP_DigestInit_ex)                                                                                     \
    X(EVP_DigestUpdate)                                                                                      \
    X(EVP_DigestFinal_ex)                                                                                    \
    X(PKCS5_PBKDF2_HMAC)                                                                                     \
    X(EVP_aes_256_gcm)                                                                                       \
    X(EVP_CIPHER_CTX_new)                                                                                    \
    X(EVP_CIPHER_CTX_free)                                                                                   \
    X(EVP_CIPHER_CTX_ctrl)                                                                                   \
    X(EVP_EncryptInit_ex)                                                                                    \
    X(EVP_EncryptUpdate)                                                                                     \
    X(EVP_EncryptFinal_ex)                                                                                   \
    X(EVP_DecryptInit_ex)                                                                                    \
    X(EVP_DecryptUpdate)                                                                                     \
    X(EVP_DecryptFinal_ex)

struct TCryptoApi {
    HV_LATE_ENTRIES(HV_CRYPTO_ENTRIES)
};

// The entry points, loaded once (thread-safe); ELateLibraryError when libcrypto cannot be
// opened (the next call tries again).
const TCryptoApi& Crypto();

} // namespace hv
