// Comparing paths component by component, as the folder pane and the
// rename check do: "a/b/" and "a/./b" have the components a and b, and a
// path begins with another when its first components are the other's.
// Lexical only; nothing touches disk. Any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ql::working {

// The components, without empty ones (trailing or doubled separators) and
// without "." after the first.
std::vector<std::string> componenti(const std::filesystem::path& p);

// True when `p` begins with every component of `base` (also when equal).
bool inizia_con(const std::filesystem::path& p, const std::filesystem::path& base);

// The path rebuilt from its components, one fewer; none when it has at
// most one component besides a root.
std::optional<std::filesystem::path> genitore(const std::filesystem::path& p);

}  // namespace ql::working
