#pragma once
// Requests to the desktop's window manager (EWMH) about one of the program's top-level windows,
// as a taskbar or pager sends them on the user's behalf. Nothing happens without an X11 display.
class QWidget;

namespace tapwedge::app {

// Brings the window to the virtual desktop the user looks at when it lies on another one (the
// window manager moves it there, or else switches to its desktop); true when it was elsewhere.
bool BringToCurrentDesktop(QWidget* window);
// Asks the window manager to show and activate the window, as a click on a taskbar does.
void AskWindowManagerToActivate(QWidget* window);

}  // namespace tapwedge::app
