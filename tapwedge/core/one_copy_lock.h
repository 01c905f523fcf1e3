#pragma once
// One running copy of the program per settings folder, so one per user: a second copy would type
// and log every card again. The lock file lies in the settings folder, so that every start of the
// user finds it whatever its environment (a login over ssh, su -, cron: no runtime folder, or
// another one). Where the settings folder cannot take it (a folder the user may not write, or a
// run on the defaults only), it lies in /tmp under the user's number: one place per user too.
#include <string>

#include "core/settings_folder.h"
#include "platform/single_instance.h"

namespace tapwedge {

// The lock file in the settings folder: Tapwedge.lock.
inline constexpr const char* kLockName = "Tapwedge";
// The lock file of the user whose settings folder cannot take it: /tmp/Tapwedge-<uid>.lock.
inline constexpr const char* kFallbackLockFolder = "/tmp";
std::string FallbackLockName();

// Takes the lock of the program with the settings folder settings (before anything needs a
// display, so that a second start is refused in any environment).
platform::InstanceLockResult LockOneCopy(const SettingsFolder& settings);

}  // namespace tapwedge
