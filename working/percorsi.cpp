/*
 * Splits paths into cleaned components, so that prefix tests and parents do not depend on doubled
 * separators or inner dots.
 */
#include "working/percorsi.h"

#include <optional>

namespace ql::working {

std::vector<std::string> componenti(const std::filesystem::path& p) {
  std::vector<std::string> parti;
  for (const std::filesystem::path& parte : p) {
    const std::string& testo = parte.native();
    if (testo.empty() || (testo == "." && !parti.empty())) continue;
    parti.push_back(testo);
  }
  return parti;
}

bool inizia_con(const std::filesystem::path& p, const std::filesystem::path& base) {
  std::vector<std::string> a = componenti(p);
  std::vector<std::string> b = componenti(base);
  if (b.size() > a.size()) return false;
  // Whole components are compared, so "a/bc" does not begin with "a/b"; an empty base is a prefix
  // of every path.
  for (size_t i = 0; i < b.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

std::optional<std::filesystem::path> genitore(const std::filesystem::path& p) {
  std::vector<std::string> parti = componenti(p);
  if (parti.empty()) return std::nullopt;
  if (parti.size() == 1 && p.has_root_directory()) return std::nullopt;
  std::filesystem::path su;
  // "/a/b" is rebuilt as "/a"; "a" alone gives an empty path.
  for (size_t i = 0; i + 1 < parti.size(); ++i) su /= parti[i];
  return su;
}

}  // namespace ql::working
