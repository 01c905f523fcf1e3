#pragma once
// The program's X11 connection and the window properties that a window manager keeps (EWMH).
// Include after Qt's headers: Xlib's macros (None, Bool, Status...) clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace tapwedge::app {

// The display Qt draws on, or nullptr without an X11 display.
Display* X11Display();

// The 32-bit items (CARDINAL, ATOM, WINDOW) of a window property, at most `most` of them; none
// when the window lacks it or it has another type or format. Each is masked to 32 bits, since
// Xlib hands them as longs and may extend their sign.
std::vector<unsigned long> PropertyItems(Display* display, Window window, const char* property, Atom type,
                                         long most);

// The bytes of an 8-bit window property (a UTF8_STRING, say); "" when the window lacks it.
std::string PropertyText(Display* display, Window window, const char* property, Atom type);

}  // namespace tapwedge::app
