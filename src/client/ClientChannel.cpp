/*
 * Turns the Comms list into channel settings, then builds the transport channel and its shared
 * message from them, logs the choice and forms the warning for an unprotected channel. Only
 * ChooseChannelSettings reads and checks the list. The other three functions take just the
 * resulting TChannelSettings, so a channel left as None keeps the struct's HTTP defaults
 * throughout.
 */
#include "client/ClientChannel.h"

#include "client/EDIClientConsts.h"
#include "foundation/Exception.h"
#include "foundation/logging/CodeSite.h"
#include "foundation/text/UrlText.h"
#include "rpc/ROHTTPChannel.h"
#include "rpc/ROSuperTCPChannel.h"
#include "rpc/ROTCPChannel.h"

#include <cctype>

namespace hv {

const char* SelectedChannelName(TSelectedChannel channel) {
    switch (channel) {
    case TSelectedChannel::HTTP:
        return "HTTP";
    case TSelectedChannel::TCP:
        return "TCP";
    case TSelectedChannel::SuperTCP:
        return "SuperTCP";
    case TSelectedChannel::None:
        break;
    }
    return "none";
}

TChannelSettings ChooseChannelSettings(TTarvikDataList& comms) {
    const auto& c = EDIClientConsts().Config.Comms;
    // Every switch read below must exist in the list; a missing one fails the assertion with its
    // name instead of dereferencing null.
    auto item = [&](const std::string& name) -> TTarvikDataListItem& {
        TTarvikDataListItem* found = comms.LookUp(name);
        HV_ASSERT(found != nullptr, ("Comms list lacks item " + name).c_str());
        return *found;
    };
    TChannelSettings result;
    result.Encryption = item(c.Encryption).AsBoolean();
    result.EncryptionPassphrase = item(c.EncryptionPassphrase).AsString();
    // HTTP wins over the TCP switches, and TCP wins over SuperTCP, so with both TCPEnabled and
    // SuperTCPEnabled on, TCP is chosen. With no switch on, Channel stays None and HTTPURL,
    // TCPHost and TCPPort keep their defaults.
    if (item(c.HTTPBinEnabled).AsBoolean()) {
        result.Channel = TSelectedChannel::HTTP;
        result.HTTPURL = item(c.HTTPURL).AsString();
    } else if (item(c.TCPEnabled).AsBoolean() || item(c.SuperTCPEnabled).AsBoolean()) {
        result.Channel = item(c.TCPEnabled).AsBoolean() ? TSelectedChannel::TCP : TSelectedChannel::SuperTCP;
        result.TCPHost = item(c.TCPHost).AsString();
        // A port that cannot be read would be taken as 0; the message names the item and its text.
        const std::string portText = item(c.TCPPort).Value();
        // The port is parsed from the raw text so that bad input fails here: "8090" gives 8090,
        // while "0", "70000" or "abc" throw with the item's path and text.
        int32_t port = 0;
        if (!TryParseDataListInteger(portText, port) || port <= 0 || port > 65535)
            throw Exception("Settings item " + c.ConfigName + "/" + c.TCPPort +
                            " is not a TCP port (1-65535): \"" + portText + "\"");
        result.TCPPort = port;
    }
    // Both time-outs are optional items, and when absent the TROChannelTimeouts defaults stay;
    // whatever values result must then be positive.
    if (TTarvikDataListItem* connect = comms.LookUp(c.ConnectTimeout))
        result.Timeouts.ConnectTimeoutMs = connect->AsInteger();
    if (TTarvikDataListItem* request = comms.LookUp(c.RequestTimeout))
        result.Timeouts.RequestTimeoutMs = request->AsInteger();
    if (result.Timeouts.ConnectTimeoutMs <= 0 || result.Timeouts.RequestTimeoutMs <= 0)
        throw Exception(
            "Channel time-outs must be positive: " + std::to_string(result.Timeouts.ConnectTimeoutMs) +
            " ms, " + std::to_string(result.Timeouts.RequestTimeoutMs) + " ms");
    // The passphrase is required only when a channel was chosen; with None the encryption switch
    // is read but not enforced.
    if (result.Channel != TSelectedChannel::None && result.Encryption)
        HV_ASSERT(!result.EncryptionPassphrase.empty(),
                  "Encryption Passphrase cannot be blank if encryption is enabled!");
    return result;
}

TClientChannel MakeClientChannel(const TChannelSettings& settings) {
    TClientChannel result;
    result.Message = std::make_shared<TROBinMessage>();
    // The message's envelope list is emptied first; the AES envelope becomes its only envelope.
    result.Message->SetEnvelope(nullptr);
    // Same rule as in ChooseChannelSettings, checked again because any caller can build these
    // settings.
    if (settings.Channel != TSelectedChannel::None && settings.Encryption) {
        HV_ASSERT(!settings.EncryptionPassphrase.empty(),
                  "Encryption Passphrase cannot be blank if encryption is enabled!");
        result.Message->SetEnvelope(
            std::make_shared<TROAESEnvelope>(AESEnvelopeMarker, settings.EncryptionPassphrase));
    }
    // The range is checked again before narrowing, since unchecked 70000 would wrap to 4464 in the
    // uint16_t cast. It runs only for the TCP cases, so an HTTP channel ignores TCPPort.
    const auto port = [&] {
        if (settings.TCPPort <= 0 || settings.TCPPort > 65535)
            throw Exception("TCP port out of range: " + std::to_string(settings.TCPPort));
        return static_cast<uint16_t>(settings.TCPPort);
    };
    switch (settings.Channel) {
    case TSelectedChannel::None:
    case TSelectedChannel::HTTP:
        result.Channel = std::make_shared<THTTPChannel>(settings.HTTPURL);
        break;
    case TSelectedChannel::TCP:
        result.Channel = std::make_shared<TTCPChannel>(settings.TCPHost, port());
        break;
    case TSelectedChannel::SuperTCP:
        result.Channel = std::make_shared<TSuperTCPChannel>(settings.TCPHost, port());
        break;
    }
    // Each listed enumerator assigns Channel, so for these four values the pointer is set before
    // the time-outs are applied.
    result.Channel->SetTimeouts(settings.Timeouts);
    return result;
}

void LogChannelChoice(const TChannelSettings& settings) {
    // Built for both TCP cases; the HTTP case logs the URL through MaskUrlUserInfo instead, and
    // None logs nothing.
    const std::string target = settings.TCPHost + ":" + std::to_string(settings.TCPPort);
    switch (settings.Channel) {
    case TSelectedChannel::HTTP:
        CodeSite().Send("Using HTTP Bin", MaskUrlUserInfo(settings.HTTPURL));
        break;
    case TSelectedChannel::TCP:
        CodeSite().Send("Using TCP", target);
        break;
    case TSelectedChannel::SuperTCP:
        CodeSite().Send("Using Super TCP", target);
        break;
    case TSelectedChannel::None:
        break;
    }
}

std::string UnprotectedChannelWarning(const TChannelSettings& settings) {
    if (settings.Channel == TSelectedChannel::None || settings.Encryption)
        return {};
    std::string scheme = settings.HTTPURL.substr(0, 8);
    for (char& ch : scheme)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // Only HTTP can be spared by its scheme; TCP and SuperTCP without encryption always get the
    // warning.
    if (settings.Channel == TSelectedChannel::HTTP && scheme == "https://")
        return {};
    const std::string target = settings.Channel == TSelectedChannel::HTTP
                                   ? MaskUrlUserInfo(settings.HTTPURL)
                                   : settings.TCPHost + ":" + std::to_string(settings.TCPPort);
    return std::string("The channel to the practice server (") + SelectedChannelName(settings.Channel) + " " +
           target +
           ") is neither enveloped nor https: on a channel that is neither enveloped nor https, anyone "
           "who can take the server's address can install programs that run as root; turn encryption on";
}

} // namespace hv
