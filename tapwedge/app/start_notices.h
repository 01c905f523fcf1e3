#pragma once
// What the start of the program has to tell beside the tray icon, once the icon is there.
#include "core/settings_folder.h"

namespace tapwedge::app {

class TForm1;

// A preset beside the program that the new user's settings folder could not take (a line on
// standard error too).
void TellStartNotices(TForm1& form, const SettingsFolder& settings);

}  // namespace tapwedge::app
