#pragma once
// The two-part eligibility file that the practice server and BCBSALRealtime exchange: the marker,
// the ANSI X12 part, the marker again, the second part. Nothing else frames the parts.
#include <string>
#include <string_view>

namespace hv {

struct TBCBSALEligibilityFormat {
    const char* FormatID;
    const char* Description;
};

struct TBCBSALEligibilityConsts {
    TBCBSALEligibilityFormat Request;
    TBCBSALEligibilityFormat Response;
};

const TBCBSALEligibilityConsts& SharedBCBSALEligibilityConsts();

inline constexpr std::string_view BCBSALMarker = "<!!--BCBSAL--!!>";

class BCBSALEligibilityFormatWrapperLib {
public:
    // True when AllData starts with the marker (the name is spelt as the server's side spells it).
    static bool IsBCBSALEligibilityConent(std::string_view AllData);
    static std::string WrapContent(std::string_view ANSI27XData, std::string_view AB5XData);
    // The first 16 characters are taken to be the marker; the first part runs up to the next
    // marker found from the 16th character on, the second part is everything after it.
    static void UnwrapContent(std::string_view AllData, std::string& ANSI27XData, std::string& AB5XData);
    // True when the text starts with the marker and holds a second one: a file that both parts
    // can be taken from.
    static bool HasBothParts(std::string_view AllData);
};

} // namespace hv
