#include "platform/clock.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <cstdlib>
#include <ctime>
#endif

namespace quendar {
namespace {

TEST(SystemClockTest, FieldsAreACalendarDate) {
    const DateTime now = SystemClock().now();
    EXPECT_GE(now.year, 2020);
    EXPECT_GE(now.month, 1);
    EXPECT_LE(now.month, 12);
    EXPECT_GE(now.day, 1);
    EXPECT_LE(now.day, 31);
    EXPECT_GE(now.hour, 0);
    EXPECT_LE(now.hour, 23);
    EXPECT_GE(now.minute, 0);
    EXPECT_LE(now.minute, 59);
    EXPECT_GE(now.second, 0);
    EXPECT_LE(now.second, 60);
}

#ifdef _WIN32
long long secondsOf(const SYSTEMTIME& t) {
    FILETIME file{};
    if (!SystemTimeToFileTime(&t, &file)) {
        return -1;
    }
    return ((static_cast<long long>(file.dwHighDateTime) << 32) | file.dwLowDateTime) / 10000000;
}

long long secondsOf(const DateTime& d) {
    SYSTEMTIME t{};
    t.wYear = static_cast<WORD>(d.year);
    t.wMonth = static_cast<WORD>(d.month);
    t.wDay = static_cast<WORD>(d.day);
    t.wHour = static_cast<WORD>(d.hour);
    t.wMinute = static_cast<WORD>(d.minute);
    t.wSecond = static_cast<WORD>(d.second);
    return secondsOf(t);
}

// The clock is the system's local time even when the environment carries a TZ variable, which
// the C runtime would follow (here: five hours off).
TEST(SystemClockTest, IsTheSystemsLocalTimeWhatEverTzSays) {
    ASSERT_EQ(_putenv("TZ=XYZ-5"), 0);
    _tzset();
    SYSTEMTIME before{};
    SYSTEMTIME after{};
    GetLocalTime(&before);
    const DateTime now = SystemClock().now();
    GetLocalTime(&after);
    _putenv("TZ=");
    _tzset();
    before.wMilliseconds = 0;
    EXPECT_GE(secondsOf(now), secondsOf(before));
    EXPECT_LE(secondsOf(now), secondsOf(after));
}
#endif

} // namespace
} // namespace quendar
