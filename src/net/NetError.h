#pragma once
// Errors of the socket and HTTP layer.
#include "foundation/Exception.h"

namespace hv {

HV_DECLARE_EXCEPTION(ENetError, Exception);
// A connect, read or write that did not finish within its time-out.
HV_DECLARE_EXCEPTION(ENetTimeout, ENetError);
// A wait that its caller's cancel request ended (see TNetCancelled).
HV_DECLARE_EXCEPTION(ENetCancelled, ENetError);

} // namespace hv
