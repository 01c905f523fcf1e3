#pragma once
// Whether a folder found for the settings may hold them, and making it fit to. The settings hold
// the reader keys, and the CSV file and card-parameter file they name receive the program's
// bytes: so the folder must be a real folder (no symbolic link) of the effective user, and a
// file in it that another user owns, or that has a second link (another user may keep it to read
// what is written), is not used. Root started with another user's HOME therefore finds that
// user's folder unusable and changes nothing there.
#include <string>
#include <vector>

namespace tapwedge {

// Checks the user folder (ending with '/'), making it and the folders above it that are missing
// (for the user alone, 0700) when the nearest existing folder above belongs to the effective
// user or to root. "" when it is a folder of the effective user, else why not.
std::string MakeOwnFolder(const std::string& folder);

// Whether folder is the effective user's own real folder.
bool IsOwnFolder(const std::string& folder);

// Makes the chosen settings folder fit: private (0700) when it is the user folder, and every file
// the program would use in it (Wedgetap.ini, "*.set", log.csv, Tapwedge.lock) that belongs to
// another user or has another link moved aside as "<name>.moved-aside" (said in problems).
// False when such a file cannot be moved aside: the folder is then not to be used.
bool MakeFitForSettings(const std::string& folder, bool makePrivate,
                        std::vector<std::string>& problems);

}  // namespace tapwedge
