/*
 * Builds and splits the two-part BCBS AL eligibility text. WrapContent writes the marker, the
 * first part, the marker again and the second part. UnwrapContent takes that text apart again at
 * the second marker. HasBothParts tells whether the text holds both markers.
 */
#include "plugins/partners/bcbsal/BCBSALEligibilityFormat.h"

namespace hv {

const TBCBSALEligibilityConsts& SharedBCBSALEligibilityConsts() {
    static const TBCBSALEligibilityConsts consts{{"BCBSALELIGREQ", "BCBS AL Eligibility Request"},
                                                 {"BCBSALELIGRESP", "BCBS AL Eligibility Response"}};
    return consts;
}

bool BCBSALEligibilityFormatWrapperLib::IsBCBSALEligibilityConent(std::string_view AllData) {
    // substr clamps to the data's length, so text shorter than the marker compares unequal and
    // gives false.
    return AllData.substr(0, BCBSALMarker.size()) == BCBSALMarker;
}

std::string BCBSALEligibilityFormatWrapperLib::WrapContent(std::string_view ANSI27XData,
                                                           std::string_view AB5XData) {
    std::string out;
    out.reserve(2 * BCBSALMarker.size() + ANSI27XData.size() + AB5XData.size());
    out.append(BCBSALMarker).append(ANSI27XData).append(BCBSALMarker).append(AB5XData);
    return out;
}

void BCBSALEligibilityFormatWrapperLib::UnwrapContent(std::string_view AllData, std::string& ANSI27XData,
                                                      std::string& AB5XData) {
    // the search starts on the 16th character, the last one of the leading marker
    const size_t from = BCBSALMarker.size() - 1;
    const size_t at = AllData.size() > from ? AllData.find(BCBSALMarker, from) : std::string_view::npos;
    if (at == std::string_view::npos) {
        ANSI27XData.clear();
        // With no second marker, the first part is empty and the second part gets everything from
        // the 16th character on.
        AB5XData = std::string(AllData.size() > from ? AllData.substr(from) : std::string_view());
        return;
    }
    const size_t start = BCBSALMarker.size();
    // Example: marker+"ABC"+marker+"XYZ" finds the second marker at 19, giving "ABC" and "XYZ". A
    // second marker found before position 16 gives an empty first part.
    ANSI27XData = std::string(at > start ? AllData.substr(start, at - start) : std::string_view());
    AB5XData = std::string(AllData.substr(at + BCBSALMarker.size()));
}

bool BCBSALEligibilityFormatWrapperLib::HasBothParts(std::string_view AllData) {
    // This search starts at 16, after the whole leading marker, whereas UnwrapContent starts its
    // search at 15.
    return IsBCBSALEligibilityConent(AllData) &&
           AllData.find(BCBSALMarker, BCBSALMarker.size()) != std::string_view::npos;
}

} // namespace hv
