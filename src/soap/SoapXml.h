#pragma once
// XML for SOAP partners, on libxml2: documents built node by node (the library escapes every
// text), answers parsed without DTDs or network access, and helpers to walk them.
#include "foundation/Exception.h"
#include "soap/XmlLibrary.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

// Malformed XML, a text that XML 1.0 cannot carry, an answer of the wrong shape.
HV_DECLARE_EXCEPTION(ESoapXmlError, Exception);

struct TXmlDocFree {
    void operator()(xmlDoc* doc) const { Xml().xmlFreeDoc(doc); }
};
using TXmlDocument = std::unique_ptr<xmlDoc, TXmlDocFree>;

// Largest answer text that is parsed.
inline constexpr size_t SoapMaxXmlSize = 16u * 1024 * 1024;

namespace soapxml {

// A new document with one root element in the namespace (declared on it with the prefix).
TXmlDocument NewDocument(const std::string& rootName, const std::string& nsUri, const std::string& prefix);

// The namespace declared on an element (or its ancestors) for the URI; declares it on the element
// with the prefix when none is in scope.
xmlNs* UseNamespace(xmlNode* element, const std::string& nsUri, const std::string& prefix);

// A new child element in the namespace (nullptr: no namespace).
xmlNode* AddElement(xmlNode* parent, xmlNs* ns, std::string_view name);
// A new child element holding the text; the text is checked first (CheckXmlText).
xmlNode* AddTextElement(xmlNode* parent, xmlNs* ns, std::string_view name, std::string_view text);

// Raises ESoapXmlError when the UTF-8 text is not valid UTF-8 or holds a character that XML 1.0
// cannot carry (C0 controls other than TAB, CR and LF; U+FFFE, U+FFFF). The message names the
// element and the character's code, never the text.
void CheckXmlText(std::string_view text, std::string_view elementName);

// The document as UTF-8 text with its XML declaration.
std::string Serialize(const xmlDoc* doc);

// Parses an answer: no DTD (a document type declaration is refused), no network, no entity
// substitution, at most SoapMaxXmlSize bytes.
TXmlDocument Parse(std::string_view text);

// A copy of the document's text in which the content of every element with one of the local
// names is replaced by "********" (for logs).
std::string SerializeMasked(const xmlDoc* doc, const std::vector<std::string>& localNames);

// The texts of every element with one of the local names, in document order (the secrets that a
// log or an error must not repeat).
std::vector<std::string> ElementTexts(const xmlDoc* doc, const std::vector<std::string>& localNames);

// The text with every occurrence of each secret, as is or XML-escaped, replaced by "********"
// (for a peer's answer or fault that echoes a password back). Empty secrets are skipped.
std::string HideSecrets(std::string text, const std::vector<std::string>& secrets);

// Element children of a node, in order.
std::vector<xmlNode*> ChildElements(const xmlNode* node);
// The first element child with the local name (any namespace when nsUri is empty), or nullptr.
xmlNode* FindChild(const xmlNode* node, std::string_view localName, std::string_view nsUri = {});
// The text content of an element (its text and CDATA children).
std::string Text(const xmlNode* node);
// The value of an attribute without a namespace, or "" when the element has none by that name.
std::string Attribute(const xmlNode* node, const char* name);
bool IsElement(const xmlNode* node, std::string_view localName, std::string_view nsUri);

} // namespace soapxml

} // namespace hv
