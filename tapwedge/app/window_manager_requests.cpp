#include "app/window_manager_requests.h"

#include <QWidget>

#include <algorithm>
#include <optional>

#include "app/x11_properties.h"

namespace tapwedge::app {
namespace {

constexpr unsigned long kOnEveryDesktop = 0xFFFFFFFF;
constexpr long kFromThePager = 2;  // the source of a request made on the user's behalf

// The CARDINAL of a window property, when it has exactly one.
std::optional<unsigned long> Cardinal(Display* display, Window window, const char* property) {
    const std::vector<unsigned long> items = PropertyItems(display, window, property, XA_CARDINAL, 1);
    if (items.size() != 1) return std::nullopt;
    return items.front();
}

// Whether the window manager lists the hint among those it handles.
bool Supported(Display* display, const char* hint) {
    const Atom wanted = XInternAtom(display, hint, False);
    const std::vector<unsigned long> supported =
        PropertyItems(display, DefaultRootWindow(display), "_NET_SUPPORTED", XA_ATOM, 1024);
    return std::find(supported.begin(), supported.end(), wanted) != supported.end();
}

void Send(Display* display, Window window, const char* message, long first, long second) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, message, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = first;
    event.xclient.data.l[1] = second;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XFlush(display);
}

}  // namespace

bool BringToCurrentDesktop(QWidget* window) {
    Display* display = X11Display();
    if (display == nullptr) return false;
    const auto id = static_cast<Window>(window->winId());
    const std::optional<unsigned long> current =
        Cardinal(display, DefaultRootWindow(display), "_NET_CURRENT_DESKTOP");
    const std::optional<unsigned long> its = Cardinal(display, id, "_NET_WM_DESKTOP");
    if (!current || !its || *its == *current || *its == kOnEveryDesktop) return false;
    // Moved to the user rather than the user to it: the desktop the user works on stays.
    if (Supported(display, "_NET_WM_DESKTOP")) {
        Send(display, id, "_NET_WM_DESKTOP", static_cast<long>(*current), kFromThePager);
    } else {
        Send(display, DefaultRootWindow(display), "_NET_CURRENT_DESKTOP", static_cast<long>(*its), CurrentTime);
    }
    return true;
}

// A window that the window manager hid without minimising it (its "show desktop", another
// desktop) is unmapped, and Qt keeps an activation request for it until it is mapped again.
// Asked directly, as a taskbar asks on a click, the window manager shows and activates it.
void AskWindowManagerToActivate(QWidget* window) {
    Display* display = X11Display();
    if (display == nullptr) return;
    Send(display, static_cast<Window>(window->winId()), "_NET_ACTIVE_WINDOW", kFromThePager, CurrentTime);
}

}  // namespace tapwedge::app
