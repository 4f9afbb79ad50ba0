#pragma once
// The AES envelope: AES-256-GCM around a frame, keyed by PBKDF2-HMAC-SHA256 from a passphrase.
#include <array>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace hv {

class TROAESEnvelope {
public:
    static constexpr int kIterations = 100000;

    TROAESEnvelope(std::string marker, std::string passphrase);
    const std::string& Marker() const { return FMarker; }

    // Wraps a frame with a new nonce (thread-safe).
    std::string Wrap(std::string_view frame) const;
    // Opens a payload wrapped under this marker and passphrase; raises EROEnvelopeError otherwise.
    std::string Unwrap(std::string_view payload) const;

    static bool IsEnvelope(std::string_view payload);
    // The marker of an enveloped payload (empty when the payload is no envelope).
    static std::string PeekMarker(std::string_view payload);

private:
    using TKey = std::array<unsigned char, 32>;
    TKey KeyFor(const unsigned char* salt) const;
    // The envelope's salt, drawn on first use: seeding the random generator is a good part of
    // the start of a process that makes envelopes it may never use (every profile engine does).
    const unsigned char* Salt() const;

    std::string FMarker;
    std::string FPassphrase;
    mutable std::array<unsigned char, 16> FSalt{};
    mutable std::once_flag FSaltOnce;
    mutable std::mutex FLock;
    mutable std::map<std::string, TKey> FKeys; // derived keys by salt, bounded
};

} // namespace hv
