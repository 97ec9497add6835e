// Quendar Auswertung: opens the window with the logs named on the command line, or runs the
// exports without a window.

#include "display/qt_translations.h"
#include "platform/display_check.h"
#include "platform/real_file_system.h"
#include "viewer/command_line.h"
#include "viewer/log_files.h"
#include "viewer/viewer_window.h"

#include <QApplication>
#include <QStringList>

#include <cstdio>
#include <new>
#include <string>
#include <vector>

namespace {

int run(int argc, char** argv) {
    using namespace quendar;
    QStringList arguments;
    std::vector<std::string> raw;
    for (int i = 1; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
        raw.emplace_back(argv[i]);
    }
#ifdef _WIN32
    // Windows names are UTF-16; the bytes of its code page hold no more than the text does.
    const ViewerCommand command = parseViewerCommand(arguments);
#else
    // The system's bytes open the file even when they are no text in the locale's encoding.
    const ViewerCommand command = parseViewerCommand(arguments, &raw);
#endif
    RealFileSystem files;
    if (command.help || command.version) {
        const QByteArray text = (command.help ? viewerHelpText() : viewerVersionText()).toUtf8();
        std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
        return 0;
    }
    if (command.exportsOnly() || !command.error.isEmpty()) {
        // Scripts have no display: the charts are drawn offscreen.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return runExports(files, command, stdout, stderr);
    }
    if (!displayAvailable()) {
        std::fputs("quendar-auswertung: keine grafische Anzeige gefunden (DISPLAY und "
                   "WAYLAND_DISPLAY sind leer); die Exporte (--csv, --png, --svg, --summary) "
                   "gehen auch ohne.\n",
                   stderr);
        return 1;
    }
    QApplication app(argc, argv);
    if (!installGermanQtTexts(app)) {
        std::fputs("quendar-auswertung: Qts deutsche \xC3\x9C"
                   "bersetzungen (qtbase_de.qm) fehlen; die Standarddialoge bleiben englisch.\n",
                   stderr);
    }
    QApplication::setApplicationName(QStringLiteral("Quendar Auswertung"));
    ViewerWindow window(files);
    window.show();
    window.openPaths(command.filePaths);
    if (!command.followPath.isEmpty()) {
        window.followFile(command.followPath);
    }
    return QApplication::exec();
}

} // namespace

int main(int argc, char** argv) {
    // What a log can still cost is bounded by its measurements; a machine too small even for
    // those gets a message instead of an abort.
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("quendar-auswertung: Der Speicher reicht nicht.\n", stderr);
        return 2;
    }
}
