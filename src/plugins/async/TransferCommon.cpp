/*
 * Holds tools shared by the file transfer protocols: table-driven CRC-16 and CRC-32, a check on
 * file names offered by the remote side, and the two file ends. TIncomingFile writes into a hidden
 * temporary file beside the destination and renames it over the final name only in Commit. If it
 * is destroyed before Commit, the temporary file is removed. StatOutgoing gathers the name, size,
 * time and mode that an upload announces.
 */
#include "plugins/async/TransferCommon.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hv {

namespace {

// MSB-first table for the polynomial 0x1021; each entry is the CRC of one byte shifted in from the
// top.
constexpr std::array<uint16_t, 256> MakeCrc16Table() {
    std::array<uint16_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        uint16_t c = uint16_t(i << 8);
        for (int k = 0; k < 8; ++k)
            c = (c & 0x8000) ? uint16_t((c << 1) ^ 0x1021) : uint16_t(c << 1);
        t[size_t(i)] = c;
    }
    return t;
}

// Reflected, LSB-first table for the polynomial 0xEDB88320.
constexpr std::array<uint32_t, 256> MakeCrc32Table() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[i] = c;
    }
    return t;
}

// Worked out by the compiler: read-only data, nothing to build or write when the process starts.
constexpr std::array<uint16_t, 256> Crc16Table = MakeCrc16Table();
constexpr std::array<uint32_t, 256> Crc32Table = MakeCrc32Table();
// Spot checks on both tables that fail the build if their generation goes wrong.
static_assert(Crc16Table[1] == 0x1021 && Crc16Table[255] == 0x1EF0);
static_assert(Crc32Table[1] == 0x77073096u && Crc32Table[255] == 0x2D02EF8Du);

} // namespace

// The crc argument is the running value, so a block can be fed in pieces: Crc16Xmodem(b, n,
// Crc16Xmodem(a, m, c)) equals one call over a followed by b.
uint16_t Crc16Xmodem(const uint8_t* data, size_t size, uint16_t crc) {
    for (size_t i = 0; i < size; ++i)
        crc = uint16_t((crc << 8) ^ Crc16Table[((crc >> 8) ^ data[i]) & 0xff]);
    return crc;
}

// Applies no inversion before or after the table steps; the value passed in is carried straight
// through.
uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i)
        crc = Crc32Table[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
    return crc;
}

// Keeps only the part after the last / or backslash, so "..\x/y.txt" becomes "y.txt". An empty
// result means the name is rejected.
std::string SafeReceivedName(const std::string& Offered) {
    size_t cut = Offered.find_last_of("/\\");
    std::string name = cut == std::string::npos ? Offered : Offered.substr(cut + 1);
    if (name.empty() || name == "." || name == ".." || name.size() > 255)
        return {};
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f)
            return {};
    return name;
}

TIncomingFile::TIncomingFile(const std::string& Dest, const std::string& Name) {
    // An empty Dest means the current folder.
    std::string dir = Dest.empty() ? "./" : Dest;
    if (dir.back() != '/')
        dir += '/';
    FFinal = dir + Name;
    // Named as every partial file of the client, so that no folder listing of a script offers it,
    // and noted, so that the next start removes it when the client is killed meanwhile.
    std::string tmpl = dir + "." + Name.substr(0, 240) + ".part-XXXXXX";
    // mkostemp replaces the XXXXXX with a unique suffix and creates the file 0600, so two
    // transfers of the same name do not clash.
    FFd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (FFd < 0)
        throw ETransferError("Cannot create a file in " + Dest + ": " + std::strerror(errno));
    FTemp = tmpl;
    FNote = std::make_unique<TarvikLib::TPartialFileNote>(FTemp);
}

TIncomingFile::~TIncomingFile() {
    if (FFd >= 0)
        ::close(FFd);
    if (!FTemp.empty())
        ::unlink(FTemp.c_str());
}

void TIncomingFile::Write(const uint8_t* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(FFd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw ETransferError("Cannot write " + FFinal + ": " + std::strerror(errno));
        done += size_t(n);
    }
    // FSize counts the bytes written since the start or the last Truncate, and it is what Truncate
    // compares against.
    FSize += int64_t(size);
    if (FNote)
        FNote->Renew();
}

// Only shortens the file: a size at or past the current one does nothing. The offset moves too, so
// the next Write continues at the new end.
void TIncomingFile::Truncate(int64_t size) {
    if (size >= FSize)
        return;
    if (::ftruncate(FFd, size) != 0 || ::lseek(FFd, size, SEEK_SET) < 0)
        throw ETransferError("Cannot truncate " + FFinal + ": " + std::strerror(errno));
    FSize = size;
}

// The order matters: mode and time are set, then the data is synced and the file closed, all
// before the rename, so the final name only ever appears with complete content.
void TIncomingFile::Commit() {
    ::fchmod(FFd, 0644);
    if (FMTime > 0) {
        timespec ts[2] = {{FMTime, 0}, {FMTime, 0}};
        ::futimens(FFd, ts);
    }
    if (::fsync(FFd) != 0 || ::close(FFd) != 0) {
        FFd = -1;
        throw ETransferError("Cannot write " + FFinal + ": " + std::strerror(errno));
    }
    FFd = -1;
    // A failed rename leaves FTemp set, so the destructor still removes the temporary file.
    if (::rename(FTemp.c_str(), FFinal.c_str()) != 0)
        throw ETransferError("Cannot replace " + FFinal + ": " + std::strerror(errno));
    FTemp.clear();
    FNote.reset();
}

TOutgoingFile StatOutgoing(const std::string& Path) {
    struct stat st {};
    if (::stat(Path.c_str(), &st) != 0)
        throw ETransferError("Cannot open " + Path + ": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        throw ETransferError("Not a file: " + Path);
    TOutgoingFile f;
    f.Path = Path;
    size_t cut = Path.find_last_of('/');
    f.Name = cut == std::string::npos ? Path : Path.substr(cut + 1);
    f.Size = st.st_size;
    f.MTime = st.st_mtime;
    // Keeps the permission bits together with setuid, setgid and sticky, and drops the file type
    // bits.
    f.Mode = st.st_mode & 07777;
    return f;
}

} // namespace hv
