/*
 * Checks ReplaceFileContents through the Replace wrapper: the file gets the new bytes, keeps its
 * permission bits and leaves no extra entry in its folder. Further cases cover a 255-byte name, a
 * path below a regular file or a folder path, and files and folders of another user saved through
 * test::RunUnprivileged. A last case cuts a write short with test::WithFileSizeLimit. Each test
 * has its own TempDir, so entry counts see only what the test and the replace made.
 */
#include "core/replace_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <utility>

#include "file_faults.h"
#include "temp_dir.h"

namespace tapwedge {
namespace {

namespace fs = std::filesystem;

// directory_iterator skips "." and "..", so a folder holding only the target counts 1, and a
// temporary file left behind would make it 2.
std::size_t EntriesIn(const std::string& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

ReplaceFileResult Replace(const std::string& path, const std::string& bytes) {
    return ReplaceFileContents(path, bytes.data(), bytes.size());
}

TEST(ReplaceFile, ReplacesContentsKeepingItsMode) {
    test::TempDir dir;
    const std::string path = dir.File("a.set");
    EXPECT_EQ(Replace(path, "new file"), ReplaceFileResult::Ok);
    EXPECT_EQ(test::ReadAll(path), "new file");

    // Setting 0640 before the second replace shows that the replaced file takes the old file's
    // mode, not one from the umask.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(Replace(path, "second"), ReplaceFileResult::Ok);
    EXPECT_EQ(test::ReadAll(path), "second");
    EXPECT_EQ(fs::status(path).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    EXPECT_EQ(EntriesIn(dir.Folder()), 1u) << "no temporary file left";
}

TEST(ReplaceFile, NamesOfTheLongestLengthAFolderTakes) {
    test::TempDir dir;
    // 251 'n' plus ".set" is 255 bytes. The second call, which replaces an existing file of that
    // length, must also succeed and leave a single entry.
    const std::string path = dir.File(std::string(251, 'n') + ".set");
    EXPECT_EQ(Replace(path, "long"), ReplaceFileResult::Ok);
    EXPECT_EQ(Replace(path, "longer"), ReplaceFileResult::Ok);
    EXPECT_EQ(test::ReadAll(path), "longer");
    EXPECT_EQ(EntriesIn(dir.Folder()), 1u);
}

TEST(ReplaceFile, CannotCreateBelowARegularFile) {
    test::TempDir dir;
    test::WriteAll(dir.File("file"), "x");
    // A regular file in the path prefix makes creation fail, as does a path naming the folder
    // itself; in both cases "file" keeps its one byte.
    EXPECT_EQ(Replace(dir.File("file/a.set"), "data"), ReplaceFileResult::CreateFailed);
    EXPECT_EQ(Replace(dir.Folder(), "data"), ReplaceFileResult::CreateFailed);
    EXPECT_EQ(test::ReadAll(dir.File("file")), "x");
}

// Saving as an unprivileged user (root ignores permission bits) must neither let the user
// replace a file he may not write, nor stop him writing one he may; a folder or file of another
// user is never written itself.
TEST(ReplaceFile, WhoMaySaveStaysAsItWas) {
    // lchown to another uid needs root; the save itself runs as kUser through RunUnprivileged.
    if (::geteuid() != 0) GTEST_SKIP() << "files of two users need root";
    constexpr uid_t kUser = 65534;  // the saving user; root owns what is "another user's"
    const struct {
        const char* name;
        uid_t folderOwner;
        fs::perms folderMode;
        std::optional<std::pair<uid_t, fs::perms>> file;  // the file there before, or none
        ReplaceFileResult result;
        bool replaced;
        // For another user's writable file, "after" shows kUser as owner with the old mode 0666:
        // the replace makes a new file of the saving user and carries the mode over.
        std::optional<std::pair<uid_t, fs::perms>> after;  // the file's owner and mode afterwards
    } cases[] = {
        {"the user's read-only file is refused", kUser, fs::perms(0700),
         std::pair(kUser, fs::perms(0400)), ReplaceFileResult::CreateFailed, false,
         std::pair(kUser, fs::perms(0400))},
        {"the user's file in the user's read-only folder is written in place", kUser,
         fs::perms(0500), std::pair(kUser, fs::perms(0640)), ReplaceFileResult::Ok, true,
         std::pair(kUser, fs::perms(0640))},
        {"another user's writable file becomes a file of the user's own", kUser, fs::perms(0700),
         std::pair(0u, fs::perms(0666)), ReplaceFileResult::Ok, true, std::pair(kUser, fs::perms(0666))},
        {"another user's file in a read-only folder is refused", kUser, fs::perms(0500),
         std::pair(0u, fs::perms(0666)), ReplaceFileResult::CreateFailed, false,
         std::pair(0u, fs::perms(0666))},
        {"another user's folder, though open to all, is refused", 0, fs::perms::all,
         std::pair(0u, fs::perms(0666)), ReplaceFileResult::CreateFailed, false,
         std::pair(0u, fs::perms(0666))},
        {"no file is created in the user's read-only folder", kUser, fs::perms(0500), std::nullopt,
         ReplaceFileResult::CreateFailed, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string folder = dir.File("f");
        fs::create_directory(folder);
        const std::string path = folder + "/a.set";
        const std::string old = "the old, longer contents";
        if (c.file) {
            test::WriteAll(path, old);
            ASSERT_EQ(::lchown(path.c_str(), c.file->first, c.file->first), 0);
            fs::permissions(path, c.file->second);
        }
        // others_exec lets kUser pass through the TempDir into f.
        fs::permissions(dir.Folder(), fs::perms::others_exec, fs::perm_options::add);
        ASSERT_EQ(::lchown(folder.c_str(), c.folderOwner, c.folderOwner), 0);
        fs::permissions(folder, c.folderMode);

        const auto result = test::RunUnprivileged([&] { return static_cast<int>(Replace(path, "new")); });
        if (!result) GTEST_SKIP() << "cannot run as an unprivileged user";
        EXPECT_EQ(*result, static_cast<int>(c.result));
        // A refused save and an in-place write both leave exactly the original entry; with no file
        // before, a refusal leaves the folder empty.
        EXPECT_EQ(EntriesIn(folder), c.file ? 1u : 0u) << "no temporary file left";
        if (!c.file) continue;
        EXPECT_EQ(test::ReadAll(path), c.replaced ? "new" : old);
        struct stat st{};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, c.after->first);
        EXPECT_EQ(fs::perms(st.st_mode & 07777), c.after->second);
    }
}

TEST(ReplaceFile, WriteFailingHalfwayKeepsTheOldFile) {
    test::TempDir dir;
    const std::string path = dir.File("a.set");
    const std::string old(300, 'o');
    test::WriteAll(path, old);
    // With a 100-byte limit, the 256 new bytes cannot all be written, so the result is
    // WriteFailed. The old 300 bytes survive because they are never rewritten, and the partial
    // file is gone.
    const auto result =
        test::WithFileSizeLimit(100, [&] { return Replace(path, std::string(256, 'n')); });
    EXPECT_EQ(result, ReplaceFileResult::WriteFailed);
    EXPECT_EQ(test::ReadAll(path), old);
    EXPECT_EQ(EntriesIn(dir.Folder()), 1u) << "the partial file is removed";
}

}  // namespace
}  // namespace tapwedge
