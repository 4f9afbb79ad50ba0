#pragma once
// The payer's real-time frame: what goes out for one part, and how the answer's header gives the
// length of what follows it. Also the deployment's settings for the exchange.
#include "foundation/Exception.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace hv {

// The payer's answer is not one that can be taken (its length is above the cap).
HV_DECLARE_EXCEPTION(EBCBSALAnswerError, Exception);
// The request file cannot be sent (it does not hold both parts, or it is too large).
HV_DECLARE_EXCEPTION(EBCBSALRequestError, Exception);

// The payer's host is the deployment's; it is set through the client service's environment:
//   HVEDICLIENT_BCBSAL_HOST             the payer's real-time eligibility host
//   HVEDICLIENT_BCBSAL_PORT             its port (default 17301)
//   HVEDICLIENT_BCBSAL_CONNECT_TIMEOUT  seconds to connect (default 30)
//   HVEDICLIENT_BCBSAL_READ_TIMEOUT     seconds a read may wait for data (default 60)
inline constexpr const char* BCBSALDefaultHost = "realtime.bcbsal-payer.invalid";
inline constexpr uint16_t BCBSALDefaultPort = 17301;
inline constexpr size_t BCBSALAnswerHeaderSize = 256;
// Largest answer (header included) that is taken; an eligibility answer is a few kilobytes.
inline constexpr int64_t BCBSALMaxAnswerSize = 16 * 1024 * 1024;
// Largest request file that is sent.
inline constexpr int64_t BCBSALMaxRequestFileSize = 16 * 1024 * 1024;

struct TBCBSALRealtimeSettings {
    std::string Host = BCBSALDefaultHost;
    uint16_t Port = BCBSALDefaultPort;
    int ConnectTimeoutMs = 30000;
    int ReadTimeoutMs = 60000;
    int64_t MaxAnswerSize = BCBSALMaxAnswerSize;

    // The defaults with what the environment sets; a value out of range raises.
    static TBCBSALRealtimeSettings FromEnvironment();
};

// The frame for one part, without the closing FS CR: the 12-digit length, "192", "0", "0", the
// user identifier, "00000001", "000", 220 spaces and the data with its CR LF pairs removed, all in
// upper case and 7-bit ASCII ("?" for every other character). Both texts are UTF-8.
std::string BCBSALBuildRequestFrame(std::string_view userID, std::string_view data);

// The length that the answer header's first 12 characters give, or -1 when they are not a
// decimal number of at most 32 bits.
int64_t BCBSALAnswerLength(std::string_view header);

} // namespace hv
