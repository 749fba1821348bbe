// How the web view rasterises the page. WebKit draws through OpenGL
// wherever it answers; without a graphics card that is Mesa's software
// renderer, and rasterising through it costs more than drawing
// with the CPU directly (the longest frame of a page of scrolling over 500
// Programs about 23 ms against 18, a full draw painted in 32 ms against 23);
// Mesa's renderer has also been seen to crash WebKit's raster thread.
#pragma once

#include <filesystem>

namespace ql::platform::shell {

// Whether `dri` (the kernel's DRM device folder) holds a render node
// (renderD*), that is a GPU that can draw. A display-only device (cardN
// alone, as the firmware frame buffer of a virtual machine) does not count.
bool ha_nodo_di_rendering(const std::filesystem::path& dri = "/dev/dri");

// Without a render node, has WebKit rasterise with the CPU, unless the user
// chose already (WEBKIT_SKIA_ENABLE_CPU_RENDERING set either way). Call it
// before any thread starts: it may set an environment variable.
void scegli_rasterizzazione();

}  // namespace ql::platform::shell
