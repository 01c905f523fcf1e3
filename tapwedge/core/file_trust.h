#pragma once
// Which folders and files the program may write. The settings folder holds the reader keys and
// the card log, and the program may run as root with another user's HOME (`sudo -E`): so it never
// writes through a symbolic link, never into a settings folder or a file of another user, never
// into a file with a second link (whoever made that link reads what is written), and never into
// the folder it only reads in a run without a settings folder of its own.
#include <sys/stat.h>

#include <string>

namespace tapwedge {

// path split at its last '/': the folder ("." for a bare name, the trailing '/' kept off except
// for "/") and the name.
struct PathParts {
    std::string Folder;
    std::string Name;
};
PathParts SplitPath(const std::string& path);

// Opens a settings folder to write files into it (by openat): not a symbolic link itself, a
// folder of the effective user, not the folder kept unwritten. The descriptor, or -1 with errno:
// ELOOP a link, EPERM another user's or kept unwritten, else the system's reason.
int OpenOwnFolder(const std::string& folder);

// Opens a folder chosen for the CSV file, which may lie anywhere and be reached through links;
// only the folder kept unwritten is refused (EPERM).
int OpenChosenFolder(const std::string& folder);

// Whether an open file may receive the program's bytes in place: a regular file of the effective
// user without another link. Else false with errno EPERM (EINVAL for no regular file).
bool IsOwnSingleFile(const struct stat& file);

// The folder a run without a settings folder of its own reads its settings from, which it then
// must not write, though the system might let it (root may write an installation's defaults).
// "" forgets it.
void KeepFolderUnwritten(const std::string& folder);
bool IsKeptUnwritten(const struct stat& folder);

// The reason of a refused or failed write for the user: the meaning of ELOOP and EPERM above,
// else the system's text.
std::string WriteFailureReason(int error);

}  // namespace tapwedge
