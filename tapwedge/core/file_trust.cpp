/*
 * Decides which folders and files the program may write: it opens a folder for writing (one of the
 * user's own, reached without a link, or one the user chose) and checks an open file's owner and
 * link count. It also remembers one folder by device and inode, and refuses that folder on every
 * later open with EPERM. KeepFolderUnwritten sets that identity. OpenOwnFolder and
 * OpenChosenFolder compare against it through IsKeptUnwritten after fstat, so the check follows
 * the opened descriptor rather than the spelling of the path. Failures come back as -1 or false
 * with errno, which WriteFailureReason turns into text for the user.
 */
#include "core/file_trust.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "core/program_folder.h"

namespace tapwedge {
namespace {

// The folder kept unwritten, by identity: a path could be reached another way.
std::atomic<dev_t> g_keptDevice{0};
// An inode of 0 stands for no folder kept, and IsKeptUnwritten tests that first.
std::atomic<ino_t> g_keptInode{0};

// Closes fd only when it is open, and sets errno after the close so that the close cannot replace
// the reason; returns -1 for the caller to pass on.
int Refuse(int fd, int error) {
    if (fd >= 0) ::close(fd);
    errno = error;
    return -1;
}

}  // namespace

PathParts SplitPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // A bare name such as "card.set" gives {".", "card.set"}.
    if (slash == std::string::npos) return {".", path};
    // For "a//b" the part before the last '/' is "a/", trimmed to "a"; for "/card.set" it is empty
    // and becomes "/" below.
    const std::string folder = WithoutTrailingSeparator(path.substr(0, slash));
    return {folder.empty() ? "/" : folder, path.substr(slash + 1)};
}

int OpenOwnFolder(const std::string& folder) {
    // A trailing '/' would follow a link that is the folder's last component.
    const std::string path = WithoutTrailingSeparator(folder);
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        struct stat st{};
        // With O_DIRECTORY a link as the last component can be reported as ENOTDIR; lstat tells a
        // link apart from a plain file, so that a link still yields ELOOP.
        if (error == ENOTDIR && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            return Refuse(-1, ELOOP);
        }
        return Refuse(-1, error);
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0) return Refuse(fd, errno);
    // Checked on the opened descriptor, not the path: the folder must belong to the effective
    // user, and the kept folder is refused even when the user owns it.
    if (st.st_uid != ::geteuid() || IsKeptUnwritten(st)) return Refuse(fd, EPERM);
    return fd;
}

int OpenChosenFolder(const std::string& folder) {
    // Without O_NOFOLLOW, so links are followed; errno from open is left as the system set it.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st{};
    if (::fstat(fd, &st) != 0) return Refuse(fd, errno);
    if (IsKeptUnwritten(st)) return Refuse(fd, EPERM);
    return fd;
}

bool IsOwnSingleFile(const struct stat& file) {
    if (!S_ISREG(file.st_mode)) {
        errno = EINVAL;
        return false;
    }
    // A second hard link means another name reaches the same bytes.
    if (file.st_uid != ::geteuid() || file.st_nlink != 1) {
        errno = EPERM;
        return false;
    }
    return true;
}

void KeepFolderUnwritten(const std::string& folder) {
    struct stat st{};
    // An empty name or a failed stat stores 0 and 0, which forgets the kept folder; stat follows
    // links, so the identity stored is that of the folder reached.
    const bool known = !folder.empty() && ::stat(folder.c_str(), &st) == 0;
    g_keptDevice = known ? st.st_dev : 0;
    g_keptInode = known ? st.st_ino : 0;
}

bool IsKeptUnwritten(const struct stat& folder) {
    // Both inode and device must match, since inode numbers repeat across file systems.
    return g_keptInode != 0 && folder.st_ino == g_keptInode && folder.st_dev == g_keptDevice;
}

std::string WriteFailureReason(int error) {
    if (error == ELOOP) return "it is a symbolic link, which the program never writes through";
    if (error == EPERM) {
        return "not permitted: it belongs to another user, has another link, or lies in a "
               "folder the program only reads";
    }
    return std::strerror(error);
}

}  // namespace tapwedge
