// The maker's update server, which serves every catalogue and the release
// document. Its paths are fixed by what the maker publishes.
#pragma once

#include <string_view>

namespace ql::online {

inline constexpr std::string_view kServerMaker = "https://updates.narv.example";

}  // namespace ql::online
