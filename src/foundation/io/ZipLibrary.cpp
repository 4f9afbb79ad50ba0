/*
 * Fills the single TZipApi from libzip.so.4, binding each function named in HV_ZIP_ENTRIES.
 */
#include "foundation/io/ZipLibrary.h"

namespace hv {

const TZipApi& Zip() {
    return LateLibrary<TZipApi>("libzip.so.4", "ZIP archive",
                                [](const TLateLibrary& lib, TZipApi& a) { HV_LATE_BIND(HV_ZIP_ENTRIES); });
}

} // namespace hv
