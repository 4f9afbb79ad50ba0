/*
 * Builds, writes, parses and queries libxml2 documents for the SOAP client, all through the Xml()
 * function table. Requests are assembled with NewDocument, UseNamespace and the Add functions,
 * whose texts CheckXmlText validates, and are written by Serialize. Answers go through Parse,
 * which caps size and refuses DTDs, and are read with ChildElements, FindChild, IsElement, Text
 * and Attribute. SerializeMasked, ElementTexts and HideSecrets keep secret element texts out of
 * logs and messages.
 */
#include "soap/SoapXml.h"

#include "soap/XmlLibrary.h"

#include <libxml/parser.h>
#include <libxml/xmlsave.h>

#include <cstring>

namespace hv::soapxml {

namespace {

const xmlChar* X(const std::string& s) {
    return reinterpret_cast<const xmlChar*>(s.c_str());
}

std::string Name(std::string_view s) {
    return std::string(s);
}

// A null libxml string becomes an empty view, so name comparisons need no null check.
std::string_view View(const xmlChar* s) {
    return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

// Walks node and its following siblings; a matching element's content is replaced by the mask and
// its subtree is not visited, while any other element is searched recursively.
void MaskElements(xmlNode* node, const std::vector<std::string>& names) {
    for (xmlNode* n = node; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE)
            continue;
        bool masked = false;
        for (const auto& name : names)
            if (View(n->name) == name) {
                Xml().xmlNodeSetContent(n, reinterpret_cast<const xmlChar*>("********"));
                masked = true;
                break;
            }
        if (!masked)
            MaskElements(n->children, names);
    }
}

// Same walk as MaskElements but read-only: each matching element contributes its direct text, and
// its descendants are skipped.
void CollectTexts(const xmlNode* node, const std::vector<std::string>& names, std::vector<std::string>& out) {
    for (const xmlNode* n = node; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE)
            continue;
        bool named = false;
        for (const auto& name : names)
            if (View(n->name) == name) {
                out.push_back(Text(n));
                named = true;
                break;
            }
        if (!named)
            CollectTexts(n->children, names, out);
    }
}

void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
    if (what.empty())
        return;
    // The search resumes after the inserted replacement, so a replacement that contains what, such
    // as "*" by "**", is not matched again.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

// The forms a text takes in XML: escaped as element content, and with quotes escaped as well.
std::vector<std::string> EscapedForms(const std::string& text) {
    // The secret a"b&c gives content a"b&amp;c and attribute a&quot;b&amp;c; a text without
    // special characters gives two copies of itself.
    std::string content, attribute;
    for (char c : text) {
        switch (c) {
        case '&': content += "&amp;"; attribute += "&amp;"; break;
        case '<': content += "&lt;"; attribute += "&lt;"; break;
        case '>': content += "&gt;"; attribute += "&gt;"; break;
        case '"': content += c; attribute += "&quot;"; break;
        case '\'': content += c; attribute += "&apos;"; break;
        default: content += c; attribute += c;
        }
    }
    return {content, attribute};
}

} // namespace

TXmlDocument NewDocument(const std::string& rootName, const std::string& nsUri, const std::string& prefix) {
    TXmlDocument doc(Xml().xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")));
    if (!doc)
        throw ESoapXmlError("Out of memory building an XML document");
    xmlNode* root = Xml().xmlNewDocNode(doc.get(), nullptr, X(rootName), nullptr);
    Xml().xmlDocSetRootElement(doc.get(), root);
    // An empty prefix declares a default namespace; the root takes the declared namespace as its
    // own.
    Xml().xmlSetNs(root, Xml().xmlNewNs(root, X(nsUri), prefix.empty() ? nullptr : X(prefix)));
    return doc;
}

xmlNs* UseNamespace(xmlNode* element, const std::string& nsUri, const std::string& prefix) {
    // An in-scope declaration of the URI is reused whatever its prefix, so prefix only applies
    // when a new one is declared on element.
    if (xmlNs* ns = Xml().xmlSearchNsByHref(element->doc, element, X(nsUri)))
        return ns;
    return Xml().xmlNewNs(element, X(nsUri), prefix.empty() ? nullptr : X(prefix));
}

xmlNode* AddElement(xmlNode* parent, xmlNs* ns, std::string_view name) {
    return Xml().xmlNewChild(parent, ns, X(Name(name)), nullptr);
}

xmlNode* AddTextElement(xmlNode* parent, xmlNs* ns, std::string_view name, std::string_view text) {
    // Checked before the element is created, so invalid text leaves the tree unchanged.
    CheckXmlText(text, name);
    xmlNode* e = AddElement(parent, ns, name);
    if (!text.empty()) {
        // a text node: the serializer escapes whatever it holds
        xmlNode* t = Xml().xmlNewDocTextLen(parent->doc, reinterpret_cast<const xmlChar*>(text.data()),
                                            int(text.size()));
        Xml().xmlAddChild(e, t);
    }
    return e;
}

void CheckXmlText(std::string_view text, std::string_view elementName) {
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        char32_t cp;
        size_t len;
        // The lead byte gives the length and its payload bits: 0xxxxxxx one byte, 110xxxxx two,
        // 1110xxxx three, 11110xxx four; a stray continuation byte or 0xF8 and above is refused.
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            len = 3;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            len = 4;
        } else {
            throw ESoapXmlError("The value of " + Name(elementName) + " is not valid UTF-8 text");
        }
        if (i + len > text.size())
            throw ESoapXmlError("The value of " + Name(elementName) + " is not valid UTF-8 text");
        for (size_t k = 1; k < len; ++k) {
            const unsigned char cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80)
                throw ESoapXmlError("The value of " + Name(elementName) + " is not valid UTF-8 text");
            // Each continuation byte adds six bits: C3 A9 gives 0x03, then (0x03 << 6) | 0x29 =
            // 0xE9, at least 0x80, so it is accepted.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // An overlong form encodes a value that needed fewer bytes: C0 80 decodes to 0 with length
        // 2 and is refused.
        const bool overlong =
            (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
        if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            throw ESoapXmlError("The value of " + Name(elementName) + " is not valid UTF-8 text");
        // XML 1.0 allows only tab, line feed and carriage return below 0x20, and neither U+FFFE
        // nor U+FFFF; the byte 0x01 is reported as character #1.
        if ((cp < 0x20 && cp != 0x09 && cp != 0x0A && cp != 0x0D) || cp == 0xFFFE || cp == 0xFFFF)
            throw ESoapXmlError("The value of " + Name(elementName) + " holds the character #" +
                                std::to_string(unsigned(cp)) + ", which XML 1.0 cannot carry");
        i += len;
    }
}

std::string Serialize(const xmlDoc* doc) {
    xmlChar* buf = nullptr;
    int size = 0;
    // Format flag 0 adds no indentation; libxml allocates the buffer, which is released with
    // xmlFree after the copy.
    Xml().xmlDocDumpFormatMemoryEnc(const_cast<xmlDoc*>(doc), &buf, &size, "UTF-8", 0);
    if (!buf)
        throw ESoapXmlError("The XML document could not be written");
    std::string out(reinterpret_cast<const char*>(buf), size_t(size));
    Xml().xmlFree(buf);
    return out;
}

TXmlDocument Parse(std::string_view text) {
    if (text.size() > SoapMaxXmlSize)
        throw ESoapXmlError("XML answer larger than " + std::to_string(SoapMaxXmlSize) + " bytes");
    TXmlDocument doc(Xml().xmlReadMemory(text.data(), int(text.size()), nullptr, nullptr,
                                         XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc) {
        const xmlError* e = Xml().xmlGetLastError();
        std::string why = e && e->message ? e->message : "not well-formed";
        // Trailing line breaks are trimmed so the reason fits on one line of the error.
        while (!why.empty() && (why.back() == '\n' || why.back() == '\r'))
            why.pop_back();
        throw ESoapXmlError("The answer is not well-formed XML: " + why);
    }
    // An internal or external DTD subset refuses the whole document, so no entity declarations
    // reach the caller.
    if (doc->intSubset || doc->extSubset)
        throw ESoapXmlError("The answer holds a document type declaration, which is refused");
    if (!Xml().xmlDocGetRootElement(doc.get()))
        throw ESoapXmlError("The answer has no root element");
    return doc;
}

std::string SerializeMasked(const xmlDoc* doc, const std::vector<std::string>& localNames) {
    // A deep copy (the 1 requests recursion) is masked, so the caller's document keeps its real
    // values.
    TXmlDocument copy(Xml().xmlCopyDoc(const_cast<xmlDoc*>(doc), 1));
    if (!copy)
        throw ESoapXmlError("Out of memory copying an XML document");
    MaskElements(Xml().xmlDocGetRootElement(copy.get()), localNames);
    return Serialize(copy.get());
}

std::vector<std::string> ElementTexts(const xmlDoc* doc, const std::vector<std::string>& localNames) {
    std::vector<std::string> out;
    if (doc)
        CollectTexts(Xml().xmlDocGetRootElement(const_cast<xmlDoc*>(doc)), localNames, out);
    return out;
}

std::string HideSecrets(std::string text, const std::vector<std::string>& secrets) {
    static const std::string mask = "********";
    for (const std::string& secret : secrets) {
        // An empty secret is skipped, since it would match everywhere.
        if (secret.empty())
            continue;
        ReplaceAll(text, secret, mask);
        // The escaped forms are hidden as well, so a secret containing & or < that appears escaped
        // in the text is masked too.
        for (const std::string& form : EscapedForms(secret))
            ReplaceAll(text, form, mask);
    }
    return text;
}

std::vector<xmlNode*> ChildElements(const xmlNode* node) {
    std::vector<xmlNode*> out;
    // Only element nodes are kept, in document order; a null node gives an empty list.
    for (xmlNode* n = node ? node->children : nullptr; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE)
            out.push_back(n);
    return out;
}

bool IsElement(const xmlNode* node, std::string_view localName, std::string_view nsUri) {
    if (!node || node->type != XML_ELEMENT_NODE || View(node->name) != localName)
        return false;
    // An empty nsUri accepts the element in any namespace or none.
    if (nsUri.empty())
        return true;
    return node->ns && View(node->ns->href) == nsUri;
}

xmlNode* FindChild(const xmlNode* node, std::string_view localName, std::string_view nsUri) {
    for (xmlNode* n = node ? node->children : nullptr; n; n = n->next)
        if (IsElement(n, localName, nsUri))
            return n;
    return nullptr;
}

std::string Text(const xmlNode* node) {
    std::string out;
    // Only direct text and CDATA children are joined; text inside child elements is left out, and
    // a null node gives an empty string.
    for (const xmlNode* n = node ? node->children : nullptr; n; n = n->next)
        if ((n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) && n->content)
            out += reinterpret_cast<const char*>(n->content);
    return out;
}

std::string Attribute(const xmlNode* node, const char* name) {
    // Reads only an attribute without a namespace; the copy libxml returns is freed after
    // conversion, and a missing attribute gives an empty string.
    xmlChar* v = Xml().xmlGetNoNsProp(node, BAD_CAST name);
    if (!v)
        return {};
    std::string out(reinterpret_cast<const char*>(v));
    Xml().xmlFree(v);
    return out;
}

} // namespace hv::soapxml
