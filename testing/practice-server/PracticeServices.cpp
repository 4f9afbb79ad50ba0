// The services the simulator serves, method by method, and the fault switches that apply to them.
#include "PracticeServer.h"
#include "PracticeTransports.h"
#include "PracticeUpdateOffer.h"
#include "contract/ServerContract.h"
#include "foundation/io/Stream.h"
#include "rpc/RO.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace hv {

namespace fs = std::filesystem;

namespace {

// Show cuts parameter text longer than this many characters in the call record, so one large value
// does not flood calls.log.
constexpr size_t kMaxShownText = 120;
// Upper bound on the bytes one CheckForOutgoing answer gathers; the same value is also passed as
// the read limit for each single file.
constexpr uintmax_t kMaxOutgoingBatch = 32u * 1024 * 1024; // stays well below the frame limit
// Largest update file a TTransferFile accepts; a larger one raises EPracticeConfigError when its
// transfer is first opened, and nothing is cached for it.
constexpr uintmax_t kMaxUpdateFile = 512u * 1024 * 1024;

// Example: a 300-byte value shows as its first 120 bytes in quotes, then ...", then (300 bytes);
// values up to 120 bytes are shown whole in quotes.
std::string Show(const std::string& v) {
    if (v.size() <= kMaxShownText)
        return "\"" + v + "\"";
    return "\"" + v.substr(0, kMaxShownText) + "...\" (" + std::to_string(v.size()) + " bytes)";
}

// A file name from outside: one plain name, never a path.
bool SafeFileName(const std::string& name) {
    // Refuses empty names, the two dot entries, either slash, an embedded NUL and names over 255
    // characters, so joining the name to a data folder gives a file directly inside that folder.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos && name.size() <= 255;
}

// Writes to file.part first and renames it into place, so anyone listing the folder sees either no
// file or the whole file; CheckForOutgoing skips .part names for this reason.
void WriteFileBytes(const fs::path& file, const std::string& data) {
    // Missing parent folders are created first; the .part file then sits in the same folder as its
    // final name, which the rename below relies on.
    fs::create_directories(file.parent_path());
    fs::path tmp = file;
    tmp += ".part";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        // Checked while out is still open; a failure throws before the rename, leaving the .part
        // file behind and any existing file untouched.
        if (!out)
            throw Exception("Cannot write " + file.string());
    }
    fs::rename(tmp, file);
}

// A name in folder that no file has yet: name, name~1, name~2, ...
fs::path FreeName(const fs::path& folder, const std::string& name) {
    // Example: if report.txt and report.txt~1 exist, the loop returns report.txt~2.
    fs::path p = folder / name;
    for (int i = 1; fs::exists(p); ++i)
        p = folder / (name + "~" + std::to_string(i));
    return p;
}

// Format identifiers of outgoing files: optional ".formats" in the folder, "name=FormatID" per line.
std::map<std::string, std::string> ReadFormats(const fs::path& folder) {
    std::map<std::string, std::string> formats;
    // A missing .formats file leaves the stream failed, so the loop never runs and the map stays
    // empty.
    std::ifstream in(folder / ".formats");
    std::string line;
    while (std::getline(in, line)) {
        // Drops the CR of a CR LF line ending so names and format IDs match without it.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Splits at the first '=', so a format ID may itself contain '='; lines without '=' are
        // ignored, and a later line for the same name replaces an earlier one.
        size_t eq = line.find('=');
        if (eq != std::string::npos)
            formats[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return formats;
}

// An exception class name that no unit registered, so the client gets its generic server exception.
class EPracticeNamedException : public EROException {
public:
    // Overriding ClassName and Raise lets this object be reported and rethrown under whatever
    // class name a fault switch gives, rather than EROException's own.
    EPracticeNamedException(std::string className, std::string message)
        : EROException(std::move(message)), FClassName(std::move(className)) {}
    const char* ClassName() const noexcept override { return FClassName.c_str(); }
    // Throws *this by its own type, so a catch of EROException still sees the overridden
    // ClassName.
    [[noreturn]] void Raise() const override { throw *this; }

private:
    std::string FClassName;
};

// The first field whose name matches without case wins; a field that is not given reads as empty
// text.
std::string FieldValue(const TPracticeFault& f, const std::string& name) {
    for (const auto& [k, v] : f.Fields)
        if (ROSameText(k, name))
            return v;
    return "";
}

// Example: "a;;b" gives "a", "" and "b", while "a;b;" gives only "a" and "b", because getline
// finds nothing after the last separator; empty text gives an empty vector.
std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string item;
    std::istringstream in(s);
    while (std::getline(in, item, sep))
        out.push_back(item);
    return out;
}

// Raises the fault's exception: registered classes as themselves with their fields, others by name only.
void RaiseFault(const TPracticeFault& f) {
    // Validation errors carry a list rather than scalars, so they are built from an Errors field;
    // for example "Name:required;Date:bad" gives two entries, Name with required and Date with
    // bad.
    if (ROSameText(f.ExceptionClass, "ETarvikFieldValidationErrors")) {
        auto errors = std::make_shared<TTarvikFieldValidationErrors>();
        std::string text = FieldValue(f, "Errors");
        if (!text.empty())
            for (const std::string& item : Split(text, ';')) {
                TTarvikFieldValidationError& e = errors->Add();
                size_t colon = item.find(':');
                // An item without a colon becomes the field name whole, and its message stays
                // empty.
                e.FieldName = item.substr(0, colon);
                e.ErrorMsg = colon == std::string::npos ? "" : item.substr(colon + 1);
            }
        throw ETarvikFieldValidationErrors(f.Message, errors);
    }
    // A class no factory is registered for is thrown by name and message only; its fields are not
    // sent.
    TROExceptionFactory factory = RORegistry().FindException(f.ExceptionClass);
    if (!factory)
        throw EPracticeNamedException(f.ExceptionClass, f.Message);
    std::unique_ptr<EROException> e = factory(f.Message);
    // Extra fields are filled by writing each field's text into a serializer in WireOrder and
    // letting the exception read it back, so the runtime's own reader does the conversion.
    if (const TROTypeInfo* info = e->FieldInfo()) {
        // Scalar fields from their text, through the runtime's own reader.
        TROSerializer w;
        for (const TROFieldInfo* field : info->WireOrder) {
            std::string v = FieldValue(f, field->Name);
            switch (field->Kind) {
            case TROValueKind::UnicodeString:
                w.WriteUnicodeString(field->Name, v);
                break;
            case TROValueKind::AnsiString:
                w.WriteAnsiString(field->Name, v);
                break;
            case TROValueKind::Integer:
                // Empty text gives 0; other text goes through std::stoi, which throws
                // std::invalid_argument for text that is not a number.
                w.WriteInteger(field->Name, v.empty() ? 0 : std::stoi(v));
                break;
            case TROValueKind::Int64:
                w.WriteInt64(field->Name, v.empty() ? 0 : std::stoll(v));
                break;
            case TROValueKind::Boolean:
                // Only "1" or "true" in any case count as true; any other text, empty included, is
                // false.
                w.WriteBoolean(field->Name, v == "1" || ROSameText(v, "true"));
                break;
            default:
                // Any other field kind stops the call with a plain Exception instead of the
                // fault's own class.
                throw Exception("Fault field of this kind cannot be given as text: " + field->Name);
            }
        }
        std::string data = w.TakeData();
        // The written bytes are read back through a fresh serializer with default limits.
        TROSerializer r(data, TROLimits{});
        e->ReadException(r);
    }
    // Raise throws the factory's concrete type; throwing *e here would throw only the EROException
    // part.
    e->Raise();
}

} // namespace

// An offered file under transfer, kept open and read chunk by chunk as the client asks: the transfer
// serves the file it started with even when the folder's file is replaced meanwhile, and a large update
// is never held in memory as a whole.
struct TPracticeServer::TTransferFile {
    // Size is taken from Stream in the initializer; this works because Stream is declared before
    // Size below, and members are initialized in declaration order.
    explicit TTransferFile(const fs::path& file) : Stream(file.string(), fmOpenRead), Size(Stream.Size()) {
        if (uintmax_t(Size) > kMaxUpdateFile)
            throw EPracticeConfigError("File too large: " + file.string());
    }
    // Several chunk calls may read one file at the same time; the seek and read run together under
    // Lock so each call reads at its own offset. Callers keep from plus count within Size.
    std::string Read(int64_t from, int64_t count) {
        std::string bytes(size_t(count), '\0');
        std::lock_guard lock(Lock);
        Stream.Seek(from, TSeekOrigin::soBeginning);
        Stream.ReadBuffer(bytes.data(), count);
        return bytes;
    }

    std::mutex Lock;
    TFileStream Stream; // under Lock
    const int64_t Size;
};

// One call being served: reads parameters and remembers them for the call record.
struct TPracticeServer::TCallContext {
    // S gives access to the server's lock, configuration and fault list; C is the call being
    // answered; Rec gathers parameters and outcome until add records it.
    TPracticeServer& S;
    TROServerCall& C;
    TPracticeCall Rec;

    // Each reader returns the request's value and appends its display form to Rec.Params, so the
    // record lists parameters in the order the handler reads them.
    std::string Str(const char* name) {
        std::string v = C.Request().ReadUnicodeString(name);
        Rec.Params.emplace_back(name, Show(v));
        return v;
    }
    std::string Ansi(const char* name) {
        std::string v = C.Request().ReadAnsiString(name);
        Rec.Params.emplace_back(name, Show(v));
        return v;
    }
    int32_t Int(const char* name) {
        int32_t v = C.Request().ReadInteger(name);
        Rec.Params.emplace_back(name, std::to_string(v));
        return v;
    }
    bool Bool(const char* name) {
        bool v = C.Request().ReadBoolean(name);
        Rec.Params.emplace_back(name, v ? "True" : "False");
        return v;
    }
    double DateTime(const char* name) {
        double v = C.Request().ReadDateTime(name);
        Rec.Params.emplace_back(name, std::to_string(v));
        return v;
    }
    // A nil array is returned as null and recorded as nil; an empty one is recorded as [].
    std::unique_ptr<TTarvikStringArray> Strings(const char* name) {
        auto a = C.Request().ReadArray<TTarvikStringArray>(name);
        std::string shown = "[";
        for (int i = 0; a && i < a->Count(); ++i)
            shown += (i ? ", " : "") + Show(a->ItemAt(i));
        Rec.Params.emplace_back(name, a ? shown + "]" : "nil");
        return a;
    }
    // Once the parameters are read: a request with bytes left over is refused before anything is done, then
    // the fault switches apply.
    void Begin() {
        // EndOfRequest comes before ApplyFaults, so a malformed request is refused without using
        // up a counted fault or waiting through a delay.
        C.EndOfRequest();
        S.ApplyFaults(Rec);
    }
    // The client registered under this call's GUID; refuses a profile that is not its own.
    const TPracticeClient& Client() {
        std::lock_guard lock(S.FLock);
        // Rec.ClientID is bound when RegisterClient accepts; an empty ID, or one no longer in the
        // configuration, is refused as not validated.
        auto it = S.FConfig.Clients.find(Rec.ClientID);
        if (Rec.ClientID.empty() || it == S.FConfig.Clients.end())
            throw ETarvikClientNotValidated("Client not registered");
        return it->second;
    }
    void CheckProfile(const std::string& profileId) {
        // Client() runs first, so an unregistered caller gets ETarvikClientNotValidated before any
        // permission check on the profile.
        const TPracticeClient& c = Client();
        if (std::find(c.Profiles.begin(), c.Profiles.end(), profileId) == c.Profiles.end())
            throw ETarvikPermissionDenied("Profile not assigned to client " + c.ID + ": " + profileId);
    }
};

// Collects every fault whose service and method patterns match the call; a fault with Times above
// zero counts down and is removed when it reaches zero, otherwise it stays. Example: Times 2 hits
// two calls, then is gone.
void TPracticeServer::ApplyFaults(TPracticeCall& call) {
    std::vector<TPracticeFault> hits;
    {
        std::lock_guard lock(FLock);
        for (auto it = FFaults.begin(); it != FFaults.end();) {
            if (!PracticeNameMatches(it->Service, call.Service) ||
                !PracticeNameMatches(it->Method, call.Method)) {
                ++it;
                continue;
            }
            hits.push_back(*it);
            if (it->Times > 0 && --it->Times == 0)
                it = FFaults.erase(it);
            else
                ++it;
        }
    }
    for (const auto& f : hits)
        if (f.Kind == TPracticeFaultKind::Delay) {
            Output("fault: delaying " + call.Service + "." + call.Method + " by " +
                   std::to_string(f.DelayMs) + " ms");
            WaitStoppable(f.DelayMs);
        }
    // Faults act in list order: the first Raise throws and ends the loop, while Close and Garbage
    // only set the wire fault and a note; with several, the last one set stays. A wire fault set
    // before a Raise is cleared by add's catch.
    for (const auto& f : hits) {
        if (f.Kind == TPracticeFaultKind::Raise)
            RaiseFault(f);
        if (f.Kind == TPracticeFaultKind::Close) {
            SetPracticeWireFault(TPracticeWireFault::Close);
            call.Outcome = "answer cut off (fault)";
        }
        if (f.Kind == TPracticeFaultKind::Garbage) {
            SetPracticeWireFault(TPracticeWireFault::Garbage);
            call.Outcome = "garbage answered (fault)";
        }
    }
}

void TPracticeServer::RegisterServices() {
    using TBody = std::function<void(TCallContext&)>;
    // add wraps each body so every call fills a TPracticeCall with time, GUID, client and method,
    // runs the body, and is recorded exactly once whether it returns or throws.
    auto add = [this](const std::shared_ptr<TROServiceImplementation>& svc, const std::string& method,
                      TBody body) {
        svc->Method(method, [this, method, body](TROServerCall& c) {
            TCallContext ctx{*this, c, {}};
            ctx.Rec.Time = std::chrono::system_clock::now();
            ctx.Rec.ClientGUID = c.ClientID();
            // Rec.ClientID starts from ClientOf for this connection's GUID; RegisterClient
            // replaces it when it accepts.
            ctx.Rec.ClientID = ClientOf(c.ClientID());
            ctx.Rec.Service = c.ServiceName();
            ctx.Rec.Method = method;
            try {
                body(ctx);
                // A body that sets no outcome of its own is recorded as ok.
                if (ctx.Rec.Outcome.empty())
                    ctx.Rec.Outcome = "ok";
            } catch (const EROException& e) {
                // Clears any wire fault set by ApplyFaults before rethrowing, so it is not left
                // set while the exception is answered.
                SetPracticeWireFault(TPracticeWireFault::None);
                ctx.Rec.Outcome = std::string("raised ") + e.ClassName() + ": " + e.Message();
                Record(std::move(ctx.Rec));
                // Rethrown after recording so the runtime still answers the client with the
                // exception.
                throw;
            } catch (const std::exception& e) {
                SetPracticeWireFault(TPracticeWireFault::None);
                ctx.Rec.Outcome = std::string("failed: ") + e.what();
                Record(std::move(ctx.Rec));
                throw;
            }
            Record(std::move(ctx.Rec));
        });
    };
    // Sets the outcome only if none is set yet, so a note left by a Close or Garbage fault is
    // kept.
    auto result = [](TCallContext& x, const std::string& text) {
        if (x.Rec.Outcome.empty())
            x.Rec.Outcome = "result " + text;
    };

    // ---- registration ----
    auto reg = std::make_shared<TROServiceImplementation>("EDIClientRegisterSvc");
    add(reg, "RegisterClient", [this, result](TCallContext& x) {
        // A nil EDIClient struct is read as a default-constructed one.
        auto client = x.C.Request().ReadStruct<TEDIClient>("EDIClient");
        TEDIClient empty;
        const TEDIClient& c = client ? *client : empty;
        x.Rec.Params.emplace_back("EDIClientUnitID", Show(c.EDIClientUnitID));
        // The password itself is never recorded, only whether it was empty.
        x.Rec.Params.emplace_back("EDIClientPassword", c.EDIClientPassword.empty() ? "(empty)" : "(hidden)");
        x.Rec.Params.emplace_back("DatabaseName", Show(c.DatabaseName));
        x.Rec.Params.emplace_back("ComputerName", Show(c.ComputerName));
        // Begin runs after the client fields are recorded, so a faulted or refused call still
        // shows who tried.
        x.Begin();
        bool accepted = false;
        {
            std::lock_guard lock(FLock);
            auto it = FConfig.Clients.find(c.EDIClientUnitID);
            // Accepted only when the ID is configured, Accept is set and the password matches
            // exactly, case included.
            accepted = it != FConfig.Clients.end() && it->second.Accept &&
                       it->second.Password == c.EDIClientPassword;
            if (accepted)
                FClientOfGUID[x.C.ClientID()] = c.EDIClientUnitID;
        }
        if (accepted) {
            FServer->Sessions().Create(x.C.ClientID());
            x.Rec.ClientID = c.EDIClientUnitID;
        }
        x.C.Response().WriteBoolean("Result", accepted);
        result(x, accepted ? "True (accepted)" : "False (denied)");
    });
    FServer->RegisterService(reg);

    // ---- EDI client service ----
    auto edi = std::make_shared<TROServiceImplementation>("EDIClientSvc", true);
    add(edi, "ProcessFiles", [this](TCallContext& x) {
        // The file list is recorded as name, size, format, compression and ID before Begin, so
        // refused calls keep it too.
        std::string profile = x.Str("EDIProfileID");
        auto files = x.C.Request().ReadArray<TEDIFiles>("EDIFiles");
        std::string shown = "[";
        for (int i = 0; files && i < files->Count(); ++i) {
            TEDIFile* f = files->ItemAt(i);
            shown += (i ? ", " : "");
            shown += f ? Show(f->EDIFileName) + " " + std::to_string(f->EDIFileData().Size()) + " bytes " +
                             f->FormatID + " " + f->EDIFileCompressionType + " id " + f->EDIFileID
                       : "nil";
        }
        x.Rec.Params.emplace_back("EDIFiles", files ? shown + "]" : "nil");
        x.Begin();
        x.CheckProfile(profile);
        auto errors = std::make_shared<TTarvikFieldValidationErrors>();
        // Every name is checked before any file is written, so one bad name refuses the whole
        // batch and nothing is stored; nil items are skipped.
        for (int i = 0; files && i < files->Count(); ++i)
            if (TEDIFile* f = files->ItemAt(i); f && !SafeFileName(f->EDIFileName)) {
                TTarvikFieldValidationError& e = errors->Add();
                e.FieldName = "EDIFileName";
                e.ErrorMsg = "Invalid file name: " + f->EDIFileName;
            }
        if (errors->Count() > 0)
            throw ETarvikFieldValidationErrors("Files refused", errors);
        fs::path folder = IncomingFolder(profile);
        fs::create_directories(folder);
        std::string stored;
        for (int i = 0; files && i < files->Count(); ++i)
            if (TEDIFile* f = files->ItemAt(i)) {
                // FreeName keeps earlier files of the same name: a second a.edi is stored as
                // a.edi~1.
                fs::path target = FreeName(folder, f->EDIFileName);
                WriteFileBytes(target, f->EDIFileData().Bytes());
                stored += (stored.empty() ? "" : ", ") + target.filename().string();
            }
        x.Rec.Outcome = "stored " + (stored.empty() ? std::string("nothing") : stored);
    });
    add(edi, "CheckForOutgoing", [this](TCallContext& x) {
        std::string profile = x.Str("EDIProfileID");
        x.Begin();
        x.CheckProfile(profile);
        fs::path folder = OutgoingFolder(profile);
        TEDIFiles files;
        std::vector<fs::path> names;
        // Lists regular files in the profile's outgoing folder, skipping dot names such as
        // .formats and unfinished .part files.
        if (fs::is_directory(folder))
            for (const auto& e : fs::directory_iterator(folder))
                if (e.is_regular_file() && e.path().filename().string()[0] != '.' &&
                    e.path().extension() != ".part")
                    names.push_back(e.path());
        // Sorting by path makes the order, and so which files fall into a batch, the same on every
        // call.
        std::sort(names.begin(), names.end());
        auto formats = ReadFormats(folder);
        uintmax_t total = 0;
        std::string shown;
        for (const auto& p : names) {
            uintmax_t size = fs::file_size(p);
            // A file that would push the total past the batch limit ends the batch unless the
            // batch is still empty. Example: with a 20 MB and a 15 MB file, only the 20 MB file
            // goes now and the other on the next call.
            if (total + size > kMaxOutgoingBatch && files.Count() > 0)
                break; // the rest on the next call
            total += size;
            TEDIFile& f = files.Add();
            // The file name doubles as its ID, which EDIFileSent and EDIFileDelivered later use to
            // move it out of outgoing.
            f.EDIFileID = p.filename().string();
            f.EDIFileName = p.filename().string();
            // A file not named in .formats gets an empty FormatID.
            f.FormatID = formats.count(f.EDIFileName) ? formats[f.EDIFileName] : "";
            f.EDIFileCompressionType = "N";
            f.EDIFileData().Bytes() = ReadPracticeFile(p, kMaxOutgoingBatch);
            shown += (shown.empty() ? "" : ", ") + f.EDIFileName;
        }
        x.C.Response().WriteArray("Result", &files);
        x.Rec.Outcome =
            "result " + std::to_string(files.Count()) + " file(s)" + (shown.empty() ? "" : ": " + shown);
    });
    add(edi, "ReadyForNextAction", [result](TCallContext& x) {
        // EDIClientID is read to consume and record it; the answer is an action with only the
        // asked profile set.
        x.Str("EDIClientID");
        std::string profile = x.Str("EDIClientProfileID");
        x.Begin();
        TEDIClientAction action;
        action.EDIClaimProfileID = profile;
        x.C.Response().WriteStruct("Result", &action, TEDIClientAction::Info());
        result(x, "empty action");
    });
    // Reads no parameters; Begin still refuses a request that carries bytes and applies the
    // faults.
    add(edi, "EDIClientError", [](TCallContext& x) { x.Begin(); });
    add(edi, "UpdateActionStatus", [](TCallContext& x) {
        x.Str("ActionID");
        x.Str("StatusMsg");
        x.Int("Progress");
        x.Begin();
    });
    add(edi, "AddToStatus", [](TCallContext& x) {
        x.Str("SomeStatus");
        x.Begin();
    });
    add(edi, "ActionComplete", [](TCallContext& x) {
        x.Str("ActionID");
        x.Bool("Successful");
        x.Str("ResultMsg");
        x.Begin();
    });
    add(edi, "UnregisterClient", [this](TCallContext& x) {
        x.Begin();
        {
            std::lock_guard lock(FLock);
            FClientOfGUID.erase(x.C.ClientID());
        }
        FServer->Sessions().Remove(x.C.ClientID());
        FServer->Events().Unsubscribe(x.C.ClientID(), {});
        x.Rec.Outcome = "unregistered";
    });
    add(edi, "GetOutgoingFile", [this, result](TCallContext& x) {
        std::string id = x.Str("FileID");
        x.Str("QueueID");
        x.Str("EDIFileType");
        x.Begin();
        bool found = false;
        // An unsafe ID answers False without touching the file system; otherwise True when any of
        // the client's profiles has the file in its outgoing folder.
        if (SafeFileName(id))
            for (const auto& p : x.Client().Profiles)
                found = found || fs::is_regular_file(OutgoingFolder(p) / id);
        x.C.Response().WriteBoolean("Result", found);
        result(x, found ? "True" : "False");
    });
    // Moves a file by ID from outgoing, or from sent once it was reported sent, into sent or
    // delivered; the file stays in the folder, so nothing is deleted.
    auto moveOutgoing = [this](TCallContext& x, bool delivered) {
        std::string id = x.Str("EDIFileID");
        std::string profile = x.Str("EDIProfileID");
        x.Begin();
        x.CheckProfile(profile);
        if (!SafeFileName(id)) {
            x.Rec.Outcome = "refused file identifier";
            return;
        }
        fs::path target = delivered ? DeliveredFolder(profile) : SentFolder(profile);
        // Sources are tried in order and one already in the target folder is skipped: a second
        // EDIFileSent finds nothing to move, while EDIFileDelivered can still take the file from
        // sent.
        for (const fs::path& from : {OutgoingFolder(profile) / id, SentFolder(profile) / id}) {
            if (!fs::is_regular_file(from) || from.parent_path() == target)
                continue;
            fs::create_directories(target);
            // FreeName keeps an earlier file of the same ID in the target; a resent a.edi lands as
            // a.edi~1.
            fs::rename(from, FreeName(target, id));
            x.Rec.Outcome = delivered ? "moved to delivered" : "moved to sent";
            return;
        }
        // A missing file is not an error; the call still succeeds and only the outcome says so.
        x.Rec.Outcome = "no such file waiting (recorded only)";
    };
    add(edi, "EDIFileSent", [moveOutgoing](TCallContext& x) { moveOutgoing(x, false); });
    add(edi, "EDIFileDelivered", [moveOutgoing](TCallContext& x) { moveOutgoing(x, true); });
    add(edi, "GetConfiguration", [this](TCallContext& x) {
        x.Begin();
        const TPracticeClient& client = x.Client();
        TEDIClientConfig config;
        std::string names;
        {
            std::lock_guard lock(FLock);
            // A client with Cloud false gets the default CloudSettings record instead of the
            // configured values.
            if (client.Cloud) {
                TEDIClientCloudSettings& cs = config.CloudSettings();
                cs.Host = FConfig.Cloud.Host;
                cs.Port = FConfig.Cloud.Port;
                cs.CustomerID = FConfig.Cloud.CustomerID;
                cs.VerificationID = FConfig.Cloud.VerificationID;
                cs.Password = FConfig.Cloud.Password;
            }
            // Profiles are listed in the client's configured order.
            for (const auto& id : client.Profiles) {
                const TPracticeProfile& p = FConfig.Profiles.at(id);
                TEDIClientProfile& r = config.ProfileList().Add();
                r.EDIProfileID = p.ID;
                r.EDIProfileName = p.Name;
                r.EDIProfileType = p.Type;
                r.EDIProfileScript = p.Script;
                r.EDIProfileTokenVals = p.TokenVals;
                r.EDIProfileInterval = p.Interval;
                r.ListenerPlugInID = p.ListenerPlugInID;
                r.ListenerPlugInOptions = p.ListenerPlugInOptions;
                names += (names.empty() ? "" : ", ") + p.ID;
            }
        }
        x.C.Response().WriteStruct("Result", &config, TEDIClientConfig::Info());
        x.Rec.Outcome = "result " + std::to_string(client.Profiles.size()) + " profile(s)" +
                        (names.empty() ? "" : ": " + names);
    });
    add(edi, "StillAlive", [](TCallContext& x) { x.Begin(); });
    FServer->RegisterService(edi);

    // ---- client update ----
    auto upd = std::make_shared<TROServiceImplementation>("ClientUpdateSvc");
    // Decides under FLock whether to offer: no configured file, an AppID mismatch while AppID is
    // set, or PracticeOffersUpdate declining for this manifest each clear the file.
    auto offer = [this](TCallContext& x, bool updater) {
        std::string appId = x.Ansi("AppID");
        const std::string manifest = x.Ansi("AppManifestXML");
        x.Begin();
        fs::path file;
        bool raises = true;
        {
            std::lock_guard lock(FLock);
            file = updater ? FConfig.Updates.UpdaterFile : FConfig.Updates.ApplicationFile;
            if (!FConfig.Updates.AppID.empty() && !ROSameText(FConfig.Updates.AppID, appId))
                file.clear();
            if (!PracticeOffersUpdate(
                    file, updater ? FConfig.Updates.UpdaterVersion : FConfig.Updates.ApplicationVersion,
                    manifest))
                file.clear();
            raises = FConfig.Updates.NoUpdateRaises;
        }
        if (file.empty()) {
            // With NoUpdateRaises the client gets ETarvikClientUpdateUnavailable; otherwise a
            // False result with an empty FileID.
            if (raises)
                throw ETarvikClientUpdateUnavailable("No update available");
            x.C.Response().WriteBoolean("Result", false);
            x.C.Response().WriteAnsiString("FileID", "");
            x.Rec.Outcome = "result False";
            return;
        }
        std::string id;
        {
            std::lock_guard lock(FLock);
            // The updater is always offered as "updater"; with NewFileIDEachOffer the application
            // gets a new suffix each time, such as application.1 then application.2, all served
            // from ApplicationFile by content below.
            id = updater ? "updater" : FConfig.Updates.ApplicationFileID;
            if (!updater && FConfig.Updates.NewFileIDEachOffer)
                id += "." + std::to_string(++FApplicationOffers);
        }
        x.C.Response().WriteBoolean("Result", true);
        x.C.Response().WriteAnsiString("FileID", id);
        x.Rec.Outcome = "result True FileID=" + id;
    };
    add(upd, "UpdateToProduct", [offer](TCallContext& x) { offer(x, false); });
    add(upd, "UpdateToServiceUpdater", [offer](TCallContext& x) { offer(x, true); });
    FServer->RegisterService(upd);

    // ---- file transfer (server to client) ----
    auto content = [this](const std::string& fileId) -> std::shared_ptr<TTransferFile> {
        // Returns the open transfer for a file ID, opening and caching it on first use; the cache
        // keeps the ID tied to the file it started with until TransferFileFinished or
        // TransferFileCancel erases it.
        std::lock_guard lock(FLock);
        auto it = FTransfers.find(fileId);
        if (it != FTransfers.end())
            return it->second;
        fs::path file;
        // IDs map as follows: "updater" to UpdaterFile; ApplicationFileID, or with
        // NewFileIDEachOffer any ID starting with it plus a dot such as application.7, to
        // ApplicationFile; any other plain name to a file beside ApplicationFile.
        if (fileId == "updater")
            file = FConfig.Updates.UpdaterFile;
        else if (fileId == FConfig.Updates.ApplicationFileID ||
                 (FConfig.Updates.NewFileIDEachOffer &&
                  fileId.rfind(FConfig.Updates.ApplicationFileID + ".", 0) == 0))
            file = FConfig.Updates.ApplicationFile;
        else if (SafeFileName(fileId) && !FConfig.Updates.ApplicationFile.empty())
            file = FConfig.Updates.ApplicationFile.parent_path() / fileId;
        // An unknown ID, or a mapped path that is not a regular file, raises
        // ETarvikServerUnavailable, with the ID as its second argument.
        if (file.empty() || !fs::is_regular_file(file))
            throw ETarvikServerUnavailable("Unknown file: " + fileId, fileId);
        auto data = std::make_shared<TTransferFile>(file);
        FTransfers[fileId] = data;
        return data;
    };
    // Both service names get the same four methods and share FTransfers, so an ID started through
    // one can be read through the other.
    for (const char* name : {"UpdServerToClientFileTransferQueueSvc", "ServerToClientFileTransferQueueSvc"}) {
        auto ft = std::make_shared<TROServiceImplementation>(name);
        add(ft, "TransferFileStart", [this, content](TCallContext& x) {
            std::string id = x.Ansi("FileID");
            x.Begin();
            int64_t size = content(id)->Size;
            {
                std::lock_guard lock(FLock);
                // FStarted counts the starts of each ID.
                ++FStarted[id];
            }
            x.C.Response().WriteInt64("TotalSize", size);
            x.Rec.Outcome = "TotalSize=" + std::to_string(size);
        });
        add(ft, "TransferFileChunk", [this, content](TCallContext& x) {
            std::string id = x.Ansi("FileID");
            int32_t seq = x.Int("Sequence");
            x.Begin();
            // Sequences start at 1; chunk n covers the bytes from (n-1) times ChunkSize up to the
            // file's size.
            if (seq < 1)
                throw ETarvikServerUnavailable("Sequence numbers start at 1", std::to_string(seq));
            auto data = content(id);
            TPracticeChunkMode mode;
            int64_t chunk;
            {
                std::lock_guard lock(FLock);
                mode = FChunkMode;
                chunk = FConfig.Server.ChunkSize;
            }
            int64_t size = data->Size;
            // Example: Size 150000 and ChunkSize 65536: seq 3 covers bytes 131072 to 150000 and is
            // the last; seq 4 starts past the end and answers no bytes.
            int64_t from = (int64_t(seq) - 1) * chunk;
            int64_t to = std::min(size, from + chunk);
            std::string bytes = from < size ? data->Read(from, to - from) : std::string();
            bool last = from < size && to == size;
            // Chunk modes misshape answers for client tests: EmptyEarly empties the second chunk,
            // Short drops the final chunk's last byte, Long appends 16 bytes after the final
            // chunk.
            if (mode == TPracticeChunkMode::EmptyEarly && seq == 2)
                bytes.clear();
            if (mode == TPracticeChunkMode::Short && last && !bytes.empty())
                bytes.pop_back();
            if (mode == TPracticeChunkMode::Long && last)
                bytes += std::string(16, '\x5A');
            TROBinaryMemoryStream block(std::move(bytes));
            x.C.Response().WriteBinary("Result", &block);
            x.Rec.Outcome = "result " + std::to_string(block.Size()) + " bytes";
        });
        add(ft, "TransferFileFinished", [this](TCallContext& x) {
            std::string id = x.Ansi("FileID");
            x.Begin();
            std::lock_guard lock(FLock);
            // Dropping the cached transfer makes the next start of this ID open the folder's
            // current file.
            FTransfers.erase(id);
            ++FFinished;
        });
        add(ft, "TransferFileCancel", [this](TCallContext& x) {
            std::string id = x.Ansi("FileID");
            x.Begin();
            std::lock_guard lock(FLock);
            FTransfers.erase(id);
            ++FCancelled;
        });
        FServer->RegisterService(ft);
    }

    // ---- framework services: answered so their proxies can be exercised ----
    auto events = std::make_shared<TROServiceImplementation>("TarvikEventSvc");
    for (const char* m : {"RegisterGeneralDataIDs", "UnregisterGeneralDataIDs"})
        add(events, m, [](TCallContext& x) {
            x.Strings("DataID");
            x.Begin();
        });
    for (const char* m : {"RegisterEventIDs", "UnregisterEventIDs", "SyncEventIDs"})
        add(events, m, [](TCallContext& x) {
            x.Strings("EventIDs");
            x.Begin();
        });
    FServer->RegisterService(events);

    auto general = std::make_shared<TROServiceImplementation>("TarvikGeneralServerSvc");
    add(general, "ScheduleShutdown", [](TCallContext& x) {
        x.DateTime("When");
        x.Begin();
    });
    add(general, "CancelShutdown", [](TCallContext& x) { x.Begin(); });
    add(general, "BroadcastMessage", [this](TCallContext& x) {
        std::string msg = x.Ansi("Msg");
        x.Begin();
        // Queues the message as a broadcast event addressed to "*".
        QueueEvent("*", TTarvikGeneralUserEvt_Writer::BroadcastMessage(msg));
    });
    FServer->RegisterService(general);

    auto select = std::make_shared<TROServiceImplementation>("TarvikSelectDataSvc");
    add(select, "GetData", [](TCallContext& x) {
        auto requests = x.C.Request().ReadArray<TTarvikSelectDataRequestList>("RequestList");
        x.Rec.Params.emplace_back("RequestList",
                                  std::to_string(requests ? requests->Count() : 0) + " request(s)");
        x.Begin();
        // One result per request: the request's identifiers echoed, with one pair naming what was asked.
        TTarvikSelectDataResultList results;
        for (int i = 0; requests && i < requests->Count(); ++i) {
            const TTarvikSelectDataRequest* q = requests->ItemAt(i);
            // Nil requests are skipped, so the result list can be shorter than the request list.
            if (!q)
                continue;
            TTarvikSelectDataResult& r = results.Add();
            r.DataID = q->DataID;
            r.DistinguishID = q->DistinguishID;
            TTarvikIDNamePair& pair = r.DataList().Add();
            // The pair's ID echoes AlwaysLoadID and its Name the request's DataID.
            pair.ID = q->AlwaysLoadID;
            pair.Name = q->DataID;
            pair.CustomData = q->CustomData;
        }
        x.C.Response().WriteArray("Result", &results);
        x.Rec.Outcome = "result " + std::to_string(results.Count()) + " result(s)";
    });
    FServer->RegisterService(select);

    auto store = std::make_shared<TROServiceImplementation>("TarvikTmpFileStorageSvc");
    add(store, "TransferFileStart", [this](TCallContext& x) {
        std::string name = x.Ansi("OrigFilename");
        x.Begin();
        std::string id;
        {
            std::lock_guard lock(FLock);
            // Uploads nobody finished nor cancelled for a while are dropped; beyond that the count is
            // bounded.
            const auto now = std::chrono::steady_clock::now();
            // Pruning comes before the count check. Example: with UploadIdleMinutes 10, an upload
            // last touched 11 minutes ago is erased and frees its place.
            for (auto it = FUploads.begin(); it != FUploads.end();)
                it = now - it->second.Touched > std::chrono::minutes(FConfig.Server.UploadIdleMinutes)
                         ? FUploads.erase(it)
                         : std::next(it);
            if (FUploads.size() >= static_cast<size_t>(FConfig.Server.MaxUploads))
                throw ETarvikServerUnavailable("Too many unfinished uploads (" +
                                                   std::to_string(FUploads.size()) +
                                                   "); finish or cancel one first",
                                               name);
            // IDs are numbered from FUploadCounter; OrigFilename is only recorded, never used to
            // name the stored file.
            id = "upload" + std::to_string(++FUploadCounter);
            FUploads[id].Touched = now;
        }
        x.C.Response().WriteAnsiString("Result", id);
        x.Rec.Outcome = "result " + id;
    });
    add(store, "TransferFileChunk", [this](TCallContext& x) {
        std::string id = x.Ansi("FileID");
        auto data = x.C.Request().ReadBinary("FileData");
        x.Rec.Params.emplace_back("FileData", std::to_string(data ? data->Size() : 0) + " bytes");
        x.Begin();
        std::lock_guard lock(FLock);
        auto it = FUploads.find(id);
        if (it == FUploads.end())
            throw ETarvikServerUnavailable("Unknown upload: " + id, id);
        // A chunk that would take the upload past MaxUploadBytes drops the whole upload, not only
        // that chunk; later chunks of it fail as unknown.
        if (data &&
            static_cast<int64_t>(it->second.Data.size() + data->Size()) > FConfig.Server.MaxUploadBytes) {
            FUploads.erase(it);
            throw ETarvikServerUnavailable("Upload " + id + " is larger than " +
                                               std::to_string(FConfig.Server.MaxUploadBytes) +
                                               " bytes; dropped",
                                           id);
        }
        if (data)
            it->second.Data += data->Bytes();
        // Each accepted chunk refreshes Touched, so only uploads that fall silent are pruned.
        it->second.Touched = std::chrono::steady_clock::now();
    });
    add(store, "TransferFileFinished", [this](TCallContext& x) {
        std::string id = x.Ansi("FileID");
        x.Begin();
        std::string data;
        {
            std::lock_guard lock(FLock);
            auto it = FUploads.find(id);
            if (it == FUploads.end())
                throw ETarvikServerUnavailable("Unknown upload: " + id, id);
            // The data is moved out and the entry erased under FLock; the file is written after
            // the lock is released.
            data = std::move(it->second.Data);
            FUploads.erase(it);
        }
        // Stored under its upload ID through a .part file and rename, so the uploads folder never
        // shows a half-written file.
        WriteFileBytes(FConfig.DataFolder / "uploads" / id, data);
        x.Rec.Outcome = "stored uploads/" + id;
    });
    add(store, "TransferFileCancel", [this](TCallContext& x) {
        std::string id = x.Ansi("FileID");
        x.Begin();
        std::lock_guard lock(FLock);
        // Cancelling an unknown ID does nothing.
        FUploads.erase(id);
    });
    add(store, "DeleteFile", [this](TCallContext& x) {
        std::string id = x.Ansi("FileID");
        x.Begin();
        // Only a plain file name inside uploads is deleted; any other name is ignored, and a
        // missing file is no error.
        if (SafeFileName(id))
            fs::remove(FConfig.DataFolder / "uploads" / id);
    });
    add(store, "DeleteFiles", [this](TCallContext& x) {
        auto files = x.C.Request().ReadArray<TTarvikTmpFileStorageFiles>("Files");
        std::string shown = "[";
        for (int i = 0; files && i < files->Count(); ++i) {
            shown += (i ? ", " : "") + Show(files->ItemAt(i));
        }
        x.Rec.Params.emplace_back("Files", shown + "]");
        x.Begin();
        // Each listed name is checked on its own; unsafe names are skipped while the rest are
        // still deleted.
        for (int i = 0; files && i < files->Count(); ++i)
            if (SafeFileName(files->ItemAt(i)))
                fs::remove(FConfig.DataFolder / "uploads" / files->ItemAt(i));
    });
    FServer->RegisterService(store);
}

} // namespace hv
