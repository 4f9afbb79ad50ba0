/*
 * Keeps a tree of registry-style keys in memory, compares names ignoring letter case, and converts
 * the tree to and from the registry editor's ".reg" text. Paths are split and checked by
 * SplitPath, then walked one node at a time from a nameless top node that holds the five roots.
 * Every public method takes the recursive mutex, and each successful change calls the virtual
 * Changed hook while the lock is still held. ExportText writes the keys depth-first, writing each
 * value in the text form that matches its type. ImportText parses such text line by line into
 * CreateKey, DeleteKey, WriteValue and DeleteValue calls, and TFileRegistryStore rewrites its file
 * from ExportText in Changed.
 */
#include "foundation/config/RegistryStore.h"

#include "foundation/text/Codec.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace hv {

namespace {

// SplitPath checks key name length and depth, and WriteValue checks value name length; going over
// any of them raises ERegistryException.
constexpr size_t MaxKeyNameLength = 255; // the registry's own limits
constexpr size_t MaxValueNameLength = 16383;
constexpr size_t MaxKeyDepth = 512;

// The constructor creates the roots in this order, so ExportText also writes them in this order.
const char* const RootNames[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS",
                                 "HKEY_CURRENT_CONFIG"};

// Only ASCII a–z are folded, so the bytes of non-ASCII UTF-8 characters must match exactly for two
// names to be equal.
char Fold(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Fold(x) == Fold(y); });
}

// Empty pieces are skipped, so doubled or trailing backslashes add no empty key names.
std::vector<std::string> SplitPath(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    // Using <= lets the last piece, which has no backslash after it, be taken with end equal to
    // size; start then passes size and the loop stops.
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start) {
            if (end - start > MaxKeyNameLength)
                throw ERegistryException("Registry key name longer than 255 characters in " +
                                         path.substr(0, 300));
            parts.push_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    if (parts.size() > MaxKeyDepth)
        throw ERegistryException("Registry key path nested deeper than 512 keys");
    // The root check ignores case, so a path starting with "hkey_users" is accepted and its first
    // piece is looked up among FTop's children.
    if (parts.empty() || !IsRegistryRootName(parts[0]))
        throw ERegistryException("Registry key path does not start with a root key: " + path);
    return parts;
}

// Writes each byte as two lowercase hex digits, with commas between bytes. prefixLength is the
// width already used on the line, so wrapping matches the full line: with prefix 0, each byte and
// its comma add 3 columns, and after the 26th byte the column is 78. That is over 76, so a
// backslash, CR LF and two spaces follow and counting restarts at 2. No comma or break follows the
// last byte.
std::string HexBytes(const std::string& bytes, size_t prefixLength) {
    std::string out;
    size_t column = prefixLength;
    char buf[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02x", uint8_t(bytes[i]));
        out += buf;
        column += 2;
        if (i + 1 < bytes.size()) {
            out += ',';
            ++column;
            if (column > 76) { // wrap like the registry editor does
                out += "\\\r\n  ";
                column = 2;
            }
        }
    }
    return out;
}

// Each UTF-16 code unit becomes its low byte and then its high byte, so "A" gives 41 00, followed
// by the two terminating zero bytes.
std::string Utf16LeBytes(const std::string& utf8) {
    std::string bytes;
    for (char16_t c : Utf8ToUtf16(utf8)) {
        bytes.push_back(char(c & 0xff));
        bytes.push_back(char(c >> 8));
    }
    bytes.append(2, '\0'); // the terminating zero the registry stores
    return bytes;
}

// An odd last byte is ignored, and all trailing zero code units are dropped, so the terminator
// added by Utf16LeBytes never reaches the text.
std::string Utf16LeToUtf8(const std::string& bytes) {
    std::u16string wide;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        wide.push_back(char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
    while (!wide.empty() && wide.back() == 0)
        wide.pop_back();
    return Utf16ToUtf8(wide);
}

// Escapes only backslash and double quote, so a"b becomes "a\"b"; ParseQuoted reverses this.
std::string Quote(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + '"';
}

// Text containing such bytes, line breaks included, is exported as hex(1) instead of quoted text.
// ImportText splits lines on CR and LF, so a quoted form could not carry them.
bool HasControlCharacters(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return uint8_t(c) < 0x20; });
}

} // namespace

// Compares one name against RootNames ignoring case, without splitting it, so a full path gives
// false.
bool IsRegistryRootName(const std::string& name) {
    return std::any_of(std::begin(RootNames), std::end(RootNames),
                       [&](const char* root) { return SameName(name, root); });
}

// Name keeps the spelling the key was created with, SubKeys owns the children, and Values keeps
// insertion order, which is also the export order. Both lookups scan in a line, compare names
// ignoring ASCII case and return the first match.
struct TMemoryRegistryStore::TKeyNode {
    std::string Name;
    std::vector<std::unique_ptr<TKeyNode>> SubKeys;
    std::vector<std::pair<std::string, TRegistryValue>> Values;

    TKeyNode* Child(const std::string& name) const {
        for (const auto& k : SubKeys)
            if (SameName(k->Name, name))
                return k.get();
        return nullptr;
    }
    TRegistryValue* Value(const std::string& name) {
        for (auto& [n, v] : Values)
            if (SameName(n, name))
                return &v;
        return nullptr;
    }
};

// FTop has no name and is never a path piece; each root is one of its children, so the first piece
// of every path resolves here.
TMemoryRegistryStore::TMemoryRegistryStore() : FTop(std::make_unique<TKeyNode>()) {
    for (const char* root : RootNames) {
        FTop->SubKeys.push_back(std::make_unique<TKeyNode>());
        FTop->SubKeys.back()->Name = root;
    }
}

TMemoryRegistryStore::~TMemoryRegistryStore() = default;

// Does not lock, because callers already hold FMutex. Gives nullptr for a missing key, but a
// malformed path raises ERegistryException from SplitPath.
TMemoryRegistryStore::TKeyNode* TMemoryRegistryStore::Find(const std::string& path) const {
    TKeyNode* node = FTop.get();
    for (const auto& part : SplitPath(path)) {
        node = node->Child(part);
        if (node == nullptr)
            return nullptr;
    }
    return node;
}

bool TMemoryRegistryStore::KeyExists(const std::string& path) const {
    std::lock_guard lock(FMutex);
    return Find(path) != nullptr;
}

// Reuses keys whose names match ignoring case, so creating a path under an existing "Software"
// spelled "software" adds only the missing keys and keeps "Software" as stored.
void TMemoryRegistryStore::CreateKey(const std::string& path) {
    std::lock_guard lock(FMutex);
    TKeyNode* node = FTop.get();
    bool created = false;
    for (const auto& part : SplitPath(path)) {
        TKeyNode* next = node->Child(part);
        if (next == nullptr) {
            node->SubKeys.push_back(std::make_unique<TKeyNode>());
            next = node->SubKeys.back().get();
            next->Name = part;
            created = true;
        }
        node = next;
    }
    // Changed fires only when at least one key was added; creating a path that already exists
    // changes nothing.
    if (created)
        Changed();
}

// Returns false for a root (fewer than two pieces), a missing parent or key, and a key that still
// has subkeys; the deleted key's values go with it.
bool TMemoryRegistryStore::DeleteKey(const std::string& path) {
    std::lock_guard lock(FMutex);
    const auto parts = SplitPath(path);
    if (parts.size() < 2)
        return false; // roots stay
    TKeyNode* parent = FTop.get();
    // The loop stops as soon as a parent piece is missing, which leaves parent null.
    for (size_t i = 0; i + 1 < parts.size() && parent; ++i)
        parent = parent->Child(parts[i]);
    if (parent == nullptr)
        return false;
    auto it = std::find_if(parent->SubKeys.begin(), parent->SubKeys.end(),
                           [&](const auto& k) { return SameName(k->Name, parts.back()); });
    if (it == parent->SubKeys.end() || !(*it)->SubKeys.empty())
        return false;
    parent->SubKeys.erase(it);
    Changed();
    return true;
}

// Names come back as stored and in insertion order. An unknown key gives an empty list, but a
// malformed path still raises.
std::vector<std::string> TMemoryRegistryStore::SubKeyNames(const std::string& path) const {
    std::lock_guard lock(FMutex);
    std::vector<std::string> names;
    if (const TKeyNode* node = Find(path))
        for (const auto& k : node->SubKeys)
            names.push_back(k->Name);
    return names;
}

std::vector<std::string> TMemoryRegistryStore::ValueNames(const std::string& path) const {
    std::lock_guard lock(FMutex);
    std::vector<std::string> names;
    if (const TKeyNode* node = Find(path))
        for (const auto& v : node->Values)
            names.push_back(v.first);
    return names;
}

// Returns a copy, so later writes do not change the result; a missing key or value gives nullopt.
std::optional<TRegistryValue> TMemoryRegistryStore::ReadValue(const std::string& path,
                                                              const std::string& name) const {
    std::lock_guard lock(FMutex);
    TKeyNode* node = Find(path);
    if (node == nullptr)
        return std::nullopt;
    if (const TRegistryValue* v = node->Value(name))
        return *v;
    return std::nullopt;
}

// An existing value, matched ignoring case, keeps its position and its stored name spelling, and
// only its data is replaced. The key must already exist, because this method does not create it.
void TMemoryRegistryStore::WriteValue(const std::string& path, const std::string& name,
                                      const TRegistryValue& value) {
    std::lock_guard lock(FMutex);
    if (name.size() > MaxValueNameLength)
        throw ERegistryException("Registry value name longer than 16383 characters");
    TKeyNode* node = Find(path);
    if (node == nullptr)
        throw ERegistryException("Registry key does not exist: " + path);
    if (TRegistryValue* existing = node->Value(name))
        *existing = value;
    else
        node->Values.emplace_back(name, value);
    // Called even when the new value equals the old one.
    Changed();
}

// Returns false for a missing key or value, and calls Changed only when a value is actually
// removed.
bool TMemoryRegistryStore::DeleteValue(const std::string& path, const std::string& name) {
    std::lock_guard lock(FMutex);
    TKeyNode* node = Find(path);
    if (node == nullptr)
        return false;
    auto it = std::find_if(node->Values.begin(), node->Values.end(),
                           [&](const auto& v) { return SameName(v.first, name); });
    if (it == node->Values.end())
        return false;
    node->Values.erase(it);
    Changed();
    return true;
}

// Writes the header, then each key as "[path]" followed by its value lines, with every line ended
// by CR LF.
std::string TMemoryRegistryStore::ExportText() const {
    std::lock_guard lock(FMutex);
    std::string out = "Windows Registry Editor Version 5.00\r\n";
    // Depth-first in insertion order; depth is bounded by the path limits.
    std::vector<std::pair<const TKeyNode*, std::string>> stack;
    // Children are pushed in reverse so that popping yields them in insertion order, which gives a
    // pre-order walk where each key comes before its subkeys.
    for (auto it = FTop->SubKeys.rbegin(); it != FTop->SubKeys.rend(); ++it)
        stack.emplace_back(it->get(), (*it)->Name);
    while (!stack.empty()) {
        auto [node, path] = stack.back();
        stack.pop_back();
        // A root's path has no backslash. Roots are written only when they hold values, but their
        // subkeys are visited either way.
        const bool isRoot = path.find('\\') == std::string::npos;
        if (!isRoot || !node->Values.empty()) {
            out += "\r\n[" + path + "]\r\n";
            for (const auto& [name, value] : node->Values) {
                // The value with the empty name is the key's default and is written as "@=".
                std::string line = name.empty() ? "@=" : Quote(name) + "=";
                switch (value.Type) {
                case TRegDataType::rdString:
                    if (HasControlCharacters(value.Text))
                        line += "hex(1):" + HexBytes(Utf16LeBytes(value.Text), line.size() + 7);
                    else
                        line += Quote(value.Text);
                    break;
                case TRegDataType::rdExpandString:
                    // Expandable strings are always written as hex(2) UTF-16 bytes, so ParseData
                    // reads them back as rdExpandString.
                    line += "hex(2):" + HexBytes(Utf16LeBytes(value.Text), line.size() + 7);
                    break;
                case TRegDataType::rdInteger: {
                    char buf[16];
                    // Always eight zero-padded lowercase hex digits, so 255 gives
                    // "dword:000000ff".
                    std::snprintf(buf, sizeof buf, "dword:%08x", value.DWord);
                    line += buf;
                    break;
                }
                case TRegDataType::rdBinary:
                    line += "hex:" + HexBytes(value.Bytes, line.size() + 4);
                    break;
                case TRegDataType::rdUnknown:
                    // Raw already carries its "hex(n):" prefix from ParseData, so it is written
                    // unchanged.
                    line += value.Raw;
                    break;
                }
                out += line + "\r\n";
            }
        }
        // Child paths are built from the stored names, so exported paths keep each key's spelling.
        for (auto it = node->SubKeys.rbegin(); it != node->SubKeys.rend(); ++it)
            stack.emplace_back(it->get(), path + "\\" + (*it)->Name);
    }
    return out;
}

namespace {

// Holds only a reason; ImportText catches it and adds the line number.
struct TRegLineError {
    std::string Reason;
};

std::string ParseQuoted(const std::string& line, size_t& pos) {
    // pos is at the opening quote
    std::string text;
    for (++pos; pos < line.size(); ++pos) {
        const char c = line[pos];
        if (c == '"') {
            ++pos;
            return text;
        }
        if (c == '\\' && pos + 1 < line.size())
            ++pos;
        text += line[pos];
    }
    throw TRegLineError{"unterminated quoted text"};
}

// Each item has one or two hex digits, and spaces or tabs are allowed around the commas; blank
// input gives no bytes. For example, "01, 2,ff" gives 01 02 ff, while a trailing comma or "123"
// raises.
std::string ParseHexBytes(const std::string& text) {
    std::string bytes;
    size_t pos = 0;
    auto skipSpace = [&] {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
            ++pos;
    };
    skipSpace();
    if (pos == text.size())
        return bytes;
    for (;;) {
        skipSpace();
        size_t start = pos;
        while (pos < text.size() && std::isxdigit(static_cast<unsigned char>(text[pos])))
            ++pos;
        if (pos == start || pos - start > 2)
            throw TRegLineError{"bad hexadecimal byte list"};
        bytes.push_back(char(std::stoi(text.substr(start, pos - start), nullptr, 16)));
        skipSpace();
        if (pos == text.size())
            return bytes;
        if (text[pos] != ',')
            throw TRegLineError{"bad hexadecimal byte list"};
        ++pos;
    }
}

// Picks the value form by its prefix: quoted text, "dword:", "hex:" or "hex(n):". Anything else
// raises.
TRegistryValue ParseData(const std::string& data) {
    if (!data.empty() && data[0] == '"') {
        size_t pos = 0;
        TRegistryValue v = TRegistryValue::String(ParseQuoted(data, pos));
        if (data.find_first_not_of(" \t", pos) != std::string::npos)
            throw TRegLineError{"text after the closing quote"};
        return v;
    }
    if (data.rfind("dword:", 0) == 0) {
        const std::string digits = data.substr(6);
        // At most eight hex digits are allowed, so the result always fits in 32 bits.
        if (digits.empty() || digits.size() > 8 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return std::isxdigit(uint8_t(c)); }))
            throw TRegLineError{"bad dword value"};
        return TRegistryValue::Integer(uint32_t(std::stoul(digits, nullptr, 16)));
    }
    if (data.rfind("hex:", 0) == 0)
        return TRegistryValue::Binary(ParseHexBytes(data.substr(4)));
    if (data.rfind("hex(", 0) == 0) {
        const size_t close = data.find("):");
        if (close == std::string::npos)
            throw TRegLineError{"bad typed hexadecimal value"};
        const std::string type = data.substr(4, close - 4);
        const std::string bytes = ParseHexBytes(data.substr(close + 2));
        TRegistryValue v;
        // Types 1 and 2 hold UTF-16LE text with a terminator, which Utf16LeToUtf8 removes.
        if (type == "1" || type == "2") {
            v.Type = type == "1" ? TRegDataType::rdString : TRegDataType::rdExpandString;
            v.Text = Utf16LeToUtf8(bytes);
        } else if (type == "4" && bytes.size() == 4) {
            // Type 4 with exactly four bytes is read little-endian, so 01,00,00,00 gives 1; any
            // other size falls through to rdUnknown.
            v = TRegistryValue::Integer(uint32_t(uint8_t(bytes[0])) | uint32_t(uint8_t(bytes[1])) << 8 |
                                        uint32_t(uint8_t(bytes[2])) << 16 |
                                        uint32_t(uint8_t(bytes[3])) << 24);
        } else {
            v.Type = TRegDataType::rdUnknown; // kept as written
            // The bytes are re-formatted with prefix 0, so the file's line breaks and spacing are
            // not kept.
            v.Raw = "hex(" + type + "):" + HexBytes(bytes, 0);
        }
        return v;
    }
    throw TRegLineError{"unknown value form"};
}

} // namespace

// Decodes the content to UTF-8, splits it into lines and checks the header. Key and value lines
// are then applied in order through the public methods. The first unreadable line raises with its
// 1-based number, and lines before it stay applied.
void TMemoryRegistryStore::ImportText(const std::string& content) {
    std::string text;
    // Content with the UTF-16 byte-order mark must have even length; the mark is dropped before
    // decoding.
    if (content.rfind("\xff\xfe", 0) == 0) {
        if (content.size() % 2 != 0)
            throw ERegistryException("Invalid registry file: odd length for UTF-16 text");
        text = Utf16LeToUtf8(content.substr(2));
    } else if (content.rfind("\xef\xbb\xbf", 0) == 0) {
        // The UTF-8 byte-order mark is removed, and the rest is used as it is.
        text = content.substr(3);
    } else if (content.rfind("REGEDIT4", 0) == 0) {
        text = Cp1252ToUtf8(content); // the older export is in the system code page
    } else {
        text = content;
    }

    std::vector<std::string> lines;
    size_t start = 0;
    // CR LF, a lone CR and a lone LF each end a line. Text ending in a line break yields a last
    // empty line, which is skipped later as blank.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n' || text[i] == '\r') {
            lines.push_back(text.substr(start, i - start));
            if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }

    // The lock is taken only after decoding. Because it is recursive, the store calls below can
    // lock it again, so the whole import runs under one lock.
    std::lock_guard lock(FMutex);
    size_t index = 0;
    while (index < lines.size() && lines[index].find_first_not_of(" \t") == std::string::npos)
        ++index;
    // Leading blank lines are skipped, but the header line must then match exactly, with no
    // trailing spaces.
    if (index == lines.size() ||
        (lines[index] != "Windows Registry Editor Version 5.00" && lines[index] != "REGEDIT4"))
        throw ERegistryException("Invalid registry file: missing the registry editor header");
    std::string currentKey;
    for (++index; index < lines.size(); ++index) {
        // Set before continuation lines move index forward, so errors in a multi-line byte list
        // name the line where the value starts.
        const size_t lineNumber = index + 1;
        std::string line = lines[index];
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == ';')
            continue;
        line.erase(0, first);
        try {
            if (line[0] == '[') {
                // The last ']' ends the name, so a name that contains ']' is kept whole.
                const size_t close = line.rfind(']');
                if (close == std::string::npos)
                    throw TRegLineError{"unterminated key name"};
                const bool remove = line.size() > 1 && line[1] == '-';
                const std::string path = line.substr(remove ? 2 : 1, close - (remove ? 2 : 1));
                if (remove) {
                    // A whole tree goes: delete leaves first.
                    std::vector<std::string> order{path};
                    // Collects the subtree breadth-first, so walking the list in reverse deletes
                    // each child before its parent, which DeleteKey requires. Missing keys just
                    // return false.
                    for (size_t i = 0; i < order.size(); ++i)
                        for (const auto& sub : SubKeyNames(order[i]))
                            order.push_back(order[i] + "\\" + sub);
                    for (auto it = order.rbegin(); it != order.rend(); ++it)
                        DeleteKey(*it);
                    // With currentKey cleared, any value line before the next key header is an
                    // error.
                    currentKey.clear();
                } else {
                    CreateKey(path);
                    currentKey = path;
                }
                continue;
            }
            if (currentKey.empty())
                throw TRegLineError{"value outside of a key"};
            size_t pos = 0;
            std::string name;
            // "@" names the default value, which is stored under the empty name.
            if (line[0] == '@') {
                pos = 1;
            } else if (line[0] == '"') {
                name = ParseQuoted(line, pos);
            } else {
                throw TRegLineError{"expected a key or a value"};
            }
            pos = line.find_first_not_of(" \t", pos);
            if (pos == std::string::npos || line[pos] != '=')
                throw TRegLineError{"expected \"=\" after the value name"};
            // Data starts at the first non-blank character after '='. If there is none, data is
            // empty and ParseData rejects it.
            std::string data = line.substr(line.find_first_not_of(" \t", pos + 1) == std::string::npos
                                               ? line.size()
                                               : line.find_first_not_of(" \t", pos + 1));
            // Byte lists continue over lines that end with a backslash.
            while (data.rfind("hex", 0) == 0 && !data.empty() && data.back() == '\\') {
                // The trailing backslash is dropped and the next line's text, without leading
                // blanks, is appended; a blank continuation line adds nothing but is still used
                // up.
                data.pop_back();
                if (++index == lines.size())
                    throw TRegLineError{"byte list continues past the end of the file"};
                const size_t cont = lines[index].find_first_not_of(" \t");
                if (cont != std::string::npos)
                    data += lines[index].substr(cont);
            }
            while (!data.empty() && (data.back() == ' ' || data.back() == '\t'))
                data.pop_back();
            // "-" as data removes the value, and a value that does not exist is ignored.
            if (data == "-")
                DeleteValue(currentKey, name);
            else
                WriteValue(currentKey, name, ParseData(data));
        } catch (const TRegLineError& e) {
            throw ERegistryException("Invalid registry file, line " + std::to_string(lineNumber) + ": " +
                                     e.Reason);
        } catch (const ERegistryException& e) {
            // Errors from the store calls, such as a too-long name or a too-deep path, are raised
            // again with the line number added.
            throw ERegistryException("Invalid registry file, line " + std::to_string(lineNumber) + ": " +
                                     e.Message());
        }
    }
    Changed();
}

// When DataListReadFile returns false, the store keeps only the empty roots.
TFileRegistryStore::TFileRegistryStore(std::string fileName) {
    std::string content;
    if (DataListReadFile(fileName, content))
        ImportText(content);
    FFileName = std::move(fileName); // set last: loading does not write the file back
}

// Runs under the store's lock, where ExportText takes the same recursive mutex again; each change
// rewrites the whole file.
void TFileRegistryStore::Changed() {
    if (!FFileName.empty())
        DataListWriteFileAtomic(FFileName, ExportText(), 0600);
}

} // namespace hv
