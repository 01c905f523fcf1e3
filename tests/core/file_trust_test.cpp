// The files the program writes hold the reader keys, the settings and the card log. It never
// writes through a symbolic link, never into a file of another user or one with another link
// (another user may keep that link), and never cuts a file it cannot replace.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "core/card_param_image.h"
#include "core/csv_output.h"
#include "core/param_file_cipher.h"
#include "core/reader_keys_file.h"
#include "core/settings_io.h"
#include "file_faults.h"
#include "temp_dir.h"

namespace tapwedge {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 65534;

struct stat StatOf(const std::string& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) st.st_ino = 0;
    return st;
}

// Whether the file at path still holds before, byte for byte (told short: card files are binary).
testing::AssertionResult Holds(const std::string& path, const std::string& before) {
    const std::string now = test::ReadAll(path);
    if (now == before) return testing::AssertionSuccess();
    return testing::AssertionFailure() << path << " changed: " << now.size() << " bytes, were "
                                       << before.size();
}

std::string ValidCardSet() {
    test::TempDir scratch;
    CardParamImage image{};
    image.Width1 = 7;
    ParamFileCipher cipher;
    EXPECT_EQ(cipher.WriteParamFile(image.Data(), kCardParamImageSize, scratch.File("a.set")), 0);
    return test::ReadAll(scratch.File("a.set"));
}

// One writer of a file of the settings folder (or of the CSV file): writes `file` in `folder`
// (ending with '/') and gives 0 when it says the file was written, else errno.
struct Writer {
    const char* name;
    const char* file;
    bool replaces;  // rewrites the file whole (a CSV line is appended)
    std::function<int(const std::string& folder)> write;
};

int Told(int result) { return result == 0 ? 0 : (errno == 0 ? -1 : errno); }

std::vector<Writer> Writers() {
    return {
        {"settings file", kIniFileName, true,
         [](const std::string& folder) {
             AppSettings settings = AppSettings::Defaults(folder);
             settings.CommSettings.ComPort = 42;
             errno = 0;
             return Told(SaveSettings(settings, kSaveOutputSettings | kSaveCommunication,
                                      kIniFileName, folder));
         }},
        {"card-parameter file", "Card.set", true,
         [](const std::string& folder) {
             CardParamImage image{};
             image.Width1 = 9;
             ParamFileCipher cipher;
             errno = 0;
             return Told(cipher.WriteParamFile(image.Data(), kCardParamImageSize, folder + "Card.set"));
         }},
        {"reader keys into the card-parameter file", "Keys.set", true,
         [](const std::string& folder) {
             TwAuthKeys keys{};
             std::memset(&keys, 0x5A, sizeof keys);
             errno = 0;
             return Told(StoreReaderKeys(folder + "Keys.set", keys, CardParamImage{}));
         }},
        {"CSV line", "log.csv", false,
         [](const std::string& folder) {
             OutputOptions options;
             options.CsvFolder = folder;
             options.CsvFileName = "log.csv";
             CardIdRecord id{};
             id.Length = 2;
             id.Bytes[0] = 'I';
             id.Bytes[1] = 'D';
             errno = 0;
             return Told(AppendCsvLine(OutputItems::Defaults(), options, id, CardDataRecord{}));
         }},
    };
}

// What a file holds before a writer comes: a valid card-parameter file for the ".set" writers,
// which read the file first.
std::string Contents(const Writer& w) {
    return std::string(w.file).ends_with(".set") ? ValidCardSet() : std::string("[THEIRS]\nA=1\n");
}

// Run as the owner of the link's target, so that only the link can stop the write.
TEST(FileTrust, NoFileIsWrittenThroughASymbolicLink) {
    for (const Writer& w : Writers()) {
        SCOPED_TRACE(w.name);
        test::TempDir dir;
        fs::create_directory(dir.File("settings"));
        fs::create_directory(dir.File("target"));
        const std::string target = dir.File("target/") + w.file;
        const std::string before = Contents(w);
        test::WriteAll(target, before);
        ::chmod(target.c_str(), 0600);
        fs::create_symlink(target, dir.File("settings/") + w.file);

        EXPECT_EQ(w.write(dir.File("settings/")), ELOOP);
        EXPECT_TRUE(Holds(target, before));
        EXPECT_TRUE(fs::is_symlink(dir.File("settings/") + w.file));
        EXPECT_EQ(fs::read_symlink(dir.File("settings/") + w.file), target);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.File("target")), fs::directory_iterator()), 1);
    }
}

// The settings folder itself a link (to a folder of the same user): nothing is written into it.
// The CSV folder is the user's free choice and may be reached through a link.
TEST(FileTrust, NoSettingsFileIsWrittenIntoAFolderThatIsASymbolicLink) {
    for (const Writer& w : Writers()) {
        if (!w.replaces) continue;
        SCOPED_TRACE(w.name);
        test::TempDir dir;
        fs::create_directory(dir.File("target"));
        fs::create_directory_symlink(dir.File("target"), dir.File("settings"));
        const std::string before = Contents(w);
        test::WriteAll(dir.File("target/") + w.file, before);

        EXPECT_EQ(w.write(dir.File("settings/")), ELOOP);
        EXPECT_TRUE(Holds(dir.File("target/") + w.file, before));
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.File("target")), fs::directory_iterator()), 1);
    }
}

// A user's folder holds a file that another user planted (readable and writable by all) and
// keeps a hard link to, or a file of the user's own that has a second link. A file rewritten
// whole becomes a new file of the user's own (0600) and the other link keeps the old bytes; a CSV
// line is not appended to it.
TEST(FileTrust, AFileOfAnotherUserOrWithAnotherLinkIsNeverWrittenInPlace) {
    if (::geteuid() != 0) GTEST_SKIP() << "planting a file of another user needs root";
    const struct {
        const char* name;
        uid_t owner;  // of the planted file; the folder is the writer's, "nobody"
    } plantings[] = {{"planted by another user", 0}, {"the user's own with another link", kOtherUser}};
    for (const auto& p : plantings) {
        for (const Writer& w : Writers()) {
            SCOPED_TRACE(std::string(p.name) + ": " + w.name);
            test::TempDir dir;
            const std::string folder = dir.File("settings/");
            fs::create_directory(folder);
            fs::create_directory(dir.File("kept"));
            fs::permissions(dir.Folder(), fs::perms::others_exec, fs::perm_options::add);
            ASSERT_EQ(::chown(folder.c_str(), kOtherUser, kOtherUser), 0);
            const std::string planted = folder + w.file;
            const std::string kept = dir.File("kept/") + w.file;
            const std::string before = Contents(w);
            test::WriteAll(planted, before);
            ASSERT_EQ(::chown(planted.c_str(), p.owner, p.owner), 0);
            ASSERT_EQ(::chmod(planted.c_str(), 0666), 0);
            fs::create_hard_link(planted, kept);

            const auto result = test::RunUnprivileged([&] { return w.write(folder); });
            ASSERT_TRUE(result) << "cannot run as an unprivileged user";
            EXPECT_TRUE(Holds(kept, before)) << "the other link receives nothing";
            const struct stat now = StatOf(planted);
            if (w.replaces) {
                EXPECT_EQ(*result, 0);
                EXPECT_NE(now.st_ino, StatOf(kept).st_ino);
                EXPECT_EQ(now.st_uid, kOtherUser) << "a new file of the user's own";
                EXPECT_EQ(now.st_mode & 07777, 0600u);
                EXPECT_EQ(now.st_nlink, 1u);
            } else {
                EXPECT_EQ(*result, EPERM);
                EXPECT_EQ(now.st_ino, StatOf(kept).st_ino);
            }
        }
    }
}

// A settings file in a folder that belongs to another user is not written, even where the
// system would let the writer (root, or a folder open to all).
TEST(FileTrust, NoSettingsFileIsWrittenIntoAFolderOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "a folder of another user needs root";
    for (const Writer& w : Writers()) {
        if (!w.replaces) continue;
        SCOPED_TRACE(w.name);
        test::TempDir dir;
        const std::string folder = dir.File("theirs/");
        fs::create_directory(folder);
        const std::string before = Contents(w);
        test::WriteAll(folder + w.file, before);
        ASSERT_EQ(::chown(folder.c_str(), kOtherUser, kOtherUser), 0);
        ASSERT_EQ(::chown((folder + w.file).c_str(), kOtherUser, kOtherUser), 0);

        EXPECT_EQ(w.write(folder), EPERM);
        EXPECT_TRUE(Holds(folder + w.file, before));
        EXPECT_EQ(StatOf(folder + w.file).st_uid, kOtherUser);
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    }
}

// A small file system of its own, mounted for one test (root only), removed afterwards.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const std::string& options) {
        fs::create_directory(dir_.File("mnt"));
        if (::mount("tapwedge-test", dir_.File("mnt").c_str(), "tmpfs", 0, options.c_str()) != 0) {
            error_ = std::strerror(errno);
        }
    }
    ~SmallFileSystem() {
        if (error_.empty()) ::umount2(dir_.File("mnt").c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    const std::string& Error() const { return error_; }
    std::string Folder() const { return dir_.File("mnt/"); }

    // Takes every inode and every byte left.
    void Fill() const {
        for (int i = 0;; ++i) {
            const std::string name = Folder() + "inode" + std::to_string(i);
            const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            if (fd < 0) break;
            // The first one also takes the space.
            if (i == 0) {
                const std::string block(4096, 'x');
                while (::write(fd, block.data(), block.size()) > 0) {}
            }
            ::close(fd);
        }
    }

private:
    test::TempDir dir_;
    std::string error_;
};

// A disk with neither space nor inodes free: no new file can be made, so the save is refused
// and the previous file stays byte for byte (also when the new text would need more room).
TEST(FileTrust, AFullDiskWithoutInodesLeavesTheSettingsFileByteForByte) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    SmallFileSystem disk("size=64k,nr_inodes=16,mode=0755");
    if (!disk.Error().empty()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.Error();
    // Nearly one page, so that the saved text needs a second one.
    const std::string before = "[PARAMETER]\nBEEP=OFF\n;" + std::string(4000, 'c') + "\n";
    test::WriteAll(disk.Folder() + kIniFileName, before);
    disk.Fill();

    AppSettings changed = AppSettings::Defaults(disk.Folder());
    changed.CommSettings.ComPort = 9;
    errno = 0;
    EXPECT_EQ(SaveSettings(changed, kSaveOutputSettings | kSaveCommunication, kIniFileName,
                           disk.Folder()),
              -1);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_TRUE(Holds(disk.Folder() + kIniFileName, before));
}

// A file of the user's own in a folder the user may not write (made read-only on purpose) is
// written in place; a write that fails there puts the previous bytes back.
TEST(FileTrust, AFailedWriteInPlacePutsThePreviousBytesBack) {
    test::TempDir dir;
    const std::string folder = dir.File("locked/");
    fs::create_directory(folder);
    const std::string before = "[PARAMETER]\nBEEP=OFF\n";
    test::WriteAll(folder + kIniFileName, before);
    ::chmod((folder + kIniFileName).c_str(), 0600);
    fs::permissions(dir.Folder(), fs::perms::others_exec, fs::perm_options::add);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(folder.c_str(), kOtherUser, kOtherUser), 0);
        ASSERT_EQ(::chown((folder + kIniFileName).c_str(), kOtherUser, kOtherUser), 0);
    }
    ::chmod(folder.c_str(), 0500);
    AppSettings changed = AppSettings::Defaults(folder);
    changed.CommSettings.ComPort = 9;
    const auto save = [&] {
        errno = 0;
        return Told(SaveSettings(changed, kSaveOutputSettings | kSaveCommunication, kIniFileName, folder));
    };
    const auto result = test::RunUnprivileged([&] {
        // Room for the old text, not for the new.
        return test::WithFileSizeLimit(before.size() + 10, save);
    });
    if (!result) GTEST_SKIP() << "cannot run as an unprivileged user";
    EXPECT_EQ(*result, EFBIG);
    EXPECT_TRUE(Holds(folder + kIniFileName, before));

    // With room it is written, in place.
    const ino_t inode = StatOf(folder + kIniFileName).st_ino;
    EXPECT_EQ(test::RunUnprivileged(save), 0);
    EXPECT_NE(test::ReadAll(folder + kIniFileName).find("COM=9"), std::string::npos);
    EXPECT_EQ(StatOf(folder + kIniFileName).st_ino, inode);
    ::chmod(folder.c_str(), 0700);
}

}  // namespace
}  // namespace tapwedge
