#include "core/settings_folder_trust.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include "core/file_trust.h"
#include "core/one_copy_lock.h"
#include "core/param_file_list.h"
#include "core/program_folder.h"
#include "core/settings.h"

namespace tapwedge {
namespace {

constexpr const char* kMovedAsideSuffix = ".moved-aside";
// The names of the program's files in a settings folder, besides the "*.set" files.
constexpr std::string_view kDefaultCsvFileName = "log.csv";

bool IsLockFile(const std::string& name) { return name == std::string(kLockName) + ".lock"; }

std::string Reason(int error) { return std::strerror(error); }

// Why the existing entry at path, as lstat saw it, is no folder of the effective user; "" if it is.
std::string NotOwnFolder(const std::string& path, const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return path + " is a symbolic link";
    if (!S_ISDIR(st.st_mode)) return path + " is not a folder";
    if (st.st_uid != ::geteuid()) {
        return path + " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    }
    return "";
}

bool IsProgramFileName(const std::string& name) {
    return name == kIniFileName || name == kDefaultCsvFileName || IsLockFile(name) ||
           HasParamFileExtension(name);
}

// Why the entry is not to be used ("" when it may be): another user's, or a file with another
// link. A link of the user's own stays: it is read, and never written through.
std::string Foreign(const std::string& name, const struct stat& st) {
    if (st.st_uid != ::geteuid()) return "belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    if (S_ISREG(st.st_mode) && st.st_nlink > 1 && !IsLockFile(name)) {
        return "has another link";
    }
    return "";
}

// Renames name to a free "<name>.moved-aside[-N]" in the folder; the new name, or "" (errno).
std::string MoveAside(int folder, const std::string& name) {
    for (int n = 1; n < 100; ++n) {
        const std::string aside = name + kMovedAsideSuffix + (n == 1 ? "" : "-" + std::to_string(n));
        if (::renameat2(folder, name.c_str(), folder, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
        if (errno != EEXIST) return "";
    }
    errno = EEXIST;
    return "";
}

}  // namespace

std::string MakeOwnFolder(const std::string& folder) {
    const std::string path = WithoutTrailingSeparator(folder);
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0) return NotOwnFolder(path, st);
    if (errno != ENOENT) return path + ": " + Reason(errno);

    // Never a folder in another user's: root started with a user's HOME makes nothing there.
    std::string above = path;
    for (;;) {
        const std::size_t slash = above.rfind('/');
        above = slash == 0 || slash == std::string::npos ? "/" : above.substr(0, slash);
        if (::stat(above.c_str(), &st) == 0) break;
        if (errno != ENOENT || above == "/") return above + ": " + Reason(errno);
    }
    if (!S_ISDIR(st.st_mode)) return above + " is not a folder";
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
        return path + " would be made in " + above + ", which belongs to another user (uid " +
               std::to_string(st.st_uid) + ")";
    }
    for (std::size_t at = above.size(); at != std::string::npos;) {
        const std::size_t slash = path.find('/', at + 1);
        const std::string part = path.substr(0, slash);
        at = slash;
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return part + ": " + Reason(errno);
    }
    if (::lstat(path.c_str(), &st) != 0) return path + ": " + Reason(errno);
    return NotOwnFolder(path, st);
}

bool IsOwnFolder(const std::string& folder) {
    const std::string path = WithoutTrailingSeparator(folder);
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 && NotOwnFolder(path, st).empty();
}

bool MakeFitForSettings(const std::string& folder, bool makePrivate,
                        std::vector<std::string>& problems) {
    const int fd = OpenOwnFolder(folder);
    if (fd < 0) {
        problems.push_back("the settings folder " + folder + " cannot be used: " +
                           WriteFailureReason(errno));
        return false;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), ::closedir);
    if (!dir) {
        ::close(fd);
        problems.push_back("the settings folder " + folder + " cannot be listed: " + Reason(errno));
        return false;
    }
    // Others may not look into the user folder, which holds the reader keys and the card log: one
    // that another tool made readable by them (reader-sim, `mkdir -p .../ports`) is made private.
    struct stat st{};
    if (makePrivate && ::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0) {
        if (::fchmod(fd, 0700) == 0) {
            problems.push_back("the settings folder " + folder + " was open to other users; it is " +
                               "now for you alone (mode 0700)");
        } else {
            problems.push_back("the settings folder " + folder + " is open to other users and " +
                               "cannot be made private: " + Reason(errno));
        }
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (IsProgramFileName(entry->d_name)) names.emplace_back(entry->d_name);
    }
    bool fit = true;
    for (const std::string& name : names) {
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const std::string why = Foreign(name, st);
        if (why.empty()) continue;
        const std::string aside = MoveAside(fd, name);
        if (aside.empty()) {
            problems.push_back(folder + name + " " + why + " and cannot be moved aside: " + Reason(errno));
            fit = false;
        } else {
            problems.push_back(folder + name + " " + why + ": not used, moved aside as " + aside);
        }
    }
    return fit;
}

}  // namespace tapwedge
