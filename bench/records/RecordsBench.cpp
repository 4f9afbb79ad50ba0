// Times our HL7 model on one message: records_bench FILE [SECONDS]. The file holds one message,
// segments separated by CR. Prints "parse", "read" (parse, then every field and component of
// every segment read as a string through the field list, as the typed members resolve) and
// "write" (parse, then the message written back as text) in messages per second, one per line.
// "ack" builds the message's acknowledgement (HL7AckLib::GenerateAckMessage, which parses the message
// itself). A third argument runs only that mode (for profiling).
#include "records/HL7AckLib.h"
#include "records/TarvikHL7.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

using namespace hv::records;

namespace {

size_t gSink = 0; // printed, so the work is not optimised away

template <typename Fn> double Rate(double seconds, Fn&& once) {
    using Clock = std::chrono::steady_clock;
    for (int i = 0; i < 200; ++i) // warm up
        once();
    long n = 0;
    auto start = Clock::now();
    double elapsed = 0;
    do {
        for (int i = 0; i < 500; ++i)
            once();
        n += 500;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < seconds);
    return static_cast<double>(n) / elapsed;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: records_bench FILE [SECONDS]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string message = ss.str();
    const double seconds = argc > 2 ? std::atof(argv[2]) : 1.0;
    const std::string only = argc > 3 ? argv[3] : "";

    auto skip = [&](const char* mode) { return !only.empty() && only != mode; };
    double parse = skip("parse") ? 0 : Rate(seconds, [&] {
        TTarvikHL7 msg;
        msg.ParseRaw(message);
        gSink += msg.ClaimRecords().size();
    });
    double read = skip("read") ? 0 : Rate(seconds, [&] {
        TTarvikHL7 msg;
        msg.ParseRaw(message);
        for (const auto& rec : msg.ClaimRecords())
            for (const auto& f : rec->ClaimFields()) {
                gSink += f->AsString().size();
                for (const auto& c : f->SubClaimFields())
                    gSink += c->AsString().size();
            }
    });
    double write = skip("write") ? 0 : Rate(seconds, [&] {
        TTarvikHL7 msg;
        msg.ParseRaw(message);
        gSink += msg.AsRawString().size();
    });
    double ack = skip("ack") ? 0 : Rate(seconds, [&] { gSink += HL7AckLib::GenerateAckMessage(message).size(); });
    std::printf("parse %.0f\nread %.0f\nwrite %.0f\nack %.0f\n", parse, read, write, ack);
    std::fprintf(stderr, "checksum %zu\n", gSink);
    return 0;
}
