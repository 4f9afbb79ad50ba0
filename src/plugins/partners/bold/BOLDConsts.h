#pragma once
// The format identifiers under which BOLD files travel between the practice server and scripts.
#include "foundation/text/TarvikConsts.h"

namespace hv {

class TBOLDConstsServerRequestOptions : public TTarvikConstListStr {
public:
    const char* ClassName() const override { return "TBOLDConstsServerRequestOptions"; }
};
class TBOLDConstsServerResponseOptions : public TTarvikConstListStr {
public:
    const char* ClassName() const override { return "TBOLDConstsServerResponseOptions"; }
};

struct TBOLDConstsServerRequest {
    std::string FormatID = "BOLDREQ";
    std::string Description = "BOLD Request (Orders)";
    std::string PlugInID;
    TBOLDConstsServerRequestOptions Options; // empty
};

struct TBOLDConstsServerResponse {
    std::string FormatID = "BOLDRESP";
    std::string Description = "BOLD Response (Results)";
    TBOLDConstsServerResponseOptions Options; // empty
};

class TBOLDConstsShared : public TTarvikConst {
public:
    TBOLDConstsServerRequest Request;
    TBOLDConstsServerResponse Response;
};

// The one process-wide catalog, made on first use.
const TBOLDConstsShared& SharedBOLDConsts();

} // namespace hv
