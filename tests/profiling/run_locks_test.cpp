// The lock files that tell which runs are being measured, on the real file system: two RunLocks
// over one library stand for two programs (or two windows of one).

#include "fakes/temp_dir.h"
#include "platform/real_file_system.h"
#include "profiling/run_locks.h"

#include <gtest/gtest.h>

#include <fstream>

#ifndef _WIN32
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace quendar::profiling {
namespace {

class RunLocksTest : public ::testing::Test {
protected:
    test::TempDir dir;
    RealFileSystem files;
    std::filesystem::path library = dir.path() / "quendar.sqlite";
    RunLocks first{files, library};
    RunLocks second{files, library};
};

TEST_F(RunLocksTest, AHeldRunIsRefusedElsewhereUntilItsHoldIsGone) {
    Fetched<std::unique_ptr<RunHold>> hold = first.hold(7);
    ASSERT_TRUE(hold.ok());
    ASSERT_NE(hold.value, nullptr);
    EXPECT_EQ(first.lockFile(7), dir.path() / "quendar.sqlite.run-7.lock");
    EXPECT_TRUE(second.held(7));
    EXPECT_TRUE(first.held(7)) << "the holder's own other windows see it too";
    const Fetched<std::unique_ptr<RunHold>> refused = second.hold(7);
    EXPECT_EQ(refused.error, LibraryError::RunInUse);
    EXPECT_EQ(refused.value, nullptr);

    // Another run of the same library is free.
    EXPECT_FALSE(second.held(8));
    EXPECT_TRUE(second.hold(8).ok());

    hold.value.reset();
    EXPECT_FALSE(std::filesystem::exists(first.lockFile(7))) << "removed at a clean end";
    EXPECT_FALSE(second.held(7));
    EXPECT_TRUE(second.hold(7).ok());
}

TEST_F(RunLocksTest, ALockFileNobodyHoldsOrNoneAtAllBlocksNothing) {
    // Left behind with a holder's text, as by a program killed in the middle of a run.
    std::ofstream(first.lockFile(3)) << "123-456-1\n";
    EXPECT_FALSE(second.held(3));
    Fetched<std::unique_ptr<RunHold>> stale = second.hold(3);
    EXPECT_TRUE(stale.ok());
    EXPECT_TRUE(first.held(3));

    // No lock file can be made there: the run is measured all the same, unguarded.
    std::filesystem::create_directories(first.lockFile(5));
    EXPECT_FALSE(second.held(5));
    const Fetched<std::unique_ptr<RunHold>> unguarded = first.hold(5);
    EXPECT_TRUE(unguarded.ok());
    EXPECT_NE(unguarded.value, nullptr);
}

#ifndef _WIN32
// The operating system lets go of a killed program's lock: its run is free again at once.
TEST_F(RunLocksTest, AKilledHoldersRunIsFreeAtOnce) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        RunLocks own(files, library);
        const Fetched<std::unique_ptr<RunHold>> hold = own.hold(11);
        const char held = hold.ok() ? 'y' : 'n';
        (void)::write(ready[1], &held, 1);
        ::alarm(60); // gone on its own should this test fail before it kills it
        while (true) {
            ::pause();
        }
    }
    ::close(ready[1]);
    char held = 0;
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(held, 'y');
    EXPECT_TRUE(first.held(11));
    EXPECT_EQ(first.hold(11).error, LibraryError::RunInUse);

    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(std::filesystem::exists(first.lockFile(11))) << "a killed program removes nothing";
    EXPECT_FALSE(first.held(11));
    EXPECT_TRUE(first.hold(11).ok());
}
#endif

} // namespace
} // namespace quendar::profiling
