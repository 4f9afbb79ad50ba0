#pragma once
// TPersistent of the script class library: objects that can copy another of their kind.
#include "foundation/Exception.h"

namespace hv::rtl {

class TPersistent {
public:
    TPersistent() = default;
    TPersistent(const TPersistent&) = delete;
    TPersistent& operator=(const TPersistent&) = delete;
    virtual ~TPersistent() = default;
    virtual const char* ClassName() const { return "TPersistent"; }
    // Copies source into this object; raises EConvertError when the kinds do not fit.
    virtual void Assign(const TPersistent& source);
};

} // namespace hv::rtl
