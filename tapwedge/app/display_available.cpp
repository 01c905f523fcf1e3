/*
 * Decides before Qt starts whether a display is reachable. Without QT_QPA_PLATFORM it accepts a
 * named Wayland display or an X server that opens. Otherwise it walks the semicolon-separated list
 * and accepts on the first entry whose display is present; entries other than xcb and wayland
 * count as present.
 */
#include "app/display_available.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

namespace tapwedge::app {
namespace {

bool XDisplayAnswers() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    XCloseDisplay(display);
    return true;
}

// Only checks that the name is set and non-empty; nothing connects.
bool WaylandDisplayNamed() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    return name != nullptr && *name != '\0';
}

bool PlatformHasDisplay(std::string_view platform) {
    if (platform.starts_with("xcb")) return XDisplayAnswers();
    if (platform.starts_with("wayland")) return WaylandDisplayNamed();
    return true;
}

}  // namespace

bool DisplayAvailable() {
    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    if (chosen == nullptr || *chosen == '\0') return WaylandDisplayNamed() || XDisplayAnswers();
    // Qt tries the platforms of a list in turn.
    const std::string_view platforms = chosen;
    // Empty entries are skipped: for "xcb;" the second pass has at 4, end 4.
    for (std::size_t at = 0; at <= platforms.size();) {
        const std::size_t end = std::min(platforms.find(';', at), platforms.size());
        if (end > at && PlatformHasDisplay(platforms.substr(at, end - at))) return true;
        at = end + 1;
    }
    return false;
}

}  // namespace tapwedge::app
