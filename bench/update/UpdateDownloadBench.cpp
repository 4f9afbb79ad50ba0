// update_download_bench [MB] [ROUNDS] [CHUNK_KB...]: downloads an update of MB megabytes (default 100)
// from the practice-server simulator with the client's chunked download helper over the TCP and HTTP
// channels, and copies the same bytes over a plain loopback TCP connection into a file. The paths take
// turns, round after round (default 7 rounds), so a change of the machine's load touches all of them;
// prints the median MB/s of each and its ratio to the raw copy's median.
#include "PracticeServer.h"
#include "client/AppUpdateHelper.h"
#include "contract/ServerContract.h"
#include "rpc/RO.h"
#include "rpc/ROHTTPChannel.h"
#include "rpc/ROTCPChannel.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace hv;
namespace fs = std::filesystem;

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The bytes through one loopback TCP connection into a file, as a download without any protocol.
double RawLoopbackCopy(const std::string& data, const std::string& target) {
    // The address is value-initialised, so the port is 0 and the system picks a free loopback
    // port. `getsockname` then writes that port back into `addr`, which `connect` below reuses.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    ::listen(listener, 1);
    // The clock starts before accept and connect, so connection setup counts toward the copy.
    const auto start = std::chrono::steady_clock::now();
    std::thread sender([&] {
        const int c = ::accept(listener, nullptr, nullptr);
        size_t done = 0;
        while (done < data.size()) {
            // The sender sends at most 1 MiB per call and stops on an error. Closing its socket
            // ends the stream, which makes the receiver's `recv` return 0.
            const ssize_t w = ::send(c, data.data() + done, std::min<size_t>(data.size() - done, 1 << 20), 0);
            if (w <= 0)
                break;
            done += size_t(w);
        }
        ::close(c);
    });
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string buf(1 << 20, '\0');
    // The loop ends at end of stream, on a receive error, or on a short write to the file.
    for (;;) {
        const ssize_t n = ::recv(s, buf.data(), buf.size(), 0);
        if (n <= 0)
            break;
        if (::write(out, buf.data(), size_t(n)) != n)
            break;
    }
    ::fsync(out);
    ::close(out);
    const double secs = Seconds(start);
    sender.join();
    ::close(s);
    ::close(listener);
    return secs;
}

// Each call builds a fresh channel and helper. A failed download ends the whole program with exit
// code 1.
double Download(TPracticeServer& server, bool http, const std::string& target) {
    std::shared_ptr<TROTransportChannel> ch;
    if (http)
        ch = std::make_shared<THTTPChannel>(server.HTTPURL());
    else
        ch = std::make_shared<TTCPChannel>("127.0.0.1", static_cast<uint16_t>(server.TCPPort()));
    TROChannelTimeouts t;
    t.ConnectTimeoutMs = 5000;
    t.RequestTimeoutMs = 60000;
    ch->SetTimeouts(t);
    TRORemoteService remote(std::make_shared<TROBinMessage>(), ch);
    TTarvikServerToClientFileTransferQueueSvcHelper helper(
        remote.Query<IUpdServerToClientFileTransferQueueSvc>(), nullptr);
    // Only GetFile is timed; building the channel and the helper is not.
    const auto start = std::chrono::steady_clock::now();
    if (!helper.GetFile("application", target)) {
        std::fprintf(stderr, "download failed\n");
        std::exit(1);
    }
    return Seconds(start);
}

// Takes a copy and sorts it. An even count averages the two middle values, for example {1,2,3,4}
// gives 2.5. Every vector here holds `rounds` values, and `rounds` is at least 1.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    const size_t mb = argc > 1 ? size_t(std::atoi(argv[1])) : 100;
    // `std::max` keeps at least one round, even for 0 or negative input.
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    std::vector<int> chunksKB;
    for (int i = 3; i < argc; ++i)
        chunksKB.push_back(std::atoi(argv[i]));
    if (chunksKB.empty())
        chunksKB = {64, 1024};
    std::string pattern = (fs::temp_directory_path() / "hvupdbench-XXXXXX").string();
    const fs::path dir = ::mkdtemp(pattern.data());
    // The data is a whole number of MiB, so it is a multiple of 8 and the loop fills every byte.
    // The fixed seed 7 gives identical bytes on every run.
    std::string data(mb * 1024 * 1024, '\0');
    std::mt19937_64 rng(7);
    for (size_t i = 0; i + 8 <= data.size(); i += 8) {
        const uint64_t v = rng();
        std::memcpy(&data[i], &v, 8);
    }
    fs::create_directories(dir / "updates");
    // This is the file that `config.Updates.ApplicationFile` names as the update to serve.
    std::ofstream(dir / "updates/application.zip", std::ios::binary) << data;
    RegisterServerContract();
    TPracticeServerConfig config;
    config.DataFolder = dir / "data";
    config.Server.SuperTCPPort = -1;
    config.Updates.ApplicationFile = dir / "updates/application.zip";
    TPracticeServer server(config);
    server.Start();

    struct TPath {
        std::string Label;
        int ChunkKB = 0; // 0: the raw copy
        bool HTTP = false;
        std::vector<double> Seconds;
    };
    // The raw copy must stay at index 0, because the "of raw" column divides by paths[0]'s rate.
    std::vector<TPath> paths{{"raw loopback copy", 0, false, {}}};
    // Each chunk size gets a TCP row and then an HTTP row. The defaults give five paths: raw, TCP
    // 64, HTTP 64, TCP 1024, HTTP 1024.
    for (int kb : chunksKB)
        for (bool http : {false, true})
            paths.push_back({std::string(http ? "HTTP" : "TCP") + ", " + std::to_string(kb) + " KiB chunks",
                             kb,
                             http,
                             {}});
    // Rounds are the outer loop, so every path runs once per round before any path runs again.
    for (int round = 0; round < rounds; ++round)
        for (TPath& path : paths) {
            if (path.ChunkKB == 0) {
                path.Seconds.push_back(RawLoopbackCopy(data, dir / "raw.out"));
                continue;
            }
            // Converts KiB to bytes, for example 64 becomes 65536.
            server.SetChunkSize(path.ChunkKB * 1024);
            path.Seconds.push_back(Download(server, path.HTTP, dir / "dl.out"));
            // Only the downloads are checked for size; the raw copy is not.
            if (fs::file_size(dir / "dl.out") != data.size()) {
                std::fprintf(stderr, "size mismatch\n");
                return 1;
            }
        }
    server.Stop();

    // MB/s is megabytes over median seconds, for example 100 MB in a median of 0.5 s is 200 MB/s.
    // The raw row's "of raw" is always 1.00, and "best" uses the fastest single round.
    const double mbs = double(mb);
    const double raw = mbs / Median(paths[0].Seconds);
    std::printf("update download of %zu MB, median of %d interleaved rounds\n", mb, rounds);
    std::printf("%-28s %10s %10s %10s\n", "path", "MB/s", "of raw", "best MB/s");
    for (const TPath& path : paths) {
        const double rate = mbs / Median(path.Seconds);
        const double best = mbs / *std::min_element(path.Seconds.begin(), path.Seconds.end());
        std::printf("%-28s %10.1f %10.2f %10.1f\n", path.Label.c_str(), rate, rate / raw, best);
    }
    UnregisterServerContract();
    // Without an `error_code`, a failure to remove the directory throws here.
    fs::remove_all(dir);
    return 0;
}
