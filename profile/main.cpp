// Quendar Profil: one locomotive's speed curve, measured unattended through a command station.
// With arguments it runs without a window.

#include "platform/paths.h"
#include "profile/cli.h"
#include "profile/library_path.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using namespace quendar;
    const std::vector<std::string> args(argv + 1, argv + argc);
    QCoreApplication app(argc, argv);
    const ProgramPaths paths = resolveProgramPaths(currentPathEnvironment(
        argv[0],
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString()));
    profile::CliEnvironment env;
    env.libraryFile = profile::currentLibraryFile(paths);
    env.version = QUENDAR_VERSION;
    return profile::runCommandLine(args, env, std::cout, std::cerr);
}
