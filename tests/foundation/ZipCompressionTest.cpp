// ZIP archives through the compression registry, checked against independent readers and writers
// (unzip -t, Python's zipfile, zip) and against hostile archives.
#include "FileTestSupport.h"
#include "ZipTestSupport.h"

#include "foundation/io/DiskSpace.h"
#include "foundation/io/Stream.h"
#include "foundation/io/TarvikCompression.h"
#include "foundation/io/ZipCompression.h"
#include "foundation/system/ProcessesLib.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace hv {
namespace {

using test::ReadFile;
using test::TTempFolder;
using test::WriteFile;
namespace fs = std::filesystem;

// Runs a command line and waits up to 60 seconds; returns its exit code, or -1 when
// CreateProcessAndWait reports failure.
int RunCmd(const std::string& cmdLine) {
    int ret = -1;
    if (!TarvikProcessesLib::CreateProcessAndWait(cmdLine, 0, ret, std::chrono::seconds(60)))
        return -1;
    return ret;
}

using TPyEntries = std::vector<std::tuple<std::string, std::string, unsigned>>;

// Writes archives with Python's zipfile (one interpreter for all): entries given as name, data
// and Unix mode.
void PyZips(const std::vector<std::pair<std::string, TPyEntries>>& archives) {
    std::string code = "import zipfile\n";
    for (const auto& [archive, entries] : archives) {
        code += "z=zipfile.ZipFile(" + test::PythonBytes(archive) + ".decode(),\"w\",zipfile.ZIP_DEFLATED)\n";
        for (const auto& [name, data, mode] : entries) {
            // create_system 3 marks the entry as made on Unix, and the mode goes into the top 16
            // bits of external_attr, where readers look for Unix modes; e.g. 0100644 is a regular
            // file with mode 644.
            code += "zi=zipfile.ZipInfo(" + test::PythonBytes(name) + ".decode())\nzi.create_system=3\n";
            code += "zi.external_attr=" + std::to_string(mode) + "<<16\n";
            code += "zi.compress_type=zipfile.ZIP_DEFLATED\n";
            code += "z.writestr(zi," + test::PythonBytes(data) + ")\n";
        }
        code += "z.close()\n";
    }
    // The whole script runs in a single python3 call; a nonzero exit marks the calling test as
    // failed.
    ASSERT_EQ(RunCmd("python3 -c '" + code + "'"), 0);
}

void PyZip(const std::string& archive, const TPyEntries& entries) {
    PyZips({{archive, entries}});
}

// Deterministic pseudo-random bytes from a linear congruential step starting at 12345, each byte
// taken from bits 16 to 23 of the state; the same n always gives the same bytes, so a later call
// can rebuild the expected content, as Big(4000) does in the disk-space test.
std::string Big(size_t n) {
    std::string s(n, '\0');
    uint32_t x = 12345;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 16);
    }
    return s;
}

// Records every progress value and counts start and finish calls; with CancelAtOnce it asks for
// cancellation on the first progress report.
class TRecordingCallback : public ITarvikCompressionCallbackIntf {
public:
    void CompressUpdateStatus(int Progress, const std::string&, bool& Cancel) override {
        Calls.push_back(Progress);
        Cancel = CancelAtOnce;
    }
    void CompressStart() override { ++Starts; }
    void CompressFinish() override { ++Finishes; }
    std::vector<int> Calls;
    int Starts = 0;
    int Finishes = 0;
    bool CancelAtOnce = false;
};

// Every file below the folder with its bytes.
std::map<std::string, std::string> Tree(const std::string& folder) {
    // Maps paths relative to the folder to file bytes, or to <dir> for anything that is not a
    // regular file; a missing folder gives an empty map, so a target that was never created
    // compares equal to an empty one.
    std::map<std::string, std::string> out;
    if (!fs::exists(folder))
        return out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        out[fs::relative(e.path(), folder).string()] =
            e.is_regular_file() ? ReadFile(e.path().string()) : std::string("<dir>");
    return out;
}

TEST(ZipRegistry, FindsZipByIdentifierAndExtension) {
    TTarvikCompression c;
    // ID 1 is ZIP; an unknown ID gives null instead of throwing.
    EXPECT_NE(c.GetDecompressIntf(1, nullptr), nullptr);
    EXPECT_EQ(c.GetDecompressIntf(2, nullptr), nullptr);
    EXPECT_EQ(c.GetCompressIntf(2, nullptr), nullptr);
    // Extensions include the leading dot and match regardless of case; without the dot the lookup
    // throws.
    EXPECT_EQ(c.GetCompressIntf(".zip", nullptr)->GetCompressionID(), 1);
    EXPECT_EQ(c.GetDecompressIntf(".ZIP", nullptr)->GetCompressionID(), 1);
    try {
        c.GetCompressIntf(std::string("ZIP"), nullptr);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Could not find compression with ext: ZIP");
    }
    TMemoryStream src("abc"), dst;
    c.CompressStream(&src, &dst, 7, nullptr); // unknown: nothing, no error
    EXPECT_EQ(dst.Size(), 0);
}

TEST(ZipStreams, RoundTripHoldsOneDataEntryReadableByPython) {
    TTempFolder dir;
    TTarvikCompression c;
    const std::string payload = Big(300000);
    TMemoryStream src(payload), comp, back;
    TRecordingCallback cb;
    // One start call and one finish call bracket a whole stream compression.
    c.CompressStream(&src, &comp, 1, &cb);
    EXPECT_EQ(cb.Starts, 1);
    EXPECT_EQ(cb.Finishes, 1);
    comp.SaveToFile(dir / "s.zip");
    TTarvikPkZipDecompress d(nullptr);
    // A compressed stream becomes an archive with one entry named data.dat, which unzip and
    // Python's zipfile both read back byte for byte.
    EXPECT_EQ(d.GetOnlyFileInArchive(dir / "s.zip"), "data.dat");
    EXPECT_EQ(RunCmd("unzip -tq '" + (dir / "s.zip") + "'"), 0);
    EXPECT_EQ(
        RunCmd("python3 -c 'import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); assert z.testzip() is None; "
               "open(sys.argv[2],\"wb\").write(z.read(\"data.dat\"))' '" +
               (dir / "s.zip") + "' '" + (dir / "py.out") + "'"),
        0);
    EXPECT_EQ(ReadFile(dir / "py.out"), payload);
    // The compressed stream decompresses directly, without going through a file.
    c.DecompressStream(&comp, &back, 1, nullptr);
    EXPECT_EQ(back.Bytes(), payload);

    // Several entries: the first one, whatever its name.
    PyZip(dir / "m.zip", {{"zzz.txt", "first", 0100644}, {"aaa.txt", "second", 0100644}});
    TMemoryStream m, out;
    m.LoadFromFile(dir / "m.zip");
    c.DecompressStream(&m, &out, 1, nullptr);
    // zzz.txt was written first, so the result follows archive order, not name order.
    EXPECT_EQ(out.Bytes(), "first");

    TMemoryStream empty;
    // An empty source is refused with an exception.
    EXPECT_THROW(c.CompressStream(&empty, &comp, 1, nullptr), Exception);
    try {
        // A null source stream is reported by its parameter name.
        c.GetCompressIntf(1, nullptr)->CompressStream(nullptr, &comp);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "SrcStream is unassigned");
    }
}

TEST(ZipFiles, AddFilesStoresNamesAloneAndKeepsExistingEntries) {
    TTempFolder dir;
    fs::create_directories(dir / "a/b");
    WriteFile(dir / "a/one.bin", Big(70000));
    WriteFile(dir / "a/b/two.txt", "two\r\n");
    ::chmod((dir / "a/one.bin").c_str(), 0755);
    const std::string archive = dir / "out.zip";
    TTarvikPkZipCompress zip(nullptr);
    // A missing second file: nothing is touched.
    try {
        zip.AddFiles(archive, {dir / "a/one.bin", dir / "missing"});
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "File does not exist: " + (dir / "missing"));
    }
    // The existence check runs before the archive is created, so the failed call leaves no file.
    EXPECT_FALSE(fs::exists(archive));
    // Later calls add to the same archive; file entries keep only the file name, while AddStream
    // stores the given path with its folder.
    zip.AddFiles(archive, {dir / "a/one.bin"});
    zip.AddFile(archive, dir / "a/b/two.txt");
    TMemoryStream s("streamed");
    zip.AddStream(archive, "sub/three.dat", &s);
    std::vector<std::string> names;
    TTarvikPkZipDecompress unzip(nullptr);
    unzip.ListFiles(archive, &names);
    // Listing follows the order in which the entries were added.
    EXPECT_EQ(names, (std::vector<std::string>{"one.bin", "two.txt", "sub/three.dat"}));
    EXPECT_EQ(RunCmd("unzip -tq '" + archive + "'"), 0);
    // Independent reader, then our extraction of the same archive: the same bytes and mode.
    fs::create_directories(dir / "unz");
    EXPECT_EQ(RunCmd("unzip -q '" + archive + "' -d '" + (dir / "unz") + "'"), 0);
    unzip.ExtractAll(archive, dir / "ours");
    // Our tree must match what unzip wrote, folders included.
    EXPECT_EQ(Tree(dir / "ours"), Tree(dir / "unz"));
    // The 0755 set by chmod above survives the round trip as the owner-execute bit.
    EXPECT_EQ(fs::status(dir / "ours/one.bin").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    try {
        zip.AddFileToStream(archive, dir / "a/one.bin", &s);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "This method is currently unsupported.");
    }
    // A missing file makes the call throw as well.
    EXPECT_THROW(zip.AddFileToStream(archive, dir / "nope", &s), Exception);
}

TEST(ZipFiles, ArchiveFromZipExtractsToTheSameBytesOverExistingFiles) {
    TTempFolder dir;
    fs::create_directories(dir / "src/deep/er");
    WriteFile(dir / "src/top.txt", "top");
    WriteFile(dir / "src/deep/er/x.bin", Big(200000));
    WriteFile(dir / "src/deep/empty", "");
    // The system zip builds the archive from inside src, so entry names are relative to it; $0
    // carries the folder into the shell script.
    ASSERT_EQ(RunCmd("sh -c 'cd \"$0\" && zip -qr ../made.zip .' '" + (dir / "src") + "'"), 0);
    fs::create_directories(dir / "target");
    // This longer existing file must end up holding exactly the new bytes, not the new bytes
    // followed by its old tail.
    WriteFile(dir / "target/top.txt", "old content that is longer");
    TRecordingCallback cb;
    TTarvikPkZipDecompress unzip(&cb);
    unzip.ExtractAll(dir / "made.zip", dir / "target");
    EXPECT_EQ(Tree(dir / "target"), Tree(dir / "src"));
    EXPECT_EQ(cb.Starts, 1);
    EXPECT_EQ(cb.Finishes, 1);
    ASSERT_FALSE(cb.Calls.empty());
    // The last progress report is 100.
    EXPECT_EQ(cb.Calls.back(), 100);
    // Into a folder that does not exist yet.
    unzip.ExtractAll(dir / "made.zip", dir / "new/folder");
    EXPECT_EQ(Tree(dir / "new/folder"), Tree(dir / "src"));
    TMemoryStream one;
    // A single entry is found by its path inside the archive.
    unzip.ExtractFileToStream("deep/er/x.bin", dir / "made.zip", &one);
    EXPECT_EQ(one.Bytes(), ReadFile(dir / "src/deep/er/x.bin"));
}

TEST(ZipFiles, CancelOnFirstProgressExtractsNothing) {
    TTempFolder dir;
    PyZip(dir / "a.zip", {{"a.txt", "aaaa", 0100644}, {"b.txt", "bbbb", 0100644}});
    TRecordingCallback cb;
    cb.CancelAtOnce = true;
    TTarvikPkZipDecompress unzip(&cb);
    EXPECT_THROW(unzip.ExtractAll(dir / "a.zip", dir / "t"), EZipError);
    // Cancelling at the first report ends the operation with EZipError.
    EXPECT_EQ(cb.Calls.size(), 1u);
    EXPECT_EQ(cb.Finishes, 0); // a failed operation does not finish
    // Nothing appears in t, so nothing was written before the cancellation took effect.
    EXPECT_TRUE(Tree(dir / "t").empty());
}

// Each hostile archive is refused as a whole: the target keeps exactly what it had, and nothing
// appears outside it.
TEST(ZipFiles, HostileAndDamagedArchivesExtractNothing) {
    struct TCase {
        const char* Label;
        std::vector<std::tuple<std::string, std::string, unsigned>> Entries;
        int Damage; // 0 none, 1 truncate, 2 flip a data byte
    };
    const std::vector<TCase> cases = {
        {"dot-dot", {{"ok.txt", "ok", 0100644}, {"../evil.txt", "x", 0100644}}, 0},
        {"dot-dot inside", {{"ok.txt", "ok", 0100644}, {"a/../../evil.txt", "x", 0100644}}, 0},
        {"backslash dot-dot", {{"ok.txt", "ok", 0100644}, {"..\\evil.txt", "x", 0100644}}, 0},
        {"absolute", {{"ok.txt", "ok", 0100644}, {"/tmp/evil.txt", "x", 0100644}}, 0},
        {"drive", {{"ok.txt", "ok", 0100644}, {"C:/evil.txt", "x", 0100644}}, 0},
        {"link", {{"ok.txt", "ok", 0100644}, {"link", "/etc/passwd", 0120777}}, 0},
        {"fifo", {{"ok.txt", "ok", 0100644}, {"pipe", "", 0010644}}, 0},
        {"truncated",
         {{"ok.txt", "ok", 0100644}, {"big.bin", Big(5000).substr(0, 0) + "payload", 0100644}},
         1},
        {"crc", {{"ok.txt", std::string(4000, 'q'), 0100644}, {"b.txt", std::string(4000, 'r'), 0100644}}, 2},
    };
    TTempFolder all;
    std::vector<std::pair<std::string, TPyEntries>> archives;
    for (size_t i = 0; i < cases.size(); ++i)
        archives.emplace_back(all / (std::to_string(i) + ".zip"), cases[i].Entries);
    // All archives are written by one Python run; each is then damaged as its case says and
    // extracted into a fresh folder.
    PyZips(archives);
    for (size_t i = 0; i < cases.size(); ++i) {
        const TCase& tc = cases[i];
        SCOPED_TRACE(tc.Label);
        TTempFolder dir;
        // Extraction goes into target/inner, one level below a file that the test also watches, so
        // an entry that climbs out by one level would change the compared tree.
        fs::create_directories(dir / "target/inner");
        WriteFile(dir / "target/ok.txt", "before");
        const auto before = Tree(dir / "target");
        const std::string archive = archives[i].first;
        std::string bytes = ReadFile(archive);
        if (tc.Damage == 1)
            bytes.resize(bytes.size() - 30);
        if (tc.Damage == 2) {
            // The second entry's deflated data sits after its local header (30 bytes + name).
            const size_t second = bytes.find("PK\x03\x04", 4);
            ASSERT_NE(second, std::string::npos);
            // b.txt has a 5-byte name, so this flips the third byte of its compressed data, which
            // must then fail on decompression or on its CRC.
            bytes[second + 30 + 5 + 2] ^= 0x55;
        }
        WriteFile(archive, bytes);
        TTarvikPkZipDecompress unzip(nullptr);
        // Every case must throw; the tree comparison then shows nothing was left behind, not even
        // ok.txt from the first entry.
        EXPECT_THROW(unzip.ExtractAll(archive, dir / "target/inner"), Exception);
        auto after = Tree(dir / "target");
        EXPECT_EQ(after, before);
        EXPECT_FALSE(fs::exists(dir / "evil.txt"));
        EXPECT_FALSE(fs::exists(dir / "target/evil.txt"));
    }
}

TEST(ZipFiles, LinkInsideTheTargetIsNotFollowed) {
    TTempFolder dir;
    fs::create_directories(dir / "target");
    fs::create_directories(dir / "outside");
    // target/sub is a link to outside, so writing sub/x.txt through it would put the file outside
    // the target.
    fs::create_directory_symlink(dir / "outside", dir / "target/sub");
    PyZip(dir / "a.zip", {{"sub/x.txt", "x", 0100644}});
    TTarvikPkZipDecompress unzip(nullptr);
    EXPECT_THROW(unzip.ExtractAll(dir / "a.zip", dir / "target"), EZipError);
    // The refusal must come before any write through the link.
    EXPECT_TRUE(Tree(dir / "outside").empty());
}

// Whatever modes a package stores, what it brings works: stored Unix modes are used; an entry
// without one (a Windows tool) leaves a replaced file its mode, anything new gets 0644; a program
// (ELF) and a file replacing an executable one are always executable. A "./" folder entry and "./name"
// entries are harmless.
class ZipPackageKinds : public ::testing::TestWithParam<test::TPackageKind> {};

TEST_P(ZipPackageKinds, ExtractsWholeWithModesThatWork) {
    // /bin/true supplies real ELF bytes, so entries starting with them count as programs.
    const std::string elf = ReadFile("/bin/true");
    const std::vector<test::TPackageFile> files = {
        {"prog", elf + "v2", 0755},
        {"kept.txt", "settings v2", 0644},
        {"newtool", elf + "tool", 0755},
        {"notes.txt", "notes", 0644},
        {"upd", elf + "updater stored without execute bits", 0644},
        {"script", "#!/bin/sh\nexit 0\n", 0644},
    };
    struct TExpected {
        const char* Name;
        unsigned Stored;   // a kind that stores Unix modes
        unsigned NoneSaid; // a kind that stores none
    };
    const std::vector<TExpected> expected = {
        {"prog", 0755, 0750},      // replaced: keeps the installed 0750
        {"kept.txt", 0644, 0600},  // replaced: keeps the installed 0600
        {"newtool", 0755, 0755},   // new program
        {"notes.txt", 0644, 0644}, // new file
        {"upd", 0755, 0755},       // a program stored 0644 still runs
        {"script", 0755, 0755},    // replaces an executable file: stays executable
    };
    TTempFolder dir;
    // WritePackage builds the archive the way the kind under test does.
    test::WritePackage(GetParam(), dir / "package.zip", files, dir.Path());
    fs::create_directories(dir / "target");
    // The installed files that the package replaces, each with its own mode.
    WriteFile(dir / "target/prog", elf + "v1");
    ::chmod((dir / "target/prog").c_str(), 0750);
    WriteFile(dir / "target/kept.txt", "settings v1");
    ::chmod((dir / "target/kept.txt").c_str(), 0600);
    WriteFile(dir / "target/script", "#!/bin/sh\nexit 1\n");
    ::chmod((dir / "target/script").c_str(), 0755);
    TTarvikPkZipDecompress unzip(nullptr);
    unzip.ExtractAll(dir / "package.zip", dir / "target");
    std::map<std::string, std::string> want;
    for (const auto& f : files)
        want[f.Name] = f.Bytes;
    EXPECT_EQ(Tree(dir / "target"), want);
    // WindowsTool is the kind without stored modes; the other kinds expect the stored column.
    for (const auto& e : expected)
        EXPECT_EQ(test::ModeOf(dir / "target/" + e.Name),
                  GetParam() == test::TPackageKind::WindowsTool ? e.NoneSaid : e.Stored)
            << e.Name;
}

// Each instantiation is named by PackageKindName.
INSTANTIATE_TEST_SUITE_P(Kinds, ZipPackageKinds,
                         ::testing::Values(test::TPackageKind::Packer, test::TPackageKind::WindowsTool,
                                           test::TPackageKind::DotEntries),
                         [](const auto& info) { return std::string(test::PackageKindName(info.param)); });

TEST(ZipFiles, PackageThatDoesNotFitOnTheDiskIsRefusedBeforeWriting) {
    TTempFolder dir;
    // Uncompressed sizes add up to 6000 + 4000 = 10000 bytes.
    PyZip(dir / "a.zip", {{"a.bin", Big(6000), 0100644}, {"sub/b.bin", Big(4000), 0100644}});
    std::string measured;
    // One byte short: free space must cover the needed bytes plus DiskSpaceMargin.
    uint64_t free = DiskSpaceMargin + 9999;
    SetFreeDiskBytesFunction([&](const std::string& path) {
        measured = path;
        return free;
    });
    // Puts the real free-space function back however the test ends, so later tests measure the
    // real disk.
    struct TRestore {
        ~TRestore() { SetFreeDiskBytesFunction(nullptr); }
    } restore;
    TTarvikPkZipDecompress unzip(nullptr);
    try {
        unzip.ExtractAll(dir / "a.zip", dir / "target");
        ADD_FAILURE() << "no exception";
    } catch (const EZipError& e) {
        EXPECT_EQ(std::string(e.what()), "Not enough disk space to extract " + dir / "a.zip" +
                                             ": needs 10000 bytes and a margin of " +
                                             std::to_string(DiskSpaceMargin) + ", " + std::to_string(free) +
                                             " free in " + dir / "target");
    }
    // Refused before anything is written, so not even the target folder is created.
    EXPECT_FALSE(fs::exists(dir / "target"));
    // The function was given the target path itself, though that folder does not exist yet.
    EXPECT_EQ(measured, dir / "target");
    // Exactly enough now: 10000 bytes plus the margin.
    free = DiskSpaceMargin + 10000;
    unzip.ExtractAll(dir / "a.zip", dir / "target");
    EXPECT_EQ(ReadFile(dir / "target/sub/b.bin"), Big(4000));
}

TEST(DiskSpace, MeasuresTheNearestExistingFolder) {
    TTempFolder dir;
    const uint64_t here = FreeDiskBytes(dir.Path());
    EXPECT_GT(here, 0u);
    // A folder still to be made is measured where it will be made.
    const uint64_t below = FreeDiskBytes(dir / "not/yet/there");
    // The two readings may differ by under 256 MiB (256 << 20 bytes), as other activity can change
    // free space between the calls.
    EXPECT_LT(below > here ? below - here : here - below, uint64_t(256) << 20);
}

TEST(ZipFiles, SignatureTest) {
    TTempFolder dir;
    PyZips({{dir / "a.zip", {{"x", "y", 0100644}}},
            {dir / "two.zip", {{"x", "y", 0100644}, {"z", "w", 0100644}}}});
    // Three bytes, one short of the four-byte local header signature.
    WriteFile(dir / "short", "PK\x03");
    WriteFile(dir / "text", "hello world");
    EXPECT_TRUE(TTarvikPkZipDecompress::IsDataThisType(dir / "a.zip"));
    EXPECT_FALSE(TTarvikPkZipDecompress::IsDataThisType(dir / "short"));
    // IsDataThisType is also reachable through the compressor class.
    EXPECT_FALSE(TTarvikPkZipCompress::IsDataThisType(dir / "text"));
    // A missing file throws EFOpenError instead of answering false.
    EXPECT_THROW(TTarvikPkZipDecompress::IsDataThisType(dir / "missing"), EFOpenError);
    TTarvikPkZipDecompress unzip(nullptr);
    try {
        // Two entries make GetOnlyFileInArchive throw, with the actual count in the message.
        unzip.GetOnlyFileInArchive(dir / "two.zip");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Expected archive to have only one file - actual: 2");
    }
}

} // namespace
} // namespace hv
