/*
 * Takes the per-user single-copy lock in the settings folder, and in /tmp under a uid-suffixed
 * name when that folder is defaults-only or cannot be written.
 */
#include "core/one_copy_lock.h"

#include <unistd.h>

#include <cerrno>

namespace tapwedge {

std::string FallbackLockName() { return std::string(kLockName) + "-" + std::to_string(::geteuid()); }

platform::InstanceLockResult LockOneCopy(const SettingsFolder& settings) {
    if (!settings.DefaultsOnly) {
        const platform::InstanceLockResult lock =
            platform::LockSingleInstance(settings.Folder, kLockName);
        const int error = lock.ErrorNumber;
        // Only EACCES or EROFS lead to /tmp; success, a held lock or any other failure is returned
        // as it is.
        if (lock.State != platform::InstanceLock::Failed || (error != EACCES && error != EROFS)) {
            return lock;
        }
    }
    return platform::LockSingleInstance(kFallbackLockFolder, FallbackLockName());
}

}  // namespace tapwedge
