/*
 * Reads a staged manifest into the five lists of TManifestData. ParseManifestText loads the XML
 * with pugixml, and Walk replays the tree as start, text and end events into one
 * TManifestParseData. Its Depth, RootValue and CurValue decide which list a piece of text joins.
 * Sections are children of the root element, at depth 2, and value elements sit at depth 3.
 * ManifestListedFiles reads the tree directly for the file names of two sections, and
 * SplitCommaText splits the process list.
 */
#include "updater/AppUpdateManifest.h"

#include "client/AppUpdateConsts.h"
#include "foundation/logging/CodeSite.h"

#include <pugixml.hpp>

namespace hv {

TManifestData::TManifestData() {
    HV_TRACE_METHOD("TManifestData.Create");
}

TManifestData::~TManifestData() {
    // The trace is wrapped so that nothing it raises can leave the destructor.
    try {
        HV_TRACE_METHOD("TManifestData.Destroy");
    } catch (...) {
    }
}

void TManifestData::ClearAll() {
    HV_TRACE_METHOD("ClearAll");
    DeleteFiles.clear();
    StopServices.clear();
    KillProcesses.clear();
    RestartProcesses.clear();
    RestartServices.clear();
}

void TManifestParseData::StartElement(const std::string& name) {
    const auto& x = AppUpdateConsts().Manifest.XML;
    // The count rises before the comparisons, so the root element is depth 1, its sections are
    // depth 2 and their value elements are depth 3.
    ++Depth;
    if (Depth == 2) {
        if (name == x.DeleteFiles.RootName)
            RootValue = mrvDeleteFiles;
        else if (name == x.KillProcesses.RootName)
            RootValue = mrvKillProcesses;
        else if (name == x.RestartProcesses.RootName)
            RootValue = mrvRestartProcesses;
        else if (name == x.RestartServices.RootName)
            RootValue = mrvRestartServices;
        else if (name == x.StopServices.RootName)
            RootValue = mrvStopServices;
        else
            RootValue = mrvNone;
    } else if (Depth == 3) {
        if (name == x.DeleteFiles.FileName)
            CurValue = mvFileName;
        else if (name == x.KillProcesses.ProcName)
            CurValue = mvProcName;
        else if (name == x.StopServices.ServiceName)
            CurValue = mvServiceName;
        else
            RootValue = mrvNone; // the rest of this section is ignored
    }
}

void TManifestParseData::EndElement() {
    // EndElement runs while Depth is still the closing element's level. A section's end clears
    // RootValue, and a value element's end clears CurValue, before the count drops.
    if (Depth == 2)
        RootValue = mrvNone;
    else if (Depth == 3)
        CurValue = mvNone;
    --Depth;
}

void TManifestParseData::CharData(const std::string& text, TManifestData& data) {
    // Text directly under a section, or nested deeper than a value element, is dropped.
    if (Depth != 3)
        return;
    // KillProcesses is assigned, not appended. Each ProcName in that section replaces the list, so
    // only the last one's names remain.
    if (RootValue == mrvDeleteFiles && CurValue == mvFileName)
        data.DeleteFiles.push_back(text);
    else if (RootValue == mrvStopServices && CurValue == mvServiceName)
        data.StopServices.push_back(text);
    else if (RootValue == mrvKillProcesses && CurValue == mvProcName)
        data.KillProcesses = SplitCommaText(text);
    else if (RootValue == mrvRestartProcesses && CurValue == mvProcName)
        data.RestartProcesses.push_back(text);
    else if (RootValue == mrvRestartServices && CurValue == mvServiceName)
        data.RestartServices.push_back(text);
    CurValue = mvNone; // only the first piece of text of a value element counts
}

// Example: ` a, "b ""c"" d" ,` gives `a`, `b "c" d` and an empty item. "a,,b" gives a, an empty
// item and b, because the second comma ends an unquoted item at once. "a b" gives a and b.
std::vector<std::string> SplitCommaText(const std::string& text) {
    std::vector<std::string> items;
    size_t i = 0;
    const size_t n = text.size();
    auto isSep = [](char c) { return c == ',' || (unsigned char)c <= ' '; };
    while (i < n && (unsigned char)text[i] <= ' ')
        ++i;
    while (i < n) {
        std::string item;
        // A quote with no closing quote takes the rest of the text as the item.
        if (text[i] == '"') {
            ++i;
            while (i < n) {
                if (text[i] == '"') {
                    if (i + 1 < n && text[i + 1] == '"') {
                        item += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
        } else {
            while (i < n && !isSep(text[i]))
                item += text[i++];
        }
        items.push_back(item);
        while (i < n && (unsigned char)text[i] <= ' ')
            ++i;
        if (i < n && text[i] == ',') {
            ++i;
            while (i < n && (unsigned char)text[i] <= ' ')
                ++i;
            if (i == n)
                items.emplace_back(); // a trailing comma ends with an empty item
        }
    }
    return items;
}

namespace {

// Walks the tree as the event parser would see it: start, first text, children, end.
void Walk(const pugi::xml_node& node, TManifestParseData& state, TManifestData& data) {
    for (pugi::xml_node child : node.children()) {
        if (child.type() == pugi::node_element) {
            state.StartElement(child.name());
            Walk(child, state, data);
            state.EndElement();
        } else if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            state.CharData(child.value(), data);
        }
    }
}

} // namespace

bool ParseManifestText(const std::string& xml, TManifestData& data, std::string* error) {
    pugi::xml_document doc;
    const pugi::xml_parse_result result =
        doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_cdata, pugi::encoding_auto);
    TManifestParseData state;
    // The tree is walked even when loading failed, so the elements parsed before the error still
    // fill data. Walk starts at the document node, so the root element arrives at depth 1.
    Walk(doc, state, data);
    if (!result && error)
        *error = std::string(result.description()) + " at offset " + std::to_string(result.offset);
    return bool(result);
}

bool ManifestListedFiles(const std::string& xml, std::vector<std::string>& files, std::string* error) {
    const auto& x = AppUpdateConsts().Manifest.XML;
    pugi::xml_document doc;
    const pugi::xml_parse_result result =
        doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_auto);
    // On a parse error, files is left as it was. Only a parsed document clears it.
    if (!result) {
        if (error)
            *error = std::string(result.description()) + " at offset " + std::to_string(result.offset);
        return false;
    }
    files.clear();
    const pugi::xml_node root = doc.document_element();
    // Only sections that are direct children of the root element count. Other sections are
    // skipped.
    for (pugi::xml_node section : root.children()) {
        if (section.type() != pugi::node_element)
            continue;
        const std::string name = section.name();
        const TAppUpdateFileConsts* kind = name == x.Updater.RootName       ? &x.Updater.UpdateFile
                                           : name == x.UpdateFiles.RootName ? &x.UpdateFiles.UpdateFile
                                                                            : nullptr;
        if (!kind)
            continue;
        // children(name) yields only direct children with exactly that name. Entries without the
        // file-name attribute are skipped.
        for (pugi::xml_node file : section.children(kind->RootName.c_str())) {
            const pugi::xml_attribute attr = file.attribute(kind->AttributeFileName.c_str());
            if (!attr)
                continue;
            // The check comes before the push, so exactly kMaxListedFiles names pass. One more
            // returns false, with the names collected so far left in files.
            if (files.size() >= kMaxListedFiles) {
                if (error)
                    *error = "more than " + std::to_string(kMaxListedFiles) + " files listed";
                return false;
            }
            files.push_back(attr.value());
        }
    }
    return true;
}

} // namespace hv
