#pragma once
// The compression registry: finds a compressor or decompressor by its numeric compression
// identifier or by a file extension (".ZIP"), and the facade that the client's update download and
// the service data module use. ZIP (identifier 1) is the one implementation (ZipCompression.h); it
// is registered when the registries are first used.
#include "foundation/Exception.h"
#include "foundation/io/Stream.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace hv {

// A method a compressor offers in its interface but does not carry out.
class EUnsupported : public Exception {
public:
    EUnsupported() : Exception("This method is currently unsupported.") {}
    const char* ClassName() const noexcept override { return "EUnsupported"; }
};

// Progress of an archive operation; setting Cancel aborts it.
class ITarvikCompressionCallbackIntf {
public:
    static constexpr const char* IID = "{BD4C5DFE-412B-4608-AB74-9D218F7018E6}";

    virtual ~ITarvikCompressionCallbackIntf() = default;
    virtual void CompressUpdateStatus(int Progress, const std::string& StatusMsg, bool& Cancel) = 0;
    virtual void CompressStart() = 0;
    virtual void CompressFinish() = 0;
};

// Filename is always the archive's path; streams are memory streams.
class ITarvikCompressionCompressIntf {
public:
    static constexpr const char* IID = "{BC804667-34F0-4F5E-9B68-2A625584974F}";

    virtual ~ITarvikCompressionCompressIntf() = default;
    virtual int GetCompressionID() = 0;
    virtual void AddFiles(const std::string& Filename, const std::vector<std::string>& Files) = 0;
    virtual void AddFile(const std::string& Filename, const std::string& FileToAdd) = 0;
    virtual void AddFilesToStream(const std::string& Filename, const std::vector<std::string>& Files,
                                  TMemoryStream* Stream) = 0;
    virtual void AddFileToStream(const std::string& Filename, const std::string& FileToAdd,
                                 TMemoryStream* Stream) = 0;
    virtual void AddStream(const std::string& Filename, const std::string& FilenameOfStream,
                           TMemoryStream* Stream) = 0;
    virtual void CompressStream(TMemoryStream* SrcStream, TMemoryStream* CompStream) = 0;
};

class ITarvikCompressionDecompressIntf {
public:
    static constexpr const char* IID = "{EAD49CC2-3EF1-4760-947E-75B875DB804A}";

    virtual ~ITarvikCompressionDecompressIntf() = default;
    virtual int GetCompressionID() = 0;
    virtual void ListFiles(const std::string& Filename, std::vector<std::string>* Files) = 0;
    virtual void ExtractAll(const std::string& FileName, const std::string& ExtractTo) = 0;
    virtual void ExtractFile(const std::string& FileToExtract, const std::string& Filename,
                             const std::string& ExtractTo) = 0;
    virtual void ExtractFileToStream(const std::string& FileToExtract, const std::string& Filename,
                                     TMemoryStream* Stream) = 0;
    virtual void DecompressStream(TMemoryStream* SrcStream, TMemoryStream* DecompStream) = 0;
};

// Common base of the compressors and decompressors: keeps the caller's callback (may be null).
class TTarvikCompressionHelper {
public:
    explicit TTarvikCompressionHelper(ITarvikCompressionCallbackIntf* ACallback) : Callback(ACallback) {}
    virtual ~TTarvikCompressionHelper() = default;
    ITarvikCompressionCallbackIntf* Callback;
};

class TTarvikCompressionHelperCompress : public TTarvikCompressionHelper,
                                         public ITarvikCompressionCompressIntf {
public:
    using TTarvikCompressionHelper::TTarvikCompressionHelper;
    // The base bodies only check that every named file exists ("File does not exist: " + path for
    // the first missing one); subclasses call them first.
    void AddFiles(const std::string& Filename, const std::vector<std::string>& Files) override;
    void AddFilesToStream(const std::string& Filename, const std::vector<std::string>& Files,
                          TMemoryStream* Stream) override;
    void AddFile(const std::string& Filename, const std::string& FileToAdd) override;
    void AddFileToStream(const std::string& Filename, const std::string& FileToAdd,
                         TMemoryStream* Stream) override;
};

class TTarvikCompressionHelperDecompress : public TTarvikCompressionHelper,
                                           public ITarvikCompressionDecompressIntf {
public:
    using TTarvikCompressionHelper::TTarvikCompressionHelper;
};

// What the registries hold for one class: its identifier, extension, signature test and maker.
template <class I> struct TTarvikCompressionClass {
    std::string Name;
    int CompressionID = 0;
    std::string CompressionFileExt;
    std::function<bool(const std::string&)> IsDataThisType;
    std::function<std::shared_ptr<I>(ITarvikCompressionCallbackIntf*)> Create;
};
using TTarvikCompressionHelperCompressClass = TTarvikCompressionClass<ITarvikCompressionCompressIntf>;
using TTarvikCompressionHelperDecompressClass = TTarvikCompressionClass<ITarvikCompressionDecompressIntf>;

// Class references in registration order. Filled at start-up, only read afterwards.
template <class C> class TTarvikCompressionItems {
public:
    void Add(C item) { FItems.push_back(std::move(item)); }
    // The first class with that identifier, or null.
    const C* FindByID(int CompressionID) const;
    // The first class whose extension equals FileExt ignoring case; the dot is part of it.
    const C* FindByFileExt(const std::string& FileExt) const;
    int Count() const { return static_cast<int>(FItems.size()); }

private:
    std::vector<C> FItems;
};
using TTarvikCompressItems = TTarvikCompressionItems<TTarvikCompressionHelperCompressClass>;
using TTarvikDecompressItems = TTarvikCompressionItems<TTarvikCompressionHelperDecompressClass>;

// The two registries, made on first use with ZIP registered.
TTarvikCompressItems& CompressItemsRegistry();
TTarvikDecompressItems& DecompressItemsRegistry();

// The facade.
class TTarvikCompression {
public:
    // Empty when the identifier is unknown.
    std::shared_ptr<ITarvikCompressionCompressIntf>
    GetCompressIntf(int CompressionID, ITarvikCompressionCallbackIntf* ACallback);
    std::shared_ptr<ITarvikCompressionDecompressIntf>
    GetDecompressIntf(int CompressionID, ITarvikCompressionCallbackIntf* ACallback);
    // An unknown extension raises "Could not find compression with ext: " + FileExt.
    std::shared_ptr<ITarvikCompressionCompressIntf>
    GetCompressIntf(const std::string& FileExt, ITarvikCompressionCallbackIntf* ACallback);
    std::shared_ptr<ITarvikCompressionDecompressIntf>
    GetDecompressIntf(const std::string& FileExt, ITarvikCompressionCallbackIntf* ACallback);
    // An unknown identifier does nothing and raises nothing.
    void CompressStream(TMemoryStream* SrcStream, TMemoryStream* CompStream, int CompressionID,
                        ITarvikCompressionCallbackIntf* ACallback);
    void DecompressStream(TMemoryStream* SrcStream, TMemoryStream* DecompStream, int CompressionID,
                          ITarvikCompressionCallbackIntf* ACallback);
};

} // namespace hv
