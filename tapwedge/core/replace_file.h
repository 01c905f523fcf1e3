#pragma once
// Writing a file so that a failure does not damage the previous one: the bytes go to a new file of
// the user's own in the same folder, which then replaces the old one by rename. Only a folder of
// the user's own is written, never through a symbolic link (core/file_trust.h). Who may save stays
// as it was: a file the user may not write is refused. A file of the user's own in a folder the
// user may not write (made read-only on purpose) is written in place, and its old bytes put back
// should that write fail; a file of another user, or one with another link, only ever replaced.
#include <cstddef>
#include <string>

namespace tapwedge {

enum class ReplaceFileResult {
    Ok,
    CreateFailed,  // the file may not be written, or the new file could not be created or put in
                   // place (errno ELOOP: a link; EPERM: another user's folder; ENOSPC: no room)
    WriteFailed,   // fewer bytes written than asked (full disk, size limit, I/O error)
};

// Who may read the file once it is written.
enum class FileAccess {
    KeepMode,   // a replaced file's permission bits go to its successor; a new one gets 0666 less
                // the umask
    OwnerOnly,  // the file is for its owner alone (0600), whatever the umask or its mode before:
                // settings, reader keys and card reads are no business of other local users
};

// Writes size bytes as the new contents of path, which then belongs to the effective user, with
// the permission bits access says. On failure (errno tells why) no temporary file is left behind
// and the previous file, if any, is unchanged.
ReplaceFileResult ReplaceFileContents(const std::string& path, const void* data, std::size_t size,
                                     FileAccess access = FileAccess::KeepMode);

inline constexpr unsigned kOwnerOnlyFileMode = 0600;

}  // namespace tapwedge
