#include "app/command_line.h"

namespace quendar {
namespace {

std::string shown(const std::filesystem::path& path) {
    return path.empty() ? std::string("(keiner: HOME und XDG_CONFIG_HOME sind nicht gesetzt)")
                        : path.string();
}

bool isHelp(const std::string& arg) {
    return arg == "--help" || arg == "-h";
}

} // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    if (args.empty()) {
        return {};
    }
    if (args.size() == 1 && isHelp(args[0])) {
        return {CommandAction::Help, {}};
    }
    if (args.size() == 1 && args[0] == "--version") {
        return {CommandAction::Version, {}};
    }
    const bool known = isHelp(args[0]) || args[0] == "--version";
    const std::string& culprit = known ? args[1] : args[0];
    return {CommandAction::Error,
            "quendar: unbekanntes Argument '" + culprit + "' (siehe 'quendar --help')"};
}

std::string helpText(const ProgramPaths& paths, std::string_view version) {
    const bool installed = paths.mode == RunMode::Installed;
    std::string text;
    text += "Aufruf: quendar [-h | --help | --version]\n";
    text += "Zeigt, was ein Geschwindigkeitsmessger\u00e4t f\u00fcr Modellbahnen \u00fcber die "
            "serielle\nSchnittstelle meldet. Version " +
            std::string(version) + ".\n\n";
    text += "Optionen:\n";
    text += "  -h, --help  diese Hilfe ausgeben und beenden\n";
    text += "  --version   die Version ausgeben und beenden\n\n";
    text += "Betriebsarten:\n";
    text += "  Arbeitsordner   wenn der Arbeitsordner einen Ordner 'assets' enth\u00e4lt: die\n";
    text += "                  Bilder kommen von dort, und cnf.dat liegt dort.\n";
    text += "  installiert     sonst: die Bilder kommen aus share/quendar/assets neben dem\n";
    text += "                  Ordner bin des Programms, cnf.dat liegt in\n";
    text += "                  $XDG_CONFIG_HOME/quendar (sonst ~/.config/quendar), der\n";
    text += "                  Speichern-Dialog des Logs beginnt im Dokumente-Ordner, und in\n";
    text += "                  den Arbeitsordner wird nichts geschrieben.\n\n";
    text += "Dieser Aufruf: ";
    text += installed ? "installiert\n" : "Arbeitsordner\n";
    text += "  Bilder    " + shown(paths.assetsDir) + "\n";
    text += "  cnf.dat   " + shown(paths.configPath) + "\n";
    if (installed && !paths.saveStart.empty()) {
        text += "  Logs      der Speichern-Dialog beginnt in " + paths.saveStart.string() + "\n";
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
