#include "app/command_line.h"

namespace quendar {
namespace {

std::string shown(const std::filesystem::path& path) {
    return path.empty() ? std::string("(none: HOME and XDG_CONFIG_HOME are unset)") : path.string();
}

} // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    if (args.empty()) {
        return {};
    }
    if (args.size() == 1 && args[0] == "--help") {
        return {CommandAction::Help, {}};
    }
    if (args.size() == 1 && args[0] == "--version") {
        return {CommandAction::Version, {}};
    }
    const bool known = args[0] == "--help" || args[0] == "--version";
    const std::string& culprit = known ? args[1] : args[0];
    return {CommandAction::Error,
            "quendar: unexpected argument '" + culprit + "' (try 'quendar --help')"};
}

std::string helpText(const ProgramPaths& paths, std::string_view version) {
    const bool installed = paths.mode == RunMode::Installed;
    std::string text;
    text += "Usage: quendar [--help | --version]\n";
    text += "Shows what a model-railway speed-measuring device reports over a serial line.\n";
    text += "Version " + std::string(version) + ".\n\n";
    text += "Options:\n";
    text += "  --help     print this help and exit\n";
    text += "  --version  print the version and exit\n\n";
    text += "Run modes:\n";
    text += "  working-folder mode  when the working folder holds an 'assets' folder: the\n";
    text += "                       pictures come from there and cnf.dat is kept there.\n";
    text += "  installed mode       otherwise: the pictures come from share/quendar/assets\n";
    text += "                       beside the program's bin folder, cnf.dat is kept in\n";
    text += "                       $XDG_CONFIG_HOME/quendar (default ~/.config/quendar), the\n";
    text += "                       log's save dialog starts in the documents folder, and\n";
    text += "                       nothing is written into the working folder.\n\n";
    text += "This run: ";
    text += installed ? "installed mode\n" : "working-folder mode\n";
    text += "  pictures  " + shown(paths.assetsDir) + "\n";
    text += "  cnf.dat   " + shown(paths.configPath) + "\n";
    if (installed && !paths.saveStart.empty()) {
        text += "  logs      save dialog starts in " + paths.saveStart.string() + "\n";
    }
    return text;
}

std::string versionText(std::string_view version) {
    return "quendar " + std::string(version) + "\n";
}

std::optional<int> handleCommandLine(const std::vector<std::string>& args,
                                     const ProgramPaths& paths, std::string_view version,
                                     std::ostream& out, std::ostream& err) {
    const CommandLine command = parseCommandLine(args);
    switch (command.action) {
    case CommandAction::Run:
        return std::nullopt;
    case CommandAction::Help:
        out << helpText(paths, version);
        return 0;
    case CommandAction::Version:
        out << versionText(version);
        return 0;
    case CommandAction::Error:
        err << command.error << '\n';
        return 2;
    }
    return 2;
}

} // namespace quendar
