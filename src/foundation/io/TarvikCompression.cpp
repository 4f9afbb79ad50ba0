/*
 * Keeps two lists of compression classes, one for compressors and one for decompressors, each
 * filled on first use with the ZIP classes, and a facade that looks a class up by numeric
 * identifier or by file extension and asks it to create an instance bound to the caller's
 * callback. Lookups by extension resolve to an identifier and then go through the lookup by
 * identifier. The base compressor bodies only validate their file arguments before a subclass does
 * the work.
 */
#include "foundation/io/TarvikCompression.h"

#include "foundation/io/ZipCompression.h"
#include "foundation/text/TarvikLibText.h"

#include <sys/stat.h>

namespace hv {

namespace {

// A path counts as missing when stat fails or when it names a folder; the check throws on the
// first such path in list order, so later paths are not checked.
void CheckFilesExist(const std::vector<std::string>& files) {
    for (const auto& f : files) {
        struct stat st {};
        if (::stat(f.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
            throw Exception("File does not exist: " + f);
    }
}

} // namespace

// The archive name and the stream are ignored here; only the existence check runs.
void TTarvikCompressionHelperCompress::AddFiles(const std::string&, const std::vector<std::string>& Files) {
    CheckFilesExist(Files);
}

void TTarvikCompressionHelperCompress::AddFilesToStream(const std::string&,
                                                        const std::vector<std::string>& Files,
                                                        TMemoryStream*) {
    CheckFilesExist(Files);
}

void TTarvikCompressionHelperCompress::AddFile(const std::string&, const std::string& FileToAdd) {
    CheckFilesExist({FileToAdd});
}

void TTarvikCompressionHelperCompress::AddFileToStream(const std::string&, const std::string& FileToAdd,
                                                       TMemoryStream*) {
    CheckFilesExist({FileToAdd});
}

// Linear search in registration order, so a duplicate identifier resolves to the class added
// first. The pointer refers into the registry's own storage.
template <class C> const C* TTarvikCompressionItems<C>::FindByID(int CompressionID) const {
    for (const auto& item : FItems)
        if (item.CompressionID == CompressionID)
            return &item;
    return nullptr;
}

// Both sides are upper-cased on every call, so ".zip" and ".Zip" both find a class stored as
// ".ZIP"; no dot is added, so "zip" finds nothing.
template <class C> const C* TTarvikCompressionItems<C>::FindByFileExt(const std::string& FileExt) const {
    const std::string key = TarvikLib::UpperCase(FileExt);
    for (const auto& item : FItems)
        if (TarvikLib::UpperCase(item.CompressionFileExt) == key)
            return &item;
    return nullptr;
}

// The member templates are defined in this file, so the two registry types are instantiated here
// for other files to link against.
template class TTarvikCompressionItems<TTarvikCompressionHelperCompressClass>;
template class TTarvikCompressionItems<TTarvikCompressionHelperDecompressClass>;

TTarvikCompressItems& CompressItemsRegistry() {
    // The lambda runs once, on the first call, and C++ makes that initialisation thread-safe;
    // later calls return the same object.
    static TTarvikCompressItems items = [] {
        TTarvikCompressItems r;
        r.Add(TTarvikPkZipCompress::ClassReference());
        return r;
    }();
    return items;
}

TTarvikDecompressItems& DecompressItemsRegistry() {
    static TTarvikDecompressItems items = [] {
        TTarvikDecompressItems r;
        r.Add(TTarvikPkZipDecompress::ClassReference());
        return r;
    }();
    return items;
}

std::shared_ptr<ITarvikCompressionCompressIntf>
TTarvikCompression::GetCompressIntf(int CompressionID, ITarvikCompressionCallbackIntf* ACallback) {
    const auto* c = CompressItemsRegistry().FindByID(CompressionID);
    return c ? c->Create(ACallback) : nullptr;
}

std::shared_ptr<ITarvikCompressionDecompressIntf>
TTarvikCompression::GetDecompressIntf(int CompressionID, ITarvikCompressionCallbackIntf* ACallback) {
    const auto* c = DecompressItemsRegistry().FindByID(CompressionID);
    return c ? c->Create(ACallback) : nullptr;
}

// Finds the class by extension but creates through its identifier, so if two classes shared an
// identifier, the first one with that identifier would be created.
std::shared_ptr<ITarvikCompressionCompressIntf>
TTarvikCompression::GetCompressIntf(const std::string& FileExt, ITarvikCompressionCallbackIntf* ACallback) {
    const auto* c = CompressItemsRegistry().FindByFileExt(FileExt);
    if (!c)
        throw Exception("Could not find compression with ext: " + FileExt);
    return GetCompressIntf(c->CompressionID, ACallback);
}

std::shared_ptr<ITarvikCompressionDecompressIntf>
TTarvikCompression::GetDecompressIntf(const std::string& FileExt, ITarvikCompressionCallbackIntf* ACallback) {
    const auto* c = DecompressItemsRegistry().FindByFileExt(FileExt);
    if (!c)
        throw Exception("Could not find compression with ext: " + FileExt);
    return GetDecompressIntf(c->CompressionID, ACallback);
}

// An empty result from the lookup skips the call, so an unknown identifier leaves CompStream
// untouched.
void TTarvikCompression::CompressStream(TMemoryStream* SrcStream, TMemoryStream* CompStream,
                                        int CompressionID, ITarvikCompressionCallbackIntf* ACallback) {
    if (auto c = GetCompressIntf(CompressionID, ACallback))
        c->CompressStream(SrcStream, CompStream);
}

void TTarvikCompression::DecompressStream(TMemoryStream* SrcStream, TMemoryStream* DecompStream,
                                          int CompressionID, ITarvikCompressionCallbackIntf* ACallback) {
    if (auto d = GetDecompressIntf(CompressionID, ACallback))
        d->DecompressStream(SrcStream, DecompStream);
}

} // namespace hv
