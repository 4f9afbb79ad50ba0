/*
 * Holds the one BOLD format catalog, built on the first call.
 */
#include "plugins/partners/bold/BOLDConsts.h"

namespace hv {

const TBOLDConstsShared& SharedBOLDConsts() {
    static const TBOLDConstsShared consts;
    return consts;
}

} // namespace hv
