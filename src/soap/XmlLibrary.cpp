#include "soap/XmlLibrary.h"

namespace hv {

const TXmlApi& Xml() {
    return LateLibrary<TXmlApi>("libxml2.so.2", "XML", [](const TLateLibrary& lib, TXmlApi& a) {
        HV_LATE_BIND(HV_XML_ENTRIES);
        a.FreeHook = static_cast<xmlFreeFunc*>(lib.Entry("xmlFree"));
    });
}

} // namespace hv
