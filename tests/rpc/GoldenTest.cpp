// Hand-typed byte vectors of docs/wire-protocol.md (section 9), both directions.
#include "TestTypes.h"

#include <gtest/gtest.h>

using namespace hv;
using namespace hv::rotest;

namespace {

// kGuidHex is kClient as it lies on the wire: the first three fields little-endian (00112233
// becomes 33 22 11 00), the last eight bytes in order.
const TGUID kClient = {0x00112233, 0x4455, 0x6677, {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}};
const char* kGuidHex = "33 22 11 00 55 44 77 66 88 99 AA BB CC DD EE FF";

// Builds the 32-byte frame header: 4 magic bytes, a 01 byte, the kind at offset 5, flags at offset
// 6 and one more byte, the 16 GUID bytes, then two 32-bit little-endian lengths at offsets 24 and
// 28.
std::string Header(const char* kindAndFlags, const char* lengths) {
    return FromHex(std::string("48 56 52 46 01 ") + kindAndFlags + kGuidHex + lengths);
}

class ROGoldenTest : public ::testing::Test {
protected:
    // Registers the test types before each test, so the record and exception classes named in
    // these bodies are known when they are read back.
    void SetUp() override { RegisterTestTypes(); }
};

} // namespace

TEST_F(ROGoldenTest, RequestWithoutParameters) {
    std::string expected =
        Header("01 00 00 ", "18 00 00 00 18 00 00 00") + FromHex("0C 45 44 49 43 6C 69 65 6E 74 53 76 63"
                                                                 "0A 53 74 69 6C 6C 41 6C 69 76 65");
    TROSerializer body;
    body.WriteName("EDIClientSvc");
    body.WriteName("StillAlive");
    EXPECT_EQ(ToHex(ROEncodeFrame(TROFrameKind::Request, kClient, body.Data())), ToHex(expected));

    TROFrame f = RODecodeFrame(expected);
    EXPECT_EQ(f.Kind, TROFrameKind::Request);
    EXPECT_EQ(f.ClientID, kClient);
    // The string shows the field values, so decoding undid the little-endian wire order.
    EXPECT_EQ(GUIDToString(f.ClientID), "{00112233-4455-6677-8899-AABBCCDDEEFF}");
}

TEST_F(ROGoldenTest, RequestWithARecord) {
    // 0x4C = 76: names of 21 and 15 bytes, then 01 and an 11-byte type name for a present record,
    // then each string field as a 32-bit character count and UTF-16LE text (8 bytes for two
    // letters, 4 for an empty string).
    std::string expected = Header("01 00 00 ", "4C 00 00 00 4C 00 00 00") +
                           FromHex("14 45 44 49 43 6C 69 65 6E 74 52 65 67 69 73 74 65 72 53 76 63"
                                   "0E 52 65 67 69 73 74 65 72 43 6C 69 65 6E 74"
                                   "01 0A 54 45 44 49 43 6C 69 65 6E 74"
                                   "02 00 00 00 50 00 43 00"
                                   "02 00 00 00 44 00 42 00"
                                   "00 00 00 00"
                                   "02 00 00 00 55 00 31 00");
    TEDIClient client;
    client.ComputerName = "PC";
    client.DatabaseName = "DB";
    client.EDIClientUnitID = "U1";
    TROSerializer body;
    body.WriteName("EDIClientRegisterSvc");
    body.WriteName("RegisterClient");
    body.WriteStruct("EDIClient", &client, TEDIClient::Info());
    EXPECT_EQ(ToHex(ROEncodeFrame(TROFrameKind::Request, kClient, body.Data())), ToHex(expected));

    TROFrame f = RODecodeFrame(expected);
    TROSerializer r(f.Body, TROLimits{});
    EXPECT_EQ(r.ReadName(), "EDIClientRegisterSvc");
    EXPECT_EQ(r.ReadName(), "RegisterClient");
    auto back = r.ReadStruct<TEDIClient>("EDIClient");
    r.ExpectEnd();
    EXPECT_EQ(back->EDIClientUnitID, "U1");
    // EDIClientPassword was never set, so it travels as a zero count alone and reads back empty.
    EXPECT_EQ(back->EDIClientPassword, "");
}

TEST_F(ROGoldenTest, ExceptionWithAFieldIsRecreatedAsItsClass) {
    // 0x2E = 46: the 25-byte class name, the message as a count plus UTF-16LE (12 bytes), then Msg
    // as a count plus single-byte text (9 bytes).
    std::string expected =
        Header("03 00 00 ", "2E 00 00 00 2E 00 00 00") +
        FromHex("18 45 54 61 72 76 69 6B 53 65 72 76 65 72 55 6E 61 76 61 69 6C 61 62 6C 65"
                "04 00 00 00 44 00 6F 00 77 00 6E 00"
                "05 00 00 00 4C 61 74 65 72");
    ETarvikServerUnavailable e("Down", "Later");
    EXPECT_EQ(ToHex(ROEncodeFrame(TROFrameKind::Exception, kClient, TROServer::ExceptionBody(e))),
              ToHex(expected));

    std::unique_ptr<EROException> back = ROCreateServerException(RODecodeFrame(expected).Body, TROLimits{});
    try {
        // Raise throws the object as the class named in the body, so only the catch of
        // ETarvikServerUnavailable returns; any other path reaches FAIL.
        back->Raise();
    } catch (const ETarvikServerUnavailable& caught) {
        // The client side puts a prefix before the message text that came over the wire.
        EXPECT_EQ(caught.Message(), "An exception was raised on the server: Down");
        EXPECT_EQ(caught.Msg, "Later");
        return;
    }
    FAIL() << "not raised as ETarvikServerUnavailable";
}

TEST_F(ROGoldenTest, Event) {
    // 0x31 = 49: names of 23 and 22 bytes, then MinutesUntil as four bytes; parameter names do not
    // go on the wire.
    std::string expected = Header("04 00 00 ", "31 00 00 00 31 00 00 00") +
                           FromHex("16 54 61 72 76 69 6B 47 65 6E 65 72 61 6C 53 65 72 76 65 72 45 76 74"
                                   "15 53 65 72 76 65 72 53 68 75 74 64 6F 77 6E 57 61 72 6E 69 6E 67"
                                   "05 00 00 00");
    TROEventWriter w("TarvikGeneralServerEvt", "ServerShutdownWarning");
    w.Params().WriteInteger("MinutesUntil", 5);
    EXPECT_EQ(ToHex(ROEncodeFrame(TROFrameKind::Event, kClient, w.Finish())), ToHex(expected));
}

TEST_F(ROGoldenTest, BodiesFrom4096BytesAreDeflated) {
    TROSerializer body;
    body.WriteName("EDIClientSvc");
    body.WriteName("AddToStatus");
    body.WriteUnicodeString("SomeStatus", std::string(4096, 'A'));
    // 8221 = 13 + 12 for the names, 4 for the count and 8192 for 4096 UTF-16 characters.
    ASSERT_EQ(body.Data().size(), 8221u);
    std::string frame = ROEncodeFrame(TROFrameKind::Request, kClient, body.Data());
    // Flag byte 01 at offset 6 marks a deflated body.
    EXPECT_EQ(ToHex(frame.substr(0, 8)), "48 56 52 46 01 01 01 00");
    // Offset 24 holds the plain size, 0x201D = 8221, which decoding restores.
    EXPECT_EQ(ToHex(frame.substr(24, 4)), "1D 20 00 00");
    EXPECT_LT(frame.size(), 200u);
    EXPECT_EQ(RODecodeFrame(frame).Body, body.Data());

    // 4095 bytes stay stored as they are.
    std::string small(4095, 'x');
    // Below the threshold the frame is the 32-byte header followed by the unchanged body.
    EXPECT_EQ(ROEncodeFrame(TROFrameKind::Request, kClient, small).size(), 32u + 4095u);
}

TEST_F(ROGoldenTest, DamagedFramesAreRefused) {
    std::string good = Header("01 00 00 ", "18 00 00 00 18 00 00 00") +
                       FromHex("0C 45 44 49 43 6C 69 65 6E 74 53 76 63 0A 53 74 69 6C 6C 41 6C 69 76 65");
    // Each case must throw EROMessageError: too short for the header, an extra byte, wrong magic,
    // an unknown kind or flag, a deflate flag on stored bytes, a first length of 25 against a
    // 24-byte body, or a length near 2 GiB.
    struct TCase {
        const char* Name;
        std::string Frame;
    } cases[] = {
        {"short", good.substr(0, 20)},
        {"trailing byte", good + "x"},
        {"bad magic", "X" + good.substr(1)},
        {"kind 9", good.substr(0, 5) + "\x09" + good.substr(6)},
        {"unknown flag", good.substr(0, 6) + "\x02" + good.substr(7)},
        {"deflated flag on a plain body", good.substr(0, 6) + "\x01" + good.substr(7)},
        {"length mismatch", good.substr(0, 24) + FromHex("19 00 00 00") + good.substr(28)},
        {"huge length", good.substr(0, 24) + FromHex("FF FF FF 7F") + good.substr(28)},
    };
    for (const auto& c : cases)
        EXPECT_THROW(RODecodeFrame(c.Frame), EROMessageError) << c.Name;
}
