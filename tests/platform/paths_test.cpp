#include "app/command_line.h"
#include "fakes/temp_dir.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace quendar {
namespace {

namespace fs = std::filesystem;

struct PathCase {
    const char* name;
    bool hasAssets;
    const char* executable;
    const char* xdg;
    const char* home;
    RunMode mode;
    const char* assetsDir;
    const char* configPath;
    const char* saveStart;
};

const PathCase kPathCases[] = {
    {"AssetsWinOverEverything", true, "/usr/bin/quendar", "/xdg", "/home/u", RunMode::WorkingFolder,
     "/work/assets", "/work/cnf.dat", ""},
    {"InstalledWithXdg", false, "/usr/bin/quendar", "/xdg", "/home/u", RunMode::Installed,
     "/usr/share/quendar/assets", "/xdg/quendar/cnf.dat", "/home/u/Dokumente"},
    {"InstalledHomeDefault", false, "/usr/bin/quendar", "", "/home/u", RunMode::Installed,
     "/usr/share/quendar/assets", "/home/u/.config/quendar/cnf.dat", "/home/u/Dokumente"},
    {"RelativeXdgIgnored", false, "/usr/bin/quendar", "cfg", "/home/u", RunMode::Installed,
     "/usr/share/quendar/assets", "/home/u/.config/quendar/cnf.dat", "/home/u/Dokumente"},
    {"AnyPrefix", false, "/tmp/root/opt/q/bin/quendar", "/xdg", "/home/u", RunMode::Installed,
     "/tmp/root/opt/q/share/quendar/assets", "/xdg/quendar/cnf.dat", "/home/u/Dokumente"},
    {"NowhereToKeepSettings", false, "/usr/local/bin/quendar", "", "", RunMode::Installed,
     "/usr/local/share/quendar/assets", "", "/home/u/Dokumente"},
};

void PrintTo(const PathCase& c, std::ostream* os) {
    *os << c.name;
}

class PathLookup : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathLookup, ChoosesModeAndFolders) {
    const PathCase& c = GetParam();
    PathEnvironment env;
    env.workingFolder = "/work";
    env.workingFolderHasAssets = c.hasAssets;
    env.executable = c.executable;
    env.xdgConfigHome = c.xdg;
    env.home = c.home;
    env.documents = "/home/u/Dokumente";
    const ProgramPaths paths = resolveProgramPaths(env);
    EXPECT_EQ(paths.mode, c.mode);
    EXPECT_EQ(paths.assetsDir, fs::path(c.assetsDir));
    EXPECT_EQ(paths.configPath, fs::path(c.configPath));
    EXPECT_EQ(paths.saveStart, fs::path(c.saveStart));
}

INSTANTIATE_TEST_SUITE_P(Cases, PathLookup, ::testing::ValuesIn(kPathCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConfigFolder, IsCreatedOnFirstStartAndAnUnusableOneIsNoError) {
    test::TempDir dir;
    ProgramPaths paths;
    paths.mode = RunMode::Installed;
    paths.configPath = dir.path() / "config" / "quendar" / "cnf.dat";
    EXPECT_TRUE(prepareConfigFolder(paths));
    EXPECT_TRUE(fs::is_directory(dir.path() / "config" / "quendar"));

    // XDG_CONFIG_HOME naming a file: nothing can be made there, and nothing breaks.
    std::ofstream(dir.path() / "file") << "x";
    paths.configPath = dir.path() / "file" / "quendar" / "cnf.dat";
    EXPECT_FALSE(prepareConfigFolder(paths));
    paths.configPath.clear();
    EXPECT_FALSE(prepareConfigFolder(paths));
}

TEST(Pictures, AreJudgedByTheFirstDigit) {
    test::TempDir dir;
    EXPECT_FALSE(hasPictures(dir.path()));
    EXPECT_FALSE(hasPictures(dir.path() / "missing"));
    std::ofstream(dir.path() / "10.jpg") << "x";
    EXPECT_TRUE(hasPictures(dir.path()));
}

struct ArgumentCase {
    std::vector<std::string> args;
    std::optional<int> exitCode;
    bool printsToOut;
    bool printsToErr;
};

TEST(CommandLine, AnswersHelpAndVersionAndRefusesTheRest) {
    const ArgumentCase cases[] = {
        {{}, std::nullopt, false, false},
        {{"--help"}, 0, true, false},
        {{"--version"}, 0, true, false},
        {{"-h"}, 0, true, false},
        {{"-h", "--help"}, 2, false, true},
        {{"-v"}, 2, false, true},
        {{"COM3"}, 2, false, true},
        {{"--help", "--version"}, 2, false, true},
        {{""}, 2, false, true},
    };
    ProgramPaths paths;
    for (const ArgumentCase& c : cases) {
        std::ostringstream out;
        std::ostringstream err;
        const std::optional<int> code = handleCommandLine(c.args, paths, "1.10", out, err);
        const std::string label = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(code, c.exitCode) << label;
        EXPECT_EQ(!out.str().empty(), c.printsToOut) << label;
        EXPECT_EQ(!err.str().empty(), c.printsToErr) << label;
        if (c.printsToErr) {
            // One line, naming what was not understood.
            EXPECT_EQ(err.str().find('\n'), err.str().size() - 1) << label;
        }
    }
}

TEST(CommandLine, ErrorNamesTheArgumentNotUnderstood) {
    EXPECT_NE(parseCommandLine({"--fullscreen"}).error.find("'--fullscreen'"), std::string::npos);
    EXPECT_NE(parseCommandLine({"--version", "x"}).error.find("'x'"), std::string::npos);
}

TEST(CommandLine, HelpIsGerman) {
    const std::string help = helpText(ProgramPaths{}, "1.10");
    EXPECT_EQ(help.rfind("Aufruf: quendar [-h | --help | --version]\n", 0), 0u) << help;
    EXPECT_NE(help.find("Geschwindigkeitsmessger\xC3\xA4t"), std::string::npos) << help;
    EXPECT_EQ(help.find("Usage"), std::string::npos) << help;
}

TEST(CommandLine, VersionLineCarriesTheVersion) {
    EXPECT_EQ(versionText("1.10"), "quendar 1.10\n");
}

TEST(CommandLine, HelpNamesBothModesAndThisRunsFolders) {
    ProgramPaths installed;
    installed.mode = RunMode::Installed;
    installed.assetsDir = "/opt/q/share/quendar/assets";
    installed.configPath = "/home/u/.config/quendar/cnf.dat";
    installed.saveStart = "/home/u/Dokumente";
    const std::string help = helpText(installed, "1.10");
    for (const char* needle : {"Arbeitsordner ", "installiert ", "Dieser Aufruf: installiert\n",
                               "/opt/q/share/quendar/assets", "/home/u/.config/quendar/cnf.dat",
                               "/home/u/Dokumente", "--version", "-h, --help"}) {
        EXPECT_NE(help.find(needle), std::string::npos) << needle;
    }

    ProgramPaths working;
    working.assetsDir = "/work/assets";
    working.configPath = "/work/cnf.dat";
    const std::string workingHelp = helpText(working, "1.10");
    EXPECT_NE(workingHelp.find("Dieser Aufruf: Arbeitsordner\n"), std::string::npos);
    EXPECT_NE(workingHelp.find("/work/cnf.dat"), std::string::npos);
}

} // namespace
} // namespace quendar
