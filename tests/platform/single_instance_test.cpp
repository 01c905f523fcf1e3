// The single-instance lock file: never through a link, never a file of another user (who could
// hold it to keep the program from starting, or read what the program leaves in it).
#include "platform/single_instance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class LockFolder {
public:
    LockFolder() {
        char name[] = "/tmp/tapwedge-lock-XXXXXX";
        if (::mkdtemp(name) != nullptr) path_ = name;
    }
    ~LockFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    LockFolder(const LockFolder&) = delete;
    LockFolder& operator=(const LockFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

TEST(SingleInstance, ALockFileOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "a file of another user needs root";
    LockFolder folder;
    const std::string path = folder.Path() + "/Theirs.lock";
    std::ofstream(path).close();
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    const auto lock = platform::LockSingleInstance(folder.Path(), "Theirs");
    EXPECT_EQ(lock.State, platform::InstanceLock::Failed);
    EXPECT_EQ(lock.ErrorNumber, EPERM);
    EXPECT_NE(lock.Error.find(path), std::string::npos) << lock.Error;
    EXPECT_NE(lock.Error.find("another user"), std::string::npos) << lock.Error;
}

}  // namespace
