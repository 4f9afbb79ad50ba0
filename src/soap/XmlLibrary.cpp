#include "soap/XmlLibrary.h"

namespace hv {

const TXmlApi& Xml() {
    return LateLibrary<TXmlApi>("libxml2.so.2", "XML", [](const TLateLibrary& lib, TXmlApi& a) {
        HV_LATE_BIND(HV_XML_ENTRIES);
        a.FreeHook = static_cast<xmlFreeFunc*>(lib.Entry("xmlFree"));
        // Once, under the loader's lock: without it, threads that make their first documents at the
        // same moment race to set up the library's globals (dictionaries, encoders, allocator
        // hooks), and one of them crashes while serialising.
        a.xmlInitParser();
    });
}

} // namespace hv
