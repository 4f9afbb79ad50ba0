/*
 * Keeps data lists in one XML settings file using pugixml. A read finds the list's element under
 * the root and data-lists nodes and gives each child element's text to the items of that name. A
 * write loads the existing file, replaces only the given lists' elements, lays the document out
 * and hands the whole text to DataListReplaceFile. A damaged file on read means defaults plus a
 * warning. On write it means a new document, with the old content kept aside.
 * DataListXMLFileProblem runs the same load and root checks but returns a message instead of
 * raising.
 */
#include "foundation/config/TarvikDataListXML.h"

#include "foundation/logging/CodeSite.h"
#include "foundation/system/TestKillPoint.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace hv {

namespace {

// Comments, processing instructions, the declaration and the doctype are kept in the tree so a
// write puts them back. parse_ws_pcdata_single keeps whitespace-only text when it is an element's
// only child, so a value of spaces survives a read.
constexpr unsigned ParseOptions = pugi::parse_default | pugi::parse_comments | pugi::parse_pi |
                                  pugi::parse_declaration | pugi::parse_doctype |
                                  pugi::parse_ws_pcdata_single;

// Caps indentation at 32 spaces (2 per level); depth 20 is indented the same as depth 16.
constexpr int MaxIndentLevel = 16;

bool LoadDocument(pugi::xml_document& doc, const std::string& content, std::string& problem) {
    const pugi::xml_parse_result result =
        doc.load_buffer(content.data(), content.size(), ParseOptions, pugi::encoding_auto);
    if (!result) {
        // The message names the parser's error and byte offset; the reset means no partial tree is
        // ever used.
        problem = std::string(result.description()) + " at offset " + std::to_string(result.offset);
        doc.reset();
        return false;
    }
    return true;
}

bool IsBlank(const std::string& text) {
    // A BOM alone counts as blank too.
    for (unsigned char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != 0xEF && c != 0xBB && c != 0xBF &&
            c != 0xFE && c != 0xFF && c != 0)
            return false;
    // An empty string is blank; one byte outside the listed set, such as a letter, makes the text
    // non-blank.
    return true;
}

bool IsWhitespace(const char* text) {
    for (; *text; ++text)
        if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n')
            return false;
    // Only space, tab, CR and LF count, and an empty string counts as whitespace.
    return true;
}

// The concatenated text and CDATA content below a node, in document order.
std::string NodeText(pugi::xml_node node) {
    std::string text;
    pugi::xml_node cur = node.first_child();
    // Walks the subtree depth first without recursion: it goes down to a first child, otherwise
    // climbs until some node has a next sibling. For <a>x<b>y</b>z</a> it reads x, goes into b for
    // y, climbs to b, moves to z, then climbs to a and stops with "xyz".
    while (cur) {
        if (cur.type() == pugi::node_pcdata || cur.type() == pugi::node_cdata)
            text += cur.value();
        if (cur.first_child()) {
            cur = cur.first_child();
            continue;
        }
        // The climb stops at node, so node's own siblings are never read.
        while (cur && cur != node && !cur.next_sibling())
            cur = cur.parent();
        if (!cur || cur == node)
            break;
        cur = cur.next_sibling();
    }
    return text;
}

bool IsValidElementName(const std::string& name) {
    if (name.empty())
        return false;
    const unsigned char first = static_cast<unsigned char>(name[0]);
    // The first character may be a letter, underscore, colon or any byte from 0x80 up; later
    // characters may also be digits, hyphen or dot. So "a1" passes and "1a" fails.
    if (!(std::isalpha(first) || first == '_' || first == ':' || first >= 0x80))
        return false;
    for (unsigned char c : name)
        if (!(std::isalnum(c) || c == '_' || c == ':' || c == '-' || c == '.' || c >= 0x80))
            return false;
    return true;
}

// Lays the document out with a CR LF (and indentation) before each element. Elements
// holding text are left alone so that no value or mixed content changes.
void FormatDocument(pugi::xml_document& doc) {
    // Elements are collected first, with their depth, through an explicit stack, so the tree is
    // only changed after the walk ends. The document element has depth 0.
    std::vector<std::pair<pugi::xml_node, int>> elements;
    std::vector<std::pair<pugi::xml_node, int>> stack;
    for (pugi::xml_node child : doc.children())
        if (child.type() == pugi::node_element)
            stack.emplace_back(child, 0);
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        elements.emplace_back(node, depth);
        for (pugi::xml_node child : node.children())
            if (child.type() == pugi::node_element)
                stack.emplace_back(child, depth + 1);
    }
    for (auto& [node, depth] : elements) {
        // An element is laid out only if it has element, comment or processing-instruction
        // children and no CDATA or non-blank text. So <L><A>1</A></L> is laid out and <A>1</A> is
        // left as it is.
        bool structured = false, holdsText = false;
        for (pugi::xml_node child : node.children()) {
            switch (child.type()) {
            case pugi::node_element:
            case pugi::node_comment:
            case pugi::node_pi:
                structured = true;
                break;
            case pugi::node_cdata:
                holdsText = true;
                break;
            case pugi::node_pcdata:
                holdsText = holdsText || !IsWhitespace(child.value());
                break;
            default:
                break;
            }
        }
        if (!structured || holdsText)
            continue;
        // Old whitespace between children is removed first, so repeated saves do not pile up line
        // breaks.
        for (pugi::xml_node child = node.first_child(); child;) {
            pugi::xml_node next = child.next_sibling();
            if (child.type() == pugi::node_pcdata)
                node.remove_child(child);
            child = next;
        }
        // Indentation stops growing after a few levels, so deep foreign content stays linear in size.
        const std::string inner = "\r\n" + std::string(size_t(2 * std::min(depth + 1, MaxIndentLevel)), ' ');
        // Each child gets CR LF plus 2*(depth+1) spaces before it, and the closing tag gets CR LF
        // plus 2*depth spaces. At depth 1 that is 4 spaces before children and 2 before the end
        // tag.
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
            node.insert_child_before(pugi::node_pcdata, child).set_value(inner.c_str());
        node.append_child(pugi::node_pcdata)
            .set_value(("\r\n" + std::string(size_t(2 * std::min(depth, MaxIndentLevel)), ' ')).c_str());
    }
}

// Collects pugixml's output in memory instead of a file.
struct TStringWriter : pugi::xml_writer {
    std::string Text;
    void write(const void* data, size_t size) override { Text.append(static_cast<const char*>(data), size); }
};

// Always UTF-8, so the declaration names no encoding; a declaration the file had is replaced.
std::string SaveDocument(pugi::xml_document& doc) {
    FormatDocument(doc);
    TStringWriter out;
    // The declaration is written here, which is why the document's own declaration node is skipped
    // below.
    out.Text = "<?xml version=\"1.0\"?>";
    for (pugi::xml_node child : doc.children()) {
        if (child.type() == pugi::node_declaration)
            continue;
        out.Text += "\r\n";
        // Each top-level node is printed raw after a CR LF; the indentation comes only from the
        // text nodes FormatDocument inserted.
        child.print(out, "", pugi::format_raw, pugi::encoding_utf8);
    }
    out.Text += "\r\n";
    return out.Text;
}

} // namespace

TTarvikDataListXML::TTarvikDataListXML(std::string AFileName, std::string ARootSettingsNodeName,
                                       std::string ADataListsNodeName, std::string AConfigName)
    : TTarvikDataList(std::move(AConfigName)), FFileName(std::move(AFileName)),
      FRootSettingsNodeName(std::move(ARootSettingsNodeName)),
      FDataListsNodeName(std::move(ADataListsNodeName)) {
    // Values are kept as text, and the list name becomes the element name exactly as given.
    SetStoreItemValsAsString(true);
    SetForceUppercaseConfigName(false);
}

std::unique_ptr<TTarvikDataListItem> TTarvikDataListXML::CreateItem(const std::string& ItemName,
                                                                    TTarvikDataListItemDataType DataType) {
    return CreateStoredItem(ItemName, DataType);
}

void TTarvikDataListXML::ReadConfigFromStorage() {
    HV_ASSERT(!FRootSettingsNodeName.empty(), "No root settings node name specified!");
    HV_ASSERT(!FDataListsNodeName.empty(), "No datalists node name specified!");
    // Defaults go in first, so each early return below leaves every item at its default.
    ResetToDefaults();

    std::string content;
    try {
        // A false return ends the read quietly with defaults; a thrown EDataListFileError ends it
        // with a warning.
        if (!DataListReadFile(FFileName, content))
            return;
    } catch (const EDataListFileError& e) {
        CodeSite().SendWarning("Settings file not read, defaults used: " + e.Message());
        return;
    }
    pugi::xml_document doc;
    std::string problem;
    if (!LoadDocument(doc, content, problem)) {
        CodeSite().SendWarning("Settings file " + FFileName + " is not well-formed (" + problem +
                               "), defaults used");
        return;
    }
    pugi::xml_node root = doc.document_element();
    // A file whose document element has another name is ignored without a warning.
    if (std::string(root.name()) != FRootSettingsNodeName)
        return;
    // In pugixml, a child of a null node is null, so a missing data-lists node also leads to the
    // early return below.
    pugi::xml_node list = root.child(FDataListsNodeName.c_str()).child(ConfigName().c_str());
    if (!list)
        return;
    for (pugi::xml_node node : list.children()) {
        // Comments, processing instructions and stray text between items are not items.
        if (node.type() != pugi::node_element)
            continue;
        const std::string name = node.name();
        const std::string text = NodeText(node);
        // Every item of that name gets the text, and a later element of the same name overwrites
        // an earlier one. SetValue marks Modified only on a change, and elements matching no item
        // are ignored.
        for (auto& item : Items)
            if (item->ItemName == name)
                item->SetValue(text);
    }
}

bool DataListXMLContentIsBlank(const std::string& content) {
    return IsBlank(content);
}

std::string DataListXMLFileProblem(const std::string& fileName, const std::string& rootName) {
    std::string content;
    try {
        if (!DataListReadFile(fileName, content))
            return {};
    } catch (const EDataListFileError& e) {
        return e.Message();
    }
    // A blank file is treated like a missing one: a first run, with no problem reported.
    if (IsBlank(content))
        return {};
    pugi::xml_document doc;
    std::string problem;
    if (!LoadDocument(doc, content, problem))
        return "Settings file " + fileName + " is not well-formed: " + problem;
    // A document that has no element yields an empty name, which differs from any non-empty
    // rootName.
    const std::string root = doc.document_element().name();
    if (root != rootName)
        return "Settings file " + fileName + " has the document element <" + root + ">, not <" + rootName +
               ">";
    return {};
}

void TTarvikDataListXML::WriteConfigToStorage() {
    // A single-list write is the group write with only this list and no prepared temp file.
    DataListXMLWriteLists({this});
}

namespace {

// Puts one list into the document as its element (emptied and filled anew, in its place).
void PutListIntoDocument(pugi::xml_document& doc, const TTarvikDataListXML& source) {
    // The caller guarantees a document element, either the loaded one or a new one.
    pugi::xml_node root = doc.document_element();
    pugi::xml_node lists = root.child(source.DataListsNodeName().c_str());
    if (!lists)
        lists = root.append_child(source.DataListsNodeName().c_str());
    pugi::xml_node list = lists.child(source.ConfigName().c_str());
    // Reusing the existing element keeps its place among its siblings. Its old children are
    // dropped, including items the list no longer has.
    if (list) {
        while (list.first_child())
            list.remove_child(list.first_child());
    } else {
        list = lists.append_child(source.ConfigName().c_str());
    }
    for (const auto& item : source.Items) {
        // Item names become element names, so they must pass the same name check.
        HV_ASSERT(IsValidElementName(item->ItemName), "Data list item names must be XML element names");
        pugi::xml_node element = list.append_child(item->ItemName.c_str());
        switch (item->DataType) {
        case idtInteger:
            // Integer values are written as plain text, and strings as CDATA, so markup characters
            // in them need no escaping.
            element.append_child(pugi::node_pcdata).set_value(item->Value().c_str());
            break;
        case idtString:
            // A value holding "]]>" is split over several CDATA sections by the writer.
            element.append_child(pugi::node_cdata).set_value(item->Value().c_str());
            break;
        default:
            throw ETarvikDataListError("Unhandled DataType on WriteConfigToStorage");
        }
    }
}

void CheckListWritable(const TTarvikDataListXML& list) {
    // These checks run for every list before the file is touched, so one bad list stops the whole
    // write with nothing changed.
    HV_ASSERT(!list.RootSettingsNodeName().empty(), "No root settings node name specified!");
    HV_ASSERT(!list.DataListsNodeName().empty(), "No datalist node name specified!");
    HV_ASSERT(IsValidElementName(list.RootSettingsNodeName()) &&
                  IsValidElementName(list.DataListsNodeName()) && IsValidElementName(list.ConfigName()),
              "Settings node names must be XML element names");
    // XML 1.0 has no way to hold the other control characters, not even as a reference: a file
    // holding one would not be read again. Such a value is refused before anything is written.
    for (const auto& item : list.Items)
        for (unsigned char ch : item->Value())
            if (ch < 0x20 && ch != '\t' && ch != '\n' && ch != '\r')
                throw ETarvikDataListError("Settings value holds control character " + std::to_string(ch) +
                                           " and cannot be saved: " + list.ConfigName() + "/" +
                                           item->ItemName);
}

} // namespace

void DataListXMLWriteLists(const std::vector<const TTarvikDataListXML*>& lists,
                           const std::string& preparedTempFile) {
    // An empty vector writes nothing, not even an empty file.
    if (lists.empty())
        return;
    const TTarvikDataListXML& first = *lists.front();
    // The first list's file and node names drive the whole write, so every list must share them.
    for (const TTarvikDataListXML* list : lists) {
        CheckListWritable(*list);
        HV_ASSERT(list->FileName() == first.FileName() &&
                      list->RootSettingsNodeName() == first.RootSettingsNodeName() &&
                      list->DataListsNodeName() == first.DataListsNodeName(),
                  "Lists written together must share their file and nodes");
    }

    pugi::xml_document doc;
    mode_t mode = 0600; // a new file: it holds the client password and the envelope passphrase
    std::string content;
    bool keepOld = false;
    std::string problem;
    // A file that exists but cannot be read is not replaced: its settings would be lost.
    if (DataListReadFile(first.FileName(), content)) {
        struct stat st {};
        // An existing file's permission bits, including the set-id and sticky bits, carry over to
        // the new file.
        if (::stat(first.FileName().c_str(), &st) == 0)
            mode = st.st_mode & 07777;
        // A blank existing file is rebuilt without keeping the old copy.
        if (!IsBlank(content)) {
            bool usable = false;
            if (LoadDocument(doc, content, problem)) {
                usable = std::string(doc.document_element().name()) == first.RootSettingsNodeName();
                if (!usable)
                    problem = std::string("document element is <") + doc.document_element().name() +
                              ">, not <" + first.RootSettingsNodeName() + ">";
            }
            // A file that fails to parse or has a foreign root is replaced, and keepOld asks for
            // its content to be kept under a ".bad-" suffix.
            if (!usable) {
                keepOld = true;
                doc.reset();
            }
        }
    }
    // Reached for a missing, blank or unusable file: it builds a document with a version
    // declaration and an empty root element.
    if (!doc.document_element()) {
        doc.reset();
        doc.append_child(pugi::node_declaration).append_attribute("version").set_value("1.0");
        doc.append_child(first.RootSettingsNodeName().c_str());
    }
    // Every list is put into the document before anything is written, so a throw here leaves the
    // file as it was.
    for (const TTarvikDataListXML* list : lists)
        PutListIntoDocument(doc, *list);

    TReplaceFileOptions options;
    options.NewFileMode = mode;
    options.Writer = first.ContentWriter();
    options.KillPointVariable = SettingsTestKillVariable;
    options.PreparedTempFile = preparedTempFile;
    options.WriteThroughLink = true;
    if (keepOld)
        options.KeepReplacedSuffix = ".bad-";
    // kept is the name the old content was kept under; it is empty when nothing was kept.
    const std::string kept = DataListReplaceFile(first.FileName(), SaveDocument(doc), options);
    // The warning is sent only after the replacement has returned, so it reports a completed
    // write.
    if (keepOld)
        CodeSite().SendWarning("Settings file " + first.FileName() + " could not be used (" + problem +
                               "); written anew" +
                               (kept.empty() ? std::string() : ", the old content kept as " + kept));
}

} // namespace hv
