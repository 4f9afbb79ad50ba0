#include "PracticeServerConfig.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace hv {

namespace fs = std::filesystem;

namespace {

// 16 MiB cap for each ini and script file read through ReadWholeFile.
constexpr uintmax_t kMaxConfigFile = 16u * 1024 * 1024;

std::string Trim(const std::string& s) {
    // A string of only spaces, tabs and line breaks gives empty text.
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos)
        return "";
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

bool SameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // Casting to unsigned char keeps bytes above 127 valid for std::tolower; the
               // comparison folds only single-byte letters.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string ReadWholeFile(const fs::path& file) {
    return ReadPracticeFile(file, kMaxConfigFile);
}

// "\n" in a value stands for a line break (CR LF, as the system writes them); "\\" for a backslash.
std::string Unescape(const std::string& v) {
    std::string r;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size()) {
            char n = v[i + 1];
            if (n == 'n') {
                r += "\r\n";
                ++i;
                continue;
            }
            // A backslash followed by t gives a tab. Any other backslash pair, and a trailing
            // backslash, stays as written: "a\qb" is kept unchanged.
            if (n == 't') {
                r += '\t';
                ++i;
                continue;
            }
            if (n == '\\') {
                r += '\\';
                ++i;
                continue;
            }
        }
        r += v[i];
    }
    return r;
}

// Blank text gives the default. "accept" and "deny" count as yes and no, and anything else, such
// as "maybe", raises.
bool ToBool(const std::string& v, bool def) {
    std::string t = Trim(v);
    if (t.empty())
        return def;
    if (SameText(t, "yes") || SameText(t, "true") || t == "1" || SameText(t, "on") || SameText(t, "accept"))
        return true;
    if (SameText(t, "no") || SameText(t, "false") || t == "0" || SameText(t, "off") || SameText(t, "deny"))
        return false;
    throw EPracticeConfigError("Not a yes/no value: " + t);
}

int ToInt(const std::string& v, int def) {
    std::string t = Trim(v);
    if (t.empty())
        return def;
    try {
        size_t used = 0;
        long long n = std::stoll(t, &used);
        // Rejects trailing text ("12abc" uses 2 of 5 characters) and anything outside 32 bits.
        // std::stoll's invalid_argument and out_of_range are both logic_errors and get the same
        // message.
        if (used != t.size() || n < INT32_MIN || n > INT32_MAX)
            throw EPracticeConfigError("Not a number: " + t);
        return static_cast<int>(n);
    } catch (const std::logic_error&) {
        throw EPracticeConfigError("Not a number: " + t);
    }
}

// Items are trimmed and blanks dropped: " a, ,b " gives {"a", "b"}.
std::vector<std::string> SplitList(const std::string& v) {
    std::vector<std::string> out;
    std::stringstream ss(v);
    std::string item;
    while (std::getline(ss, item, ','))
        if (!Trim(item).empty())
            out.push_back(Trim(item));
    return out;
}

// A file named in the configuration: relative names are taken from the folder that names them.
fs::path Resolve(const fs::path& base, const std::string& name) {
    // An empty name gives an empty path rather than the folder itself.
    if (name.empty())
        return {};
    fs::path p(name);
    return p.is_absolute() ? p : base / p;
}

// Section names are compared without case, and the first match wins; later sections of the same
// name are never read.
const TPracticeIniSection* FindSection(const std::vector<TPracticeIniSection>& sections,
                                       const std::string& name) {
    for (const auto& s : sections)
        if (SameText(s.Name, name))
            return &s;
    return nullptr;
}

} // namespace

std::string ReadPracticeFile(const fs::path& file, uintmax_t limit) {
    std::error_code ec;
    // The size is checked before anything is read, so an oversized file is never loaded.
    uintmax_t size = fs::file_size(file, ec);
    if (ec)
        throw EPracticeConfigError("Cannot read " + file.string() + ": " + ec.message());
    if (size > limit)
        throw EPracticeConfigError("File too large: " + file.string());
    std::ifstream in(file, std::ios::binary);
    std::string data(size, '\0');
    in.read(data.data(), static_cast<std::streamsize>(size));
    // A file that yields fewer bytes than its reported size fails here.
    if (!in)
        throw EPracticeConfigError("Cannot read " + file.string());
    return data;
}

// Duplicate keys are all kept, but Get and Has see only the first match, compared without case.
std::string TPracticeIniSection::Get(const std::string& key, const std::string& def) const {
    for (const auto& [k, v] : Values)
        if (SameText(k, key))
            return v;
    return def;
}

bool TPracticeIniSection::Has(const std::string& key) const {
    for (const auto& kv : Values)
        if (SameText(kv.first, key))
            return true;
    return false;
}

// Only whole lines starting with ';' or '#' are comments. "Port=80 ; x" keeps "80 ; x" as its
// value, which ToInt then rejects.
std::vector<TPracticeIniSection> ReadPracticeIni(const fs::path& file) {
    std::vector<TPracticeIniSection> sections;
    std::istringstream in(ReadWholeFile(file));
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        std::string t = Trim(line);
        if (t.empty() || t[0] == ';' || t[0] == '#')
            continue;
        if (t.front() == '[') {
            if (t.back() != ']')
                throw EPracticeConfigError("Bad section line " + std::to_string(lineNo) + " in " +
                                           file.string());
            sections.push_back({Trim(t.substr(1, t.size() - 2)), {}});
            continue;
        }
        // The split is at the first '=', so "A = x=y" gives key "A" and value "x=y". A key line
        // before any section header is an error.
        size_t eq = t.find('=');
        if (eq == std::string::npos || sections.empty())
            throw EPracticeConfigError("Bad line " + std::to_string(lineNo) + " in " + file.string());
        // Only the value is unescaped; the key is only trimmed.
        sections.back().Values.emplace_back(Trim(t.substr(0, eq)), Unescape(Trim(t.substr(eq + 1))));
    }
    return sections;
}

bool IsLoopbackHost(const std::string& host) {
    return host == "127.0.0.1" || host == "::1" || host == "localhost";
}

TPracticeServerConfig TPracticeServerConfig::LoadFromFolder(const fs::path& folder) {
    if (!fs::is_directory(folder))
        throw EPracticeConfigError("Configuration folder not found: " + folder.string());
    TPracticeServerConfig c;
    // Default data folder, replaced only when server.ini names one.
    c.DataFolder = folder / "data";

    fs::path serverIni = folder / "server.ini";
    if (fs::exists(serverIni)) {
        auto sections = ReadPracticeIni(serverIni);
        if (const auto* s = FindSection(sections, "Server")) {
            c.Server.Host = s->Get("Host", c.Server.Host);
            c.Server.HTTPPort = ToInt(s->Get("HTTPPort"), c.Server.HTTPPort);
            c.Server.TCPPort = ToInt(s->Get("TCPPort"), c.Server.TCPPort);
            c.Server.SuperTCPPort = ToInt(s->Get("SuperTCPPort"), c.Server.SuperTCPPort);
            c.Server.EnvelopeMarker = s->Get("EnvelopeMarker");
            c.Server.EnvelopePassphrase = s->Get("EnvelopePassphrase");
            c.Server.ChunkSize = ToInt(s->Get("ChunkSize"), c.Server.ChunkSize);
            c.Server.MaxConnections = ToInt(s->Get("MaxConnections"), c.Server.MaxConnections);
            c.Server.RequestTimeoutMs = ToInt(s->Get("RequestTimeoutMs"), c.Server.RequestTimeoutMs);
            c.Server.WriteTimeoutMs = ToInt(s->Get("WriteTimeoutMs"), c.Server.WriteTimeoutMs);
            c.Server.MaxUploads = ToInt(s->Get("MaxUploads"), c.Server.MaxUploads);
            c.Server.MaxUploadBytes =
                ToInt(s->Get("MaxUploadMiB"), int(c.Server.MaxUploadBytes >> 20)) * int64_t(1 << 20);
            c.Server.UploadIdleMinutes = ToInt(s->Get("UploadIdleMinutes"), c.Server.UploadIdleMinutes);
            c.Server.MaxCallRecords = ToInt(s->Get("MaxCallRecords"), c.Server.MaxCallRecords);
            c.Server.MaxCallLogBytes =
                ToInt(s->Get("MaxCallLogMiB"), int(c.Server.MaxCallLogBytes >> 20)) * int64_t(1 << 20);
            if (s->Has("DataFolder"))
                c.DataFolder = Resolve(folder, s->Get("DataFolder"));
        }
    }
    if (!IsLoopbackHost(c.Server.Host))
        throw EPracticeConfigError("The simulator listens on loopback only, not on " + c.Server.Host);
    // The MiB limits are checked as bytes after multiplying; zero or negative values raise.
    for (auto [name, value] : {std::pair{"MaxConnections", int64_t(c.Server.MaxConnections)},
                               std::pair{"RequestTimeoutMs", int64_t(c.Server.RequestTimeoutMs)},
                               std::pair{"WriteTimeoutMs", int64_t(c.Server.WriteTimeoutMs)},
                               std::pair{"MaxUploads", int64_t(c.Server.MaxUploads)},
                               std::pair{"MaxUploadMiB", c.Server.MaxUploadBytes},
                               std::pair{"UploadIdleMinutes", int64_t(c.Server.UploadIdleMinutes)},
                               std::pair{"MaxCallRecords", int64_t(c.Server.MaxCallRecords)},
                               std::pair{"MaxCallLogMiB", c.Server.MaxCallLogBytes}})
        if (value <= 0)
            throw EPracticeConfigError(std::string(name) + " must be positive: " + std::to_string(value));
    if (c.Server.ChunkSize <= 0)
        throw EPracticeConfigError("ChunkSize must be positive: " + std::to_string(c.Server.ChunkSize));

    fs::path clientsIni = folder / "clients.ini";
    if (fs::exists(clientsIni))
        for (const auto& s : ReadPracticeIni(clientsIni)) {
            TPracticeClient client;
            // The section name is the client ID. A later section of the same name replaces the
            // earlier client, and Accept and Cloud default to yes.
            client.ID = s.Name;
            client.Password = s.Get("Password");
            client.Accept = ToBool(s.Get("Accept"), true);
            client.Profiles = SplitList(s.Get("Profiles"));
            client.Cloud = ToBool(s.Get("Cloud"), true);
            c.Clients[client.ID] = client;
        }

    fs::path profiles = folder / "profiles";
    if (fs::is_directory(profiles)) {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(profiles))
            if (e.is_regular_file() && e.path().extension() == ".ini")
                files.push_back(e.path());
        // Sorting fixes the reading order, so when two files give the same ID the later name wins.
        std::sort(files.begin(), files.end());
        for (const auto& f : files) {
            auto sections = ReadPracticeIni(f);
            TPracticeProfile p;
            p.ID = f.stem().string();
            if (const auto* s = FindSection(sections, "Profile")) {
                // The ID defaults to the file's stem, and Name defaults to the ID.
                p.ID = s->Get("ID", p.ID);
                p.Name = s->Get("Name", p.ID);
                p.Type = s->Get("Type");
                p.Interval = ToInt(s->Get("Interval"), p.Interval);
                p.ListenerPlugInID = s->Get("ListenerPlugInID");
                p.ListenerPlugInOptions = s->Get("ListenerPlugInOptions");
                // ScriptFile wins over Script and is read relative to the profiles folder.
                if (s->Has("ScriptFile"))
                    p.Script = ReadWholeFile(Resolve(profiles, s->Get("ScriptFile")));
                else
                    p.Script = s->Get("Script");
            }
            if (const auto* t = FindSection(sections, "Tokens")) {
                for (const auto& [k, v] : t->Values) {
                    // Tokens become "key=value" lines joined by CR LF, in file order, with the
                    // values already unescaped.
                    if (!p.TokenVals.empty())
                        p.TokenVals += "\r\n";
                    p.TokenVals += k + "=" + v;
                }
            }
            c.Profiles[p.ID] = p;
        }
    }

    fs::path cloudIni = folder / "cloud.ini";
    if (fs::exists(cloudIni)) {
        auto sections = ReadPracticeIni(cloudIni);
        if (const auto* s = FindSection(sections, "Cloud")) {
            c.Cloud.Host = s->Get("Host");
            c.Cloud.Port = ToInt(s->Get("Port"), 0);
            c.Cloud.CustomerID = s->Get("CustomerID");
            c.Cloud.VerificationID = s->Get("VerificationID");
            c.Cloud.Password = s->Get("Password");
        }
    }

    fs::path updates = folder / "updates";
    fs::path updatesIni = updates / "updates.ini";
    if (fs::exists(updatesIni)) {
        auto sections = ReadPracticeIni(updatesIni);
        if (const auto* s = FindSection(sections, "Updates")) {
            // Relative updater and application files are taken from the updates folder.
            c.Updates.UpdaterFile = Resolve(updates, s->Get("Updater"));
            c.Updates.ApplicationFile = Resolve(updates, s->Get("Application"));
            c.Updates.AppID = s->Get("AppID");
            c.Updates.UpdaterVersion = Trim(s->Get("UpdaterVersion"));
            c.Updates.ApplicationVersion = Trim(s->Get("ApplicationVersion"));
            // A blank ApplicationFileID keeps the default.
            if (!Trim(s->Get("ApplicationFileID")).empty())
                c.Updates.ApplicationFileID = Trim(s->Get("ApplicationFileID"));
            // Without a NoUpdate key the text is "unavailable", so NoUpdateRaises becomes true.
            std::string none = Trim(s->Get("NoUpdate", "unavailable"));
            if (SameText(none, "unavailable"))
                c.Updates.NoUpdateRaises = true;
            else if (SameText(none, "false"))
                c.Updates.NoUpdateRaises = false;
            else
                throw EPracticeConfigError("NoUpdate must be unavailable or false: " + none);
        }
    }

    for (const auto& [id, p] : c.Profiles)
        if (id.empty() || id == "." || id == ".." || id.find_first_of("/\\") != std::string::npos)
            throw EPracticeConfigError("A profile ID must be a plain name (it names folders): " + id);
    for (const auto& [id, client] : c.Clients)
        for (const auto& p : client.Profiles)
            if (!c.Profiles.count(p))
                throw EPracticeConfigError("Client " + id + " names an unknown profile: " + p);
    return c;
}

} // namespace hv
