// Quendar Auswertung: opens the window with the logs named on the command line, or runs the
// exports without a window.

#include "viewer/command_line.h"
#include "viewer/viewer_window.h"

#include <QApplication>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    using namespace quendar;
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    const ViewerCommand command = parseViewerCommand(arguments);
    if (command.help || command.version || command.desktopEntry) {
        const QByteArray text = (command.help      ? viewerHelpText()
                                 : command.version ? viewerVersionText()
                                                   : viewerDesktopEntry())
                                    .toUtf8();
        std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
        return 0;
    }
    if (command.exportsOnly() || !command.error.isEmpty()) {
        // Scripts have no display: the charts are drawn offscreen.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return runExports(command, stdout, stderr);
    }
#ifndef _WIN32
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    if (!set("QT_QPA_PLATFORM") && !set("DISPLAY") && !set("WAYLAND_DISPLAY")) {
        std::fputs("quendar-auswertung: keine grafische Anzeige gefunden (DISPLAY und "
                   "WAYLAND_DISPLAY sind leer); die Exporte (--csv, --png, --svg, --summary) "
                   "gehen auch ohne.\n",
                   stderr);
        return 1;
    }
#endif
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quendar Auswertung"));
    ViewerWindow window;
    window.show();
    window.openFiles(command.files);
    return QApplication::exec();
}
