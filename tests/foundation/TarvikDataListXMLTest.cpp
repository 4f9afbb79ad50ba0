/*
 * Tests the XML-file storage of data lists. Several lists share one settings file under a root
 * element and a lists element, and each list is an element with one child per item. A write keeps
 * the rest of the document: other lists, foreign elements, comments and element order. The file is
 * replaced only by a complete new one, which keeps the file's mode and any symbolic link, and a
 * damaged file is first saved as a .bad- copy. Reads fall back to defaults on any problem and
 * never change the file. Results are checked both byte for byte and through xmllint, a separate
 * parser.
 */
#include "foundation/config/TarvikDataListXML.h"

#include "DataListTestSupport.h"
#include "foundation/logging/CodeSite.h"
#include "foundation/text/Codec.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace hv {
namespace {

using test_support::ReadAll;
using test_support::RunProgram;
using test_support::TTempFolder;
using test_support::WriteAll;

class TTestXMLList : public TTarvikDataListXML {
public:
    using TTarvikDataListXML::TTarvikDataListXML;
    // The prefixes would show in any value that passed through encryption; no item here is flagged
    // Encrypted, so every value must read back without them.
    std::string EncryptItemValue(const std::string& Value, TTarvikDataListItem&) override {
        return "enc:" + Value;
    }
    std::string DecryptItemValue(const std::string& Value, TTarvikDataListItem&) override {
        return "dec:" + Value;
    }
};

// The defaults (Version 1, ID "DEFAULTID", an empty Password, logging off) are what several tests
// expect after a failed or empty read.
std::unique_ptr<TTestXMLList> MainList(const std::string& file) {
    auto list = std::make_unique<TTestXMLList>(file, "EDIClientSettings", "DataLists", "Main");
    list->AddConfigItem("Version", 1);
    list->AddConfigItem("ID", "DEFAULTID");
    list->AddConfigItem("Password", std::string());
    list->AddConfigItem("EnableAdvancedLogging", false);
    return list;
}

std::unique_ptr<TTestXMLList> CommsList(const std::string& file) {
    auto list = std::make_unique<TTestXMLList>(file, "EDIClientSettings", "DataLists", "Comms");
    list->AddConfigItem("TCPHost", "localhost");
    list->AddConfigItem("TCPPort", 8090);
    return list;
}

std::string XPath(const std::string& file, const std::string& expr) {
    // Runs xmllint's XPath evaluation, so a value is checked by a parser independent of the one
    // under test.
    auto result = RunProgram({"xmllint", "--xpath", expr, file});
    EXPECT_EQ(result.ExitCode, 0) << expr;
    if (!result.Output.empty() && result.Output.back() == '\n') // some versions end the answer with one
        result.Output.pop_back();
    return result.Output;
}

void ExpectWellFormed(const std::string& file) {
    EXPECT_EQ(RunProgram({"xmllint", "--noout", file}).ExitCode, 0) << ReadAll(file);
}

mode_t ModeOf(const std::string& file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0);
    // Keeps only the permission bits and drops the file-type bits.
    return st.st_mode & 07777;
}

// Captures warnings while a test runs.
class TLogCapture {
public:
    // Swaps the process-wide dispatcher's destinations for one memory destination. The destructor
    // puts the saved set back, so logging returns to normal even when an ASSERT leaves the test
    // early.
    TLogCapture() : FMemory(std::make_shared<TMemoryLogDestination>()) {
        FSaved = TCodeSiteDispatcher::Instance().Destinations();
        TCodeSiteDispatcher::Instance().SetDestinations({FMemory});
    }
    ~TLogCapture() { TCodeSiteDispatcher::Instance().SetDestinations(FSaved); }
    bool Contains(const std::string& text) const { return FMemory->Contains(text); }

private:
    std::shared_ptr<TMemoryLogDestination> FMemory;
    std::vector<std::shared_ptr<ILogDestination>> FSaved;
};

TEST(TarvikDataListXML, NewFileHasTheExactLayoutAndIsPrivate) {
    TTempFolder dir;
    const std::string file = dir / "SETTINGS.XML";
    auto list = MainList(file);
    list->LookUp("Version")->SetAsInteger(2);
    list->LookUp("ID")->SetValue("0123ABCD");
    list->WriteConfigToStorage();

    // The layout uses CRLF line ends and two-space indents; integers are plain text and strings
    // always go in CDATA, even when empty.
    EXPECT_EQ(ReadAll(file), "<?xml version=\"1.0\"?>\r\n"
                             "<EDIClientSettings>\r\n"
                             "  <DataLists>\r\n"
                             "    <Main>\r\n"
                             "      <Version>2</Version>\r\n"
                             "      <ID><![CDATA[0123ABCD]]></ID>\r\n"
                             "      <Password><![CDATA[]]></Password>\r\n"
                             "      <EnableAdvancedLogging>0</EnableAdvancedLogging>\r\n"
                             "    </Main>\r\n"
                             "  </DataLists>\r\n"
                             "</EDIClientSettings>\r\n");
    // A newly created file gets mode 0600.
    EXPECT_EQ(ModeOf(file), 0600);
    ExpectWellFormed(file);
    EXPECT_EQ(XPath(file, "string(/EDIClientSettings/DataLists/Main/ID)"), "0123ABCD");
    EXPECT_EQ(XPath(file, "string(/EDIClientSettings/DataLists/Main/Version)"), "2");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"SETTINGS.XML"}); // no temporary file left
}

TEST(TarvikDataListXML, ValuesRoundTripThroughTheFileAndXmllint) {
    TTempFolder dir;
    const std::string file = dir / "SETTINGS.XML";
    // No "]]>" can stand inside a single CDATA section, so these values test that the writer keeps
    // the sequence out of one; the XPath check shows the text reads back whole.
    const std::vector<std::string> values = {"a]]>b",
                                             "]]>",
                                             "x]]]]>y]]>",
                                             "<tag> & \"quotes\" 'apos'",
                                             "caf\xc3\xa9 \xe2\x82\xac",
                                             "two\nlines",
                                             "  padded  ",
                                             ""};
    for (const auto& value : values) {
        auto writer = MainList(file);
        writer->LookUp("ID")->SetValue(value);
        writer->LookUp("Password")->SetValue(value);
        writer->WriteConfigToStorage();
        ExpectWellFormed(file);
        EXPECT_EQ(XPath(file, "string(/EDIClientSettings/DataLists/Main/ID)"), value);

        auto reader = MainList(file);
        reader->ReadConfigFromStorage();
        EXPECT_EQ(reader->LookUp("ID")->Value(), value); // empty reads back as empty, not as the default
        EXPECT_EQ(reader->LookUp("Password")->Value(), value);
        // The read sets values the way a change would, so Modified is set exactly when the file's
        // text differs from the default; Version's "1" matches its default.
        EXPECT_EQ(reader->LookUp("ID")->Modified, value != "DEFAULTID");
        EXPECT_FALSE(reader->LookUp("Version")->Modified);
    }
}

TEST(TarvikDataListXML, HandWrittenFileReadsAndKeepsItsForeignParts) {
    TTempFolder dir;
    const std::string fixture =
        ReadAll(std::string(HV_SOURCE_DIR) + "/tests/foundation/fixtures/settings-handwritten.xml");
    // The fixture begins with a UTF-8 byte-order mark and uses CRLF line ends.
    ASSERT_EQ(fixture.substr(0, 3), "\xef\xbb\xbf");
    ASSERT_NE(fixture.find("\r\n"), std::string::npos);

    // The same document as UTF-16 with a byte-order mark must read the same (its
    // declaration then names no encoding, since UTF-8 would be wrong there).
    std::u16string wide = Utf8ToUtf16(fixture.substr(3));
    const std::u16string decl = u" encoding=\"UTF-8\"";
    wide.erase(wide.find(decl), decl.size());
    std::string utf16 = "\xff\xfe";
    for (char16_t c : wide) {
        utf16.push_back(char(c & 0xff));
        utf16.push_back(char(c >> 8));
    }

    for (const std::string& text : {fixture, utf16}) {
        const std::string file = dir / "SETTINGS.XML";
        WriteAll(file, text);
        ::chmod(file.c_str(), 0640);

        auto main = MainList(file);
        // Note is added only here, so its value must come from the fixture's own element.
        main->AddConfigItem("Note", std::string());
        main->ReadConfigFromStorage();
        EXPECT_EQ(main->LookUp("Version")->Value(), "2");
        EXPECT_EQ(main->LookUp("ID")->Value(), "0123ABCD");
        EXPECT_EQ(main->LookUp("Password")->Value(), "A63BVrAfQFQyDDZpOHFQEw==");
        EXPECT_EQ(main->LookUp("Note")->Value(), "caf\xc3\xa9 & more"); // CDATA and text joined
        EXPECT_EQ(main->LookUp("EnableAdvancedLogging")->Value(), "0");
        EXPECT_FALSE(main->LookUp("EnableAdvancedLogging")->Modified);
        auto comms = CommsList(file);
        comms->ReadConfigFromStorage();
        EXPECT_EQ(comms->LookUp("TCPHost")->Value(), "server.example");
        EXPECT_EQ(comms->LookUp("TCPPort")->AsInteger(), 8090);

        main->LookUp("ID")->SetValue("NEWID");
        main->WriteConfigToStorage();
        ExpectWellFormed(file);
        // The mode set by hand, 0640, survives the rewrite.
        EXPECT_EQ(ModeOf(file), 0640);
        const std::string written = ReadAll(file);
        // The rewritten file starts with the plain declaration (21 characters plus CRLF, 23
        // bytes), whatever byte-order mark or encoding the input had.
        EXPECT_EQ(written.substr(0, 23), "<?xml version=\"1.0\"?>\r\n");
        EXPECT_EQ(XPath(file, "string(/EDIClientSettings/DataLists/Main/ID)"), "NEWID");
        EXPECT_EQ(XPath(file, "string(/EDIClientSettings/InstanceID)"), "Lab2");
        EXPECT_EQ(XPath(file, "string(/EDIClientSettings/Vendor)"), "Foreign mixed content");
        EXPECT_EQ(XPath(file, "string(/EDIClientSettings/Vendor/@note)"), "kept");
        EXPECT_EQ(XPath(file, "string(/EDIClientSettings/DataLists/Comms/TCPHost)"), "server.example");
        EXPECT_EQ(XPath(file, "string(/EDIClientSettings/DataLists/Other/Thing)"), "1");
        EXPECT_EQ(XPath(file, "string(/comment())"), " Settings of the EDI client, edited by hand ");
        EXPECT_EQ(XPath(file, "string(/EDIClientSettings/DataLists/comment())"), " the client's identity ");
        // Elements keep their order: Main stays before Comms and Other.
        EXPECT_EQ(XPath(file, "name(/EDIClientSettings/DataLists/*[1])"), "Main");
        EXPECT_EQ(XPath(file, "name(/EDIClientSettings/*[1])"), "InstanceID");
        EXPECT_EQ(XPath(file, "count(/EDIClientSettings/DataLists/Main/Unknown)"), "0");

        // A second list reading the rewritten file still finds its own values.
        auto again = CommsList(file);
        again->ReadConfigFromStorage();
        EXPECT_EQ(again->LookUp("TCPHost")->Value(), "server.example");
    }
}

TEST(TarvikDataListXML, WritingOneListKeepsTheOthersInPlace) {
    TTempFolder dir;
    const std::string file = dir / "SETTINGS.XML";
    auto main = MainList(file);
    auto comms = CommsList(file);
    auto logging = std::make_unique<TTestXMLList>(file, "EDIClientSettings", "DataLists", "Logging");
    logging->AddConfigItem("FileLog", true);
    main->WriteConfigToStorage();
    comms->WriteConfigToStorage();
    logging->WriteConfigToStorage();
    const std::string before = ReadAll(file);

    comms->LookUp("TCPPort")->SetAsInteger(9000);
    comms->WriteConfigToStorage();
    // Only the changed value's bytes differ, so the rewritten list stays in its place in the file.
    std::string expected = before;
    expected.replace(expected.find(">8090<"), 6, ">9000<");
    EXPECT_EQ(ReadAll(file), expected);

    // Writing again with nothing changed gives the same bytes.
    comms->WriteConfigToStorage();
    EXPECT_EQ(ReadAll(file), expected);
}

TEST(TarvikDataListXML, ReadingDefaultsAndOddContent) {
    TTempFolder dir;
    const std::string file = dir / "SETTINGS.XML";
    struct Case {
        const char* what;
        std::string content; // empty: no file
        std::string id;
        std::string version;
    } cases[] = {
        {"missing file", "", "DEFAULTID", "1"},
        {"not well-formed", "<EDIClientSettings><DataLists><Main><ID>X</ID>", "DEFAULTID", "1"},
        {"other document element", "<Other><DataLists><Main><ID>X</ID></Main></DataLists></Other>",
         "DEFAULTID", "1"},
        {"no lists node", "<EDIClientSettings><Main><ID>X</ID></Main></EDIClientSettings>", "DEFAULTID", "1"},
        {"list lacks items", "<EDIClientSettings><DataLists><Main/></DataLists></EDIClientSettings>",
         "DEFAULTID", "1"},
        {"later element wins",
         "<EDIClientSettings><DataLists><Main><ID>A</ID><ID>B</ID></Main></DataLists></EDIClientSettings>",
         "B", "1"},
        {"integer holding text",
         "<EDIClientSettings><DataLists><Main><Version>abc</Version></Main></DataLists></EDIClientSettings>",
         "DEFAULTID", "abc"},
        {"element names are case-sensitive",
         "<EDIClientSettings><DataLists><main><ID>A</ID></main><Main><id>B</id></Main></DataLists>"
         "</EDIClientSettings>",
         "DEFAULTID", "1"},
        {"stray text and comments between items",
         "<EDIClientSettings><DataLists><Main>text<!--c--><?pi x?><ID>C</ID></Main></DataLists>"
         "</EDIClientSettings>",
         "C", "1"},
        {"whitespace-only value",
         "<EDIClientSettings><DataLists><Main><ID>  </ID></Main></DataLists></EDIClientSettings>", "  ", "1"},
    };
    for (const auto& c : cases) {
        ::unlink(file.c_str());
        if (!c.content.empty())
            WriteAll(file, c.content);
        auto list = MainList(file);
        // The read starts from the defaults: a value set beforehand does not survive when the file
        // supplies none, and Modified is then false.
        list->LookUp("ID")->SetValue("changed before the read");
        EXPECT_NO_THROW(list->ReadConfigFromStorage()) << c.what;
        EXPECT_EQ(list->LookUp("ID")->Value(), c.id) << c.what;
        EXPECT_EQ(list->LookUp("ID")->Modified, c.id != "DEFAULTID") << c.what;
        EXPECT_EQ(list->LookUp("Version")->Value(), c.version) << c.what;
        if (c.version == "abc") {
            // Text in an integer item is kept as read, and AsInteger reads it as 0.
            EXPECT_EQ(list->LookUp("Version")->AsInteger(), 0);
        }
        if (!c.content.empty()) {
            EXPECT_EQ(ReadAll(file), c.content) << "reading never changes the file: " << c.what;
        }
    }
}

// A write over a file that is not well-formed or has another root keeps its bytes as
// SETTINGS.XML.bad-<suffix>. It logs a warning naming that copy and writes a fresh document of
// defaults with the old mode.
TEST(TarvikDataListXML, DamagedFileIsKeptAsBadCopy) {
    TTempFolder dir;
    const std::string file = dir / "SETTINGS.XML";
    for (const std::string& damaged : {std::string("<EDIClientSettings><DataLists><Main><ID>precious"),
                                       std::string("<Other><Main/></Other>")}) {
        TTempFolder inner;
        const std::string path = inner / "SETTINGS.XML";
        WriteAll(path, damaged);
        ::chmod(path.c_str(), 0640);
        TLogCapture log;
        auto list = MainList(path);
        list->WriteConfigToStorage();

        auto names = inner.Names();
        ASSERT_EQ(names.size(), 2u) << damaged;
        EXPECT_EQ(names[0], "SETTINGS.XML");
        // rfind with position 0 returns 0 only when the name begins with the prefix.
        EXPECT_EQ(names[1].rfind("SETTINGS.XML.bad-", 0), 0u) << names[1];
        EXPECT_EQ(ReadAll(inner / names[1]), damaged);
        EXPECT_TRUE(log.Contains(names[1])) << "a warning names the kept copy";
        ExpectWellFormed(path);
        EXPECT_EQ(XPath(path, "string(/EDIClientSettings/DataLists/Main/ID)"), "DEFAULTID");
        EXPECT_EQ(ModeOf(path), 0640);
    }
    // An empty file holds nothing worth keeping: it is simply written.
    WriteAll(file, "");
    // An empty file gets no .bad- copy; it is simply replaced.
    MainList(file)->WriteConfigToStorage();
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"SETTINGS.XML"});
    ExpectWellFormed(file);
}

// A program that must not start on defaults asks first whether its settings file can be used.
TEST(TarvikDataListXML, FileProblemTellsWhyAnExistingFileCannotBeUsed) {
    TTempFolder dir;
    const std::string file = dir / "SETTINGS.XML";
    const std::string whole = "<?xml version=\"1.0\"?>\r\n<EDIClientSettings><DataLists><Main><ID><![CDATA["
                              "ABC]]></ID></Main></DataLists></EDIClientSettings>\r\n";
    struct TCase {
        const char* what;
        std::string content;  // "-": no file
        std::string expected; // "": usable; else a part of the problem
    };
    const TCase cases[] = {
        {"missing", "-", ""},
        {"empty (a first run)", "", ""},
        {"blank", " \r\n\t", ""},
        {"whole", whole, ""},
        {"cut short (a power cut during a save)", whole.substr(0, 70), "is not well-formed"},
        {"misspelt root", "<EDIClientSetings><DataLists/></EDIClientSetings>",
         "document element <EDIClientSetings>, not <EDIClientSettings>"},
        {"not XML at all", "ID=ABC\n", "is not well-formed"},
        {"a folder in its place", "/", "Not a regular file"},
        // a pipe with no writer must not hold the reader
        {"a named pipe in its place", "|", "Not a regular file"},
    };
    for (const TCase& c : cases) {
        std::filesystem::remove_all(file);
        if (c.content == "/")
            std::filesystem::create_directory(file);
        else if (c.content == "|")
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        else if (c.content != "-")
            WriteAll(file, c.content);
        // Returns "" when the file can be used, and a missing, empty or whitespace-only file
        // counts as usable. Otherwise it returns a message that names the file and the reason.
        const std::string problem = DataListXMLFileProblem(file, "EDIClientSettings");
        if (c.expected.empty()) {
            EXPECT_EQ(problem, "") << c.what;
        } else {
            EXPECT_NE(problem.find(c.expected), std::string::npos) << c.what << ": " << problem;
            EXPECT_NE(problem.find(file), std::string::npos) << c.what << ": names the file: " << problem;
        }
        // Only regular files are compared, since a folder or pipe has no contents to read back.
        if (c.content != "-" && c.content != "/" && c.content != "|") {
            EXPECT_EQ(ReadAll(file), c.content) << c.what << ": the file is left as it is";
        }
    }
}

// The settings on disk are replaced only by a complete new file: for every kind of file that may be
// there (good, cut, wrongly rooted, empty, none, reached through a symbolic link), a write of all
// lists that fails half-way (a full disk) leaves exactly what was there, no copy and no temporary
// file; one that succeeds writes every list in one replacement, keeps a damaged file's bytes beside
// it, writes through a link and keeps the file's mode.
TEST(TarvikDataListXML, EveryListIsWrittenInOneReplacementThatAFailureLeavesUndone) {
    // InstanceID is a foreign element that a successful write must keep.
    const std::string good =
        "<?xml version=\"1.0\"?>\r\n<EDIClientSettings><InstanceID>B</InstanceID><DataLists>"
        "<Main><ID><![CDATA[OLDID]]></ID></Main></DataLists></EDIClientSettings>\r\n";
    struct TCase {
        const char* Name;
        std::string Content; // "-": no file
        bool Link;           // SETTINGS.XML is a symbolic link to the file
        bool Damaged;        // kept as .bad- once replaced
    };
    const TCase cases[] = {
        {"good", good, false, false},
        {"cut", good.substr(0, 90), false, true},
        {"wrong root", "<EDIClientSetings><DataLists/></EDIClientSetings>", false, true},
        {"empty", "", false, false},
        {"none", "-", false, false},
        {"good, through a link", good, true, false},
        {"cut, through a link", good.substr(0, 90), true, true},
    };
    for (const TCase& c : cases) {
        // Each kind of file is tried twice, once with a writer that fails and once with one that
        // succeeds.
        for (const bool fails : {true, false}) {
            SCOPED_TRACE(std::string(c.Name) + (fails ? ", the disk full" : ", written"));
            TTempFolder dir;
            const std::string file = dir / "SETTINGS.XML";
            const std::string target = c.Link ? dir / "real/settings.xml" : file;
            std::filesystem::create_directories(dir / "real");
            if (c.Content != "-") {
                WriteAll(target, c.Content);
                ::chmod(target.c_str(), 0640);
            }
            if (c.Link)
                std::filesystem::create_symlink(target, file);
            TTarvikDataListList lists;
            auto* main = lists.Add(MainList(file));
            lists.Add(CommsList(file));
            main->LookUp("ID")->SetValue("NEWID");
            int writes = 0;
            // SetContentWriter replaces how the bytes reach the file descriptor. The failing
            // variant writes half the data and then throws, as a full disk would. It is set on
            // main alone, yet it sees the whole write of both lists.
            static_cast<TTestXMLList*>(main)->SetContentWriter([&](int fd, std::string_view data) {
                ++writes;
                if (!fails)
                    return DataListWriteAll(fd, data);
                DataListWriteAll(fd, data.substr(0, data.size() / 2));
                throw EDataListFileError("No space left on device");
            });
            // Lists both folders, so a temporary or .bad- file left beside a link's target would
            // show up.
            const auto names = [&] {
                auto all = dir.Names();
                for (const auto& e : std::filesystem::directory_iterator(dir / "real"))
                    all.push_back("real/" + e.path().filename().string());
                return all;
            };
            const auto before = names();
            if (fails) {
                try {
                    lists.WriteAll();
                    FAIL() << "the failing write was not reported";
                } catch (const EDataListFileError& e) {
                    EXPECT_NE(e.Message().find("No space left on device"), std::string::npos);
                    EXPECT_NE(e.Message().find(file), std::string::npos);
                }
                // There is a single attempt with no retry, and the error names both the file and
                // the reason.
                EXPECT_EQ(writes, 1);
                if (c.Content == "-") {
                    EXPECT_FALSE(std::filesystem::exists(target));
                } else {
                    EXPECT_EQ(ReadAll(target), c.Content) << "left byte for byte";
                }
                EXPECT_EQ(names(), before) << "no copy, no temporary file";
                continue;
            }
            lists.WriteAll();
            EXPECT_EQ(writes, 1) << "all lists in one replacement";
            ExpectWellFormed(target);
            EXPECT_EQ(XPath(target, "string(/EDIClientSettings/DataLists/Main/ID)"), "NEWID");
            EXPECT_EQ(XPath(target, "string(/EDIClientSettings/DataLists/Comms/TCPPort)"), "8090");
            if (c.Content == good) {
                EXPECT_EQ(XPath(target, "string(/EDIClientSettings/InstanceID)"), "B");
            }
            // A new file gets 0600, and an existing one keeps 0640, also when it is reached
            // through a link.
            EXPECT_EQ(ModeOf(target), c.Content == "-" ? 0600 : 0640);
            EXPECT_EQ(std::filesystem::is_symlink(file), c.Link);
            std::vector<std::string> bad;
            // The .bad- copy is looked for beside the link's target, not beside the link.
            for (const auto& e :
                 std::filesystem::directory_iterator(std::filesystem::path(target).parent_path()))
                if (e.path().filename().string().find(".bad-") != std::string::npos)
                    bad.push_back(e.path().string());
            ASSERT_EQ(bad.size(), c.Damaged ? 1u : 0u);
            if (c.Damaged) {
                EXPECT_EQ(ReadAll(bad[0]), c.Content);
            }
        }
    }
    // A missing folder is reported, not ignored.
    TTempFolder dir;
    // A missing parent folder is not created, so the write throws.
    auto lost = MainList(dir / "missing/SETTINGS.XML");
    EXPECT_THROW(lost->WriteConfigToStorage(), EDataListFileError);
}

// Any other file (a partner's response in a shared exchange folder) replaces a symbolic link in
// its place: a link planted by another user must not redirect the write to its target.
TEST(TarvikDataListXML, PlainReplacementReplacesALinkNeverItsTarget) {
    struct TCase {
        const char* Name;
        bool TargetExists;
    };
    for (const TCase& c : {TCase{"link to a file", true}, TCase{"dangling link", false}}) {
        SCOPED_TRACE(c.Name);
        TTempFolder folder;
        const std::string target = folder / "victim.txt";
        const std::string file = folder / "resp.txt";
        if (c.TargetExists) {
            WriteAll(target, "precious");
            ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
        }
        std::filesystem::create_symlink(target, file);
        // The link itself is replaced by a regular file with the given mode, and its target, or
        // the lack of one, is left as it was.
        DataListWriteFileAtomic(file, "response", 0644);
        EXPECT_FALSE(std::filesystem::is_symlink(file));
        EXPECT_EQ(ReadAll(file), "response");
        EXPECT_EQ(ModeOf(file), mode_t(0644));
        EXPECT_EQ(std::filesystem::exists(target), c.TargetExists);
        if (c.TargetExists) {
            EXPECT_EQ(ReadAll(target), "precious");
            EXPECT_EQ(ModeOf(target), mode_t(0640));
        }
    }
}

TEST(TarvikDataListXML, ValueWithAControlCharacterIsRefusedAndTheFileStaysWellFormed) {
    TTempFolder dir;
    const std::string file = dir / "SETTINGS.XML";
    auto list = MainList(file);
    list->LookUp("ID")->SetValue("tab\tand\r\nbreaks");
    list->WriteConfigToStorage(); // the three XML allows
    ExpectWellFormed(file);
    const std::string before = ReadAll(file);
    // Any other control character makes the write throw with the list and item path in the
    // message, before the file is touched.
    for (const char* bad : {"bell\a", "nul-free \x01", "esc\x1b[0m", "\x1f"}) {
        list->LookUp("ID")->SetValue(bad);
        try {
            list->WriteConfigToStorage();
            ADD_FAILURE() << "accepted";
        } catch (const ETarvikDataListError& e) {
            EXPECT_NE(e.Message().find("Main/ID"), std::string::npos) << e.Message();
        }
        EXPECT_EQ(ReadAll(file), before);
        ExpectWellFormed(file);
    }
}

TEST(TarvikDataListXML, UnreadableFileIsNotReplaced) {
    TTempFolder dir;
    const std::string file = dir / "SETTINGS.XML";
    // Something that exists but cannot be read as a file: reading falls back to the
    // defaults, writing refuses rather than replace settings it could not read.
    ASSERT_EQ(::mkdir(file.c_str(), 0700), 0);
    auto list = MainList(file);
    // With a folder in the file's place, the read gives the defaults but the write throws.
    EXPECT_NO_THROW(list->ReadConfigFromStorage());
    EXPECT_EQ(list->LookUp("ID")->Value(), "DEFAULTID");
    EXPECT_THROW(list->WriteConfigToStorage(), EDataListFileError);
    ASSERT_EQ(::rmdir(file.c_str()), 0);

    if (::geteuid() == 0)
        return; // root reads a file whatever its mode
    MainList(file)->WriteConfigToStorage();
    const std::string before = ReadAll(file);
    ::chmod(file.c_str(), 0);
    // A file with mode 0 cannot be read, so the write refuses rather than lose contents it could
    // not see; afterwards the bytes are unchanged.
    EXPECT_THROW(list->WriteConfigToStorage(), EDataListFileError);
    ::chmod(file.c_str(), 0600);
    EXPECT_EQ(ReadAll(file), before);
}

TEST(TarvikDataListXML, DeeplyNestedForeignContentIsKeptWithoutRecursion) {
    TTempFolder dir;
    const std::string file = dir / "SETTINGS.XML";
    std::string deep;
    // The foreign content nests 100,000 elements deep and must survive a read, write and read
    // cycle.
    for (int i = 0; i < 100000; ++i)
        deep += "<n>";
    deep += "x";
    for (int i = 0; i < 100000; ++i)
        deep += "</n>";
    WriteAll(file, "<EDIClientSettings>" + deep + "</EDIClientSettings>");
    auto list = MainList(file);
    list->ReadConfigFromStorage();
    list->WriteConfigToStorage();
    list->ReadConfigFromStorage();
    EXPECT_EQ(list->LookUp("ID")->Value(), "DEFAULTID");
    EXPECT_NE(ReadAll(file).find("<n>x</n>"), std::string::npos);
}

TEST(TarvikDataListXML, ConstructionAndProgrammingErrors) {
    TTempFolder dir;
    // Constructing with an empty root name is accepted; the read then fails an assertion.
    TTestXMLList list(dir / "S.XML", "", "DataLists", "Main");
    EXPECT_EQ(list.ConfigName(), "Main");
    EXPECT_TRUE(list.StoreItemValsAsString());
    EXPECT_FALSE(list.ForceUppercaseConfigName());
    auto* item = list.AddConfigItem("X", 1);
    EXPECT_TRUE(item->ForceExistance);
    EXPECT_FALSE(item->Encrypted);

    auto message = [](const std::function<void()>& f) -> std::string {
        try {
            f();
        } catch (const EAssertionFailed& e) {
            return e.Message();
        }
        return "";
    };
    EXPECT_NE(message([&] { list.ReadConfigFromStorage(); }).find("No root settings node name specified!"),
              std::string::npos);
    TTestXMLList noLists(dir / "S.XML", "Root", "", "Main");
    EXPECT_NE(message([&] { noLists.ReadConfigFromStorage(); }).find("No datalists node name specified!"),
              std::string::npos);
    // Read and write report an empty lists node name in different words, "datalists" from the read
    // and "datalist" from the write.
    EXPECT_NE(message([&] { noLists.WriteConfigToStorage(); }).find("No datalist node name specified!"),
              std::string::npos);

    TTestXMLList badType(dir / "S.XML", "Root", "Lists", "Main");
    // An unknown DataType is refused before any file is created, so the folder stays empty.
    badType.AddConfigItem("X", 1)->DataType = TTarvikDataListItemDataType(7);
    try {
        badType.WriteConfigToStorage();
        FAIL();
    } catch (const ETarvikDataListError& e) {
        EXPECT_EQ(e.Message(), "Unhandled DataType on WriteConfigToStorage");
    }
    EXPECT_EQ(dir.Names(), std::vector<std::string>{});

    // Writing leaves every Modified flag as it was.
    TTestXMLList flags(dir / "S.XML", "Root", "Lists", "Main");
    flags.AddConfigItem("A", "x");
    flags.AddConfigItem("B", std::string());
    // A write sets no Modified flag and clears none.
    flags.WriteConfigToStorage();
    EXPECT_TRUE(flags.LookUp("A")->Modified);
    EXPECT_FALSE(flags.LookUp("B")->Modified);
}

} // namespace
} // namespace hv
