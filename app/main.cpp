// Quendar: runs the one event loop over the wired-up program.

#include "app/command_line.h"
#include "app/program.h"
#include "display/qt_translations.h"
#include "platform/display_check.h"
#include "platform/paths.h"
#include "platform/termination.h"

#include <QApplication>
#include <QFont>
#include <QStandardPaths>

#include <cstdio>
#include <iostream>

int main(int argc, char** argv) {
    using namespace quendar;
    const ProgramPaths paths = resolveProgramPaths(currentPathEnvironment(
        argv[0],
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString()));
    if (const auto exitCode = handleCommandLine({argv + 1, argv + argc}, paths, QUENDAR_VERSION,
                                                std::cout, std::cerr)) {
        return *exitCode;
    }
    if (!displayAvailable()) {
        std::fputs("quendar: no graphical display found (DISPLAY and WAYLAND_DISPLAY are unset); "
                   "start it on a desktop, or under Xvfb.\n",
                   stderr);
        return 1;
    }
    QApplication app(argc, argv);
    if (!installGermanQtTexts(app)) {
        std::cerr << "quendar: Qt's German translations (qtbase_de.qm) not found; the standard "
                     "dialogs stay English\n";
    }
    // Arial where it exists, its metric twin elsewhere.
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));

    if (paths.mode == RunMode::Installed) {
        (void)prepareConfigFolder(paths);
        if (!hasPictures(paths.assetsDir)) {
            std::cerr << "quendar: no pictures found in " << paths.assetsDir.string()
                      << "; the panel stays empty\n";
        }
    }
    ProgramOptions options;
    options.assetsDir = QString::fromStdString(paths.assetsDir.string());
    options.configPath = paths.configPath;
    options.saveStart = QString::fromStdString(paths.saveStart.string());
    Program program(options);
    installTerminationHandler([&program] { program.requestClose(); });
    program.startUp();
    QApplication::exec();
    // Whatever ended the loop, the log's end line is written and the port closed (once).
    program.application().onCloseRequested();
    return 0;
}
