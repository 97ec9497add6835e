// Quendar Profil: one locomotive's speed curve, measured unattended through a command station.
// With arguments it runs without a window; without, or with --window and the settings to fill
// into its form, it opens the window.

#include "display/qt_translations.h"
#include "platform/display_check.h"
#include "platform/paths.h"
#include "platform/termination.h"
#include "profile/cli.h"
#include "profile/library_path.h"
#include "profile/profile_window.h"
#include "profile/sqlite_loco_library.h"
#include "profiling/command_line.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QStandardPaths>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

quendar::ProgramPaths programPaths(const char* argv0) {
    return quendar::resolveProgramPaths(quendar::currentPathEnvironment(
        argv0, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString()));
}

} // namespace

int main(int argc, char** argv) {
    using namespace quendar;
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (profile::wantsCommandLine(args)) {
        QCoreApplication app(argc, argv);
        profile::CliEnvironment env;
        env.libraryFile = profile::currentLibraryFile(programPaths(argv[0]));
        env.version = QUENDAR_VERSION;
        return profile::runCommandLine(args, env, std::cout, std::cerr);
    }
    if (!displayAvailable()) {
        std::fputs("quendar-profil: keine grafische Anzeige gefunden (DISPLAY und "
                   "WAYLAND_DISPLAY sind leer); ohne Fenster: quendar-profil --help\n",
                   stderr);
        return 1;
    }
    QApplication app(argc, argv);
    (void)installGermanQtTexts(app);
    QApplication::setApplicationName(QStringLiteral("Quendar Profil"));
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));

    const std::filesystem::path file = profile::currentLibraryFile(programPaths(argv[0]));
    profile::OpenedLibrary opened = profile::SqliteLocoLibrary::open(file);
    const QString problem =
        opened.library ? QString()
                       : QString::fromStdString(profiling::libraryErrorText(opened.error)) +
                             QStringLiteral(" (") + QString::fromStdString(file.string()) +
                             QStringLiteral(")");
    profile::ProfileWindow window(opened.library.get(), problem);
    if (!args.empty()) {
        window.presetForm(profiling::parseProfileCommandLine(args));
    }
    installTerminationHandler([&window] {
        window.stopRun(profiling::StopCause::Signal);
        QApplication::quit();
    });
    window.show();
    return QApplication::exec();
}
