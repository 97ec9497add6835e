#pragma once
// Where the program's files live. Run from a folder that holds `assets`, everything stays in that
// working folder, as it always has. Otherwise the program runs as installed software: pictures
// from the data folder beside the executable's prefix, "cnf.dat" in the user's configuration
// folder, and nothing is written into the working folder.

#include <filesystem>
#include <string>

namespace quendar {

/// How this run finds its files.
enum class RunMode {
    WorkingFolder, ///< `assets` and "cnf.dat" in the working folder
    Installed,     ///< installed data folder and the user's configuration folder
};

/// What the path lookup depends on, gathered from the process by currentPathEnvironment().
struct PathEnvironment {
    std::filesystem::path workingFolder; ///< the current folder, absolute
    bool workingFolderHasAssets = false; ///< `assets` is a folder in the working folder
    std::filesystem::path executable;    ///< the running program's file, absolute when known
    std::string xdgConfigHome;           ///< $XDG_CONFIG_HOME, empty when unset
    std::string home;                    ///< $HOME, empty when unset
    std::filesystem::path documents;     ///< the user's documents folder, empty when unknown
};

/// The folders one run uses.
struct ProgramPaths {
    RunMode mode = RunMode::WorkingFolder;
    std::filesystem::path assetsDir;  ///< folder of the pictures
    std::filesystem::path configPath; ///< "cnf.dat"; empty when there is nowhere to keep it
    std::filesystem::path saveStart;  ///< where the save dialog starts; empty: the toolkit's choice
};

/// The user's configuration folder: `xdgConfigHome` when it starts at a root (the freedesktop
/// rule; a relative or empty value counts as unset), else `home`/.config; empty with neither.
[[nodiscard]] std::filesystem::path userConfigHome(const std::string& xdgConfigHome,
                                                   const std::string& home);

/// userConfigHome() of this process: $XDG_CONFIG_HOME, else $HOME, else the home folder in the
/// user database. "cnf.dat" and the port links both live below it.
[[nodiscard]] std::filesystem::path currentUserConfigHome();

/// The mode and folders for `env`. Installed mode takes the pictures from
/// <executable's folder>/../share/quendar/assets and "cnf.dat" from
/// $XDG_CONFIG_HOME/quendar (a relative or empty value counts as unset), else
/// $HOME/.config/quendar; with neither there is no "cnf.dat".
[[nodiscard]] ProgramPaths resolveProgramPaths(const PathEnvironment& env);

/// The environment of this process. `argv0` stands in for the executable where the system does
/// not name it; `documents` is passed through as it comes.
[[nodiscard]] PathEnvironment currentPathEnvironment(const char* argv0,
                                                     std::filesystem::path documents = {});

/// True when `assetsDir` holds the pictures (judged by the first digit picture).
[[nodiscard]] bool hasPictures(const std::filesystem::path& assetsDir);

/// Creates the folder "cnf.dat" lives in (installed mode); false if it is not there afterwards.
/// Failing is harmless: the file is then simply not written.
bool prepareConfigFolder(const ProgramPaths& paths);

} // namespace quendar
