#pragma once
// The practice-server simulator's configuration, read from a folder (layout in README.md) or built in code.
#include "foundation/Exception.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace hv {

HV_DECLARE_EXCEPTION(EPracticeConfigError, Exception);

struct TPracticeClient {
    std::string ID;
    std::string Password;
    bool Accept = true;                // False: RegisterClient answers False
    std::vector<std::string> Profiles; // profile IDs, in the order GetConfiguration lists them
    bool Cloud = true;                 // send the cloud settings (else an empty record)
};

struct TPracticeProfile {
    std::string ID;
    std::string Name;
    std::string Type;
    std::string Script;
    std::string TokenVals; // "name=value" lines, CR LF between them
    int32_t Interval = 60;
    std::string ListenerPlugInID;
    std::string ListenerPlugInOptions;
};

struct TPracticeCloud {
    std::string Host;
    int32_t Port = 0;
    std::string CustomerID;
    std::string VerificationID;
    std::string Password;
};

struct TPracticeUpdates {
    std::filesystem::path UpdaterFile;     // empty: no updater offered
    std::filesystem::path ApplicationFile; // empty: no application update offered
    std::string AppID;                     // not empty: other AppIDs get no offer
    // Not empty: offered only to clients whose manifest's AppVersion is lower (PracticeUpdateOffer.h).
    std::string UpdaterVersion;
    std::string ApplicationVersion;
    // The file ID the application update is offered and transferred under; another ID stands for
    // another build of the update.
    std::string ApplicationFileID = "application";
    // Each offer names the application update anew: "<ApplicationFileID>.1", ".2" ... (a server
    // that makes a new transfer for every request); every such ID transfers the same file.
    bool NewFileIDEachOffer = false;
    bool NoUpdateRaises = true; // no offer: raise ETarvikClientUpdateUnavailable (else answer False)
};

struct TPracticeServerSettings {
    std::string Host = "127.0.0.1"; // loopback only
    int HTTPPort = 0;               // 0: a free port; -1: off
    int TCPPort = 0;
    int SuperTCPPort = 0;
    std::string EnvelopeMarker; // both set: every message must come in the AES envelope
    std::string EnvelopePassphrase;
    int32_t ChunkSize = 65536; // bytes per TransferFileChunk
    // Bounds against a peer that misbehaves (or a load test): per channel, open connections; a request
    // must arrive whole within RequestTimeoutMs, an answer be taken within WriteTimeoutMs; unfinished uploads
    // of the temporary file store (count, bytes of each, and minutes a silent one is kept); calls kept in
    // memory; calls.log size before it is rotated to calls.log.1.
    int MaxConnections = 256;
    int RequestTimeoutMs = 60000;
    int WriteTimeoutMs = 30000; // one answer or pushed event; a peer that does not take it is dropped
    int MaxUploads = 32;
    int64_t MaxUploadBytes = 64 * 1024 * 1024;
    int UploadIdleMinutes = 10;
    int MaxCallRecords = 10000;
    int64_t MaxCallLogBytes = 16 * 1024 * 1024;
};

struct TPracticeServerConfig {
    TPracticeServerSettings Server;
    std::map<std::string, TPracticeClient> Clients;   // by ID
    std::map<std::string, TPracticeProfile> Profiles; // by ID
    TPracticeCloud Cloud;
    TPracticeUpdates Updates;
    std::filesystem::path DataFolder; // incoming, outgoing, sent, delivered, uploads, calls.log

    // Reads a configuration folder; relative file names are taken from it. Raises EPracticeConfigError.
    static TPracticeServerConfig LoadFromFolder(const std::filesystem::path& folder);
};

// One section of an INI file: keys in file order (names compared without case on look-up).
struct TPracticeIniSection {
    std::string Name;
    std::vector<std::pair<std::string, std::string>> Values;
    std::string Get(const std::string& key, const std::string& def = "") const;
    bool Has(const std::string& key) const;
};
std::vector<TPracticeIniSection> ReadPracticeIni(const std::filesystem::path& file);

// The whole content of a file of at most limit bytes; raises EPracticeConfigError.
std::string ReadPracticeFile(const std::filesystem::path& file, uintmax_t limit);

// True for the loopback addresses the simulator may bind to.
bool IsLoopbackHost(const std::string& host);

} // namespace hv
