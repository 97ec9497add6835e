#include "profile/library_path.h"

#include <cstdlib>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

namespace quendar::profile {
namespace fs = std::filesystem;

fs::path dataFolderLibraryFile(const std::string& xdgDataHome, const std::string& home) {
    // The same rule as for the configuration folder: a relative value is invalid and ignored.
    if (!xdgDataHome.empty() && fs::path(xdgDataHome).has_root_directory()) {
        return fs::path(xdgDataHome) / "quendar" / kLibraryFileName;
    }
    if (!home.empty()) {
        return fs::path(home) / ".local" / "share" / "quendar" / kLibraryFileName;
    }
    return {};
}

fs::path currentLibraryFile(const ProgramPaths& paths) {
#ifdef _WIN32
    if (paths.configPath.empty()) {
        return {};
    }
    return paths.configPath.parent_path() / kLibraryFileName;
#else
    (void)paths;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* homeValue = std::getenv("HOME");
    std::string home = homeValue != nullptr ? homeValue : "";
    if (home.empty()) {
        if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && user->pw_dir) {
            home = user->pw_dir;
        }
    }
    return dataFolderLibraryFile(xdg != nullptr ? xdg : "", home);
#endif
}

} // namespace quendar::profile
