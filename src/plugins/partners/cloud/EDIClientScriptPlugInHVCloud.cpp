#include "plugins/partners/cloud/EDIClientScriptPlugInHVCloud.h"

#include "contract/HVServerSharedLib_Intf.h"
#include "foundation/Exception.h"
#include "foundation/io/GuardedOpen.h"
#include "foundation/io/OwnedFolder.h"
#include "foundation/io/TempFileLib.h"
#include "foundation/logging/CodeSite.h"
#include "script/engine/EDIClientScriptEngineCallback.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace hv {

namespace {

constexpr const char* CloudVar = "HVCloud";
constexpr const char* CloudClass = "TEDIClientScriptPlugInHVCloudExecute";

TTarvikScriptEnginePlugInWrapper* CompileWrapper = nullptr;

// Writes the bytes to a new file and flushes them to the disk; the file is removed when that fails.
// Whatever is already under the name (a link, another user's file) is left alone.
void WriteWholeFile(const std::string& fileName, const std::string& bytes) {
    const TGuardedOpen opened = OpenForWriteGuarded(fileName, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (opened.Fd < 0)
        throw Exception("Cannot write the cloud data to " + fileName + ": " +
                        (opened.Refusal ? GuardedOpenRefusalText(fileName, opened.Refusal)
                                        : std::string(std::strerror(opened.Error))));
    const int fd = opened.Fd;
    bool ok = true;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<size_t>(n);
    }
    const int error = errno;
    ok = ok && ::fsync(fd) == 0;
    if (fd >= 0 && ::close(fd) != 0)
        ok = false;
    if (!ok) {
        ::unlink(fileName.c_str());
        throw Exception("Cannot write the cloud data to " + fileName + ": " + std::strerror(error));
    }
}

// The file's bytes as they are (data files are binary as often as not). A file larger than one remote-call
// message can carry is refused before it is read.
std::string ReadWholeFile(const std::string& fileName) {
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw Exception("Cannot open the file " + fileName + ": " + std::strerror(errno));
    struct stat st {};
    const size_t limit = TROLimits().MaxBodySize - 64 * 1024; // room for the message around it
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > limit) {
        ::close(fd);
        throw Exception("The file " + fileName + " is not a regular file of at most " + std::to_string(limit) +
                        " bytes");
    }
    std::string bytes(static_cast<size_t>(st.st_size), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = errno;
            ::close(fd);
            throw Exception("Cannot read the file " + fileName + ": " + (n == 0 ? "it got shorter" : std::strerror(error)));
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return bytes;
}

// ---- The unread folder: <stem>.data holds an item's bytes, <stem>.item its description, written
// (and flushed) before the cloud is told the item arrived. A .data without .item was never confirmed.

std::mutex UnreadLock;
// Under UnreadLock; built at first use, not when the process starts.
struct TUnreadState {
    std::string Folder; // empty: a private folder among the temporary files
    std::string Made;   // that private folder, once made
    std::string MadeIn; // the temporary folder it was made in
    // Stems being fetched or handed to a run that has not ended yet, with their DataIDs: no other
    // run lists, fetches or takes those items meanwhile.
    std::map<std::string, std::string> Claimed;
    ~TUnreadState() {
        // The folder made for the process goes with it when nothing is kept there.
        if (!Made.empty())
            ::rmdir(Made.c_str());
    }
};

TUnreadState& Unread() {
    static TUnreadState state;
    return state;
}

// Under UnreadLock.
bool ClaimedID(const std::string& dataID) {
    for (const auto& [stem, id] : Unread().Claimed)
        if (id == dataID)
            return true;
    return false;
}

struct TUnreadItem {
    std::string Stem;
    std::string ServiceID;
    TDataAgg Data;
};

// The folder of kept items. Without one of the client's settings it is a folder made for this
// process alone (a fixed name in a shared temporary folder would let anyone plant items there), made
// when the first item is kept; before that, there is none ("").
std::string UnreadFolderPath(bool make) {
    std::lock_guard lock(UnreadLock);
    TUnreadState& state = Unread();
    if (!state.Folder.empty())
        return state.Folder;
    std::string temp = TempFileLibInstance().DefaultTempPath();
    if (!temp.empty() && temp.back() != '/')
        temp += '/';
    if (state.Made.empty() || state.MadeIn != temp) {
        if (!make)
            return {};
        std::string pattern = temp + "cloud-unread-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw Exception("Cannot make a folder for the cloud data in " + temp + ": " +
                            std::strerror(errno));
        state.Made = pattern + "/";
        state.MadeIn = temp;
    }
    return state.Made;
}

// The kept items decide what scripts are offered, and hold data fetched for the practice: the
// folder must be this user's alone. Empty when it is, or when it is not there yet.
std::string UnreadFolderRefusal(const std::string& folder) {
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0)
        return {};
    const std::string problem = PrivateFolderProblem(folder);
    if (problem.empty())
        return {};
    return "The cloud data folder " + folder + " is not used: " + problem +
           " (it must be a folder of this user that others cannot write)";
}

// Values on one line each: a line break or a backslash in a value is escaped.
std::string Escape(const std::string& value) {
    std::string out;
    for (char c : value) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

std::string Unescape(const std::string& value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const char c = value[++i];
        out += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool ReadUnreadItem(const std::string& folder, const std::string& stem, TUnreadItem& item) {
    std::ifstream in(folder + stem + ".item", std::ios::binary);
    if (!in)
        return false;
    item = {};
    item.Stem = stem;
    std::string line;
    bool hasId = false;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        const std::string value = Unescape(line.substr(eq + 1));
        if (key == "DataID") {
            item.Data.DataID = value;
            hasId = true;
        } else if (key == "ServiceID") {
            item.ServiceID = value;
        } else if (key == "PurposeID") {
            item.Data.PurposeID = value;
        } else if (key == "FormatID") {
            item.Data.FormatID = value;
        } else if (key == "OriginalFilename") {
            item.Data.OriginalFilename = value;
        } else if (key == "FileSize") {
            item.Data.FileSize = static_cast<int32_t>(std::strtol(value.c_str(), nullptr, 10));
        }
    }
    return hasId;
}

void WriteUnreadItem(const std::string& folder, const TUnreadItem& item) {
    const std::string text = "DataID=" + Escape(item.Data.DataID) + "\nServiceID=" + Escape(item.ServiceID) +
                             "\nPurposeID=" + Escape(item.Data.PurposeID) +
                             "\nFormatID=" + Escape(item.Data.FormatID) +
                             "\nOriginalFilename=" + Escape(item.Data.OriginalFilename) +
                             "\nFileSize=" + std::to_string(item.Data.FileSize) + "\n";
    WriteWholeFile(folder + item.Stem + ".item", text);
    SyncFolder(folder);
}

void RemoveUnreadItem(const std::string& folder, const std::string& stem) {
    ::unlink((folder + stem + ".data").c_str());
    ::unlink((folder + stem + ".item").c_str());
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The items of the folder whose data is still there, oldest first (stems sort by time of fetch).
std::vector<TUnreadItem> UnreadItems(const std::string& folder) {
    std::vector<std::string> stems;
    if (!UnreadFolderRefusal(folder).empty())
        return {};
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 5 && name.compare(name.size() - 5, 5, ".item") == 0)
                stems.push_back(name.substr(0, name.size() - 5));
        }
        ::closedir(d);
    }
    std::sort(stems.begin(), stems.end());
    std::vector<TUnreadItem> items;
    for (const auto& stem : stems) {
        TUnreadItem item;
        if (FileExists(folder + stem + ".data") && ReadUnreadItem(folder, stem, item))
            items.push_back(std::move(item));
    }
    return items;
}

// A stem that sorts by the time of the fetch, unique in the folder.
std::string NewStem(const std::string& folder) {
    static std::atomic<unsigned> counter{0};
    char stamp[32];
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    std::snprintf(stamp, sizeof stamp, "%016lld",
                  static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(now).count()));
    for (;;) {
        const std::string stem = std::string(stamp) + "-" + std::to_string(::getpid()) + "-" +
                                 std::to_string(counter.fetch_add(1));
        if (!FileExists(folder + stem + ".data") && !FileExists(folder + stem + ".item"))
            return stem;
    }
}

} // namespace

std::vector<std::string> UseHVCloudUnreadFolder(const std::string& folder) {
    std::string path = folder;
    if (!path.empty() && path.back() != '/')
        path += '/';
    // Made when the first item is kept, not here: a client that never uses the cloud leaves no
    // trace in its folder (which is also the program folder an update compares).
    {
        std::lock_guard lock(UnreadLock);
        Unread().Folder = path;
        Unread().Claimed.clear();
    }
    if (std::string refusal = UnreadFolderRefusal(path); !refusal.empty())
        return {refusal}; // nothing in it is offered, nothing removed
    // Left by a run that failed or was stopped (or a client that was killed): kept, and told.
    std::vector<std::string> lines;
    std::set<std::string> kept;
    for (const auto& item : UnreadItems(path)) {
        kept.insert(item.Stem);
        lines.push_back("Cloud data confirmed to the cloud but not yet taken by a script is kept in " + path +
                        item.Stem + ".data: DataID " + item.Data.DataID + ", file \"" +
                        item.Data.OriginalFilename + "\", service " + item.ServiceID + ", purpose " +
                        item.Data.PurposeID +
                        "; the next DataAggList of that service and purpose offers it first");
    }
    // A .data without its description was never confirmed (the cloud offers it again) or was taken
    // by a run that ended well; a description without data was taken.
    if (DIR* d = ::opendir(path.c_str())) {
        std::vector<std::string> stray;
        while (const dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            for (const char* ext : {".data", ".item"}) {
                const size_t n = std::strlen(ext);
                if (name.size() > n && name.compare(name.size() - n, n, ext) == 0 &&
                    !kept.count(name.substr(0, name.size() - n)))
                    stray.push_back(path + name);
            }
        }
        ::closedir(d);
        for (const auto& file : stray)
            ::unlink(file.c_str());
    }
    return lines;
}

TEDIClientScriptPlugInHVCloudExecute::TEDIClientScriptPlugInHVCloudExecute(IEDIClientScriptEngineCallback* aCallback)
    : TEDIClientScriptEnginePlugIn(aCallback) {
    FCloudServicesClient = std::make_unique<TEDIClientScriptPlugInHVCloudServicesClientLegacy>();
    FCloud = std::make_unique<TEDIClientScriptPlugInHVCloudServicesClient>();
    FCloudServicesClient->ROIndyTCPChannel().SetCancelled(FCancel.AsNetCancelled());
    FCloud->TCPChannel().SetCancelled(FCancel.AsNetCancelled());
    // The cloud settings come with the configuration; without them the data operations raise a clear
    // error instead of connecting anywhere.
    const TEDIClientCloudSettings* settings = aCallback ? aCallback->CloudSettings() : nullptr;
    if (settings && !settings->Host.empty())
        FCloud->SetupComms(settings->CustomerID, settings->VerificationID, settings->Password, settings->Host,
                           settings->Port, HVCloudEndpointSettings().EncryptionPassphrase);
}

TEDIClientScriptPlugInHVCloudExecute::~TEDIClientScriptPlugInHVCloudExecute() {
    {
        // A run that never ended (its engine goes with it): its items stay unread for another run.
        std::lock_guard lock(UnreadLock);
        for (const auto& stem : FHandedOut)
            Unread().Claimed.erase(stem);
    }
    FCloudServicesClient.reset();
    FCloud.reset();
}

void TEDIClientScriptPlugInHVCloudExecute::BeforeExecute(TTarvikScript& Script) {
    TEDIClientScriptEnginePlugIn::BeforeExecute(Script);
    FCancel.Attach(Script);
    Script.SetVarToInstance(CloudVar, this);
}

void TEDIClientScriptPlugInHVCloudExecute::AfterExecute(bool Succeeded) {
    if (FHandedOut.empty())
        return;
    try {
        const std::string folder = UnreadFolderPath(false);
        for (const auto& stem : FHandedOut) {
            const std::string data = folder + stem + ".data";
            if (!FileExists(data) || Succeeded) {
                // Taken (the script moved or removed it, or its run ended well): the data goes
                // with its description, so that no patient data stays behind it.
                RemoveUnreadItem(folder, stem);
            } else {
                CodeSite().SendWarning("The run ended without taking the cloud data in " + data +
                                       "; it stays there and is offered again by the next DataAggList");
            }
        }
    } catch (const std::exception& e) {
        CodeSite().SendException("HVCloud.AfterExecute", e);
    }
    std::lock_guard lock(UnreadLock);
    for (const auto& stem : FHandedOut)
        Unread().Claimed.erase(stem);
    FHandedOut.clear();
}

void TEDIClientScriptPlugInHVCloudExecute::SendERx(const std::string& CustomerID, const std::string& NCPDPData) {
    FCloudServicesClient->SendeRx(CustomerID, NCPDPData);
}

void TEDIClientScriptPlugInHVCloudExecute::SetupComms(const std::string& Hostname, int Port) {
    FCloudServicesClient->SetupComms(Hostname, Port);
}

void TEDIClientScriptPlugInHVCloudExecute::DataAggAdd(const std::string& ServiceID, const std::string& PurposeID,
                                                      const std::string& DestinationID, const std::string& FormatID,
                                                      const std::string& OriginalFileName,
                                                      const std::string& LocalFileName) {
    HV_TRACE_METHOD("DataAggAdd");
    TCloudDataAggregatedAdd info;
    info.ServiceID = ServiceID;
    info.PurposeID = PurposeID;
    info.DestinationID = DestinationID;
    info.FormatID = FormatID;
    info.OriginalFileName = OriginalFileName;
    info.FileData().Bytes() = ReadWholeFile(LocalFileName);
    FCloud->CloudDataAggregatorSvc().AddData(&info);
}

bool TEDIClientScriptPlugInHVCloudExecute::DataAggList(const std::string& ServiceID, const std::string& PurposeID) {
    HV_TRACE_METHOD("DataAggList");
    FDataAggDataIdx = 0;
    auto list = FCloud->CloudDataAggregatorSvc().CheckForData(ServiceID, PurposeID);
    FDataAggData.clear();
    FDataAggListed.clear();
    // First what was confirmed to the cloud earlier and not taken (the cloud offers it no more).
    // Every item kept there, or being fetched, whoever holds it, is known by its DataID: the cloud's
    // listing of it (its confirmation still on its way) is not taken as new.
    std::set<std::string> local;
    {
        const std::string folder = UnreadFolderPath(false);
        if (std::string refusal = UnreadFolderRefusal(folder); !refusal.empty())
            CodeSite().SendWarning(refusal);
        std::lock_guard lock(UnreadLock);
        for (const auto& [stem, id] : Unread().Claimed)
            local.insert(id);
        std::set<std::string> offered;
        for (auto& item : UnreadItems(folder)) {
            const std::string& id = item.Data.DataID;
            if (Unread().Claimed.count(item.Stem))
                continue;
            if (local.count(id) || offered.count(id)) {
                // A second copy of one item (kept by two runs of old): removed, never handed over.
                RemoveUnreadItem(folder, item.Stem);
                CodeSite().SendWarning("A second kept copy of the cloud data " + id +
                                       " was removed: " + folder + item.Stem + ".data");
                continue;
            }
            offered.insert(id);
            if (item.ServiceID == ServiceID && item.Data.PurposeID == PurposeID) {
                FDataAggData.push_back(item.Data);
                FDataAggListed.push_back({item.ServiceID, item.Stem});
            }
        }
        local.insert(offered.begin(), offered.end());
    }
    const int count = list ? list->Count() : 0; // no list at all counts as an empty one
    for (int i = 0; i < count; ++i) {
        const TCloudDataAggregated* item = (*list)[i];
        if (!item)
            continue;
        if (local.count(item->DataID)) {
            // Kept here, yet the cloud offers it still (the client died before its confirmation
            // left, or the confirmation failed): confirmed again when handed over, or the cloud
            // would offer it once more after the script has taken the kept copy.
            for (size_t j = 0; j < FDataAggData.size(); ++j)
                if (FDataAggData[j].DataID == item->DataID && !FDataAggListed[j].Stem.empty())
                    FDataAggListed[j].StillOffered = true;
            continue;
        }
        FDataAggData.push_back(
            {item->DataID, item->PurposeID, item->FormatID, item->OriginalFilename, item->FileSize});
        FDataAggListed.push_back({ServiceID, ""});
        local.insert(item->DataID); // a list naming an item twice offers it once
    }
    return !FDataAggData.empty();
}

TDataAgg TEDIClientScriptPlugInHVCloudExecute::DataAggData() {
    HV_TRACE_METHOD("DataAggData");
    if (FDataAggDataIdx < 0 || FDataAggDataIdx >= static_cast<int>(FDataAggData.size()))
        throw Exception("DataAggData: no data item at position " + std::to_string(FDataAggDataIdx) + " (the list has " +
                        std::to_string(FDataAggData.size()) + ")");
    return FDataAggData[FDataAggDataIdx];
}

void TEDIClientScriptPlugInHVCloudExecute::DataAggNext() {
    HV_TRACE_METHOD("DataAggNext");
    ++FDataAggDataIdx;
}

bool TEDIClientScriptPlugInHVCloudExecute::DataAggEOF() {
    HV_TRACE_METHOD("DataAggEOF");
    const int high = static_cast<int>(FDataAggData.size()) - 1;
    const bool result = FDataAggDataIdx > high;
    CodeSite().Send("FDataAggDataIdx", std::to_string(FDataAggDataIdx));
    CodeSite().Send("High(FDataAggData)", std::to_string(high));
    CodeSite().Send("Result", result ? "True" : "False");
    return result;
}

// The data is written and flushed before the cloud is told it arrived; a failed write confirms nothing.
std::string TEDIClientScriptPlugInHVCloudExecute::DataAggGet(const std::string& DataID) {
    HV_TRACE_METHOD("DataAggGet");
    CodeSite().Send("DataID", DataID);
    std::string folder = UnreadFolderPath(false);
    // What the last list described: an item kept unread is handed over again, the cloud not asked.
    TUnreadItem item;
    item.Data.DataID = DataID;
    TListed* listed = nullptr;
    for (size_t i = 0; i < FDataAggData.size() && i < FDataAggListed.size(); ++i)
        if (FDataAggData[i].DataID == DataID) {
            item.Data = FDataAggData[i];
            item.ServiceID = FDataAggListed[i].ServiceID;
            item.Stem = FDataAggListed[i].Stem;
            listed = &FDataAggListed[i];
            break;
        }
    {
        // An item kept or being fetched is never fetched again: the copy there is handed over (one
        // this run holds already, or one no run holds), or the call fails while another run has it.
        std::lock_guard lock(UnreadLock);
        for (const auto& stem : FHandedOut)
            if (Unread().Claimed.count(stem) && Unread().Claimed[stem] == DataID)
                item.Stem = stem;
        if (item.Stem.empty() && ClaimedID(DataID))
            throw Exception("The cloud data " + DataID + " is being taken by another run");
        if (item.Stem.empty())
            for (auto& kept : UnreadItems(folder))
                if (kept.Data.DataID == DataID && !Unread().Claimed.count(kept.Stem)) {
                    item.Stem = kept.Stem;
                    item.ServiceID = kept.ServiceID;
                    item.Data = kept.Data;
                    break;
                }
    }
    if (!item.Stem.empty()) {
        {
            std::lock_guard lock(UnreadLock);
            if (std::find(FHandedOut.begin(), FHandedOut.end(), item.Stem) == FHandedOut.end()) {
                if (Unread().Claimed.count(item.Stem))
                    throw Exception("The cloud data " + DataID + " is being taken by another run");
                if (!FileExists(folder + item.Stem + ".data"))
                    throw Exception("The cloud data " + DataID + " kept in " + folder + " is gone");
            }
        }
        if (listed && listed->StillOffered) {
            // A failure raises before the item is handed over: it stays kept for a later run.
            CodeSite().Send("Calling Cloud.ReceivedDataSuccessfully for the kept cloud data " + DataID);
            FCloud->CloudDataAggregatorSvc().ReceivedDataSuccessfully(DataID);
            listed->StillOffered = false;
        }
        std::lock_guard lock(UnreadLock);
        if (std::find(FHandedOut.begin(), FHandedOut.end(), item.Stem) == FHandedOut.end()) {
            Unread().Claimed[item.Stem] = DataID;
            FHandedOut.push_back(item.Stem);
        }
        CodeSite().Send("Handing over the cloud data kept unread in " + folder + item.Stem + ".data");
        return folder + item.Stem + ".data";
    }
    // Kept outside the temporary files, which the start-up empties: once confirmed, this is the
    // only copy until the script has taken it. The folder is made again when it vanished, and it
    // must be ours alone before the cloud is told anything (it offers the item again).
    if (folder.empty())
        folder = UnreadFolderPath(true);
    if (const std::string problem = EnsureOwnedFolder(folder, 0700, TOwnedFolderMode::WhenMade);
        !problem.empty())
        throw Exception("Cannot keep the cloud data " + DataID + ": " + problem);
    if (std::string refusal = UnreadFolderRefusal(folder); !refusal.empty())
        throw Exception(refusal);
    // Claimed before the cloud is asked: no other run fetches the same item meanwhile.
    {
        std::lock_guard lock(UnreadLock);
        item.Stem = NewStem(folder);
        Unread().Claimed[item.Stem] = DataID;
        FHandedOut.push_back(item.Stem);
    }
    const std::string fileName = folder + item.Stem + ".data";
    const auto giveBack = [&] {
        std::lock_guard lock(UnreadLock);
        Unread().Claimed.erase(item.Stem);
        FHandedOut.erase(std::find(FHandedOut.begin(), FHandedOut.end(), item.Stem));
    };
    std::unique_ptr<TROBinaryMemoryStream> data;
    try {
        CodeSite().Send("Calling Cloud.GetData");
        data = FCloud->CloudDataAggregatorSvc().GetData(DataID);
        if (!data)
            throw Exception("The cloud sent no data for " + DataID);
    } catch (...) {
        giveBack();
        throw;
    }
    try {
        WriteWholeFile(fileName, data->Bytes());
        WriteUnreadItem(folder, item);
    } catch (...) {
        // Not kept, so not confirmed: the cloud offers the item again.
        RemoveUnreadItem(folder, item.Stem);
        giveBack();
        throw;
    }
    try {
        CodeSite().Send("Calling Cloud.ReceivedDataSuccessfully");
        FCloud->CloudDataAggregatorSvc().ReceivedDataSuccessfully(DataID);
    } catch (const std::exception& e) {
        // The cloud may have taken the confirmation before the answer was lost, and then offers the
        // item no more: the kept copy is the only one. It stays kept, and the next list offers it
        // (confirming it again first while the cloud still offers it too).
        giveBack();
        CodeSite().SendWarning("The confirmation of the cloud data " + DataID + " failed (" + e.what() +
                               "); the data is kept in " + fileName + " for the next DataAggList");
        throw;
    }
    return fileName;
}

bool TEDIClientScriptPlugInHVCloudExecute::DeliveredList(const std::string& ServiceID, const std::string& PurposeID) {
    HV_TRACE_METHOD("DeliveredList");
    FDataAggDeliveryIdx = 0;
    auto list = FCloud->CloudDataAggregatorSvc().CheckForDeliveredFiles(ServiceID, PurposeID);
    FDataAggDelivery.clear();
    const int count = list ? list->Count() : 0;
    for (int i = 0; i < count; ++i) {
        const TCloudDataAggregatedDeliveryReport* r = (*list)[i];
        if (r)
            FDataAggDelivery.push_back({r->DataID, r->EDIFileID, r->DeliveredDateTime});
    }
    return !FDataAggDelivery.empty();
}

TDelivered TEDIClientScriptPlugInHVCloudExecute::DeliveredData() {
    HV_TRACE_METHOD("DeliveredData");
    if (FDataAggDeliveryIdx < 0 || FDataAggDeliveryIdx >= static_cast<int>(FDataAggDelivery.size()))
        throw Exception("DeliveredData: no delivery report at position " + std::to_string(FDataAggDeliveryIdx) +
                        " (the list has " + std::to_string(FDataAggDelivery.size()) + ")");
    return FDataAggDelivery[FDataAggDeliveryIdx];
}

void TEDIClientScriptPlugInHVCloudExecute::DeliveredNext() {
    HV_TRACE_METHOD("DeliveredNext");
    ++FDataAggDeliveryIdx;
}

bool TEDIClientScriptPlugInHVCloudExecute::DeliveredEOF() {
    HV_TRACE_METHOD("DeliveredEOF");
    const int high = static_cast<int>(FDataAggDelivery.size()) - 1;
    const bool result = FDataAggDeliveryIdx > high;
    CodeSite().Send("FDataAggDeliveryIdx", std::to_string(FDataAggDeliveryIdx));
    CodeSite().Send("High(FDataAggDelivery)", std::to_string(high));
    CodeSite().Send("Result", result ? "True" : "False");
    return result;
}

void TEDIClientScriptPlugInHVCloudCompileWrapper::Compile(TTarvikScript& Script) {
    TEDIClientScriptEnginePlugInWrapper::Compile(Script);
    Script.AddRegisteredVariable(CloudVar, CloudClass);
}

void TEDIClientScriptPlugInHVCloudCompileWrapper::CompileImport(script::TScriptHost& Compiler) {
    TEDIClientScriptEnginePlugInWrapper::CompileImport(Compiler);
    Compiler.AddDeclarations(
        "type DataAgg = record DataID, PurposeID, FormatID, OriginalFilename: string; FileSize: integer; end;");
    Compiler.AddDeclarations("type Delivered = record DataID, EDIFileID: string; DeliveredDateTime: TDateTime; end;");
    Compiler.AddClassN(CloudClass, "TObject")
        .RegisterMethod("procedure SendERx(const CustomerID: string; const NCPDPData: string);")
        .RegisterMethod("procedure SetupComms(const Hostname: string; const Port: integer);")
        .RegisterMethod("procedure DataAggAdd(const ServiceID, PurposeID, DestinationID, FormatID, "
                        "OriginalFileName, LocalFileName: string);")
        .RegisterMethod("function DataAggList(const ServiceID, PurposeID: string): boolean;")
        .RegisterMethod("function DataAggData: DataAgg;")
        .RegisterMethod("procedure DataAggNext;")
        .RegisterMethod("function DataAggEOF: boolean;")
        .RegisterMethod("function DataAggGet(const DataID: string): string;")
        .RegisterMethod("function DeliveredList(const ServiceID, PurposeID: string): boolean;")
        .RegisterMethod("function DeliveredData: Delivered;")
        .RegisterMethod("procedure DeliveredNext;")
        .RegisterMethod("function DeliveredEOF: boolean;");
}

void TEDIClientScriptPlugInHVCloudExecuteWrapper::ExecuteImport(script::TScriptHost& Exec) {
    TEDIClientScriptPlugInHVCloudCompileWrapper::ExecuteImport(Exec);
    using T = TEDIClientScriptPlugInHVCloudExecute;
    TScriptClassImporter(Exec)
        .Add<T>(CloudClass)
        .Bind("SendERx", &T::SendERx)
        .Bind("SetupComms", &T::SetupComms)
        .Bind("DataAggAdd", &T::DataAggAdd)
        .Bind("DataAggEOF", &T::DataAggEOF)
        .Bind("DataAggList", &T::DataAggList)
        .Bind("DataAggNext", &T::DataAggNext)
        .Bind("DataAggGet", &T::DataAggGet)
        .Bind("DeliveredEOF", &T::DeliveredEOF)
        .Bind("DeliveredList", &T::DeliveredList)
        .Bind("DeliveredNext", &T::DeliveredNext);
    // The two record results are filled field by field.
    script::TScriptClass* cls = Exec.FindClass(CloudClass);
    cls->Bind("DataAggData", [](script::TScriptCall& call) {
        const TDataAgg d = static_cast<T*>(call.SelfPtr())->DataAggData();
        script::TScriptValueRef r = call.Result();
        r.Field("DataID").SetUtf8(d.DataID);
        r.Field("PurposeID").SetUtf8(d.PurposeID);
        r.Field("FormatID").SetUtf8(d.FormatID);
        r.Field("OriginalFilename").SetUtf8(d.OriginalFilename);
        r.Field("FileSize").SetInteger(d.FileSize);
    });
    cls->Bind("DeliveredData", [](script::TScriptCall& call) {
        const TDelivered d = static_cast<T*>(call.SelfPtr())->DeliveredData();
        script::TScriptValueRef r = call.Result();
        r.Field("DataID").SetUtf8(d.DataID);
        r.Field("EDIFileID").SetUtf8(d.EDIFileID);
        r.Field("DeliveredDateTime").SetReal(d.DeliveredDateTime);
    });
}

TEDIClientScriptEnginePlugInClass TEDIClientScriptPlugInHVCloudExecuteWrapper::PlugInClass() const {
    return &CreatePlugInOf<TEDIClientScriptPlugInHVCloudExecute>;
}

void RegisterHVCloudCompileWrapper() {
    RegisterHVCloudLibIntf();
    CompileWrapper = &RegisterCompileWrapper(std::make_unique<TEDIClientScriptPlugInHVCloudCompileWrapper>());
}

void UnregisterHVCloudCompileWrapper() {
    UnregisterCompileWrapper(CompileWrapper);
    CompileWrapper = nullptr;
    UnregisterHVCloudLibIntf();
}

void RegisterHVCloudExecuteWrapper() {
    ExecuteWrapperList().Add(std::make_unique<TEDIClientScriptPlugInHVCloudExecuteWrapper>());
}

} // namespace hv
