#pragma once
// ZIP archives (compression identifier 1, extension ".ZIP") on libzip, behind the compression
// registry of TarvikCompression.h.
//
// Extraction is all or nothing: every entry is written to a temporary name beside its target and
// checked (CRC and size) before the first one is renamed into place, so a damaged archive leaves
// the target folder as it was. Entries that would leave the target folder (absolute names, ".."),
// links and other special files are refused before anything is written.
#include "foundation/io/TarvikCompression.h"

#include <cstdint>
#include <string>
#include <vector>

namespace hv {

// A failure of the archive itself (not a ZIP file, damaged, no rights, a refused entry).
HV_DECLARE_EXCEPTION(EZipError, Exception);

// Bounds on what one extraction may write (outside input: a server sent the archive).
struct TZipExtractLimits {
    uint64_t MaxEntries = 100000;
    uint64_t MaxEntrySize = 4ull << 30;
    uint64_t MaxTotalSize = 16ull << 30;
};
void SetZipExtractLimits(const TZipExtractLimits& limits);
TZipExtractLimits ZipExtractLimits();

// The stored name as a relative path inside the target folder ("\" read as "/", "." and empty parts
// dropped); raises EZipError for an empty, absolute, drive-qualified or ".." name.
std::string ZipSafeEntryPath(const std::string& storedName);

// Relays the archive operation's progress to the caller's callback; holds the signature test.
class TTarvikPkZipShared {
public:
    explicit TTarvikPkZipShared(ITarvikCompressionCallbackIntf* ACallback) : FCallback(ACallback) {}
    void Start();
    void Finish();
    // Percentage 0..100; true when the callback asked to cancel.
    bool Progress(int percent);
    // The first four bytes are the local file header signature "PK" 3 4. A shorter file gives
    // false; a missing one raises EFOpenError.
    static bool IsDataThisType(const std::string& Filename);

private:
    ITarvikCompressionCallbackIntf* FCallback;
};

class TTarvikPkZipCompress : public TTarvikCompressionHelperCompress {
public:
    explicit TTarvikPkZipCompress(ITarvikCompressionCallbackIntf* ACallback);
    static int CompressionID() { return 1; }
    static std::string CompressionFileExt() { return ".ZIP"; }
    static bool IsDataThisType(const std::string& Filename) {
        return TTarvikPkZipShared::IsDataThisType(Filename);
    }
    static TTarvikCompressionHelperCompressClass ClassReference();

    int GetCompressionID() override { return CompressionID(); }
    // Each file is stored under its name alone, without a folder; an existing archive keeps its
    // entries.
    void AddFiles(const std::string& Filename, const std::vector<std::string>& Files) override;
    void AddFile(const std::string& Filename, const std::string& FileToAdd) override;
    void AddFilesToStream(const std::string& Filename, const std::vector<std::string>& Files,
                          TMemoryStream* Stream) override;
    void AddFileToStream(const std::string& Filename, const std::string& FileToAdd,
                         TMemoryStream* Stream) override;
    void AddStream(const std::string& Filename, const std::string& FilenameOfStream,
                   TMemoryStream* Stream) override;
    // The whole source as the one entry "data.dat" of a new archive.
    void CompressStream(TMemoryStream* SrcStream, TMemoryStream* CompStream) override;

private:
    TTarvikPkZipShared FShared;
};

class TTarvikPkZipDecompress : public TTarvikCompressionHelperDecompress {
public:
    explicit TTarvikPkZipDecompress(ITarvikCompressionCallbackIntf* ACallback);
    static int CompressionID() { return 1; }
    static std::string CompressionFileExt() { return ".ZIP"; }
    static bool IsDataThisType(const std::string& Filename) {
        return TTarvikPkZipShared::IsDataThisType(Filename);
    }
    static TTarvikCompressionHelperDecompressClass ClassReference();

    int GetCompressionID() override { return CompressionID(); }
    void ListFiles(const std::string& Filename, std::vector<std::string>* Files) override;
    // ExtractFile with the mask "*.*".
    void ExtractAll(const std::string& FileName, const std::string& ExtractTo) override;
    // Every entry whose stored name matches the mask, with its stored folders, overwriting.
    void ExtractFile(const std::string& FileToExtract, const std::string& Filename,
                     const std::string& ExtractTo) override;
    void ExtractFileToStream(const std::string& FileToExtract, const std::string& Filename,
                             TMemoryStream* Stream) override;
    // The first entry, whatever its name; an archive without entries leaves the target empty.
    void DecompressStream(TMemoryStream* SrcStream, TMemoryStream* DecompStream) override;
    // The name of the only entry; raises "Expected archive to have only one file - actual: " + count.
    std::string GetOnlyFileInArchive(const std::string& Filename);

private:
    TTarvikPkZipShared FShared;
};

} // namespace hv
