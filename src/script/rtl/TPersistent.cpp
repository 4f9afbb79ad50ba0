/*
 * Raises EConvertError naming both classes, unless a descendant overrides Assign.
 */
#include "script/rtl/TPersistent.h"

#include <string>

namespace hv::rtl {

void TPersistent::Assign(const TPersistent& source) {
    throw EConvertError(std::string("Cannot assign a ") + source.ClassName() + " to a " + ClassName());
}

} // namespace hv::rtl
