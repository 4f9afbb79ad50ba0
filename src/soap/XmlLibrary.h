#pragma once
// libxml2, opened at its first use (see foundation/system/LateLibrary.h for why): only the SOAP
// partners need it, and it brings ICU, whose symbols were all resolved at every start.
#include "foundation/system/LateLibrary.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>

namespace hv {

#define HV_XML_ENTRIES(X)                                                                                    \
    X(xmlAddChild)                                                                                           \
    X(xmlCopyDoc)                                                                                            \
    X(xmlDocDumpFormatMemoryEnc)                                                                             \
    X(xmlDocGetRootElement)                                                                                  \
    X(xmlDocSetRootElement)                                                                                  \
    X(xmlFreeDoc)                                                                                            \
    X(xmlGetLastError)                                                                                       \
    X(xmlGetNoNsProp)                                                                                        \
    X(xmlGetNsProp)                                                                                          \
    X(xmlInitParser)                                                                                         \
    X(xmlNewChild)                                                                                           \
    X(xmlNewDoc)                                                                                             \
    X(xmlNewDocNode)                                                                                         \
    X(xmlNewDocTextLen)                                                                                      \
    X(xmlNewNs)                                                                                              \
    X(xmlNewNsProp)                                                                                          \
    X(xmlNodeSetContent)                                                                                     \
    X(xmlReadMemory)                                                                                         \
    X(xmlSearchNsByHref)                                                                                     \
    X(xmlSetNs)

struct TXmlApi {
    HV_LATE_ENTRIES(HV_XML_ENTRIES)
    // The library's deallocator is a variable of the library, not a function.
    void xmlFree(void* p) const { (*FreeHook)(p); }
    xmlFreeFunc* FreeHook = nullptr;
};

// The entry points, loaded once (thread-safe), with the library's global state set up
// (xmlInitParser) before any of them is handed out; ELateLibraryError when libxml2 cannot be
// opened (the next call tries again).
const TXmlApi& Xml();

} // namespace hv
