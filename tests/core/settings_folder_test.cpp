// Where the program keeps its settings: a self-contained program folder, or the user's folder,
// made and seeded at the first start, and given the default card parameters whenever it has none.
#include "core/settings_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>
#include <set>
#include <string>

#include "core/card_param_image.h"
#include "core/csv_output.h"
#include "core/file_trust.h"
#include "core/param_file_cipher.h"
#include "core/settings_io.h"
#include "file_faults.h"
#include "temp_dir.h"

namespace tapwedge {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

std::set<std::string> NamesIn(const std::string& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) names.insert(entry.path().filename());
    return names;
}

// A program in <root>/bin/ with its defaults in <root>/share/tapwedge/, and a user whose
// configuration folder is <root>/config/ (without a tapwedge/ folder yet).
class SettingsFolderTest : public testing::Test {
protected:
    SettingsFolderTest() {
        fs::create_directories(Bin());
        fs::create_directories(dir.File("share/tapwedge"));
        fs::create_directories(dir.File("config"));
        test::WriteAll(dir.File("share/tapwedge/Card.set"), "default card parameters");
        test::WriteAll(dir.File("share/tapwedge/Wedgetap.ini"), "; default settings\n");
        places.ProgramFolder = Bin();
        places.UserFolder = User();
        places.DefaultsFolder = dir.File("share/tapwedge/");
    }

    std::string Bin() const { return dir.File("bin/"); }
    // A program folder that is no installation: no share/tapwedge beside it.
    std::string Scratch() const { return dir.File("scratch/prog/"); }
    std::string User() const { return dir.File("config/tapwedge/"); }
    std::string Read(const std::string& path) const { return test::ReadAll(path); }

    // Runs PrepareSettingsFolder as a user who may not write the program folder (root ignores the
    // permission bits, so then as "nobody", who may write the configuration folder). Its result,
    // or nothing when no such user can be had.
    std::optional<SettingsFolder> PrepareAsUserWhoCannotWriteTheProgramFolder() {
        const std::string config = dir.File("config");
        if (::geteuid() != 0) {
            ::chmod(Bin().c_str(), 0555);
            SettingsFolder result = PrepareSettingsFolder(places);
            ::chmod(Bin().c_str(), 0755);
            return result;
        }
        fs::permissions(dir.Folder(), fs::perms::others_exec, fs::perm_options::add);
        if (::chown(config.c_str(), kNobody, kNobody) != 0) return std::nullopt;
        // The child tells only whether the folder chosen was the user's.
        const auto chose = test::RunUnprivileged([&] {
            return PrepareSettingsFolder(places).Folder == User() ? 1 : 0;
        });
        if (!chose) return std::nullopt;
        SettingsFolder result;
        result.Folder = *chose == 1 ? User() : Bin();
        return result;
    }

    test::TempDir dir;
    SettingsFolderPlaces places;
};

// A copy of the program in a folder of the user's own (no installation), as scripts/try and the
// end-to-end tests make.
TEST_F(SettingsFolderTest, ASelfContainedProgramFolderIsUsedAsItIs) {
    places.ProgramFolder = Scratch();
    const struct {
        const char* file;  // what makes the folder self-contained
    } cases[] = {{"Wedgetap.ini"}, {"other.SET"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        fs::remove_all(Scratch());
        fs::create_directories(Scratch());
        test::WriteAll(Scratch() + c.file, "the administrator's");

        const SettingsFolder chosen = PrepareSettingsFolder(places);
        EXPECT_EQ(chosen.Folder, Scratch());
        EXPECT_TRUE(chosen.Problems.empty());
        EXPECT_FALSE(fs::exists(User())) << "the user folder is not made";
        // It lacked a Card.set: the default one is copied in, and nothing else.
        EXPECT_EQ(NamesIn(Scratch()), (std::set<std::string>{c.file, "Card.set"}));
        EXPECT_EQ(Read(Scratch() + "Card.set"), "default card parameters");
        EXPECT_EQ(Read(Scratch() + c.file), "the administrator's");
    }
    // Its own Card.set stays, and the program works from the folder.
    test::WriteAll(Scratch() + "Card.set", "its own");
    const std::string before = fs::current_path();
    EXPECT_EQ(EnterSettingsFolder(Scratch()), Scratch());
    EXPECT_EQ(fs::current_path().string() + "/", Scratch());
    fs::current_path(before);
    EXPECT_EQ(Read(Scratch() + "Card.set"), "its own");
}

TEST_F(SettingsFolderTest, AProgramFolderWithoutSettingsLeavesThemToANewUserFolder) {
    const SettingsFolder chosen = PrepareSettingsFolder(places);
    EXPECT_EQ(chosen.Folder, User());
    EXPECT_TRUE(chosen.Problems.empty()) << chosen.Problems.front();
    EXPECT_EQ(NamesIn(User()), (std::set<std::string>{"Card.set", "Wedgetap.ini"}));
    EXPECT_EQ(Read(User() + "Card.set"), "default card parameters");
    EXPECT_EQ(Read(User() + "Wedgetap.ini"), "; default settings\n");
    struct stat st{};
    ASSERT_EQ(::stat(User().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "for the user alone";
    EXPECT_TRUE(NamesIn(Bin()).empty());
}

TEST_F(SettingsFolderTest, AnAdministratorsPresetSeedsANewUserFolder) {
    test::WriteAll(Bin() + "Wedgetap.ini", "[COMUNICATION]\nCOM=7\n");
    test::WriteAll(Bin() + "Card.set", "preset card parameters");
    test::WriteAll(Bin() + "shop.set", "another preset");
    test::WriteAll(Bin() + "notes.txt", "not a setting");
    const auto chosen = PrepareAsUserWhoCannotWriteTheProgramFolder();
    if (!chosen) GTEST_SKIP() << "no user who cannot write the program folder";
    EXPECT_EQ(chosen->Folder, User());
    EXPECT_EQ(NamesIn(User()), (std::set<std::string>{"Card.set", "Wedgetap.ini", "shop.set"}));
    EXPECT_EQ(Read(User() + "Wedgetap.ini"), "[COMUNICATION]\nCOM=7\n");
    EXPECT_EQ(Read(User() + "Card.set"), "preset card parameters");
    EXPECT_EQ(Read(User() + "shop.set"), "another preset");
    EXPECT_EQ(NamesIn(Bin()).size(), 4u);
}

TEST_F(SettingsFolderTest, AUserFolderIsSeededOnlyWhileItHoldsNoSettings) {
    const struct {
        const char* name;
        const char* file;  // what the user folder holds before the start; "" = only ports/
        std::set<std::string> after;
        const char* ini;   // Wedgetap.ini after the start
    } cases[] = {
        {"only ports", "", {"ports", "Card.set", "Wedgetap.ini"}, "; default settings\n"},
        {"own settings", "Wedgetap.ini", {"ports", "Card.set", "Wedgetap.ini"}, "the user's"},
        {"own card file", "mine.set", {"ports", "Card.set", "mine.set"}, ""},
        {"own Card.set", "Card.set", {"ports", "Card.set"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(User());
        fs::create_directories(User() + "ports");
        if (*c.file) test::WriteAll(User() + c.file, "the user's");

        EXPECT_EQ(PrepareSettingsFolder(places).Folder, User());
        EXPECT_EQ(NamesIn(User()), c.after);
        EXPECT_EQ(Read(User() + "Wedgetap.ini"), c.ini);
        EXPECT_EQ(Read(User() + "Card.set"),
                  std::string(c.file) == "Card.set" ? "the user's" : "default card parameters");
    }
}

// Without a user folder that can be made, a program folder of the user's own keeps the settings;
// an installation's is everyone's: its defaults are read, and nothing is written.
TEST_F(SettingsFolderTest, WithoutAUserFolderAnOwnProgramFolderOrTheDefaultsKeepTheSettings) {
    test::WriteAll(dir.File("file"), "not a folder");
    fs::create_directories(Scratch());
    for (const std::string& program : {Scratch(), Bin()}) {
        for (const std::string& user : {std::string(), dir.File("file/tapwedge/")}) {
            SCOPED_TRACE(program + " " + user);
            fs::remove(program + "Card.set");  // else the program folder holds settings after the first
            places.ProgramFolder = program;
            places.UserFolder = user;
            const SettingsFolder chosen = PrepareSettingsFolder(places);
            ASSERT_FALSE(chosen.Problems.empty());
            EXPECT_NE(chosen.Problems[0].find("cannot use the settings folder"), std::string::npos);
            if (program == Scratch()) {
                EXPECT_EQ(chosen.Folder, Scratch());
                EXPECT_FALSE(chosen.DefaultsOnly);
                EXPECT_NE(chosen.Problems[0].find(Scratch()), std::string::npos);
                EXPECT_EQ(Read(Scratch() + "Card.set"), "default card parameters");
            } else {
                EXPECT_EQ(chosen.Folder, places.DefaultsFolder);
                EXPECT_TRUE(chosen.DefaultsOnly);
                EXPECT_TRUE(NamesIn(Bin()).empty());
            }
        }
    }
}

TEST_F(SettingsFolderTest, MissingDefaultsAreToldAndTheFolderIsStillUsed) {
    places.DefaultsFolder = dir.File("elsewhere/");
    const SettingsFolder chosen = PrepareSettingsFolder(places);
    EXPECT_EQ(chosen.Folder, User());
    ASSERT_EQ(chosen.Problems.size(), 2u);
    EXPECT_NE(chosen.Problems[0].find(dir.File("elsewhere/Wedgetap.ini")), std::string::npos);
    EXPECT_EQ(chosen.Problems[1], "no default card parameters at " + dir.File("elsewhere/Card.set"));
    EXPECT_TRUE(NamesIn(User()).empty());
}

// The settings folder found must be a folder of the user's own. One that is a link (even to a
// folder of the same user), or that another user owns (root started with a user's HOME), is
// neither made private nor written: the program runs on the defaults, only read.
TEST_F(SettingsFolderTest, ASettingsFolderThatIsALinkOrAnotherUsersIsNeitherChangedNorWritten) {
    const struct {
        const char* name;
        bool link;          // else a folder of another user
        const char* holds;  // a file in it before the start, or ""
    } cases[] = {
        {"a link to a folder of the user", true, ""},
        {"a link to a folder with settings", true, "Wedgetap.ini"},
        {"another user's empty folder", false, ""},
        {"another user's folder with settings", false, "Wedgetap.ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.link && ::geteuid() != 0) {
            std::printf("skipped: a folder of another user needs root\n");
            continue;
        }
        fs::remove_all(dir.File("config"));
        fs::remove_all(dir.File("elsewhere"));
        fs::create_directories(dir.File("config"));
        const std::string folder = c.link ? dir.File("elsewhere/") : User();
        fs::create_directories(folder);
        ::chmod(folder.c_str(), 0755);
        if (*c.holds) test::WriteAll(folder + c.holds, "[COMUNICATION]\nCOM=3\n");
        if (c.link) {
            fs::create_directory_symlink(dir.File("elsewhere"), dir.File("config/tapwedge"));
        } else {
            ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
            if (*c.holds) {
                ASSERT_EQ(::chown((folder + c.holds).c_str(), kNobody, kNobody), 0);
            }
        }
        const auto before = NamesIn(folder);

        const SettingsFolder chosen = PrepareSettingsFolder(places);
        EXPECT_EQ(chosen.Folder, places.DefaultsFolder) << "the defaults are read";
        EXPECT_EQ(NamesIn(folder), before) << "nothing is written into it";
        struct stat st{};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0755u) << "its mode stays";
        if (*c.holds) {
            EXPECT_EQ(Read(folder + c.holds), "[COMUNICATION]\nCOM=3\n");
        }
        ASSERT_FALSE(chosen.Problems.empty());
        EXPECT_NE(chosen.Problems[0].find(c.link ? "symbolic link" : "belongs to another user"),
                  std::string::npos) << chosen.Problems[0];
        EXPECT_TRUE(NamesIn(Bin()).empty());
    }
}

// Without a settings folder of the user's own the program runs on the defaults, which it reads
// but never writes, though the system would let it (root may write an installation's folders):
// no save by full name or by bare name (card-parameter files), no CSV line.
TEST_F(SettingsFolderTest, ARunOnTheDefaultsWritesNothing) {
    fs::create_directories(dir.File("elsewhere"));
    fs::create_directory_symlink(dir.File("elsewhere"), dir.File("config/tapwedge"));
    const SettingsFolder chosen = PrepareSettingsFolder(places);
    ASSERT_TRUE(chosen.DefaultsOnly);
    const auto before = NamesIn(places.DefaultsFolder);
    const std::string previous = fs::current_path();
    ASSERT_EQ(EnterSettingsFolder(chosen), places.DefaultsFolder);

    AppSettings settings = AppSettings::Defaults(chosen.Folder);
    settings.CommSettings.ComPort = 5;
    errno = 0;
    EXPECT_EQ(SaveSettings(settings, kSaveCommunication, kIniFileName, chosen.Folder), -1);
    EXPECT_EQ(errno, EPERM);
    CardParamImage image{};
    ParamFileCipher cipher;
    EXPECT_EQ(cipher.WriteParamFile(image.Data(), kCardParamImageSize, "Card.set"), -1);
    EXPECT_EQ(cipher.WriteParamFile(image.Data(), kCardParamImageSize, "New.set"), -1);
    OutputOptions options = settings.OutputOptions;
    CardIdRecord id{};
    id.Length = 1;
    id.Bytes[0] = 'X';
    EXPECT_EQ(AppendCsvLine(settings.OutputItems, options, id, CardDataRecord{}), -1);
    EXPECT_EQ(errno, EPERM);

    fs::current_path(previous);
    KeepFolderUnwritten("");
    EXPECT_EQ(NamesIn(places.DefaultsFolder), before);
    EXPECT_EQ(Read(places.DefaultsFolder + "Card.set"), "default card parameters");
    EXPECT_EQ(Read(places.DefaultsFolder + "Wedgetap.ini"), "; default settings\n");
}

// An administrator's preset that a user cannot read (a Card.set made 0600 by root) is told, for
// the tray, and the defaults are taken in its place.
TEST_F(SettingsFolderTest, AnUnreadablePresetIsToldAndTheDefaultsTakenInstead) {
    if (::geteuid() != 0) GTEST_SKIP() << "a preset the user cannot read needs root";
    test::WriteAll(Bin() + "Wedgetap.ini", "[COMUNICATION]\nCOM=7\n");
    test::WriteAll(Bin() + "Card.set", "preset card parameters");
    ::chmod((Bin() + "Wedgetap.ini").c_str(), 0600);
    ::chmod((Bin() + "Card.set").c_str(), 0600);
    fs::permissions(dir.Folder(), fs::perms::others_exec, fs::perm_options::add);
    ASSERT_EQ(::chown(dir.File("config").c_str(), kNobody, kNobody), 0);
    const auto told = test::RunUnprivileged([&] {
        const SettingsFolder chosen = PrepareSettingsFolder(places);
        return chosen.UnreadablePresets ==
                       std::vector<std::string>{Bin() + "Wedgetap.ini", Bin() + "Card.set"}
                   ? 1
                   : 0;
    });
    ASSERT_TRUE(told) << "cannot run as an unprivileged user";
    EXPECT_EQ(*told, 1);
    EXPECT_EQ(Read(User() + "Wedgetap.ini"), "; default settings\n");
    EXPECT_EQ(Read(User() + "Card.set"), "default card parameters");
}

// Root started with the HOME of a user who never started the program makes nothing there.
TEST_F(SettingsFolderTest, NoSettingsFolderIsMadeInAFolderOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "a folder of another user needs root";
    ASSERT_EQ(::chown(dir.File("config").c_str(), kNobody, kNobody), 0);
    const SettingsFolder chosen = PrepareSettingsFolder(places);
    EXPECT_EQ(chosen.Folder, places.DefaultsFolder);
    EXPECT_FALSE(fs::exists(User()));
    EXPECT_TRUE(NamesIn(Bin()).empty());
}

// Another user put files into the folder while others could write it, and keeps hard links to
// them; or a file of the user's own has a second link. None of them is used: each is moved aside
// (and said), and the folder is seeded as at a first start. The other links keep their bytes.
TEST_F(SettingsFolderTest, FilesOfAnotherUserOrWithAnotherLinkAreMovedAside) {
    if (::geteuid() != 0) GTEST_SKIP() << "planting a file of another user needs root";
    fs::create_directories(User() + "ports");
    fs::create_directories(dir.File("kept"));
    ::chmod(User().c_str(), 0777);
    const struct {
        const char* file;
        uid_t owner;
    } planted[] = {{"Wedgetap.ini", kNobody}, {"Card.set", kNobody}, {"log.csv", kNobody},
                   {"other.set", kNobody}, {"Tapwedge.lock", kNobody}, {"mine.set", 0}};
    for (const auto& p : planted) {
        test::WriteAll(User() + p.file, std::string("planted ") + p.file);
        ASSERT_EQ(::chown((User() + p.file).c_str(), p.owner, p.owner), 0);
        ::chmod((User() + p.file).c_str(), 0666);
        fs::create_hard_link(User() + p.file, dir.File("kept/") + p.file);
    }

    const SettingsFolder chosen = PrepareSettingsFolder(places);
    ASSERT_EQ(chosen.Folder, User());
    struct stat st{};
    ASSERT_EQ(::stat(User().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    std::string said;
    for (const std::string& problem : chosen.Problems) said += problem + "\n";
    for (const auto& p : planted) {
        SCOPED_TRACE(p.file);
        EXPECT_EQ(Read(dir.File("kept/") + p.file), std::string("planted ") + p.file);
        const std::string aside = std::string(p.file) + ".moved-aside";
        EXPECT_TRUE(NamesIn(User()).count(aside)) << "moved aside";
        EXPECT_NE(said.find(User() + p.file), std::string::npos) << said;
        EXPECT_NE(said.find(aside), std::string::npos) << said;
    }
    // Seeded as at a first start: files of the user's own.
    EXPECT_EQ(Read(User() + "Wedgetap.ini"), "; default settings\n");
    EXPECT_EQ(Read(User() + "Card.set"), "default card parameters");
    for (const char* file : {"Wedgetap.ini", "Card.set"}) {
        ASSERT_EQ(::lstat((User() + file).c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
    EXPECT_FALSE(NamesIn(User()).count("log.csv"));
    EXPECT_FALSE(NamesIn(User()).count("Tapwedge.lock"));
}

// A self-contained program folder is the folder of one user, who owns it, and no installation
// (it has no share/tapwedge beside it): root may write /usr/bin, but an administrator's preset
// there reaches every user, root included, through their own settings folders.
TEST_F(SettingsFolderTest, AProgramFolderIsSelfContainedOnlyForItsOwnerAndNeverWhenInstalled) {
    const struct {
        const char* name;
        const char* folder;  // the program folder
        uid_t owner;
        bool selfContained;
    } cases[] = {
        {"a scratch folder of the user", "scratch/prog/", 0, true},
        {"an installation (share/tapwedge beside it)", "bin/", 0, false},
        {"a scratch folder of another user", "scratch/prog/", kNobody, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uid_t owner = c.owner == 0 ? ::geteuid() : c.owner;
        if (owner != ::geteuid() && ::geteuid() != 0) {
            std::printf("skipped: a folder of another user needs root\n");
            continue;
        }
        fs::remove_all(dir.File("config/tapwedge"));
        places.ProgramFolder = dir.File(c.folder);
        fs::create_directories(places.ProgramFolder);
        test::WriteAll(places.ProgramFolder + "Wedgetap.ini", "[COMUNICATION]\nCOM=7\n");
        test::WriteAll(places.ProgramFolder + "Card.set", "preset card parameters");
        ASSERT_EQ(::chown(places.ProgramFolder.c_str(), owner, owner), 0);
        const auto before = NamesIn(places.ProgramFolder);

        const SettingsFolder chosen = PrepareSettingsFolder(places);
        EXPECT_EQ(chosen.Folder, c.selfContained ? places.ProgramFolder : User());
        EXPECT_EQ(NamesIn(places.ProgramFolder), before);
        if (!c.selfContained) {
            EXPECT_EQ(Read(User() + "Wedgetap.ini"), "[COMUNICATION]\nCOM=7\n") << "the preset";
            EXPECT_EQ(Read(User() + "Card.set"), "preset card parameters");
        }
    }
}

TEST(SettingsFolderPlaces, DefaultsLieBesideBinAndTheUserFolderFollowsTheXdgRule) {
    EXPECT_EQ(DefaultsFolderOf("/usr/bin/"), "/usr/share/tapwedge/");
    EXPECT_EQ(DefaultsFolderOf("/work/build/bin/"), "/work/build/share/tapwedge/");

    const char* home = std::getenv("HOME");
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string savedHome = home ? home : "", savedConfig = config ? config : "";
    ::setenv("HOME", "/home/someone", 1);
    ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
    const SettingsFolderPlaces places = SettingsFolderPlaces::For("/opt/tw/bin");
    EXPECT_EQ(places.ProgramFolder, "/opt/tw/bin/");
    EXPECT_EQ(places.UserFolder, "/cfg/tapwedge/");
    EXPECT_EQ(places.DefaultsFolder, "/opt/tw/share/tapwedge/");
    ::setenv("XDG_CONFIG_HOME", "relative", 1);  // counts as unset
    EXPECT_EQ(SettingsFolderPlaces::For("/opt/tw/bin/").UserFolder, "/home/someone/.config/tapwedge/");
    if (home) ::setenv("HOME", savedHome.c_str(), 1); else ::unsetenv("HOME");
    if (config) ::setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1); else ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace tapwedge
