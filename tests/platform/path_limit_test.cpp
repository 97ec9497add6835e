#include "platform/path_limit.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <climits>
#endif

namespace quendar {
namespace {

TEST(PathLimitTest, SavePathsStopOneShortOfTheSystemLimit) {
#ifdef _WIN32
    EXPECT_EQ(maxSavePathLength(), MAX_PATH - 1);
    EXPECT_EQ(maxSavePathLength(), 259);
#else
    EXPECT_EQ(maxSavePathLength(), PATH_MAX - 1);
#endif
}

} // namespace
} // namespace quendar
