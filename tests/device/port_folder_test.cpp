// The folder of the user's COM<n> links, which the program and the simulator must agree on.

#include "device/port_folder.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace quendar {
namespace {

// Sets or unsets one environment variable for the lifetime of the guard.
class EnvVar {
public:
    EnvVar(const char* name, std::optional<std::string> value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_saved = old;
        }
        set(value);
    }
    ~EnvVar() { set(m_saved); }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    void set(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(m_name, value->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }
    const char* m_name;
    std::optional<std::string> m_saved;
};

TEST(PortLinkFolder, FollowsXdgConfigHomeThenHome) {
    // Without HOME the user database still names a home folder, as for "cnf.dat".
    const passwd* user = ::getpwuid(::getuid());
    ASSERT_NE(user, nullptr);
    const std::filesystem::path database =
        std::filesystem::path(user->pw_dir) / ".config" / "quendar" / "ports";
    struct Case {
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        std::filesystem::path folder;
    };
    const Case cases[] = {
        {"/cfg", "/home/u", "/cfg/quendar/ports"},
        {"/cfg", std::nullopt, "/cfg/quendar/ports"},
        {std::nullopt, "/home/u", "/home/u/.config/quendar/ports"},
        {"", "/home/u", "/home/u/.config/quendar/ports"},
        {"relative/cfg", "/home/u", "/home/u/.config/quendar/ports"},
        {std::nullopt, std::nullopt, database},
        {"", "", database},
    };
    for (const Case& c : cases) {
        const EnvVar xdg("XDG_CONFIG_HOME", c.xdg);
        const EnvVar home("HOME", c.home);
        EXPECT_EQ(portLinkFolder(), c.folder) << "XDG_CONFIG_HOME=" << c.xdg.value_or("(unset)")
                                              << " HOME=" << c.home.value_or("(unset)");
    }
}

} // namespace
} // namespace quendar
