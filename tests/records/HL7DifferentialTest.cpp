// Our HL7 model against an independent parser, python3-hl7: the same messages (hand-written ones and
// a few hundred generated ones with random fields, components, empty fields and bytes above 0x7F)
// split into segments, fields and components; every item and component our model reads must equal
// python3-hl7's. Messages that our model writes must parse in python3-hl7 to the values written.
#include "foundation/system/ServiceCommandRunner.h"
#include "records/TarvikHL7.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <unistd.h>

using namespace hv;
using namespace hv::records;

namespace {

// Fixed interpreter path, used both to probe for the module and to run the splitter.
const char* const kPython = "/usr/bin/python3";

// python3-hl7's view of one field: its raw text and, for a single repetition, its components.
struct TPyField {
    // The field's text exactly as the splitter reports it, with escapes left undecoded.
    std::string Raw;
    // True only once a "C" line has followed this field's "F" line.
    bool HasComponents = false;
    std::vector<std::string> Components;
};
using TPySegment = std::vector<TPyField>;
using TPyMessage = std::vector<TPySegment>;

// Two hex digits give one byte ("4142" becomes "AB"); the token "-" stands for the empty string,
// because an empty token could not survive the whitespace split of "C" lines.
std::string Unhex(const std::string& hex) {
    if (hex == "-")
        return {};
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

bool PythonHl7Available() {
    // Probes by importing the module; a non-zero exit, or a run that goes past 30 seconds, counts
    // as not available.
    TServiceCommandRunner runner(std::chrono::milliseconds(30000));
    return runner.Run({kPython, "-c", "import hl7"}).ExitCode == 0;
}

// Runs the splitter on the messages (one per line, segments separated by CR).
std::vector<TPyMessage> SplitWithPython(const std::vector<std::string>& messages) {
    // Names of this process alone: test cases run in parallel.
    std::string stem = ::testing::TempDir() + "hl7diff-" + std::to_string(::getpid()) + "-" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Input and output file paths, both in the test's temporary directory.
    std::string in = stem + "-in.txt", out = stem + "-out.txt";
    {
        // Binary mode keeps CR and bytes above 0x7F unchanged; messages are separated by '\n',
        // which is why segments inside a message are separated by CR.
        std::ofstream f(in, std::ios::binary);
        for (const auto& m : messages)
            f << m << '\n';
    }
    // One run handles every message at once, hence the long timeout.
    TServiceCommandRunner runner(std::chrono::milliseconds(120000));
    TCommandResult r =
        runner.Run({kPython, std::string(HV_SOURCE_DIR) + "/tests/records/hl7_split.py", in, out});
    // A failed run is reported with its error output, but whatever it wrote is still read, so the
    // count check by the caller catches a short result.
    EXPECT_EQ(r.ExitCode, 0) << r.ErrorOutput;
    std::vector<TPyMessage> result;
    std::ifstream f(out);
    std::string line;
    // Output grammar: "M" opens a message, "S" a segment, "F <hex>" a field, and "C <hex> <hex>
    // ..." the components of the latest field.
    while (std::getline(f, line)) {
        if (line == "M")
            result.emplace_back();
        else if (line == "S")
            result.back().emplace_back();
        else if (line.rfind("F ", 0) == 0)
            result.back().back().push_back(TPyField{Unhex(line.substr(2)), false, {}});
        else if (line.rfind("C ", 0) == 0) {
            TPyField& fld = result.back().back().back();
            fld.HasComponents = true;
            std::istringstream parts(line.substr(2));
            std::string h;
            while (parts >> h)
                fld.Components.push_back(Unhex(h));
        }
    }
    // The temporary files are removed after reading, whatever the result.
    std::remove(in.c_str());
    std::remove(out.c_str());
    return result;
}

// python3-hl7's field at our item: header segments keep the field separator as field 1.
const TPyField* PyItem(const TPySegment& seg, std::string_view id, int item) {
    // A field python3-hl7 never produced compares as empty with one empty component, matching an
    // empty item in our model.
    static const TPyField empty{"", true, {""}};
    // In header segments python3-hl7 holds the field separator at index 1, so item 2 (the encoding
    // characters) is index 2; elsewhere item n is index n - 1. Item 1, the identifier, is index 0
    // in both.
    size_t index = (id == "MSH" || id == "BHS" || id == "FHS") ? (item == 1 ? 0 : item) : item - 1;
    return index < seg.size() ? &seg[index] : &empty;
}

// Compares every field and component our model defines with python3-hl7's split.
void CompareMessage(const std::string& text, const TPyMessage& py, size_t& compared) {
    TTarvikHL7 msg;
    msg.ParseRaw(text);
    for (const auto& rec : msg.ClaimRecords()) {
        // OrigLineNumber counts from 1, so each record is matched with python3-hl7's segment from
        // the same source line, even where lines before it gave no record.
        size_t segIndex = static_cast<size_t>(rec->OrigLineNumber - 1);
        ASSERT_LT(segIndex, py.size()) << text;
        const TPySegment& seg = py[segIndex];
        for (const auto& field : rec->ClaimFields()) {
            const TPyField* p = PyItem(seg, rec->ClaimRecordName, field->Position());
            // Item 1 is the segment identifier, checked against python3-hl7's field 0 and not
            // counted.
            if (field->Position() == 1) {
                EXPECT_EQ(rec->ClaimRecordName, p->Raw);
                continue;
            }
            EXPECT_EQ(field->RawValue(), p->Raw)
                << rec->ClaimRecordName << " item " << field->Position() << " in " << text;
            ++compared;
            // Components are compared only for fields python3-hl7 split into components.
            if (!p->HasComponents)
                continue;
            for (const auto& comp : field->SubClaimFields()) {
                size_t q = static_cast<size_t>(comp->Position() - 1);
                // Components past python3-hl7's list compare as empty.
                std::string want = q < p->Components.size() ? p->Components[q] : std::string();
                EXPECT_EQ(comp->RawValue(), want) << rec->ClaimRecordName << " item " << field->Position()
                                                  << "." << comp->Position() << " in " << text;
                ++compared;
            }
        }
    }
}

class THL7Differential : public ::testing::Test {
protected:
    void SetUp() override {
        // On CI, where CI is "true", a missing module fails the test; elsewhere the test is
        // skipped.
        if (!PythonHl7Available()) {
            if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true")
                FAIL() << "python3-hl7 is missing (scripts/install-deps.sh installs it)";
            GTEST_SKIP() << "python3-hl7 is not installed";
        }
    }
    // Fixed seed, so every run generates the same messages and a failure can be reproduced.
    std::mt19937 Rng{20261214};

    // Both bounds are inclusive.
    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(Rng); }

    // One byte of field content: printable ASCII, high bytes, a few control bytes, and the
    // repetition, escape and subcomponent characters (never '|', '^', CR or LF).
    char ContentByte(bool withSeparators) {
        // Kinds 0 to 5 (six in ten) give printable ASCII, 6 and 7 bytes above 0x7F, 8 a
        // repetition, escape or subcomponent character, and 9 a control byte.
        int kind = Pick(0, 9);
        if (kind < 6)
            return static_cast<char>(Pick(0x20, 0x7E));
        if (kind < 8)
            return static_cast<char>(Pick(0x80, 0xFF));
        if (kind == 8)
            return withSeparators ? "~\\&"[Pick(0, 2)] : 'x';
        return static_cast<char>("\t\x01\x1f\x7f"[Pick(0, 3)]);
    }
    std::string Content(int len, bool withSeparators) {
        std::string s;
        for (int i = 0; i < len; ++i) {
            char c = ContentByte(withSeparators);
            // The printable range contains '|' and '^', and with no separators allowed also '~',
            // '\' and '&'; each becomes 'y', so content never splits a field or component.
            if (c == '|' || c == '^' || (!withSeparators && (c == '~' || c == '\\' || c == '&')))
                c = 'y';
            s += c;
        }
        return s;
    }
};

} // namespace

TEST_F(THL7Differential, ParsedMessagesSplitLikePythonHl7) {
    // Hand-written cases: a full ORU, bytes above 0x7F, an unknown segment, repetitions, header
    // segments, long empty runs and escape sequences.
    std::vector<std::string> messages = {
        "MSH|^~\\&|LAB|FAC|EHR|CLINIC|202601011230||ORU^R01|MSG00001|P|2.3|\r"
        "PID|1||123456^^^LAB^MR||DOE^JOHN^Q||19700101|M|||123 MAIN ST^^SPRINGFIELD^IL^62701||(217)555-1234|\r"
        "PV1|1|O|CLINIC||||1234^SMITH^ADAM^B|\r"
        "OBR|1|ORD123|FIL456|CBC^COMPLETE BLOOD COUNT^L|||202601010800|\r"
        "OBX|1|NM|WBC^White Blood Cells^L||7.2|10*3/uL|4.0-11.0|N|||F|\r"
        "NTE|1||A~",
        "MSH|^~\\&|A|B\rNTE|1||M\xFCller \x80\x81\x9D\xFF|\rZZZ|skipped|\rEVN|A01|",
        "MSH|^~\\&|X||||||ADT^A01|1|P|2.3\rPID|1||a~b^c~d|||^^^|\rIN1|1|PLAN|ID^CARRIER|N&A^T",
        "MSH|^~\\&|\rBHS|^~\\&|S|\rFHS|^~\\&|F|\rBTS|3|\rFTS|1|",
        "MSH|^~\\&||||||||||||||||||||\rPID||||||||||||||||||||||||||||||||||||||\r",
        "MSH|^~\\&|\rMSA|AA|\\E\\^\\F\\|text with \\T\\ escapes|",
    };
    // Generated messages: every segment type, random items, components and empty fields.
    TTarvikHL7 model;
    // Index 0 of the class list is MSH, so Pick(1, 25) draws only from the other classes and each
    // message keeps a single MSH.
    const auto& classes = model.RecordClassList();
    for (int m = 0; m < 300; ++m) {
        // MSH items 3 and 4: the first without repetition, escape or subcomponent characters, the
        // second with them.
        std::string text = "MSH|^~\\&|" + Content(Pick(0, 8), false) + "|" + Content(Pick(0, 8), true) + "|";
        int segs = Pick(1, 8);
        for (int s = 0; s < segs; ++s) {
            const TRecordClass& cls = *classes[static_cast<size_t>(Pick(1, 25))];
            std::string seg(cls.RecordID);
            // Up to 45 items, which can exceed a segment's defined fields; CompareMessage checks
            // only the fields our model defines.
            int items = Pick(1, 45);
            for (int i = 0; i < items; ++i) {
                seg += '|';
                // Kinds 0 to 2 leave the field empty, 3 to 6 write plain content, and 7 to 9 write
                // 1 to 6 components, a quarter of them empty.
                int kind = Pick(0, 9);
                if (kind < 3)
                    continue; // empty field
                if (kind < 7) {
                    seg += Content(Pick(1, 12), true);
                    continue;
                }
                int comps = Pick(1, 6);
                for (int c = 0; c < comps; ++c)
                    seg += (c ? "^" : "") + (Pick(0, 3) == 0 ? std::string() : Content(Pick(1, 6), true));
            }
            text += "\r" + seg + "|";
        }
        messages.push_back(text);
    }
    std::vector<TPyMessage> py = SplitWithPython(messages);
    // One result per message, or the index pairing below would compare the wrong messages.
    ASSERT_EQ(py.size(), messages.size());
    size_t compared = 0;
    for (size_t k = 0; k < messages.size(); ++k)
        CompareMessage(messages[k], py[k], compared);
    // A floor on comparisons, so a run that compared almost nothing cannot pass.
    EXPECT_GT(compared, 10000u);
}

TEST_F(THL7Differential, WrittenMessagesParseToTheValuesWritten) {
    struct TWrite {
        // Index of the segment within the message, which is also python3-hl7's segment index.
        size_t Segment;
        // Component 0 marks a write to the whole field.
        int Item, Component;
        std::string Value;
    };
    std::vector<std::string> messages;
    std::vector<std::vector<TWrite>> expected;
    for (int m = 0; m < 200; ++m) {
        TTarvikHL7 msg;
        // The header goes first, with its default identifier and encoding characters.
        msg.Append<THL7MSH>();
        const auto& classes = msg.RecordClassList();
        int segs = Pick(1, 6);
        for (int s = 0; s < segs; ++s)
            msg.AddRecord(classes[static_cast<size_t>(Pick(1, 25))]->Create(msg));
        std::vector<TWrite> writes;
        for (size_t r = 0; r < msg.ClaimRecords().size(); ++r) {
            TClaimRecord& rec = *msg.ClaimRecords()[r];
            for (const auto& field : rec.ClaimFields()) {
                if (field->Position() <= 2 && rec.ClaimRecordName == "MSH")
                    continue; // identifier and encoding characters stay
                // Item 1 of every segment is the identifier, and a third of the remaining fields
                // stay empty.
                if (field->Position() == 1 || Pick(0, 2) == 0)
                    continue;
                auto valueFor = [&](const TClaimField& f) {
                    // Length runs from the field's minimum (at least 1) to its maximum, or 12 when
                    // it has none, and never more than lo + 10; with no limits that is 1 to 11.
                    int lo = std::max(f.StartPos(), 1), hi = f.EndPos() > 0 ? f.EndPos() : 12;
                    // No separator characters, so each value stays one component in python3-hl7's
                    // split.
                    std::string v = Content(Pick(lo, std::min(hi, lo + 10)), false);
                    v.front() = 'a'; // no blank at either end: values within limits are stored untrimmed
                    v.back() = 'z';
                    return v;
                };
                if (field->SubClaimFields().empty()) {
                    std::string v = valueFor(*field);
                    field->SetRawValue(v);
                    writes.push_back({r, field->Position(), 0, v});
                    continue;
                }
                for (const auto& comp : field->SubClaimFields()) {
                    // About half the components of a composite field are written.
                    if (Pick(0, 1) == 0)
                        continue;
                    std::string v = valueFor(*comp);
                    comp->SetRawValue(v);
                    writes.push_back({r, field->Position(), comp->Position(), v});
                }
            }
        }
        std::string text;
        for (const auto& rec : msg.ClaimRecords())
            text += (text.empty() ? "" : "\r") + rec->ClaimRecordData();
        messages.push_back(text);
        expected.push_back(std::move(writes));
    }
    std::vector<TPyMessage> py = SplitWithPython(messages);
    ASSERT_EQ(py.size(), messages.size());
    size_t checked = 0;
    for (size_t k = 0; k < messages.size(); ++k) {
        for (const TWrite& w : expected[k]) {
            ASSERT_LT(w.Segment, py[k].size());
            const TPySegment& seg = py[k][w.Segment];
            // python3-hl7's field 0 is the segment identifier, which PyItem needs to handle header
            // segments.
            std::string id = seg[0].Raw;
            const TPyField* p = PyItem(seg, id, w.Item);
            if (w.Component == 0) {
                EXPECT_EQ(p->Raw, w.Value) << id << " item " << w.Item << " in " << messages[k];
            } else {
                // A component write leaves the item composite, so python3-hl7 must report
                // components for it.
                ASSERT_TRUE(p->HasComponents);
                size_t q = static_cast<size_t>(w.Component - 1);
                EXPECT_EQ(q < p->Components.size() ? p->Components[q] : std::string(), w.Value)
                    << id << " item " << w.Item << "." << w.Component << " in " << messages[k];
            }
            ++checked;
        }
    }
    // A floor on checked writes, so a run that checked almost nothing cannot pass.
    EXPECT_GT(checked, 1000u);
}
