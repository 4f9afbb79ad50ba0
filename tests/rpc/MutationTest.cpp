// Random mutations of valid frames: every reader must fail with an EROException (or read something), never
// crash, hang or allocate without bound. Runs under the sanitizers.
#include "TestTypes.h"

#include <gtest/gtest.h>
#include <random>

using namespace hv;
using namespace hv::rotest;

namespace {

// Builds one valid frame of each kind: a request, a response with nested structs, a null list
// entry and a child list, an exception frame, and a request whose 5000-character string makes it
// big enough to be deflated.
std::vector<std::string> SeedFrames() {
    RegisterTestTypes();
    TGUID id = NewGUID();
    std::vector<std::string> frames;
    TROSerializer req;
    req.WriteName("EDIClientSvc");
    req.WriteName("RegisterClient");
    TEDIClient client;
    client.EDIClientPassword = "secret";
    req.WriteStruct("EDIClient", &client, TEDIClient::Info());
    frames.push_back(ROEncodeFrame(TROFrameKind::Request, id, req.Data()));

    TROSerializer resp;
    resp.WriteName("EDIClientSvc");
    resp.WriteName("GetConfiguration");
    TEDIClientConfig config;
    config.CloudSettings().Host = "h";
    config.ProfileList().Add().EDIProfileScript = "begin end.";
    // A null list entry makes the mutated readers also walk the null-item path.
    config.ProfileList().Add(nullptr);
    resp.WriteStruct("Result", &config, TEDIClientConfig::Info());
    TTarvikDataChangeInfo info;
    info.RelatedDataIDList().Add(std::make_unique<TTarvikDataChangeInfo>());
    resp.WriteStruct("Info", &info, TTarvikDataChangeInfo::Info());
    TAllKinds all;
    all.Value = std::string("v");
    resp.WriteStruct("All", &all, TAllKinds::Info());
    frames.push_back(ROEncodeFrame(TROFrameKind::Response, id, resp.Data()));

    ETarvikFieldValidationErrors e("bad");
    e.Errors().Add().FieldName = "F";
    frames.push_back(ROEncodeFrame(TROFrameKind::Exception, id, TROServer::ExceptionBody(e)));

    TROSerializer big;
    big.WriteName("EDIClientSvc");
    big.WriteName("Echo");
    big.WriteUnicodeString("Text", std::string(5000, 'q'));
    frames.push_back(ROEncodeFrame(TROFrameKind::Request, id, big.Data())); // deflated
    return frames;
}

// Reads a frame the way the client or the server would; only EROException may come out.
void ReadEverything(TROServer& server, const std::string& data) {
    // The server sees each mutated frame first; any EROException from the direct reads below is
    // counted by the caller.
    server.ProcessPayload(data); // never throws: bad input becomes an exception frame
    TROFrame f = RODecodeFrame(data, TROLimits{});
    TROSerializer r(f.Body, TROLimits{});
    if (f.Kind == TROFrameKind::Exception) {
        ROCreateServerException(f.Body, TROLimits{});
        return;
    }
    // The reads follow the response seed's layout, so request frames and damaged frames are
    // expected to stop partway with an EROException.
    r.ReadName();
    r.ReadName();
    r.ReadStruct<TEDIClientConfig>("Result");
    r.ReadStruct<TTarvikDataChangeInfo>("Info");
    r.ReadStruct<TAllKinds>("All");
    r.ExpectEnd();
}

} // namespace

TEST(ROMutation, RandomMutationsNeverCrash) {
    std::vector<std::string> seeds = SeedFrames();
    TROServer server;
    AddTestServices(server);
    // A fixed seed makes each run apply the same mutations, so a failing input can be reproduced.
    std::mt19937 rng(20240601);
    int failures = 0, reads = 0;
    for (const std::string& seed : seeds) {
        for (int round = 0; round < 1500; ++round) {
            std::string data = seed;
            // Gives 1 to 4 edits per copy, since rng() % 4 is 0 to 3.
            int edits = 1 + int(rng() % 4);
            // Stops once a truncation has emptied the frame, because rng() % data.size() would
            // then divide by zero.
            for (int k = 0; k < edits && !data.empty(); ++k) {
                size_t at = rng() % data.size();
                switch (rng() % 5) {
                case 0:
                    data[at] = char(rng());
                    break;
                case 1:
                    // Flips a single bit, chosen from bits 0 to 7.
                    data[at] = char(data[at] ^ (1 << (rng() % 8)));
                    break;
                case 2:
                    // Drops the byte at `at` and everything after it; at 0 this empties the frame.
                    data.resize(at);
                    break;
                case 3:
                    data.insert(at, 1, char(rng()));
                    break;
                default: // a large count where a count may be
                    // Replaces only when four bytes remain from `at`, so the frame keeps its
                    // length.
                    if (at + 4 <= data.size())
                        data.replace(at, 4, std::string("\xFF\xFF\xFF\x7F", 4));
                }
            }
            try {
                ReadEverything(server, data);
                // Mutations that still read cleanly are counted but not checked.
                ++reads;
            } catch (const EROException&) {
                ++failures;
            }
        }
    }
    // At least one rejection shows the mutated bytes reached the checks; a crash, hang or any
    // other exception type fails the test by itself.
    EXPECT_GT(failures, 0);
}
