#pragma once
// Whether this environment has a display that Qt can open a window on, asked before the
// application object exists: constructing one without a display ends the process in Qt's
// platform plugin (started over ssh, from cron).
namespace tapwedge::app {

// True when the platform Qt would use ($QT_QPA_PLATFORM, else X11 or Wayland) has its display:
// an X server that answers on $DISPLAY, a Wayland display named, or a platform that needs none
// (offscreen, vnc...).
bool DisplayAvailable();

}  // namespace tapwedge::app
