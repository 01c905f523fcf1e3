#include "core/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

#include "core/file_trust.h"

namespace tapwedge {
namespace {

// Bytes of the file's own name kept in the temporary name, so that the temporary name stays
// within the 255 bytes a folder entry may have even beside a file whose name uses them all.
constexpr std::size_t kTempNameStem = 64;
// A larger file is no settings file: never written in place (its old bytes are kept in memory).
constexpr off_t kMaxInPlaceBytes = 16 << 20;

// Closes a descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

ReplaceFileResult Fail(ReplaceFileResult result, int error) {
    errno = error;
    return result;
}

// Creates a new, empty file beside name in folder; returns its descriptor or -1.
int CreateTemporaryBeside(int folder, const std::string& name, std::string& tempName, mode_t mode) {
    static std::atomic<unsigned> counter{0};
    const std::string prefix =
        "." + name.substr(0, kTempNameStem) + ".tmp" + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempName = prefix + std::to_string(counter.fetch_add(1));
        const int fd = ::openat(folder, tempName.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Moves size bytes between data and the file at offset by io (pread or pwrite), in as many
// calls as it takes; false (errno) when one fails or moves nothing.
template <typename Bytes, typename Io>
bool WholeAt(Io io, int fd, Bytes* data, std::size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t n = io(fd, data, size, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = EIO;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

bool WriteAllAt(int fd, const unsigned char* data, std::size_t size, off_t offset) {
    return WholeAt(::pwrite, fd, data, size, offset);
}

// Writes the new contents over the old ones in the user's own file, then cuts it to their
// length: used where the user may write the file but not create one beside it (a folder the user
// made read-only). A write that fails (a full disk, a size limit) puts the old bytes back, which
// fit where they were.
ReplaceFileResult WriteInPlace(int fd, const struct stat& old, const unsigned char* data,
                               std::size_t size, FileAccess access) {
    if (old.st_size > kMaxInPlaceBytes) return Fail(ReplaceFileResult::CreateFailed, EFBIG);
    std::vector<unsigned char> before(static_cast<std::size_t>(old.st_size));
    if (!WholeAt(::pread, fd, before.data(), before.size(), 0)) {
        return Fail(ReplaceFileResult::CreateFailed, errno);
    }
    if (access == FileAccess::OwnerOnly && ::fchmod(fd, kOwnerOnlyFileMode) != 0) {
        return Fail(ReplaceFileResult::CreateFailed, errno);
    }
    if (WriteAllAt(fd, data, size, 0) && ::ftruncate(fd, static_cast<off_t>(size)) == 0 &&
        ::fsync(fd) == 0) {
        return ReplaceFileResult::Ok;
    }
    const int error = errno;
    if (WriteAllAt(fd, before.data(), before.size(), 0)) {
        (void)::ftruncate(fd, old.st_size);
        (void)::fsync(fd);
    }
    return Fail(ReplaceFileResult::WriteFailed, error);
}

}  // namespace

ReplaceFileResult ReplaceFileContents(const std::string& path, const void* data, std::size_t size,
                                     FileAccess access) {
    if (path.empty() || path.back() == '/') return Fail(ReplaceFileResult::CreateFailed, EISDIR);
    const auto* bytes = static_cast<const unsigned char*>(data);
    const PathParts parts = SplitPath(path);
    const Descriptor folder(OpenOwnFolder(parts.Folder));
    if (folder.get() < 0) return Fail(ReplaceFileResult::CreateFailed, errno);
    const char* name = parts.Name.c_str();

    // The file there now, never through a link. Saving must not change who may save: a file the
    // user may not write is not replaced.
    struct stat old{};
    const bool exists = ::fstatat(folder.get(), name, &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) return Fail(ReplaceFileResult::CreateFailed, errno);
    if (exists && S_ISLNK(old.st_mode)) return Fail(ReplaceFileResult::CreateFailed, ELOOP);
    if (exists && !S_ISREG(old.st_mode)) return Fail(ReplaceFileResult::CreateFailed, EINVAL);
    int existing = -1;
    if (exists) {
        constexpr int kOpen = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        existing = ::openat(folder.get(), name, O_RDWR | kOpen);
        if (existing < 0 && errno == EACCES) existing = ::openat(folder.get(), name, O_WRONLY | kOpen);
        if (existing < 0 || ::fstat(existing, &old) != 0 || !S_ISREG(old.st_mode)) {
            const int error = existing < 0 ? errno : EINVAL;
            if (existing >= 0) ::close(existing);
            return Fail(ReplaceFileResult::CreateFailed, error);
        }
    }
    const Descriptor target(existing);

    // A new file of the user's own takes the old one's place: a file of another user, or one
    // with another link, is never written itself.
    const mode_t mode = access == FileAccess::OwnerOnly ? kOwnerOnlyFileMode
                        : exists                        ? (old.st_mode & 07777)
                                                        : 0666;
    std::string tempName;
    const int fd = CreateTemporaryBeside(folder.get(), parts.Name, tempName, mode);
    if (fd < 0) {
        const int error = errno;
        // Only a folder the user may not write keeps the file from being replaced; a full disk
        // or a missing inode refuses the save (writing in place could not be undone there).
        if (exists && (error == EACCES || error == EPERM) && IsOwnSingleFile(old)) {
            return WriteInPlace(target.get(), old, bytes, size, access);
        }
        return Fail(ReplaceFileResult::CreateFailed, error);
    }
    const auto discard = [&](ReplaceFileResult result, int error) {
        ::close(fd);
        ::unlinkat(folder.get(), tempName.c_str(), 0);
        return Fail(result, error);
    };
    // Set from the descriptor, before any byte is written: the umask has no say, and the bytes
    // are never readable by others on the way. A mode that cannot be set is a failed save.
    if ((access == FileAccess::OwnerOnly || exists) && ::fchmod(fd, mode) != 0) {
        return discard(ReplaceFileResult::CreateFailed, errno);
    }
    if (!WriteAllAt(fd, bytes, size, 0) || ::fsync(fd) != 0) {
        return discard(ReplaceFileResult::WriteFailed, errno);
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlinkat(folder.get(), tempName.c_str(), 0);
        return Fail(ReplaceFileResult::WriteFailed, error);
    }
    if (::renameat(folder.get(), tempName.c_str(), folder.get(), name) != 0) {
        const int error = errno;
        ::unlinkat(folder.get(), tempName.c_str(), 0);
        return Fail(ReplaceFileResult::CreateFailed, error);
    }
    return ReplaceFileResult::Ok;
}

}  // namespace tapwedge
