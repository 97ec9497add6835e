#include "platform/paths.h"

#include <cstdlib>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif
#include <system_error>

namespace quendar {
namespace fs = std::filesystem;

namespace {

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// $HOME; a session without it still has a home folder in the user database.
std::string currentHome() {
    std::string home = environmentValue("HOME");
#ifndef _WIN32
    if (home.empty()) {
        if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && user->pw_dir) {
            home = user->pw_dir;
        }
    }
#endif
    return home;
}

} // namespace

fs::path userConfigHome(const std::string& xdgConfigHome, const std::string& home) {
    // A relative XDG_CONFIG_HOME is invalid and to be ignored. "Relative" is the freedesktop
    // rule, not starting at a root, so the same value means the same on Windows, where a path
    // without a drive letter is not absolute.
    if (!xdgConfigHome.empty() && fs::path(xdgConfigHome).has_root_directory()) {
        return xdgConfigHome;
    }
    if (!home.empty()) {
        return fs::path(home) / ".config";
    }
    return {};
}

fs::path currentUserConfigHome() {
    return userConfigHome(environmentValue("XDG_CONFIG_HOME"), currentHome());
}

ProgramPaths resolveProgramPaths(const PathEnvironment& env) {
    ProgramPaths paths;
    if (env.workingFolderHasAssets) {
        paths.mode = RunMode::WorkingFolder;
        paths.assetsDir = env.workingFolder / "assets";
        paths.configPath = env.workingFolder / "cnf.dat";
        return paths;
    }
    paths.mode = RunMode::Installed;
    // Relative to the executable, so any prefix works, including a package unpacked elsewhere.
    paths.assetsDir =
        (env.executable.parent_path() / ".." / "share" / "quendar" / "assets").lexically_normal();
    const fs::path configHome = userConfigHome(env.xdgConfigHome, env.home);
    if (!configHome.empty()) {
        paths.configPath = configHome / "quendar" / "cnf.dat";
    }
    paths.saveStart = env.documents;
    return paths;
}

PathEnvironment currentPathEnvironment(const char* argv0, fs::path documents) {
    PathEnvironment env;
    std::error_code error;
    env.workingFolder = fs::current_path(error);
    env.workingFolderHasAssets = fs::is_directory(env.workingFolder / "assets", error);
#ifdef __linux__
    env.executable = fs::read_symlink("/proc/self/exe", error);
#endif
    if (env.executable.empty() && argv0 != nullptr) {
        env.executable = fs::absolute(fs::path(argv0), error);
    }
    env.xdgConfigHome = environmentValue("XDG_CONFIG_HOME");
    env.home = currentHome();
    env.documents = std::move(documents);
    return env;
}

bool hasPictures(const fs::path& assetsDir) {
    std::error_code error;
    return fs::is_regular_file(assetsDir / "10.jpg", error);
}

bool prepareConfigFolder(const ProgramPaths& paths) {
    if (paths.configPath.empty()) {
        return false;
    }
    std::error_code error;
    const fs::path folder = paths.configPath.parent_path();
    fs::create_directories(folder, error);
    return fs::is_directory(folder, error);
}

} // namespace quendar
