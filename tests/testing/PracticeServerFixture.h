/*
 * Sets up the simulator for tests: MakeConfig fills a configuration with clients C1 and C2,
 * profiles P1 and P2, cloud settings and two update files of random bytes under a given folder,
 * and PracticeServerFixture starts a server on it and hands out client channels. The fixture
 * registers the server contract before starting and unregisters it after stopping, so its lifetime
 * brackets the contract's registration. ChannelName gives each channel kind a printable name for
 * test instances and messages.
 */
#pragma once
// A simulator on free loopback ports with two clients, two profiles and update offers in a temporary
// folder, and the client side: channels of every kind and proxies over them.
#include "PracticeServer.h"
#include "PracticeTestFiles.h"
#include "contract/ServerContract.h"
#include "rpc/RO.h"
#include "rpc/ROHTTPChannel.h"
#include "rpc/ROSuperTCPChannel.h"
#include "rpc/ROTCPChannel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace hv::practicetest {

enum class TChannelKind { HTTP, TCP, SuperTCP };

inline const char* ChannelName(TChannelKind k) {
    switch (k) {
    case TChannelKind::HTTP:
        return "HTTP";
    case TChannelKind::TCP:
        return "TCP";
    case TChannelKind::SuperTCP:
        return "SuperTCP";
    }
    // Reached only for a value outside the three enumerators.
    return "?";
}

// 5 MiB, and a chunk size that does not divide it.
constexpr size_t kApplicationSize = 5u * 1024 * 1024;
// 5242880 / 100000 leaves 42880 bytes over, so a full download takes 53 chunks, the last one
// short.
constexpr int32_t kChunkSize = 100000;

inline TPracticeServerConfig MakeConfig(const std::filesystem::path& folder) {
    TPracticeServerConfig c;
    c.DataFolder = folder / "data";
    c.Server.ChunkSize = kChunkSize;
    c.Clients["C1"] = {"C1", "s3cret-pw", true, {"P1", "P2"}, true};
    c.Clients["C2"] = {"C2", "other", false, {"P2"}, false};
    c.Profiles["P1"] = {"P1", "Lab results", "HL7",      "begin\r\nend.", "Host=127.0.0.1\r\nUser=lab",
                        30,   "HL7TCP",      "Port=2575"};
    c.Profiles["P2"] = {"P2", "Claims", "837", "begin end.", "", 600, "", ""};
    c.Cloud = {"cloud.example.test", 443, "CUST1", "VER1", "cloud-pw"};
    // The updater file is 3000 bytes, the size a transfer of "updater" reports; the application
    // file is kApplicationSize bytes.
    WriteFile(folder / "updates" / "updater.zip", RandomBytes(3000, 1));
    WriteFile(folder / "updates" / "application.zip", RandomBytes(kApplicationSize, 2));
    c.Updates.UpdaterFile = folder / "updates" / "updater.zip";
    c.Updates.ApplicationFile = folder / "updates" / "application.zip";
    return c;
}

class PracticeServerFixture {
public:
    // The contract is registered before Start, and the destructor undoes both in reverse order.
    explicit PracticeServerFixture(TPracticeServerConfig config) : Server(std::move(config)) {
        RegisterServerContract();
        Server.Start();
    }
    ~PracticeServerFixture() {
        Server.Stop();
        UnregisterServerContract();
    }

    // Each call makes a new channel of the asked kind against this server's port; a
    // requestTimeoutMs far below the default lets a test see a slow answer time out.
    std::shared_ptr<TROTransportChannel> Channel(TChannelKind kind, int requestTimeoutMs = 20000) {
        std::shared_ptr<TROTransportChannel> ch;
        switch (kind) {
        case TChannelKind::HTTP:
            ch = std::make_shared<THTTPChannel>(Server.HTTPURL());
            break;
        case TChannelKind::TCP:
            ch = std::make_shared<TTCPChannel>("127.0.0.1", static_cast<uint16_t>(Server.TCPPort()));
            break;
        case TChannelKind::SuperTCP:
            ch =
                std::make_shared<TSuperTCPChannel>("127.0.0.1", static_cast<uint16_t>(Server.SuperTCPPort()));
            break;
        }
        TROChannelTimeouts t;
        t.ConnectTimeoutMs = 5000;
        t.RequestTimeoutMs = requestTimeoutMs;
        ch->SetTimeouts(t);
        return ch;
    }

    // The client's registration record as the client fills it.
    static TEDIClient Client(const std::string& id, const std::string& password) {
        TEDIClient c;
        c.EDIClientUnitID = id;
        c.EDIClientPassword = password;
        c.DatabaseName = "PracticeDB";
        c.ComputerName = "FRONTDESK";
        return c;
    }

    TPracticeServer Server;
};

} // namespace hv::practicetest
