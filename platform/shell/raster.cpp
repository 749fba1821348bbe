/*
 * Turns a scan of the device folder into an environment variable that WebKit reads.
 */
#include "platform/shell/raster.h"

#include <cstdlib>
#include <string>
#include <system_error>

namespace ql::platform::shell {

bool ha_nodo_di_rendering(const std::filesystem::path& dri) {
  std::error_code e;
  // A missing or unreadable folder sets e instead of throwing, and counts as having no render
  // node.
  for (std::filesystem::directory_iterator it(dri, e), fine; !e && it != fine; it.increment(e)) {
    if (it->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

void scegli_rasterizzazione() {
  constexpr const char* kVariabile = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
  if (std::getenv(kVariabile) != nullptr || ha_nodo_di_rendering()) return;
  ::setenv(kVariabile, "1", 0);
}

}  // namespace ql::platform::shell
