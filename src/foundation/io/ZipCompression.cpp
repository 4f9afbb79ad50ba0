/*
 * Writes and reads ZIP archives through the libzip functions reached by Zip(). TZipHandle owns one
 * open archive and discards it unless Close succeeds. The compressor adds files or bytes, then
 * closes the archive while TTarvikPkZipShared relays progress to the callback and carries a cancel
 * back. ExtractFile first describes and checks every matching entry against the process-wide
 * limits and the free disk space. It then writes each file to a temporary name in its target
 * folder and renames all of them at the end, with TExtractionWork undoing what it created if any
 * step fails. The stream variants read a single entry into a memory stream instead.
 */
#include "foundation/io/ZipCompression.h"

#include "foundation/io/DiskSpace.h"
#include "foundation/io/TarvikLibFiles.h"
#include "foundation/io/TempFileLib.h"
#include "foundation/io/ZipLibrary.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace hv {

namespace {

// Guards the process-wide extraction limits; readers take a copy, so a change made during an
// extraction applies from the next call of ExtractFile.
std::mutex limitsMutex;
TZipExtractLimits limits;

// Turns a zip_open error code into text; the zip_error_t is finished afterwards because it may
// hold a formatted string.
std::string ZipOpenError(int code, const std::string& file) {
    zip_error_t e;
    Zip().zip_error_init_with_code(&e, code);
    std::string text = std::string(Zip().zip_error_strerror(&e)) + ": " + file;
    Zip().zip_error_fini(&e);
    return text;
}

// An open archive, discarded (not written) unless Close succeeds.
class TZipHandle {
public:
    // The flags go straight to zip_open. On failure the libzip code in err becomes the message,
    // and the constructor throws without an archive to discard.
    TZipHandle(const std::string& file, int flags) : FFile(file) {
        int err = 0;
        FZip = Zip().zip_open(file.c_str(), flags, &err);
        if (!FZip)
            throw EZipError(ZipOpenError(err, file));
    }
    // An archive held in memory, read only.
    explicit TZipHandle(std::string_view bytes) : FFile("(stream)") {
        zip_error_t e;
        Zip().zip_error_init(&e);
        // With freep 0 libzip does not free the buffer, so the bytes must stay valid for as long
        // as the archive is open.
        zip_source_t* src = Zip().zip_source_buffer_create(bytes.data(), bytes.size(), 0, &e);
        if (src)
            FZip = Zip().zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &e);
        // A source that zip_open_from_source rejects still belongs to the caller and is freed
        // here; once opened, the archive owns it.
        if (!FZip) {
            if (src)
                Zip().zip_source_free(src);
            std::string text = std::string(Zip().zip_error_strerror(&e)) + ": " + FFile;
            Zip().zip_error_fini(&e);
            throw EZipError(text);
        }
        Zip().zip_error_fini(&e);
    }
    // FZip is still set unless Close succeeded, so an archive left by a throw is dropped without
    // writing anything.
    ~TZipHandle() {
        if (FZip)
            Zip().zip_discard(FZip);
    }
    TZipHandle(const TZipHandle&) = delete;
    TZipHandle& operator=(const TZipHandle&) = delete;
    zip_t* Get() const { return FZip; }
    // Adds libzip's last error for this archive and the file name to the caller's text.
    [[noreturn]] void Fail(const std::string& what) const {
        throw EZipError(what + ": " + Zip().zip_strerror(FZip) + ": " + FFile);
    }
    // zip_close does the actual writing. FZip is cleared only after it succeeds, so after a
    // failure the destructor still discards the archive.
    void Close() {
        if (Zip().zip_close(FZip) != 0)
            Fail("Could not write the archive");
        FZip = nullptr;
    }

private:
    std::string FFile;
    zip_t* FZip = nullptr;
};

// Writes an archive relaying progress to the shared relay; a cancel asked there aborts the write.
void CloseWithProgress(TZipHandle& zip, TTarvikPkZipShared& shared) {
    // The state lives on this frame and the callbacks hold its address; the registered callbacks
    // are used only by the zip.Close() call below.
    struct TState {
        TTarvikPkZipShared* Shared;
        bool Cancel = false;
    } state{&shared};
    Zip().zip_register_progress_callback_with_state(
        zip.Get(), 0.01,
        [](zip_t*, double p, void* ud) {
            auto* s = static_cast<TState*>(ud);
            // Progress p runs from 0 to 1 and is rounded to a percent; for example, 0.456 gives
            // 45.6 + 0.5 = 46.1, which becomes 46. Once the relay asks to cancel, the cancel
            // callback returns 1, libzip aborts the write and Close throws.
            if (s->Shared->Progress(int(p * 100.0 + 0.5)))
                s->Cancel = true;
        },
        nullptr, &state);
    Zip().zip_register_cancel_callback_with_state(
        zip.Get(), [](zip_t*, void* ud) { return static_cast<TState*>(ud)->Cancel ? 1 : 0; }, nullptr,
        &state);
    zip.Close();
}

// Data is read from the file only when the archive is closed. The entry takes only the base name
// of path, and ZIP_FL_OVERWRITE replaces an entry of the same name, so two files with the same
// base name leave one entry.
void AddOneFile(TZipHandle& zip, const std::string& path) {
    zip_source_t* src = Zip().zip_source_file(zip.Get(), path.c_str(), 0, -1);
    if (!src)
        zip.Fail("Could not read " + path);
    const std::string name = path.substr(path.find_last_of('/') + 1);
    const zip_int64_t idx =
        Zip().zip_file_add(zip.Get(), name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (idx < 0) {
        Zip().zip_source_free(src);
        zip.Fail("Could not add " + path);
    }
    // The Unix mode goes in the high 16 bits; for example, 0755 stores (0100000 | 0755) << 16. If
    // stat fails, the entry keeps no Unix attributes.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        Zip().zip_file_set_external_attributes(zip.Get(), zip_uint64_t(idx), 0, ZIP_OPSYS_UNIX,
                                               zip_uint32_t((S_IFREG | (st.st_mode & 0777)) << 16));
}

// The source refers to bytes without copying them, so the caller keeps bytes alive until the
// archive is closed. Entries get mode 0644.
void AddBytes(TZipHandle& zip, const std::string& name, const std::string& bytes) {
    zip_source_t* src = Zip().zip_source_buffer(zip.Get(), bytes.data(), bytes.size(), 0);
    if (!src)
        zip.Fail("Could not add " + name);
    const zip_int64_t idx =
        Zip().zip_file_add(zip.Get(), name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (idx < 0) {
        Zip().zip_source_free(src);
        zip.Fail("Could not add " + name);
    }
    Zip().zip_file_set_external_attributes(zip.Get(), zip_uint64_t(idx), 0, ZIP_OPSYS_UNIX,
                                           zip_uint32_t((S_IFREG | 0644) << 16));
}

// One checked archive entry. Name is the stored name until ExtractFile replaces it with the
// cleaned relative path.
struct TEntryInfo {
    zip_uint64_t Index = 0;
    std::string Name;
    uint64_t Size = 0;
    bool IsDir = false;
    // An entry made by a tool that stores no Unix mode (MS-DOS attributes only) has none.
    bool HasMode = false;
    mode_t Mode = 0644;
};

// A folder entry naming the target folder itself ("./", "."): nothing to create.
bool NamesTargetFolder(const std::string& storedName) {
    // For example, "./" and "." give true, "../" gives false because it contains "..", and "a/"
    // gives false.
    if (storedName.empty() || storedName.front() == '/' || storedName.front() == '\\')
        return false;
    for (char c : storedName)
        if (c != '.' && c != '/' && c != '\\')
            return false;
    // only "." parts: ".." would be two dots in one part
    return storedName.find("..") == std::string::npos;
}

// The mode of an extracted file: the stored mode; without one (a Windows tool) the mode of the
// file it replaces, else 0644. An archive never leaves a program unable to run: a program (ELF), or
// a file that replaces an executable one, gets the execute bits for whoever may read it (a careless
// packer stores 0644 for a program too).
mode_t ExtractedMode(const std::string& target, bool hasMode, mode_t stored, bool isElf) {
    // lstat is used, so a link at the target does not count as a regular file that is being
    // replaced.
    struct stat st {};
    const bool replaces = ::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    const mode_t mode = hasMode ? stored : replaces ? (st.st_mode & 0777) : 0644;
    // Shifting by two copies each read bit onto the execute bit of the same class: 0644 becomes
    // 0755, and 0640 becomes 0750.
    if (isElf || (replaces && (st.st_mode & 0111)))
        return mode | (0111 & (mode >> 2));
    return mode;
}

// Stored type of an entry from its Unix attributes: links and special files are refused.
TEntryInfo DescribeEntry(const TZipHandle& zip, zip_uint64_t i) {
    // An entry is a folder if its name ends in a slash or backslash, or if its Unix type says so.
    // The size counts as 0 when libzip does not report one.
    TEntryInfo e;
    e.Index = i;
    const char* name = Zip().zip_get_name(zip.Get(), i, ZIP_FL_ENC_GUESS);
    if (!name)
        zip.Fail("Could not read entry " + std::to_string(i));
    e.Name = name;
    zip_stat_t st;
    Zip().zip_stat_init(&st);
    if (Zip().zip_stat_index(zip.Get(), i, 0, &st) != 0)
        zip.Fail("Could not read entry " + e.Name);
    e.Size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    e.IsDir = !e.Name.empty() && (e.Name.back() == '/' || e.Name.back() == '\\');
    zip_uint8_t opsys = 0;
    zip_uint32_t attr = 0;
    if (Zip().zip_file_get_external_attributes(zip.Get(), i, 0, &opsys, &attr) == 0 &&
        opsys == ZIP_OPSYS_UNIX) {
        // The Unix mode sits in the high 16 bits of the external attributes. Type 0 (no type
        // stored) is accepted as a plain entry.
        const mode_t mode = mode_t(attr >> 16);
        const mode_t type = mode & S_IFMT;
        if (type == S_IFLNK)
            throw EZipError("Archive entry is a link: " + e.Name);
        if (type != 0 && type != S_IFREG && type != S_IFDIR)
            throw EZipError("Archive entry is not a regular file: " + e.Name);
        if (type == S_IFDIR)
            e.IsDir = true;
        if (mode & 0777) {
            // Keeps only bits within 0755 and always gives the owner read and write: a stored 0777
            // becomes 0755, and 0444 becomes 0644. If no permission bits are set at all, the entry
            // counts as having no mode.
            e.Mode = (mode & 0755) | 0600;
            e.HasMode = true;
        }
    }
    return e;
}

// Reads one entry whole, handing each block to sink; checks CRC (libzip, at the end) and size.
template <class Sink>
void ReadEntry(const TZipHandle& zip, const TEntryInfo& e, TTarvikPkZipShared& shared, uint64_t& done,
               uint64_t total, Sink&& sink) {
    // The closer closes the entry if anything below throws. On success it is disarmed so that the
    // result of zip_fclose can be checked and an error it reports fails the entry.
    zip_file_t* f = Zip().zip_fopen_index(zip.Get(), e.Index, 0);
    if (!f)
        zip.Fail("Could not open entry " + e.Name);
    struct TCloser {
        zip_file_t* F;
        ~TCloser() {
            if (F)
                Zip().zip_fclose(F);
        }
    } closer{f};
    std::string buf(256 * 1024, '\0');
    uint64_t got = 0;
    int lastPercent = -1;
    for (;;) {
        const zip_int64_t n = Zip().zip_fread(f, buf.data(), buf.size());
        if (n < 0)
            throw EZipError("Damaged archive entry " + e.Name + ": " + Zip().zip_file_strerror(f));
        if (n == 0)
            break;
        got += uint64_t(n);
        // Stops an entry that yields more than its stored size, so the size limits checked on
        // stored sizes also bound the bytes written. An entry whose size was unknown (0) fails on
        // its first byte.
        if (got > e.Size)
            throw EZipError("Damaged archive entry " + e.Name + ": more data than its stored size");
        sink(buf.data(), size_t(n));
        done += uint64_t(n);
        // done runs over the whole extraction, not just this entry. For example, 30 MiB done of
        // 120 MiB gives 25. The relay is called only when the percent changes, and a total of 0
        // reports 100.
        const int percent = total ? int(done * 100 / total) : 100;
        if (percent != lastPercent) {
            lastPercent = percent;
            if (shared.Progress(percent))
                throw EZipError("Extraction cancelled: " + e.Name);
        }
    }
    if (got != e.Size)
        throw EZipError("Damaged archive entry " + e.Name + ": size does not match");
    closer.F = nullptr;
    if (Zip().zip_fclose(f) != 0)
        throw EZipError("Damaged archive entry " + e.Name);
}

// For example, "out" with "b/c" and "out/" with "b/c" both give "out/b/c"; an empty rel gives dir
// unchanged.
std::string JoinPath(const std::string& dir, const std::string& rel) {
    if (rel.empty())
        return dir;
    return (!dir.empty() && dir.back() == '/') ? dir + rel : dir + "/" + rel;
}

// What one extraction created, undone when it fails.
struct TExtractionWork {
    // Folders are recorded in the order they were created, parents first. Undo removes them in
    // reverse so children go first; rmdir leaves any folder that is not empty.
    std::vector<std::string> CreatedDirs;
    std::vector<std::pair<std::string, std::string>> Files; // temporary name, final name

    // Only the temporary names are unlinked. A file already renamed to its final name no longer
    // exists under its temporary name and stays in place.
    void Undo() noexcept {
        for (const auto& f : Files)
            ::unlink(f.first.c_str());
        for (auto it = CreatedDirs.rbegin(); it != CreatedDirs.rend(); ++it)
            ::rmdir(it->c_str());
    }

    void MakeDir(const std::string& path) {
        // Only folders this extraction made are recorded; EEXIST is accepted so that a folder made
        // in the meantime is used as it is.
        if (::mkdir(path.c_str(), 0755) == 0) {
            CreatedDirs.push_back(path);
            return;
        }
        if (errno != EEXIST)
            throw EZipError("Could not create folder: " + path + " (" + std::strerror(errno) + ")");
    }

    // The base folder and its parents may be anything the caller chose; below it nothing may be a link.
    void EnsureBase(const std::string& base) {
        // Walks each prefix of base. For "/tmp/x/y" that is "/tmp", "/tmp/x" and then "/tmp/x/y";
        // the search starts at pos + 1, so a leading "/" is never a part of its own. stat follows
        // links, so links above or at the base are allowed.
        std::string path;
        size_t pos = 0;
        while (pos != std::string::npos) {
            pos = base.find('/', pos + 1);
            path = base.substr(0, pos);
            if (path.empty())
                continue;
            struct stat st {};
            if (::stat(path.c_str(), &st) == 0) {
                if (!S_ISDIR(st.st_mode))
                    throw EZipError("Not a folder: " + path);
                continue;
            }
            MakeDir(path);
        }
    }

    // For base "/out" and rel "bin/lib" this checks or creates "/out/bin" and then "/out/bin/lib".
    // lstat does not follow links, so any link below the base stops the extraction. An empty rel
    // checks nothing.
    void EnsureBelow(const std::string& base, const std::string& rel) {
        std::string path = base;
        size_t start = 0;
        while (start < rel.size()) {
            size_t slash = rel.find('/', start);
            if (slash == std::string::npos)
                slash = rel.size();
            path = JoinPath(path, rel.substr(start, slash - start));
            start = slash + 1;
            struct stat st {};
            if (::lstat(path.c_str(), &st) == 0) {
                if (S_ISLNK(st.st_mode))
                    throw EZipError("Archive entry leaves the target folder through a link: " + path);
                if (!S_ISDIR(st.st_mode))
                    throw EZipError("Not a folder: " + path);
                continue;
            }
            MakeDir(path);
        }
    }
};

} // namespace

// Stores a copy under the mutex; ExtractFile reads the limits once at its start.
void SetZipExtractLimits(const TZipExtractLimits& value) {
    std::lock_guard<std::mutex> lock(limitsMutex);
    limits = value;
}

TZipExtractLimits ZipExtractLimits() {
    std::lock_guard<std::mutex> lock(limitsMutex);
    return limits;
}

// Backslashes become slashes first. Names that start with "/", have ":" as their second character
// ("C:x"), contain any ".." part, or reduce to nothing are refused. For example, "./bin//tool"
// gives "bin/tool", and "a\\..\\b" throws.
std::string ZipSafeEntryPath(const std::string& storedName) {
    std::string name = storedName;
    for (char& c : name)
        if (c == '\\')
            c = '/';
    if (name.empty() || name.front() == '/' || (name.size() >= 2 && name[1] == ':'))
        throw EZipError("Archive entry leaves the target folder: " + storedName);
    std::string out;
    size_t start = 0;
    // The loop runs to start == size, so a trailing slash yields a final empty part, which is
    // skipped.
    while (start <= name.size()) {
        size_t slash = name.find('/', start);
        if (slash == std::string::npos)
            slash = name.size();
        const std::string part = name.substr(start, slash - start);
        start = slash + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
            throw EZipError("Archive entry leaves the target folder: " + storedName);
        out += (out.empty() ? "" : "/") + part;
    }
    if (out.empty())
        throw EZipError("Archive entry leaves the target folder: " + storedName);
    return out;
}

// ---- relay

void TTarvikPkZipShared::Start() {
    // Without a callback, Start, Finish and Progress do nothing and never cancel.
    if (FCallback)
        FCallback->CompressStart();
}

void TTarvikPkZipShared::Finish() {
    if (FCallback)
        FCallback->CompressFinish();
}

// Returns the cancel flag the callback sets. A negative percent is not reported.
bool TTarvikPkZipShared::Progress(int percent) {
    if (!FCallback || percent < 0)
        return false;
    bool cancel = false;
    FCallback->CompressUpdateStatus(percent, "", cancel);
    return cancel;
}

bool TTarvikPkZipShared::IsDataThisType(const std::string& Filename) {
    TFileStream f(Filename, fmOpenRead);
    unsigned char b[4];
    if (f.Read(b, 4) != 4)
        return false;
    // Reads the first four bytes as a little-endian number and compares it with the ZIP local file
    // header signature; a file shorter than four bytes is not a ZIP.
    const uint32_t sig = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return sig == 0x04034B50u;
}

// ---- compressor

TTarvikPkZipCompress::TTarvikPkZipCompress(ITarvikCompressionCallbackIntf* ACallback)
    : TTarvikCompressionHelperCompress(ACallback), FShared(ACallback) {}

// Registers the class name, id, file extension, detector and a factory that makes a compressor for
// a callback.
TTarvikCompressionHelperCompressClass TTarvikPkZipCompress::ClassReference() {
    return {"TTarvikPkZipCompress", CompressionID(), CompressionFileExt(),
            &TTarvikPkZipCompress::IsDataThisType,
            [](ITarvikCompressionCallbackIntf* cb) { return std::make_shared<TTarvikPkZipCompress>(cb); }};
}

void TTarvikPkZipCompress::AddFiles(const std::string& Filename, const std::vector<std::string>& Files) {
    TTarvikCompressionHelperCompress::AddFiles(Filename, Files);
    FShared.Start();
    // ZIP_CREATE without ZIP_TRUNCATE adds to an archive that already exists; entries of the same
    // name are replaced.
    TZipHandle zip(Filename, ZIP_CREATE);
    for (const auto& f : Files)
        AddOneFile(zip, f);
    CloseWithProgress(zip, FShared);
    FShared.Finish();
}

void TTarvikPkZipCompress::AddFile(const std::string& Filename, const std::string& FileToAdd) {
    TTarvikCompressionHelperCompress::AddFile(Filename, FileToAdd);
    // Forwards to AddFiles as a list of one file.
    AddFiles(Filename, {FileToAdd});
}

void TTarvikPkZipCompress::AddFilesToStream(const std::string& Filename,
                                            const std::vector<std::string>& Files, TMemoryStream* Stream) {
    TTarvikCompressionHelperCompress::AddFilesToStream(Filename, Files, Stream);
    // Writing an archive into a stream is not supported and always throws.
    throw EUnsupported();
}

void TTarvikPkZipCompress::AddFileToStream(const std::string& Filename, const std::string& FileToAdd,
                                           TMemoryStream* Stream) {
    TTarvikCompressionHelperCompress::AddFileToStream(Filename, FileToAdd, Stream);
    // Same as AddFilesToStream: always throws.
    throw EUnsupported();
}

void TTarvikPkZipCompress::AddStream(const std::string& Filename, const std::string& FilenameOfStream,
                                     TMemoryStream* Stream) {
    if (!Stream)
        throw Exception("Stream is unassigned");
    if (Stream->Size() == 0)
        throw Exception("Stream is empty");
    FShared.Start();
    // The copy is declared before the handle, so it outlives the archive until Close has read it.
    const std::string bytes(Stream->Bytes());
    TZipHandle zip(Filename, ZIP_CREATE);
    AddBytes(zip, FilenameOfStream, bytes);
    CloseWithProgress(zip, FShared);
    FShared.Finish();
}

void TTarvikPkZipCompress::CompressStream(TMemoryStream* SrcStream, TMemoryStream* CompStream) {
    if (!SrcStream)
        throw Exception("SrcStream is unassigned");
    if (!CompStream)
        throw Exception("CompStream is unassigned");
    if (SrcStream->Size() == 0)
        throw Exception("Source stream is empty");
    FShared.Start();
    SrcStream->SetPosition(0);
    CompStream->Clear();
    // The archive is built in a temporary file; TRemove unlinks it on every way out of this
    // method.
    const std::string tmp = TempFileLibInstance().MakeTempFile();
    struct TRemove {
        std::string Path;
        ~TRemove() { ::unlink(Path.c_str()); }
    } remove{tmp};
    {
        const std::string bytes(SrcStream->Bytes());
        // The inner block closes and destroys the handle before the file is loaded. The single
        // entry is always named "data.dat", and DecompressStream reads back the first entry.
        TZipHandle zip(tmp, ZIP_CREATE | ZIP_TRUNCATE);
        AddBytes(zip, "data.dat", bytes);
        CloseWithProgress(zip, FShared);
    }
    CompStream->LoadFromFile(tmp);
    CompStream->SetPosition(0);
    FShared.Finish();
}

// ---- decompressor

TTarvikPkZipDecompress::TTarvikPkZipDecompress(ITarvikCompressionCallbackIntf* ACallback)
    : TTarvikCompressionHelperDecompress(ACallback), FShared(ACallback) {}

TTarvikCompressionHelperDecompressClass TTarvikPkZipDecompress::ClassReference() {
    return {"TTarvikPkZipDecompress", CompressionID(), CompressionFileExt(),
            &TTarvikPkZipDecompress::IsDataThisType,
            [](ITarvikCompressionCallbackIntf* cb) { return std::make_shared<TTarvikPkZipDecompress>(cb); }};
}

void TTarvikPkZipDecompress::ListFiles(const std::string& Filename, std::vector<std::string>* Files) {
    HV_ASSERT(Files != nullptr, "ListFiles: Files is unassigned");
    FShared.Start();
    TZipHandle zip(Filename, ZIP_RDONLY);
    // Names come out in index order, folders included. An unreadable name becomes "" so positions
    // still match entry indexes, and a negative count gives an empty list.
    const zip_int64_t count = Zip().zip_get_num_entries(zip.Get(), 0);
    Files->clear();
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = Zip().zip_get_name(zip.Get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        Files->push_back(name ? name : "");
    }
    FShared.Finish();
}

void TTarvikPkZipDecompress::ExtractAll(const std::string& FileName, const std::string& ExtractTo) {
    ExtractFile("*.*", FileName, ExtractTo);
}

void TTarvikPkZipDecompress::ExtractFile(const std::string& FileToExtract, const std::string& Filename,
                                         const std::string& ExtractTo) {
    // An empty target would make paths relative to the working directory, so it is refused before
    // the archive is opened.
    if (ExtractTo.empty())
        throw EZipError("No folder to extract to: " + Filename);
    FShared.Start();
    TZipHandle zip(Filename, ZIP_RDONLY | ZIP_CHECKCONS);
    const TZipExtractLimits bounds = ZipExtractLimits();
    const zip_int64_t count = Zip().zip_get_num_entries(zip.Get(), 0);
    // A negative count is a libzip error and is refused like an archive with too many entries.
    if (count < 0 || uint64_t(count) > bounds.MaxEntries)
        throw EZipError("Archive has too many entries: " + Filename + " (" + std::to_string(count) + ")");
    // Every entry is looked at before anything is written.
    std::vector<TEntryInfo> entries;
    uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        TEntryInfo e = DescribeEntry(zip, zip_uint64_t(i));
        if (!TarvikLib::MatchesFileMask(e.Name, FileToExtract))
            continue;
        if (e.IsDir && NamesTargetFolder(e.Name))
            continue; // a harmless "./" that some packers store first
        // Every matching entry's path is checked before anything is written. From here on Name
        // holds the cleaned path.
        const std::string rel = ZipSafeEntryPath(e.Name);
        if (e.Size > bounds.MaxEntrySize)
            throw EZipError("Archive entry too large: " + e.Name + " (" + std::to_string(e.Size) + " bytes)");
        total += e.Size;
        // The sum covers matching entries only. For example, with a 100 MB limit, three entries of
        // 40 MB reach 120 MB at the third and throw before any file exists.
        if (total > bounds.MaxTotalSize)
            throw EZipError("Archive too large to extract: " + Filename);
        e.Name = rel;
        entries.push_back(std::move(e));
    }
    try {
        // A disk space failure is turned into EZipError, so callers of the extraction catch a
        // single type.
        CheckDiskSpace(ExtractTo, total, "Not enough disk space to extract " + Filename);
    } catch (const EDiskSpaceError& e) {
        throw EZipError(e.Message());
    }
    TExtractionWork work;
    try {
        // Creates the target folder and any missing parents, recording them so that a failed
        // extraction removes them again.
        work.EnsureBase(ExtractTo);
        uint64_t done = 0;
        for (const auto& e : entries) {
            if (e.IsDir) {
                work.EnsureBelow(ExtractTo, e.Name);
                continue;
            }
            const size_t slash = e.Name.find_last_of('/');
            const std::string folder = slash == std::string::npos ? "" : e.Name.substr(0, slash);
            work.EnsureBelow(ExtractTo, folder);
            const std::string target = JoinPath(ExtractTo, e.Name);
            // The temporary file is in the target's own folder, so the final rename stays within
            // one filesystem and replaces the target in one step.
            std::string tmp = JoinPath(ExtractTo, folder) + "/.hvzip-XXXXXX";
            const int fd = ::mkstemp(tmp.data());
            if (fd < 0)
                throw EZipError("Could not create a file in " + JoinPath(ExtractTo, folder) + " (" +
                                std::strerror(errno) + ")");
            // Recorded as soon as it exists, so Undo removes it even if reading the entry fails.
            work.Files.emplace_back(tmp, target);
            struct TFd {
                int Fd;
                ~TFd() { ::close(Fd); }
            } closeFd{fd};
            // The first four bytes are gathered across blocks, so the ELF check also works when
            // the first blocks are shorter than four bytes.
            char head[4] = {};
            size_t headSize = 0;
            ReadEntry(zip, e, FShared, done, total, [&](const char* data, size_t n) {
                const size_t take = std::min(sizeof head - headSize, n);
                std::memcpy(head + headSize, data, take);
                headSize += take;
                while (n > 0) {
                    // Loops over partial writes and retries on EINTR.
                    const ssize_t w = ::write(fd, data, n);
                    if (w < 0) {
                        if (errno == EINTR)
                            continue;
                        throw EZipError("Could not write " + target + " (" + std::strerror(errno) + ")");
                    }
                    data += w;
                    n -= size_t(w);
                }
            });
            // ExtractedMode looks at the target before the rename, so an execute bit on the file
            // being replaced carries over to the new one.
            const bool isElf = headSize == 4 && std::memcmp(head,
                                                            "\x7f"
                                                            "ELF",
                                                            4) == 0;
            ::fchmod(fd, ExtractedMode(target, e.HasMode, e.Mode, isElf));
        }
        // Everything is read and checked: now the names.
        for (const auto& f : work.Files) {
            // Checks every target before the first rename, so a folder in the way fails the
            // extraction before any installed file is replaced.
            struct stat st {};
            if (::lstat(f.second.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                throw EZipError("A folder is in the way of " + f.second);
        }
        // A rename that fails here throws; Undo then removes the temporaries that remain and the
        // folders it created.
        for (const auto& f : work.Files)
            if (::rename(f.first.c_str(), f.second.c_str()) != 0)
                throw EZipError("Could not write " + f.second + " (" + std::strerror(errno) + ")");
    } catch (...) {
        // Finish is reached only on success; every failure rethrows after undoing.
        work.Undo();
        throw;
    }
    FShared.Finish();
}

void TTarvikPkZipDecompress::ExtractFileToStream(const std::string& FileToExtract,
                                                 const std::string& Filename, TMemoryStream* Stream) {
    if (!Stream)
        throw Exception(std::string("TTarvikPkZipDecompress") + ": stream not defined!");
    Stream->Clear();
    FShared.Start();
    TZipHandle zip(Filename, ZIP_RDONLY | ZIP_CHECKCONS);
    // Flags 0 means an exact, case-sensitive match of the stored name. No path checks are made,
    // since nothing is written to disk.
    const zip_int64_t idx = Zip().zip_name_locate(zip.Get(), FileToExtract.c_str(), 0);
    if (idx < 0)
        throw EZipError("File not found in archive: " + FileToExtract);
    const TEntryInfo e = DescribeEntry(zip, zip_uint64_t(idx));
    // Bounds the entry to what fits in a 32-bit signed size before reading it into memory.
    if (e.Size > uint64_t(INT32_MAX))
        throw EZipError("Archive entry too large: " + e.Name + " (" + std::to_string(e.Size) + " bytes)");
    uint64_t done = 0;
    ReadEntry(zip, e, FShared, done, e.Size,
              [&](const char* data, size_t n) { Stream->WriteBuffer(data, n); });
    Stream->SetPosition(0);
    FShared.Finish();
}

void TTarvikPkZipDecompress::DecompressStream(TMemoryStream* SrcStream, TMemoryStream* DecompStream) {
    if (!SrcStream)
        throw Exception("SrcStream is unassigned");
    if (!DecompStream)
        throw Exception("DecompStream is unassigned");
    if (SrcStream->Size() == 0)
        throw Exception("Source stream is empty");
    FShared.Start();
    SrcStream->SetPosition(0);
    DecompStream->Clear();
    // The archive is read from memory: no temporary files are needed for it.
    TZipHandle zip(SrcStream->Bytes());
    // Only the first entry is read, which is what CompressStream writes. An archive without
    // entries leaves DecompStream empty.
    if (Zip().zip_get_num_entries(zip.Get(), 0) > 0) {
        const TEntryInfo e = DescribeEntry(zip, 0);
        if (e.Size > uint64_t(INT32_MAX))
            throw EZipError("Archive entry too large: " + e.Name + " (" + std::to_string(e.Size) + " bytes)");
        uint64_t done = 0;
        ReadEntry(zip, e, FShared, done, e.Size,
                  [&](const char* data, size_t n) { DecompStream->WriteBuffer(data, n); });
        DecompStream->SetPosition(0);
    }
    FShared.Finish();
}

std::string TTarvikPkZipDecompress::GetOnlyFileInArchive(const std::string& Filename) {
    std::vector<std::string> files;
    ListFiles(Filename, &files);
    // The count includes folder entries, so an archive holding one file inside a stored folder
    // fails here.
    if (files.size() != 1)
        throw Exception("Expected archive to have only one file - actual: " + std::to_string(files.size()));
    return files.front();
}

} // namespace hv
