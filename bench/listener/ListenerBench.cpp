// The pieces of the listener benchmark (compare.py runs them):
//   listener_bench ours DIR            our HL7 TCP listener saving into DIR
//   listener_bench limit DIR           the least a listener can do: save the bytes the same way
//                                      (write, fsync, rename, fsync of the folder) and send a fixed ack
//   listener_bench limit-nosync DIR    the same without the fsyncs (to show the driver is not the bound)
//   listener_bench drive PORT CONNECTIONS SECONDS MESSAGE_FILE
//                                      CONNECTIONS connections (each from its own loopback address)
//                                      each send a frame and wait for its
//                                      ack before the next; prints "acks SECONDS_TAKEN P99_MS"
//                                      (P99_MS: the 99th percentile of the time from a frame's send to
//                                      its ack)
// The servers print their port and run until their standard input closes.
#include "client/HL7TCPListener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// These are the MLLP frame bytes: VT opens a frame, and FS followed by CR closes it. Both
// ReadFrame and the framing of sent data rely on them.
constexpr char VT = 0x0b, FS = 0x1c, CR = 0x0d;

// errno is read here, so this must be called straight after the failing system call. main catches
// the exception and exits with 1.
void Fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

void SendAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        // send may write only part of the data, so the loop resumes at the offset. MSG_NOSIGNAL
        // makes a closed peer return an error instead of raising SIGPIPE. A return of 0 also
        // counts as a failure.
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            Fail("send");
        done += static_cast<size_t>(n);
    }
}

// Reads one VT ... FS CR frame (the rest of what came stays in buffer); false at end of stream.
bool ReadFrame(int fd, std::string& buffer, std::string& frame) {
    for (;;) {
        // Buffered bytes are searched first, so a frame that came in with an earlier recv is
        // returned without blocking.
        const size_t end = buffer.find(std::string{FS, CR});
        if (end != std::string::npos) {
            const size_t start = buffer.find(VT);
            // The frame runs from just after VT to just before FS. For example, "\x0bABC\x1c\x0d"
            // gives start 0 and end 4, so substr(1, 3) is "ABC". With no VT, npos + 1 wraps to 0,
            // so the frame starts at the buffer's start with length end.
            frame = buffer.substr(start == std::string::npos ? 0 : start + 1, end - (start + 1));
            // This removes the frame through FS CR. Bytes of a following frame stay in the buffer
            // for the next call.
            buffer.erase(0, end + 2);
            return true;
        }
        char chunk[65536];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        // A closed peer and a receive error both end the stream.
        if (n <= 0)
            return false;
        buffer.append(chunk, static_cast<size_t>(n));
    }
}

// The parent controls how long the server lives: closing the pipe to standard input ends it.
void WaitForStdinClose() {
    std::string line;
    while (std::getline(std::cin, line)) {
    }
}

int Ours(const std::string& dir) {
    hv::RegisterHL7TCPListener();
    // PORT=0 leaves the port choice to the listener, and Port() reads it back after Init. The
    // options are CRLF-separated lines.
    auto listener = hv::ListenerExecuteClasses().CreateInstance("HL7TCP", "PORT=0\r\nSAVEPATH=" + dir);
    listener->Init();
    std::cout << static_cast<hv::THL7TCPListenerExecute*>(listener.get())->Port() << std::endl;
    WaitForStdinClose();
    return 0;
}

// Each connection runs on its own thread. The id keeps file names (id_n) unique across
// connections.
void LimitConnection(int fd, const std::string& dir, bool sync, int id) {
    // One fixed ack is used for every frame. It holds MSA|AA, which Drive accepts as positive.
    const std::string ack =
        std::string(1, VT) +
        "MSH|^~\\&|EHR|CLINIC|LAB|FACILITY|202601011230||ACK^R01|ACK00001|P|2.3\rMSA|AA|MSG00001" + FS + CR;
    std::string buffer, frame;
    const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (long n = 0; ReadFrame(fd, buffer, frame); ++n) {
        const std::string name = dir + "/" + std::to_string(id) + "_" + std::to_string(n);
        // The frame is written to .tmp and then renamed to .HL7, so a *.HL7 name only ever shows a
        // complete file.
        const int file = ::open((name + ".tmp").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (file < 0 || ::write(file, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size()))
            Fail("write " + name);
        // The data is flushed before the rename, so the name never appears before its contents are
        // on disk.
        if (sync)
            ::fsync(file);
        ::close(file);
        if (::rename((name + ".tmp").c_str(), (name + ".HL7").c_str()) != 0)
            Fail("rename " + name);
        // Syncing the folder makes the rename itself durable. The ack is sent only after this.
        if (sync)
            ::fsync(folder);
        SendAll(fd, ack);
    }
    ::close(folder);
    ::close(fd);
}

int Limit(const std::string& dir, bool sync) {
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // address is zero-initialized, so the port is 0 and the system picks one; getsockname then
    // reads it back for printing.
    if (::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(server, 64) != 0 ||
        ::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        Fail("listen");
    std::cout << ntohs(address.sin_port) << std::endl;
    // The accept loop runs detached, so the main thread can block on standard input. Returning
    // from main ends the process and all these threads.
    std::thread([server, dir, sync] {
        for (int id = 0;; ++id) {
            const int fd = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            std::thread(LimitConnection, fd, dir, sync, id).detach();
        }
    }).detach();
    WaitForStdinClose();
    return 0;
}

int Drive(int port, int connections, double seconds, const std::string& messageFile) {
    std::ifstream in(messageFile, std::ios::binary);
    const std::string message((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string frame = std::string(1, VT) + message + FS + CR;
    std::atomic<long> acks{0};
    std::atomic<bool> stop{false};
    // There is one latency list per connection, so each thread appends to its own list without
    // locking.
    std::vector<std::vector<double>> latencies(static_cast<size_t>(connections));
    std::vector<int> fds;
    for (int i = 0; i < connections; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Each sender from its own loopback address (127.0.0.10, 127.0.0.11, ...), as laboratories are.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 9 + static_cast<uint32_t>(i));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
            Fail("bind");
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            Fail("connect");
        // Disabling Nagle's algorithm sends each small frame at once. Otherwise a coalescing delay
        // would be added to the measured latencies.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        fds.push_back(fd);
    }
    // Timing starts only after every connection is open, so connect time is not counted.
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (size_t k = 0; k < fds.size(); ++k)
        threads.emplace_back([&, k] {
            const int fd = fds[k];
            std::string buffer, ack;
            while (!stop) {
                const auto sent = std::chrono::steady_clock::now();
                SendAll(fd, frame);
                // Either accept code counts as positive. Any other reply, or a closed stream, ends
                // the whole process with 1.
                if (!ReadFrame(fd, buffer, ack) ||
                    (ack.find("MSA|AA") == std::string::npos && ack.find("MSA|CA") == std::string::npos)) {
                    std::cerr << "no positive ack: " << ack << "\n";
                    std::exit(1);
                }
                latencies[k].push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent)
                        .count());
                ++acks;
            }
        });
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // Each thread finishes its round trip in progress before seeing stop. That is why taken is
    // measured after the joins and can exceed seconds.
    stop = true;
    for (auto& t : threads)
        t.join();
    const double taken = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (int fd : fds)
        ::close(fd);
    std::vector<double> all;
    for (const auto& l : latencies)
        all.insert(all.end(), l.begin(), l.end());
    double p99 = 0;
    if (!all.empty()) {
        // For example, 1000 latencies give index 990, and 50 give 49. The min keeps the index
        // inside the list. nth_element places that value without fully sorting.
        const size_t at = std::min(all.size() - 1, all.size() * 99 / 100);
        std::nth_element(all.begin(), all.begin() + static_cast<long>(at), all.end());
        p99 = all[at];
    }
    std::cout << acks << " " << taken << " " << p99 << std::endl;
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        if (args.size() == 2 && args[0] == "ours")
            return Ours(args[1]);
        // "limit" saves with fsyncs, and "limit-nosync" saves without them.
        if (args.size() == 2 && (args[0] == "limit" || args[0] == "limit-nosync"))
            return Limit(args[1], args[0] == "limit");
        if (args.size() == 5 && args[0] == "drive")
            return Drive(std::stoi(args[1]), std::stoi(args[2]), std::stod(args[3]), args[4]);
        std::cerr << "usage: listener_bench ours DIR | limit DIR | limit-nosync DIR | drive PORT CONNECTIONS "
                     "SECONDS FILE\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}
