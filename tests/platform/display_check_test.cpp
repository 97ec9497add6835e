#include "platform/display_check.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace quendar {
namespace {

// Sets or removes an environment variable for the length of a test, then puts back what was there.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        set(value);
    }
    ~ScopedVariable() { set(m_old ? m_old->c_str() : nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    void set(const char* value) {
#ifdef _WIN32
        _putenv_s(m_name.c_str(), value != nullptr ? value : ""); // "" removes it
#else
        if (value != nullptr) {
            ::setenv(m_name.c_str(), value, 1);
        } else {
            ::unsetenv(m_name.c_str());
        }
#endif
    }
    std::string m_name;
    std::optional<std::string> m_old;
};

struct DisplayCase {
    const char* display;
    const char* wayland;
    const char* platform;
    bool onLinux; // Linux and the BSDs reach a display only through these
};

const DisplayCase kDisplayCases[] = {
    {nullptr, nullptr, nullptr, false},    {"", "", "", false}, // set but empty names nothing
    {":0", nullptr, nullptr, true},        {nullptr, "wayland-0", nullptr, true},
    {nullptr, nullptr, "offscreen", true},
};

class DisplayCheck : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayCheck, RefusesOnlyWhereNoDisplayCanBeReached) {
    const DisplayCase& c = GetParam();
    const ScopedVariable display("DISPLAY", c.display);
    const ScopedVariable wayland("WAYLAND_DISPLAY", c.wayland);
    const ScopedVariable platform("QT_QPA_PLATFORM", c.platform);
#if defined(__linux__) || defined(__FreeBSD__) || defined(__NetBSD__) || defined(__OpenBSD__) ||   \
    defined(__DragonFly__)
    EXPECT_EQ(displayAvailable(), c.onLinux);
#else
    // Windows and macOS find their display without these variables: Qt decides there.
    EXPECT_TRUE(displayAvailable());
#endif
}

INSTANTIATE_TEST_SUITE_P(Variables, DisplayCheck, ::testing::ValuesIn(kDisplayCases));

} // namespace
} // namespace quendar
