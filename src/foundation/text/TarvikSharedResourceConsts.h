#pragma once
// Resource texts shared by the helper library and the constant tables.
namespace hv {

inline constexpr const char* rsUnknown = "Unknown";
inline constexpr const char* rsYes = "Yes";
inline constexpr const char* rsNo = "No";
inline constexpr const char* rsCouldNotLoad = "Could not load %s"; // printf-style, one text argument

} // namespace hv
