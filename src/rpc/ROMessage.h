#pragma once
// Frames of the binary message (header, optional deflate) and the message settings object that every call
// of one connection shares: client identifier, envelope, limits. Each call builds its own buffers, so one
// message object can serve calls of several threads at once.
#include "foundation/text/Guid.h"
#include "rpc/ROEnvelope.h"
#include "rpc/ROTypes.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace hv {

enum class TROFrameKind : uint8_t {
    Request = 1,
    Response = 2,
    Exception = 3,
    Event = 4,
    Subscribe = 5,
    Unsubscribe = 6,
    Poll = 7,
    EventBatch = 8,
};

struct TROFrame {
    TROFrameKind Kind = TROFrameKind::Request;
    TGUID ClientID;
    std::string Body;
};

constexpr size_t kROFrameHeaderSize = 32;
constexpr size_t kROCompressThreshold = 4096;

// A frame of the given kind. A body of compressThreshold bytes or more is deflated when it pays:
// ROWorthDeflating must expect a gain, and the deflated body must be at least 1/32 smaller than the body;
// otherwise the body is stored as it is (flag clear). Receivers take either form at any size.
std::string ROEncodeFrame(TROFrameKind kind, const TGUID& clientId, std::string_view body,
                          size_t compressThreshold = kROCompressThreshold);
// The cheap first look before deflating: False when a sample spread over the body looks random byte by
// byte (an archive, an image, encrypted data), where deflate costs about a hundred instructions a byte
// and gains nothing.
bool ROWorthDeflating(std::string_view body);
// Whether a payload begins as a frame or an envelope does: a packet's payload that does not is garbage,
// and the connection it came on can no longer be trusted to be in step.
bool ROLooksLikeMessage(std::string_view payload);
// Decodes and checks a whole frame; raises EROMessageError ("Cannot read message: ...").
TROFrame RODecodeFrame(std::string_view data, const TROLimits& limits = {});
// The same for a frame the caller gives up: a stored body keeps the frame's buffer (no second copy of a
// large answer).
TROFrame RODecodeFrame(std::string&& data, const TROLimits& limits = {});

// Both throw ELateLibraryError (naming the library) when the compression library cannot be opened;
// ROEncodeFrame then stores the body as it is.
std::string RODeflate(std::string_view data);
// Inflates exactly expectedSize bytes (never more than maxSize).
std::string ROInflate(std::string_view data, size_t expectedSize, size_t maxSize);
// The compression library opened at the first deflated body ("libz.so.1"); for tests of a system
// without it. Has no effect once the library is open.
void ROSetCompressionLibrary(const char* soname);

// The message settings of one connection.
class TROBinMessage {
public:
    TROBinMessage(); // a new client identifier

    TGUID ClientID() const;
    void SetClientID(const TGUID& id);
    // Null: no envelope. The envelope becomes the message's only envelope.
    void SetEnvelope(std::shared_ptr<TROAESEnvelope> envelope);
    std::shared_ptr<TROAESEnvelope> Envelope() const;
    TROLimits Limits() const;
    void SetLimits(const TROLimits& limits);
    void SetCompressThreshold(size_t bytes);

    // A frame of the kind with the body, enveloped when an envelope is set.
    std::string Pack(TROFrameKind kind, std::string_view body) const;
    // Opens the envelope (refusing a payload that does not match the setting) and decodes the frame.
    TROFrame Unpack(std::string_view payload) const;
    TROFrame Unpack(std::string&& payload) const;

private:
    mutable std::mutex FLock;
    TGUID FClientID;
    std::shared_ptr<TROAESEnvelope> FEnvelope;
    TROLimits FLimits;
    size_t FCompressThreshold = kROCompressThreshold;
};

} // namespace hv
