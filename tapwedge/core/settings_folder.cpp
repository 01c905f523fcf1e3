/*
 * Chooses, prepares and enters the folder the program keeps its settings in.
 * SettingsFolderPlaces::For computes three candidates: the program folder, tapwedge/ in the user's
 * config folder, and share/tapwedge beside the program's folder. ChooseSettingsFolder picks one of
 * them and falls back to the read-only defaults. FillSettingsFolder seeds a new user folder from
 * the presets and makes sure a default card file exists. EnterSettingsFolder reports the collected
 * problems, changes the working folder and, for defaults only, marks that folder unwritten; it
 * runs last, since later files are opened by bare name.
 */
#include "core/settings_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/file_trust.h"
#include "core/param_file_list.h"
#include "core/program_folder.h"
#include "core/replace_file.h"
#include "core/settings.h"
#include "core/settings_folder_trust.h"
#include "platform/user_folders.h"

namespace tapwedge {
namespace {

// Larger files are no settings of this program; they are not copied.
constexpr off_t kMaxCopiedBytes = 1 << 20;

// lstat does not follow links, so a link, even a dangling one, counts as present and is never
// copied over.
bool Exists(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0;
}

// stat follows links, so a link to a regular file counts.
bool IsRegularFile(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> ParamFilesOf(const std::string& folder) {
    std::vector<std::string> names;
    // A folder that cannot be listed gives an empty list.
    ListParamFileNames(folder, names);
    return names;
}

bool HoldsSettings(const std::string& folder) {
    // folder must end with '/', since the names are appended to it directly.
    return IsRegularFile(folder + kIniFileName) || !ParamFilesOf(folder).empty();
}

std::string Reason(int error) { return std::strerror(error); }

// A folder of the user's own that the user may write, and no installation or build tree, whose
// share/tapwedge/ beside bin/ would make it everyone's.
bool IsOwnProgramFolder(const std::string& folder) {
    // access checks with the real user and group ids; a program folder such as /opt/x/bin/ beside
    // an existing /opt/x/share/tapwedge/ is refused.
    return IsOwnFolder(folder) && ::access(folder.c_str(), W_OK | X_OK) == 0 &&
           !IsExistingFolder(DefaultsFolderOf(folder));
}

// Copies from to the new file to, unless to is there already. Problems are added to problems;
// false when from cannot be read.
bool CopyWhenMissing(const std::string& from, const std::string& to,
                     std::vector<std::string>& problems) {
    // Any existing entry, even an empty file, is left alone and counts as success.
    if (Exists(to)) return true;
    std::ifstream in(from, std::ios::binary);
    if (!in) {
        problems.push_back("cannot read " + from + ": " + Reason(errno));
        return false;
    }
    struct stat st{};
    // An oversize file is reported but returns true, so Seed does not list it among the unreadable
    // presets.
    if (::stat(from.c_str(), &st) != 0 || st.st_size > kMaxCopiedBytes) {
        problems.push_back("not copied, too large for a settings file: " + from);
        return true;
    }
    // Reads the whole file into memory, at most kMaxCopiedBytes after the check above.
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (ReplaceFileContents(to, bytes.data(), bytes.size(), FileAccess::OwnerOnly) !=
        ReplaceFileResult::Ok) {
        // WriteFailureReason reads the errno that ReplaceFileContents left.
        problems.push_back("cannot write " + to + ": " + WriteFailureReason(errno));
    }
    return true;
}

// A user folder without settings yet takes the program folder's (the preset), or the default
// Wedgetap.ini. A preset file that cannot be read is told, and the default taken in its place.
void Seed(const SettingsFolderPlaces& places, SettingsFolder& settings) {
    const std::string& to = places.UserFolder;
    // A folder with the INI file or any .set file is left as it is, so seeding happens only while
    // it holds neither.
    if (HoldsSettings(to)) return;
    const auto copyPreset = [&](const std::string& name) {
        const std::string preset = places.ProgramFolder + name;
        if (!CopyWhenMissing(preset, to + name, settings.Problems)) {
            settings.UnreadablePresets.push_back(preset);
        }
    };
    if (IsRegularFile(places.ProgramFolder + kIniFileName)) copyPreset(kIniFileName);
    // The defaults INI only fills in when the preset INI was missing or not written, because
    // CopyWhenMissing skips a target that exists.
    CopyWhenMissing(places.DefaultsFolder + kIniFileName, to + kIniFileName, settings.Problems);
    for (const std::string& name : ParamFilesOf(places.ProgramFolder)) copyPreset(name);
}

}  // namespace

SettingsFolderPlaces SettingsFolderPlaces::For(const std::string& programFolder) {
    SettingsFolderPlaces places;
    places.ProgramFolder = WithTrailingSeparator(programFolder);
    const std::string config = platform::UserConfigFolder();
    // Without a config folder UserFolder stays empty, which ChooseSettingsFolder reports as "no
    // home folder".
    if (!config.empty()) places.UserFolder = WithTrailingSeparator(config) + "tapwedge/";
    places.DefaultsFolder = DefaultsFolderOf(places.ProgramFolder);
    return places;
}

std::string DefaultsFolderOf(const std::string& programFolder) {
    const std::filesystem::path share =
        (std::filesystem::path(programFolder) / ".." / "share" / "tapwedge").lexically_normal();
    return WithTrailingSeparator(share.string());
}

bool IsSelfContainedFolder(const std::string& folder) {
    return IsOwnProgramFolder(folder) && HoldsSettings(WithTrailingSeparator(folder));
}

SettingsFolder ChooseSettingsFolder(const SettingsFolderPlaces& places) {
    SettingsFolder result;
    // A writable program folder of the user's own that already holds settings is taken before the
    // user folder.
    if (IsSelfContainedFolder(places.ProgramFolder)) {
        result.Folder = places.ProgramFolder;
        // When MakeFitForSettings returns false, the code goes on to the defaults below, not to
        // the user folder.
        if (MakeFitForSettings(result.Folder, false, result.Problems)) return result;
    } else {
        const std::string why =
            places.UserFolder.empty() ? "no home folder" : MakeOwnFolder(places.UserFolder);
        if (why.empty()) {
            result.Folder = places.UserFolder;
            if (MakeFitForSettings(result.Folder, true, result.Problems)) return result;
        } else if (IsOwnProgramFolder(places.ProgramFolder)) {
            result.Folder = places.ProgramFolder;
            result.Problems.push_back("cannot use the settings folder (" + why +
                                      "); settings are kept in " + places.ProgramFolder);
            return result;
        } else {
            result.Problems.push_back("cannot use the settings folder (" + why + ")");
        }
    }
    // Every path that did not return ends here, with the defaults folder only read.
    result.Folder = places.DefaultsFolder;
    result.DefaultsOnly = true;
    result.Problems.push_back("the defaults of " + places.DefaultsFolder + " are used and only " +
                              "read: changed settings hold until the program ends, no file is "
                              "written there");
    return result;
}

SettingsFolder PrepareSettingsFolder(const SettingsFolderPlaces& places) {
    SettingsFolder result = ChooseSettingsFolder(places);
    FillSettingsFolder(places, result);
    return result;
}

void FillSettingsFolder(const SettingsFolderPlaces& places, SettingsFolder& result) {
    if (result.DefaultsOnly) return;
    // Only the user folder is seeded; a program folder chosen for its settings is not.
    if (result.Folder == places.UserFolder) Seed(places, result);
    const std::string cardSet = result.Folder + kDefaultCardFileName;
    // Exists uses lstat, so any entry of that name, even a link, keeps the default card file from
    // being copied.
    if (!Exists(cardSet)) {
        const std::string defaults = places.DefaultsFolder + kDefaultCardFileName;
        if (IsRegularFile(defaults)) {
            CopyWhenMissing(defaults, cardSet, result.Problems);
        } else {
            result.Problems.push_back("no default card parameters at " + defaults);
        }
    }
}

std::string EnterSettingsFolder(const std::string& programFolder) {
    return EnterSettingsFolder(PrepareSettingsFolder(SettingsFolderPlaces::For(programFolder)));
}

std::string EnterSettingsFolder(const SettingsFolder& settings) {
    for (const std::string& problem : settings.Problems) {
        std::fprintf(stderr, "tapwedge: %s\n", problem.c_str());
    }
    // A failed chdir is only reported; the folder is still returned, and later bare names resolve
    // from the current working folder.
    if (::chdir(settings.Folder.c_str()) != 0) {
        std::fprintf(stderr, "tapwedge: cannot enter the settings folder %s: %s\n",
                     settings.Folder.c_str(), Reason(errno).c_str());
    }
    // Card-parameter files are written by bare name too: whatever folder this is, it is only read.
    if (settings.DefaultsOnly) KeepFolderUnwritten(".");
    return settings.Folder;
}

}  // namespace tapwedge
