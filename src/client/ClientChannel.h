#pragma once
// The client's channel settings from the "Comms" list, and the one place that builds a channel with its
// message and optional AES envelope: the module's connection and every profile's connection use it.
#include "foundation/config/TarvikDataList.h"
#include "rpc/ROChannel.h"
#include "rpc/ROMessage.h"

#include <cstdint>
#include <memory>
#include <string>

namespace hv {

struct TCommunicationEndpointIncludeSharedConsts {
    // Marker of the AES envelope towards the practice server.
    static constexpr const char* AESEnvelopeMarker = "SfbykiuRiepxuTkmdetrdki";
};
inline constexpr const char* AESEnvelopeMarker = TCommunicationEndpointIncludeSharedConsts::AESEnvelopeMarker;

enum class TSelectedChannel { None, HTTP, TCP, SuperTCP };
const char* SelectedChannelName(TSelectedChannel channel);

// Channel settings taken from "Comms".
struct TChannelSettings {
    TSelectedChannel Channel = TSelectedChannel::None;
    // Until a channel is chosen, calls go to the HTTP channel at its initial target.
    std::string HTTPURL = "http://localhost:8099/BIN";
    std::string TCPHost = "localhost";
    int32_t TCPPort = 8090;
    bool Encryption = false;
    std::string EncryptionPassphrase; // never logged
    TROChannelTimeouts Timeouts;
};

// The Comms list's channel switches (HTTP, then TCP, then SuperTCP), the envelope and the time-outs.
// Encryption on with an empty passphrase fails the assertion.
TChannelSettings ChooseChannelSettings(TTarvikDataList& comms);

// A channel with the message that every call on it shares.
struct TClientChannel {
    std::shared_ptr<TROBinMessage> Message;
    std::shared_ptr<TROTransportChannel> Channel;
};

// Builds the channel of the settings (None: the HTTP channel at HTTPURL, without envelope), with the
// AES envelope as the message's only envelope when Encryption is on, and the settings' time-outs.
TClientChannel MakeClientChannel(const TChannelSettings& settings);

// "Using HTTP Bin", "Using TCP" or "Using Super TCP" with the target, to the main logger.
void LogChannelChoice(const TChannelSettings& settings);

// The warning the client logs once at start when the chosen channel is neither enveloped nor https
// (whoever answers on the server's address is asked the update questions, with no credential);
// empty otherwise.
std::string UnprotectedChannelWarning(const TChannelSettings& settings);

} // namespace hv
