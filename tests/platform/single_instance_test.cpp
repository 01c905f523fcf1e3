// The single-instance lock file is never a file of another user, who could hold it to keep the
// program from starting.
#include "platform/single_instance.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "../core/temp_dir.h"

namespace {

TEST(SingleInstance, ALockFileOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "a file of another user needs root";
    tapwedge::test::TempDir folder;
    const std::string path = folder.File("Theirs.lock");
    std::ofstream(path).close();
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    const auto lock = platform::LockSingleInstance(folder.Folder(), "Theirs");
    EXPECT_EQ(lock.State, platform::InstanceLock::Failed);
    EXPECT_EQ(lock.ErrorNumber, EPERM);
    EXPECT_NE(lock.Error.find(path), std::string::npos) << lock.Error;
    EXPECT_NE(lock.Error.find("another user"), std::string::npos) << lock.Error;
}

}  // namespace
