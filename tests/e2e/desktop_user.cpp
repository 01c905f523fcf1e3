/*
 * Drives an X display the way a person would, for end-to-end tests: it finds windows by title or
 * class, fakes pointer and key events through XTest, and sends window-manager requests as a pager
 * does. The constructor opens one connection and keeps in error_ why it could not, and the entry
 * points check error_ first, then give 0, false or, for Screen, that reason. The private
 * Connection holds the display, the root window and two interned atoms, and walks the window tree.
 * The public methods pair its lookups with Until, which polls a condition every 10 ms up to a
 * deadline.
 */
#include "desktop_user.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPollInterval = std::chrono::milliseconds(10);
// Between two keys: events of one millisecond would let the toolkit take a release and the next
// press of the same key for auto-repeat.
constexpr auto kKeyGap = std::chrono::milliseconds(3);
// _NET_WM_DESKTOP of a window on every virtual desktop.
constexpr long kEveryDesktop = 0xFFFFFFFF;
// The source of a request that a pager makes on the user's behalf.
constexpr long kFromThePager = 2;

// Windows come and go under the test's feet: a request about one that has just been destroyed
// fails, which is an answer here, not a reason to end the process.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

// The condition is tried before the deadline is checked, so a timeout of 0 or less still tests it
// once, and the last test comes just before false is returned.
bool Until(int timeoutMs, const std::function<bool()>& done) {
    for (auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);;) {
        if (done()) return true;
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(kPollInterval);
    }
}

// A trailing separator adds no empty part: "ctrl+a" gives {"ctrl", "a"}, "a+" gives {"a"} and an
// empty text gives nothing.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
    return parts;
}

}  // namespace

// display stays null when XOpenDisplay fails, and root and the atoms stay 0 when XTest is missing.
struct DesktopUser::Connection {
    Display* display = nullptr;
    Window root = 0;
    Atom netWmName = 0;
    Atom utf8 = 0;

    std::vector<Window> Children(Window parent) const {
        Window rootReturn = 0, parentReturn = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        std::vector<Window> list;
        // A failed query, for example on a window destroyed meanwhile, leaves the list empty; on
        // success the ids are copied before Xlib's array is freed.
        if (XQueryTree(display, parent, &rootReturn, &parentReturn, &children, &count) != 0) {
            list.assign(children, children + count);
            if (children != nullptr) XFree(children);
        }
        return list;
    }

    bool Viewable(Window window) const {
        XWindowAttributes attributes{};
        // IsViewable also needs every ancestor mapped, so a client inside an unmapped frame counts
        // as not shown.
        return XGetWindowAttributes(display, window, &attributes) != 0 &&
               attributes.map_state == IsViewable;
    }

    std::string Title(Window window) const {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string title;
        // _NET_WM_NAME is read as UTF-8 up to 1024 32-bit units; a window without it falls back to
        // the older WM_NAME.
        if (XGetWindowProperty(display, window, netWmName, 0, 1024, False, utf8, &type, &format,
                               &count, &after, &data) == Success &&
            data != nullptr && type == utf8 && format == 8) {
            title.assign(reinterpret_cast<const char*>(data), count);
        }
        if (data != nullptr) XFree(data);
        if (!title.empty()) return title;
        char* name = nullptr;
        if (XFetchName(display, window, &name) != 0 && name != nullptr) {
            title = name;
            XFree(name);
        }
        return title;
    }

    std::string ClassName(Window window) const {
        XClassHint hint{};
        std::string name;
        if (XGetClassHint(display, window, &hint) != 0) {
            // Only the instance part (res_name) is compared, never res_class.
            if (hint.res_name != nullptr) name = hint.res_name;
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
        return name;
    }

    Window FocusWindow() const {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        return focus;
    }

    // A viewable window of the class inside another program's window (the tray's), or 0. A
    // window manager's frames have no class: the program's own top-level windows inside them
    // are not embedded.
    Window EmbeddedWindowOfClass(Window parent, const std::string& resName, bool insideOther) const {
        // Example: root, then a frame without a class, then the program's window of class resName:
        // that window is not returned, because no other program's window lies above it. Root, then
        // a panel of another class, then the icon: passing the panel sets other, so the icon
        // matches.
        for (Window child : Children(parent)) {
            const std::string name = ClassName(child);
            if (insideOther && name == resName && Viewable(child)) return child;
            const bool other = insideOther || (!name.empty() && name != resName);
            if (Window found = EmbeddedWindowOfClass(child, resName, other)) return found;
        }
        return 0;
    }

    bool Popup(Window window) const {
        XWindowAttributes attributes{};
        // Override-redirect windows, such as menus and tooltips, bypass the window manager.
        return XGetWindowAttributes(display, window, &attributes) != 0 && attributes.override_redirect;
    }

    // The top-level windows: the children of the root, and under a window manager the windows
    // inside its frames.
    std::vector<Window> TopLevels() const {
        std::vector<Window> windows;
        // Only two levels are looked at: the root's children and the children of each of them.
        for (Window window : Children(root)) {
            windows.push_back(window);
            for (Window inside : Children(window)) windows.push_back(inside);
        }
        return windows;
    }

    Window ShownTopLevel(const std::string& title, bool boxesOnly = false) const {
        for (Window window : TopLevels())
            if (Viewable(window) && Title(window) == title && !(boxesOnly && Popup(window))) return window;
        return 0;
    }

    // The icon of the program with that class inside the tray, once there is one; 0 after timeoutMs.
    Window TrayIcon(const std::string& resName, int timeoutMs) const {
        Window icon = 0;
        // The lambda stores each lookup in icon, so the last found window is what is returned.
        Until(timeoutMs, [&] { return (icon = EmbeddedWindowOfClass(root, resName, false)) != 0; });
        return icon;
    }

    // Moves the pointer to the middle of the window.
    void PointAt(Window window) const {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, window, &attributes);
        int x = 0, y = 0;
        Window child = 0;
        // The middle is translated into root coordinates, because the fake motion takes screen
        // positions: a 24×24 icon at (100, 5) puts the pointer at (112, 17).
        XTranslateCoordinates(display, window, root, attributes.width / 2, attributes.height / 2, &x, &y,
                              &child);
        XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
    }
};

DesktopUser::DesktopUser(const std::string& display) : x_(std::make_unique<Connection>()) {
    // Installed before the display is opened and for the whole process, so a request about a
    // vanished window returns a failure rather than ending the test.
    XSetErrorHandler(IgnoreError);
    x_->display = XOpenDisplay(display.c_str());
    if (x_->display == nullptr) {
        error_ = "cannot open the display " + display;
        return;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(x_->display, &event, &error, &major, &minor)) {
        error_ = "the display has no XTest";
        return;
    }
    x_->root = DefaultRootWindow(x_->display);
    x_->netWmName = XInternAtom(x_->display, "_NET_WM_NAME", False);
    x_->utf8 = XInternAtom(x_->display, "UTF8_STRING", False);
}

DesktopUser::~DesktopUser() {
    if (x_->display != nullptr) XCloseDisplay(x_->display);
}

DesktopUser::WindowId DesktopUser::OpenTrayMenu(const std::string& resName, const std::string& menuTitle,
                                                int timeoutMs) {
    if (!error_.empty()) return 0;
    const Window icon = x_->TrayIcon(resName, timeoutMs);
    if (icon == 0) return 0;
    x_->PointAt(icon);
    // XSync makes the server take the press before the wait for the menu starts.
    XTestFakeButtonEvent(x_->display, 1, True, CurrentTime);
    XSync(x_->display, False);
    // A person's click lasts longer than the program takes to open the menu on the press, so
    // the button goes up once the menu is shown (or, for a menu that opens on the release, after
    // the time-out and then the menu is awaited again).
    Window menu = WaitForWindow(menuTitle, timeoutMs);
    XTestFakeButtonEvent(x_->display, 1, False, CurrentTime);
    XSync(x_->display, False);
    // Reached only when the menu did not open on the press, so a menu opening on the release gets
    // a second full timeout.
    if (menu == 0) menu = WaitForWindow(menuTitle, timeoutMs);
    return menu;
}

bool DesktopUser::ClickTrayIcon(const std::string& resName, int timeoutMs) {
    if (!error_.empty()) return false;
    const Window icon = x_->TrayIcon(resName, timeoutMs);
    if (icon == 0) return false;
    x_->PointAt(icon);
    XTestFakeButtonEvent(x_->display, 1, True, CurrentTime);
    XSync(x_->display, False);
    // Held 50 ms so the press and release arrive as one ordinary click.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    XTestFakeButtonEvent(x_->display, 1, False, CurrentTime);
    XSync(x_->display, False);
    return true;
}

bool DesktopUser::Minimise(WindowId window, int timeoutMs) {
    if (!error_.empty()) return false;
    // Minimising is asked of the window manager; it counts as done once the window is no longer
    // viewable.
    XIconifyWindow(x_->display, window, DefaultScreen(x_->display));
    XSync(x_->display, False);
    return Until(timeoutMs, [&] { return !x_->Viewable(window); });
}

bool DesktopUser::ShowDesktop(WindowId hidden, int timeoutMs) {
    if (!error_.empty()) return false;
    SetShowingDesktop(true);
    return Until(timeoutMs, [&] { return !x_->Viewable(hidden); });
}

void DesktopUser::EndShowDesktop() {
    if (error_.empty()) SetShowingDesktop(false);
}

void DesktopUser::SetShowingDesktop(bool on) {
    SendAbout(x_->root, "_NET_SHOWING_DESKTOP", on ? 1 : 0, CurrentTime);
}

bool DesktopUser::SwitchDesktop(long desktop, int timeoutMs) {
    if (!error_.empty()) return false;
    // Done only when the root's _NET_CURRENT_DESKTOP reads back the asked number, as the window
    // manager confirms it.
    SendAbout(x_->root, "_NET_CURRENT_DESKTOP", desktop, CurrentTime);
    return Until(timeoutMs, [&] { return Cardinal(x_->root, "_NET_CURRENT_DESKTOP") == desktop; });
}

bool DesktopUser::PinToEveryDesktop(WindowId window, int timeoutMs) {
    if (!error_.empty()) return false;
    // 0xFFFFFFFF asks for every desktop; the second value marks the request as coming from a
    // pager.
    SendAbout(window, "_NET_WM_DESKTOP", kEveryDesktop, kFromThePager);
    return Until(timeoutMs, [&] { return OnEveryDesktop(window); });
}

bool DesktopUser::OnEveryDesktop(WindowId window) {
    return error_.empty() && Cardinal(window, "_NET_WM_DESKTOP") == kEveryDesktop;
}

long long DesktopUser::Cardinal(WindowId window, const char* property) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long long value = -1;
    // -1 means no answer: the property is missing, not a CARDINAL, not 32-bit or not exactly one
    // value.
    if (XGetWindowProperty(x_->display, window, XInternAtom(x_->display, property, False), 0, 1, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data != nullptr && format == 32 && count == 1) {
        // Xlib hands the 32 bits as a long and extends their sign.
        value = *reinterpret_cast<const unsigned long*>(data) & 0xFFFFFFFFul;
    }
    if (data != nullptr) XFree(data);
    return value;
}

// A request to the window manager about a window (the root window: the whole screen), as a pager
// or panel sends it on the user's behalf.
void DesktopUser::SendAbout(WindowId window, const char* message, long first, long second) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x_->display, message, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = first;
    event.xclient.data.l[1] = second;
    // Sent to the root with the substructure masks so the window manager receives it; the window
    // it is about travels in xclient.window.
    XSendEvent(x_->display, x_->root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(x_->display, False);
}

bool DesktopUser::WaitUntilShown(WindowId window, int timeoutMs) {
    if (!error_.empty()) return false;
    return Until(timeoutMs, [&] { return x_->Viewable(window); });
}

bool DesktopUser::Focused(WindowId window) { return error_.empty() && x_->FocusWindow() == window; }

bool DesktopUser::Offers(WindowId window, const std::string& action) {
    if (!error_.empty()) return false;
    const Atom allowed = XInternAtom(x_->display, "_NET_WM_ALLOWED_ACTIONS", False);
    const Atom wanted = XInternAtom(x_->display, action.c_str(), False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool offered = false;
    // Only the first 64 atoms are read; the action is offered when any of them is the wanted atom.
    if (XGetWindowProperty(x_->display, window, allowed, 0, 64, False, XA_ATOM, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr && format == 32) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i) offered = offered || atoms[i] == wanted;
    }
    if (data != nullptr) XFree(data);
    return offered;
}

DesktopUser::WindowId DesktopUser::WaitForWindow(const std::string& title, int timeoutMs) {
    if (!error_.empty()) return 0;
    Window window = 0;
    Until(timeoutMs, [&] { return (window = x_->ShownTopLevel(title)) != 0; });
    return window;
}

DesktopUser::WindowId DesktopUser::WaitForBox(const std::string& title, int timeoutMs) {
    if (!error_.empty()) return 0;
    Window window = 0;
    // Skips override-redirect windows, so a menu bearing the same title is not taken for the box.
    Until(timeoutMs, [&] { return (window = x_->ShownTopLevel(title, true)) != 0; });
    return window;
}

DesktopUser::WindowId DesktopUser::WaitForFocusedWindow(const std::string& title, int timeoutMs) {
    // Both waits share one deadline; when finding the window uses it all up, left is zero or
    // negative and the focus is tested only once.
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const Window window = WaitForWindow(title, timeoutMs);
    if (window == 0) return 0;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    const bool focused = Until(static_cast<int>(left), [&] { return x_->FocusWindow() == window; });
    return focused ? window : 0;
}

bool DesktopUser::Focus(WindowId window, int timeoutMs) {
    if (!error_.empty()) return false;
    // RevertToParent: if this window goes away, the focus passes to its parent.
    XSetInputFocus(x_->display, window, RevertToParent, CurrentTime);
    return Until(timeoutMs, [&] { return x_->FocusWindow() == window; });
}

bool DesktopUser::WaitUntilClosed(WindowId window, int timeoutMs) {
    if (!error_.empty()) return false;
    // A destroyed window also counts as closed, since its attributes can no longer be read.
    return Until(timeoutMs, [&] { return !x_->Viewable(window); });
}

bool DesktopUser::PressOne(const std::string& key) {
    // Example "ctrl+A": the parts are {"ctrl", "A"}; A lies on the shifted level of the a key, so
    // shift is added, and the keys go down ctrl, shift, a and come up a, shift, ctrl.
    std::vector<std::string> names = Split(key, '+');
    if (names.empty()) return false;
    std::vector<KeyCode> codes;
    const KeySym symbol = XStringToKeysym(names.back().c_str());
    const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(x_->display, symbol);
    if (code == 0) return false;
    names.pop_back();
    // A character on the shifted level of its key needs Shift, as on the keyboard.
    if (XkbKeycodeToKeysym(x_->display, code, 0, 0) != symbol &&
        XkbKeycodeToKeysym(x_->display, code, 0, 1) == symbol)
        names.push_back("shift");
    for (const std::string& modifier : names) {
        // Only ctrl, shift and alt are known; any other name returns false before any event is
        // sent.
        const char* name = modifier == "ctrl" ? "Control_L" : modifier == "shift" ? "Shift_L"
                         : modifier == "alt"  ? "Alt_L" : nullptr;
        const KeyCode modifierCode = name ? XKeysymToKeycode(x_->display, XStringToKeysym(name)) : 0;
        if (modifierCode == 0) return false;
        codes.push_back(modifierCode);
    }
    codes.push_back(code);
    for (KeyCode c : codes) XTestFakeKeyEvent(x_->display, c, True, CurrentTime);
    for (auto c = codes.rbegin(); c != codes.rend(); ++c) XTestFakeKeyEvent(x_->display, *c, False, CurrentTime);
    XSync(x_->display, False);
    // kKeyGap keeps consecutive presses of the same key from being taken for auto-repeat.
    std::this_thread::sleep_for(kKeyGap);
    return true;
}

bool DesktopUser::Press(std::initializer_list<std::string> keys) {
    if (!error_.empty()) return false;
    for (const std::string& key : keys) {
        if (!PressOne(key)) return false;
    }
    return true;
}

bool DesktopUser::Type(const std::string& text) {
    if (!error_.empty()) return false;
    for (char c : text) {
        // Each character is looked up as a keysym name, which for letters and digits is the
        // character itself.
        if (!PressOne(std::string(1, c))) return false;
    }
    return true;
}

std::string DesktopUser::Screen() {
    if (!error_.empty()) return error_;
    std::string text = "shown:";
    // Only the root's direct children are listed, not the windows inside frames as TopLevels
    // gives.
    for (Window window : x_->Children(x_->root))
        if (x_->Viewable(window)) text += " \"" + x_->Title(window) + "\"";
    const Window focus = x_->FocusWindow();
    text += "; focus: " + (focus == x_->root ? std::string("the root") : "\"" + x_->Title(focus) + "\"");
    return text;
}

}  // namespace e2e
