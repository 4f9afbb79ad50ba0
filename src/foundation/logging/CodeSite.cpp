/*
 * Turns logger calls into TLogEntry records and delivers them to the destinations of one
 * process-wide dispatcher. Emit builds an entry only when the dispatcher is enabled and something
 * would receive it. Dispatch then offers the entry to the calling thread's capture; what the
 * capture does not hold is written to a snapshot of the destination list under one mutex, where
 * consecutive identical lines from one thread collapse into a "... repeated N times" line.
 * TLogThreadCapture is reached through a thread-local pointer, and TLogRoundFold opens one capture
 * per round to compare whole rounds and count the ones that repeat. The dispatcher, the fold state
 * and the loggers are allocated once and never freed.
 */
#include "foundation/logging/CodeSite.h"
#include "foundation/logging/LogRepeatFold.h"

#include <cstdio>
#include <thread>

namespace hv {

// Gives the short display name of each kind; NameValue and HexDump show as "Value" and "Hex", and
// a value outside the enum falls through to "?".
const char* LogKindName(TLogKind kind) {
    switch (kind) {
    case TLogKind::Info:
        return "Info";
    case TLogKind::Warning:
        return "Warning";
    case TLogKind::Error:
        return "Error";
    case TLogKind::Exception:
        return "Exception";
    case TLogKind::NameValue:
        return "Value";
    case TLogKind::HexDump:
        return "Hex";
    case TLogKind::EnterMethod:
        return "Enter";
    case TLogKind::ExitMethod:
        return "Exit";
    case TLogKind::Separator:
        return "Separator";
    }
    return "?";
}

TCodeSiteDispatcher& TCodeSiteDispatcher::Instance() {
    // Never destroyed: threads may still log while static objects go away at exit.
    static TCodeSiteDispatcher* instance = new TCodeSiteDispatcher();
    return *instance;
}

// The new list is built before the lock is taken, so the lock covers only the pointer swap;
// Dispatch holds its own shared_ptr snapshot, so a list still being written to stays alive after
// it is replaced.
void TCodeSiteDispatcher::SetDestinations(std::vector<std::shared_ptr<ILogDestination>> destinations) {
    auto next =
        std::make_shared<const std::vector<std::shared_ptr<ILogDestination>>>(std::move(destinations));
    std::lock_guard lock(FMutex);
    // Kept in an atomic so that Wanted() can answer without taking the mutex.
    FHasDestinations = !next->empty();
    FDestinations = std::move(next);
}

std::vector<std::shared_ptr<ILogDestination>> TCodeSiteDispatcher::Destinations() const {
    std::lock_guard lock(FMutex);
    // Returns a copy of the current list, made under the lock.
    return *FDestinations;
}

void TCodeSiteDispatcher::SetMethodTraces(bool on) {
    FMethodTraces = on;
}
bool TCodeSiteDispatcher::MethodTraces() const {
    return FMethodTraces;
}

void TCodeSiteDispatcher::SetEnabled(bool enabled) {
    FEnabled = enabled;
}
bool TCodeSiteDispatcher::Enabled() const {
    return FEnabled;
}

namespace {

using TDestinationList = std::vector<std::shared_ptr<ILogDestination>>;

// Hands the entry to each destination in list order; an exception from one is swallowed, so the
// later destinations still get the entry.
void WriteTo(const TDestinationList& destinations, const TLogEntry& entry) {
    for (const auto& d : destinations) {
        try {
            d->Write(entry);
        } catch (...) {
            // A failing destination must never take the writer down.
        }
    }
}

// Compares every field except Time, so the same message logged at different moments counts as the
// same line.
bool SameLine(const TLogEntry& a, const TLogEntry& b) {
    return a.Kind == b.Kind && a.Text == b.Text && a.Value == b.Value && a.Category == b.Category &&
           a.ThreadName == b.ThreadName;
}

// The dispatcher's count of repeated lines (there is one dispatcher).
struct TRepeatFold {
    std::mutex Mutex; // held while writing, so that a count comes before what follows it
    TLogEntry Last;   // the last entry written
    std::thread::id LastThread; // who wrote it: two unnamed threads must not fold into each other
    bool HasLast = false;
    uint64_t Repeats = 0; // identical entries after it, not written yet
    std::chrono::system_clock::time_point LastRepeatTime;
    std::chrono::steady_clock::time_point Since; // when the last line for Last was written
    // Atomic because SetLogRepeatFoldPeriod writes it without taking Mutex.
    std::atomic<int64_t> PeriodInMS{DefaultLogRepeatFoldPeriod.count()};

    static TRepeatFold& Instance() {
        static TRepeatFold* fold = new TRepeatFold(); // never destroyed, as the dispatcher
        return *fold;
    }

    // Writes the line that stands for the repeats counted so far, if any; Mutex held.
    void WriteRepeats(const TDestinationList& destinations) {
        if (Repeats == 0)
            return;
        TLogEntry fold;
        fold.Time = LastRepeatTime;
        // Warnings, errors and exceptions keep their kind on the count line, so the repeats of an
        // error still count as errors; the count for any other kind is sent as Info.
        const bool keepKind = Last.Kind == TLogKind::Warning || Last.Kind == TLogKind::Error ||
                              Last.Kind == TLogKind::Exception;
        fold.Kind = keepKind ? Last.Kind : TLogKind::Info;
        fold.Category = Last.Category;
        fold.ThreadName = Last.ThreadName;
        // Example: Repeats 3 gives "... repeated 3 times", and Repeats 1 gives "... repeated 1
        // time".
        fold.Text = "... repeated " + std::to_string(Repeats) + (Repeats == 1 ? " time" : " times");
        // Repeats is reset and Since restarted before the write, so the next period is measured
        // from this count line.
        Repeats = 0;
        Since = std::chrono::steady_clock::now();
        WriteTo(destinations, fold);
    }
};

} // namespace

void SetLogRepeatFoldPeriod(std::chrono::milliseconds period) {
    TRepeatFold::Instance().PeriodInMS = period.count();
}

namespace {
// The active capture of this thread, or null; only the outermost capture sets it, and Dispatch and
// Wanted read it.
thread_local TLogThreadCapture* tlsCapture = nullptr;
} // namespace

// Only the outermost capture on a thread becomes active; an inner one leaves tlsCapture as it is,
// so its Hold is never reached.
TLogThreadCapture::TLogThreadCapture() : FActive(tlsCapture == nullptr) {
    if (FActive)
        tlsCapture = this;
}

// Delegating first applies the outermost-only rule above; the reference then turns on the
// line-by-line comparison in Hold.
TLogThreadCapture::TLogThreadCapture(std::vector<TLogEntry> reference, std::function<void()> onDiverge)
    : TLogThreadCapture() {
    FCompare = true;
    FReference = std::move(reference);
    FOnDiverge = std::move(onDiverge);
}

TLogThreadCapture::~TLogThreadCapture() {
    // tlsCapture is cleared before the leftover entries are dispatched, so they go to the
    // destinations and not back into this capture.
    if (FActive && tlsCapture == this)
        tlsCapture = nullptr;
    // What was not taken is written after all: nothing logged is lost.
    for (const auto& e : FEntries)
        TCodeSiteDispatcher::Instance().Dispatch(e);
}

// The swap leaves FEntries empty, so a second Take returns nothing and the destructor has nothing
// left to write.
std::vector<TLogEntry> TLogThreadCapture::Take() {
    std::vector<TLogEntry> taken;
    taken.swap(FEntries);
    return taken;
}

bool TLogThreadCapture::Hold(const TLogEntry& entry) {
    // Recording comes before the divergence check, so entries that go straight through after
    // divergence are still recorded for the next round's comparison; past MaxCapturedLogEntries
    // the record is marked incomplete.
    if (FCompare) {
        if (FRecorded.size() < MaxCapturedLogEntries)
            FRecorded.push_back(entry);
        else
            FComplete = false;
    }
    if (FDiverged)
        return false;
    const size_t at = FEntries.size();
    // Without a reference (FCompare false) nothing differs, and entries are held up to the cap.
    // Example: with a two-line reference, the third entry has at == 2, which is not below the
    // size, so it differs.
    const bool differs = FCompare && (at >= FReference.size() || !SameLine(entry, FReference[at]));
    if (!differs && at < MaxCapturedLogEntries) {
        FEntries.push_back(entry);
        return true;
    }
    // Something new (or too much to hold): what was held goes first, then everything as it comes.
    FDiverged = true;
    // tlsCapture is cleared around the callback and the flush, so the count that onDiverge logs
    // and the released entries reach the destinations instead of being held again; it is set back
    // so that later entries still pass through Hold, which now returns false at once.
    tlsCapture = nullptr;
    if (FOnDiverge)
        FOnDiverge();
    for (const auto& e : Take())
        TCodeSiteDispatcher::Instance().Dispatch(e);
    tlsCapture = this;
    return false;
}

// Different lengths never match; otherwise each pair is compared with SameLine, so Time is
// ignored.
bool SameLogLines(const std::vector<TLogEntry>& a, const std::vector<TLogEntry>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!SameLine(a[i], b[i]))
            return false;
    return true;
}

TLogRoundFold::TLogRoundFold(std::string what, std::chrono::milliseconds period, TRoundsFolded folded)
    : FWhat(std::move(what)), FPeriod(period), FFolded(folded) {}

TLogRoundFold::~TLogRoundFold() {
    // Resetting FCapture first ends the capture on this thread, so the final count goes to the
    // destinations instead of being held.
    FCapture.reset();
    if (FRepeats > 0)
        WriteCount(std::chrono::steady_clock::now());
}

void TLogRoundFold::Begin() {
    // A fold of every round records each one, to know the next; one of failed rounds starts
    // after the first failure.
    if ((FLastFoldable || FFolded == TRoundsFolded::All) && !FCapture)
        FCapture = std::make_unique<TLogThreadCapture>(FLastLines, [this] {
            if (FRepeats > 0)
                WriteCount(std::chrono::steady_clock::now());
        });
}

void TLogRoundFold::End(bool failed) {
    const bool foldable = failed || FFolded == TRoundsFolded::All;
    FLastFoldable = foldable;
    if (!FCapture) {
        // Written as it came, not recorded: the next round is written too, and recorded.
        FLastLines.clear();
        FLastFoldable = foldable;
        FLastFailed = failed;
        return;
    }
    // Everything is taken out of the capture before it is destroyed: the held lines, the
    // divergence and completeness flags, and the full record; destroying it then writes nothing
    // and clears tlsCapture.
    std::unique_ptr<TLogThreadCapture> capture = std::move(FCapture);
    std::vector<TLogEntry> lines = capture->Take();
    const bool diverged = capture->Diverged();
    const bool complete = capture->Complete();
    std::vector<TLogEntry> recorded = capture->TakeRecorded();
    capture.reset();
    const auto now = std::chrono::steady_clock::now();
    // Example: after a failed round logging A,B, a next failed round logging A,B again is only
    // counted, FRepeats becoming 1, and nothing is written unless FPeriod has passed since
    // FLastCount.
    if (foldable && !diverged && SameLogLines(lines, FLastLines)) {
        ++FRepeats;
        FLastFailed = failed;
        // Writes at least one count line per period while the repeats go on.
        if (now - FLastCount >= FPeriod)
            WriteCount(now);
        return;
    }
    // The round differs: the pending count goes first, then the round's held lines; after a
    // divergence Take returns nothing, because those lines were already written then.
    if (FRepeats > 0)
        WriteCount(now);
    for (const auto& line : lines)
        TCodeSiteDispatcher::Instance().Dispatch(line);
    FLastFailed = failed;
    // Only a complete record serves as the next reference; a record cut at MaxCapturedLogEntries
    // turns off folding for the next round.
    FLastLines = foldable && complete ? std::move(recorded) : std::vector<TLogEntry>();
    FLastFoldable = foldable && complete;
    FLastCount = now; // the count's period begins with the round it stands for
}

// Example: FWhat "connect" with FRepeats 3 gives "... the connect above repeated 3 times, line for
// line"; the count goes through the main logger, as a warning when only failed rounds fold or the
// last round failed.
void TLogRoundFold::WriteCount(std::chrono::steady_clock::time_point now) {
    const std::string text = "... the " + FWhat + " above repeated " + std::to_string(FRepeats) +
                             (FRepeats == 1 ? " time" : " times") + ", line for line";
    if (FFolded == TRoundsFolded::Failed || FLastFailed)
        CodeSite().SendWarning(text);
    else
        CodeSite().Send(text);
    FRepeats = 0;
    FLastCount = now;
}

void TCodeSiteDispatcher::Dispatch(const TLogEntry& entry) {
    if (!FEnabled)
        return;
    // An entry the capture holds leaves the normal path here; entries it lets through continue
    // below.
    if (tlsCapture && tlsCapture->Hold(entry))
        return;
    std::shared_ptr<const TDestinationList> snapshot;
    {
        // Only the shared_ptr is copied under the dispatcher mutex, so destinations are written
        // without it and SetDestinations does not wait for them.
        std::lock_guard lock(FMutex);
        snapshot = FDestinations;
    }
    TRepeatFold& fold = TRepeatFold::Instance();
    // Every destination write from Dispatch happens under this one mutex, so entries from
    // different threads reach the destinations one at a time.
    std::lock_guard lock(fold.Mutex);
    // Example: A, A, A from one thread writes A once and counts 2, and "... repeated 2 times"
    // follows before the next different line, or sooner once PeriodInMS has passed since Since;
    // the same A from another thread starts a new run.
    if (fold.HasLast && fold.LastThread == std::this_thread::get_id() && SameLine(entry, fold.Last)) {
        // A flood of one line (a hostile answer, a loop) must not fill the disk.
        ++fold.Repeats;
        fold.LastRepeatTime = entry.Time;
        if (std::chrono::steady_clock::now() - fold.Since >= std::chrono::milliseconds(fold.PeriodInMS))
            fold.WriteRepeats(*snapshot);
        return;
    }
    // A new line: the pending count is written first, then this entry starts the next run.
    fold.WriteRepeats(*snapshot);
    fold.Last = entry;
    fold.LastThread = std::this_thread::get_id();
    fold.HasLast = true;
    fold.Since = std::chrono::steady_clock::now();
    WriteTo(*snapshot, entry);
}

// The pending count is written before the destinations flush, so it is included; the copied list
// means no dispatcher lock is held while they flush.
void TCodeSiteDispatcher::Flush() {
    const TDestinationList destinations = Destinations();
    {
        TRepeatFold& fold = TRepeatFold::Instance();
        std::lock_guard lock(fold.Mutex);
        fold.WriteRepeats(destinations);
    }
    for (const auto& d : destinations) {
        try {
            d->Flush();
        } catch (...) {
            // Logging never takes the program down.
        }
    }
}

void TMemoryLogDestination::Write(const TLogEntry& entry) {
    std::lock_guard lock(FMutex);
    // At capacity the oldest entry goes first, which keeps the newest FCapacity entries.
    if (FEntries.size() >= FCapacity)
        FEntries.pop_front();
    FEntries.push_back(entry);
}

std::vector<TLogEntry> TMemoryLogDestination::Entries() const {
    std::lock_guard lock(FMutex);
    return {FEntries.begin(), FEntries.end()};
}

// Matches the text as a substring of either Text or Value.
bool TMemoryLogDestination::Contains(std::string_view text) const {
    std::lock_guard lock(FMutex);
    for (const auto& e : FEntries)
        if (e.Text.find(text) != std::string::npos || e.Value.find(text) != std::string::npos)
            return true;
    return false;
}

void TMemoryLogDestination::Clear() {
    std::lock_guard lock(FMutex);
    FEntries.clear();
}

namespace {
// Emit copies this name into each entry; it stays empty until SetLogThreadName is called on that
// thread.
thread_local std::string tlsThreadName;
}

void SetLogThreadName(std::string name) {
    tlsThreadName = std::move(name);
}
const std::string& LogThreadName() {
    return tlsThreadName;
}

TCodeSiteLogger::TCodeSiteLogger(std::string category) : FCategory(std::move(category)) {}

std::string TCodeSiteLogger::Category() const {
    std::lock_guard lock(FMutex);
    return FCategory;
}

void TCodeSiteLogger::SetCategory(std::string category) {
    std::lock_guard lock(FMutex);
    FCategory = std::move(category);
}

TLogColor TCodeSiteLogger::CategoryColor() const {
    std::lock_guard lock(FMutex);
    return FCategoryColor;
}

void TCodeSiteLogger::SetCategoryColor(TLogColor color) {
    std::lock_guard lock(FMutex);
    FCategoryColor = color;
}

TLogColor TCodeSiteLogger::CategoryFontColor() const {
    std::lock_guard lock(FMutex);
    return FCategoryFontColor;
}

void TCodeSiteLogger::SetCategoryFontColor(TLogColor color) {
    std::lock_guard lock(FMutex);
    FCategoryFontColor = color;
}

// Only stores the address; nothing here opens a connection.
void TCodeSiteLogger::ConnectUsingTcp(std::string host, uint16_t port) {
    std::lock_guard lock(FMutex);
    FTcpHost = std::move(host);
    FTcpPort = port;
}

std::string TCodeSiteLogger::TcpHost() const {
    std::lock_guard lock(FMutex);
    return FTcpHost;
}

uint16_t TCodeSiteLogger::TcpPort() const {
    std::lock_guard lock(FMutex);
    return FTcpPort;
}

bool TCodeSiteDispatcher::Wanted() const {
    // Reads only atomics and the thread-local pointer, so the check made before every entry takes
    // no lock.
    return FEnabled && (FHasDestinations || tlsCapture);
}

void TCodeSiteLogger::Emit(TLogKind kind, std::string_view text, std::string_view value) {
    auto& dispatcher = TCodeSiteDispatcher::Instance();
    // Both checks come before any string is copied, so a dropped entry costs no allocation.
    if (!FEnabled || !dispatcher.Wanted())
        return;
    if ((kind == TLogKind::EnterMethod || kind == TLogKind::ExitMethod) && !dispatcher.MethodTraces())
        return;
    TLogEntry entry;
    entry.Time = std::chrono::system_clock::now();
    entry.Kind = kind;
    // Category() takes the logger's mutex, so a concurrent SetCategory yields either the old name
    // or the new one.
    entry.Category = Category();
    entry.ThreadName = tlsThreadName;
    entry.Text.assign(text);
    entry.Value.assign(value);
    dispatcher.Dispatch(entry);
}

void TCodeSiteLogger::Send(std::string_view msg) {
    Emit(TLogKind::Info, msg);
}
void TCodeSiteLogger::Send(std::string_view name, std::string_view value) {
    Emit(TLogKind::NameValue, name, value);
}
void TCodeSiteLogger::SendWarning(std::string_view msg) {
    Emit(TLogKind::Warning, msg);
}
void TCodeSiteLogger::SendError(std::string_view msg) {
    Emit(TLogKind::Error, msg);
}
void TCodeSiteLogger::SendException(const std::exception& e) {
    Emit(TLogKind::Exception, e.what());
}
void TCodeSiteLogger::SendException(std::string_view title, const std::exception& e) {
    Emit(TLogKind::Exception, title, e.what());
}
void TCodeSiteLogger::SendSeparator() {
    Emit(TLogKind::Separator, "");
}
void TCodeSiteLogger::EnterMethod(std::string_view name) {
    Emit(TLogKind::EnterMethod, name);
}
void TCodeSiteLogger::ExitMethod(std::string_view name) {
    Emit(TLogKind::ExitMethod, name);
}

// Writes two uppercase hex digits per byte, separated by a space, with a newline instead of the
// space before every sixteenth byte; the reserve of size*3 covers the digits and the separators.
void TCodeSiteLogger::SendHex(std::string_view title, const void* data, size_t size) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(size * 3);
    auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        // Example: 17 bytes give a first line of 16 pairs and a second line holding the last pair.
        if (i)
            hex.push_back(i % 16 ? ' ' : '\n');
        hex.push_back(digits[p[i] >> 4]);
        hex.push_back(digits[p[i] & 15]);
    }
    Emit(TLogKind::HexDump, title, hex);
}

// The loggers are never destroyed: threads may still log while static objects go away at exit.
TCodeSiteLogger& CodeSite() {
    static TCodeSiteLogger* logger = new TCodeSiteLogger("");
    return *logger;
}

TCodeSiteLogger& ListenerCodeSite() {
    static TCodeSiteLogger* logger = new TCodeSiteLogger(ListenerLoggerCategory);
    return *logger;
}

TCodeSiteLogger& UpdateCodeSite() {
    // The logger is disabled once, at creation; a later SetEnabled(true) switches it on.
    static TCodeSiteLogger* logger = [] {
        auto* l = new TCodeSiteLogger(UpdateLoggerCategory);
        l->SetEnabled(false);
        return l;
    }();
    return *logger;
}

} // namespace hv
