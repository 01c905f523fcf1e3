#include "app/window_manager_requests.h"

#include <QGuiApplication>
#include <QWidget>

#include <optional>

// Xlib's macros (None, Bool, Status...) clash with Qt's names: included after Qt.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tapwedge::app {
namespace {

constexpr long kOnEveryDesktop = 0xFFFFFFFF;
constexpr long kFromThePager = 2;  // the source of a request made on the user's behalf

Display* X11Display() {
    const auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 != nullptr ? x11->display() : nullptr;
}

// The first CARDINAL of a window property, when it has one.
std::optional<long> Cardinal(Display* display, Window window, const char* property) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<long> value;
    if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 1, False, XA_CARDINAL,
                           &type, &format, &count, &after, &data) == Success &&
        data != nullptr && format == 32 && count == 1) {
        value = *reinterpret_cast<const long*>(data);
    }
    if (data != nullptr) XFree(data);
    return value;
}

// Whether the window manager lists the hint among those it handles.
bool Supported(Display* display, const char* hint) {
    const Atom wanted = XInternAtom(display, hint, False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool supported = false;
    if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_SUPPORTED", False), 0,
                           1024, False, XA_ATOM, &type, &format, &count, &after, &data) == Success &&
        data != nullptr && format == 32) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count && !supported; ++i) supported = atoms[i] == wanted;
    }
    if (data != nullptr) XFree(data);
    return supported;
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
    const std::optional<long> current = Cardinal(display, DefaultRootWindow(display), "_NET_CURRENT_DESKTOP");
    const std::optional<long> its = Cardinal(display, id, "_NET_WM_DESKTOP");
    if (!current || !its || *its == *current || *its == kOnEveryDesktop) return false;
    // Moved to the user rather than the user to it: the desktop the user works on stays.
    if (Supported(display, "_NET_WM_DESKTOP")) {
        Send(display, id, "_NET_WM_DESKTOP", *current, kFromThePager);
    } else {
        Send(display, DefaultRootWindow(display), "_NET_CURRENT_DESKTOP", *its, CurrentTime);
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
