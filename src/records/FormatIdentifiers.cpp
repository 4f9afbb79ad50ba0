/*
 * Returns each of the three catalogs declared in FormatIdentifiers.h as a function-local static,
 * built on the first call and shared by every later caller.
 */
#include "records/FormatIdentifiers.h"

namespace hv {

const THL7ConstsShared& SharedHL7Consts() {
    static const THL7ConstsShared consts;
    return consts;
}

const TANSIX12MainConstsSharedServer& SharedANSIX12MainConsts() {
    static const TANSIX12MainConstsSharedServer consts;
    return consts;
}

const TANSIX12BillingConstsSharedServer& SharedANSIX12BillingConsts() {
    static const TANSIX12BillingConstsSharedServer consts;
    return consts;
}

} // namespace hv
