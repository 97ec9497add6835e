#include "profile/cli.h"

#include "core/text.h"
#include "device/device_link.h"
#include "platform/termination.h"
#include "profile/match_cli.h"
#include "profile/qt_session.h"
#include "profile/run_setup.h"
#include "profile/sqlite_loco_library.h"
#include "profiling/command_line.h"
#include "profiling/library_run_store.h"
#include "profiling/report.h"

#include <QElapsedTimer>
#include <QEventLoop>

#include <fstream>
#include <optional>

namespace quendar::profile {
namespace {

using namespace quendar::profiling;

constexpr const char* kPrefix = "quendar-profil: ";

bool writeCsv(const std::string& path, const std::vector<StepResult>& results) {
    std::ofstream file(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
    file << csvText(results);
    file.flush();
    return static_cast<bool>(file);
}

} // namespace

bool wantsCommandLine(const std::vector<std::string>& args) {
    if (args.empty()) {
        return false;
    }
    const ProfileCommandLine line = parseProfileCommandLine(args);
    return line.action != ProfileAction::Run || !line.options.window;
}

int runCommandLine(const std::vector<std::string>& args, const CliEnvironment& env,
                   std::ostream& out, std::ostream& err) {
    const ProfileCommandLine line = parseProfileCommandLine(args);
    switch (line.action) {
    case ProfileAction::Help:
        out << cp1252ToUtf8(profileHelpText(env.version));
        return line.exitCode;
    case ProfileAction::Version:
        out << profileVersionText(env.version);
        return line.exitCode;
    case ProfileAction::Error:
        err << cp1252ToUtf8(line.error) << '\n';
        return line.exitCode;
    case ProfileAction::Run:
        break;
    }
    const ProfileOptions& options = line.options;
    OpenedLibrary opened = SqliteLocoLibrary::open(env.libraryFile);
    if (!opened.library) {
        err << kPrefix << libraryErrorText(opened.error) << " (" << env.libraryFile.string()
            << ")\n";
        return kExitBadArguments;
    }
    const Fetched<std::int64_t> loco = locoOfRun(*opened.library, options.run);
    if (!loco.ok()) {
        err << kPrefix << libraryErrorText(loco.error) << '\n';
        return kExitBadArguments;
    }
    if (options.match) {
        static bool stopRequested = false;
        stopRequested = false;
        if (env.handleSignals) {
            installTerminationHandler([] { stopRequested = true; });
        }
        return runMatchCommandLine(options, *opened.library, loco.value, stopRequested, err);
    }
    LibraryRunStore store(*opened.library, loco.value, stationText(options.station),
                          systemWallClockMs);

    QElapsedTimer clock;
    clock.start();
    OpenedStation station = openStation(options.station, clock.elapsed());
    if (!station.link) {
        err << cp1252ToUtf8(station.error) << '\n';
        return kExitBadArguments;
    }
    QtProfileSession session(std::move(station.link), options.deviceCom, store, options.run,
                             [&clock] { return static_cast<std::int64_t>(clock.elapsed()); });
    QEventLoop loop;
    QObject::connect(&session, &QtProfileSession::stepFinished, [&] {
        err << cp1252ToUtf8(progressLine(session.session().run(), session.nowMs())) << '\n';
        err.flush();
    });
    QObject::connect(&session, &QtProfileSession::finished, &loop, &QEventLoop::quit);
    if (env.handleSignals) {
        installTerminationHandler(
            [&session] { session.requestStop(profiling::StopCause::Signal); });
    }
    if (!session.start()) {
        err << cp1252ToUtf8(portNotOpenedText(options.deviceCom)) << '\n';
        return kExitBadArguments;
    }
    if (!session.session().finished()) {
        loop.exec();
    }

    const ProfileSession& result = session.session();
    switch (result.problem()) {
    case SessionProblem::None:
        break;
    case SessionProblem::DeviceNotOpened:
        err << cp1252ToUtf8(portNotOpenedText(options.deviceCom)) << '\n';
        return kExitBadArguments;
    case SessionProblem::StationUnreachable:
        err << kPrefix << "die Zentrale " << stationText(options.station) << " antwortet nicht\n";
        return kExitBadArguments;
    case SessionProblem::StoreRefused:
        err << kPrefix << libraryErrorText(store.lastError()) << '\n';
        return kExitBadArguments;
    }
    // The locomotive's scale is the one its passes were measured in.
    (void)keepScale(*opened.library, loco.value, cp1252ToUtf8(result.deviceScale()));
    const std::optional<RunEnd>& end = result.run().end();
    if (!end) {
        err << kPrefix << "Messfahrt ohne Ende\n";
        return kExitStopped;
    }
    if (end->reason != EndReason::Completed) {
        err << kPrefix << cp1252ToUtf8(endText(*end)) << '\n';
    }
    if (!options.csvPath.empty() && !writeCsv(options.csvPath, result.run().results())) {
        err << kPrefix << "die CSV-Datei " << options.csvPath
            << " konnte nicht geschrieben werden\n";
        return kExitStopped;
    }
    return exitCode(*end);
}

} // namespace quendar::profile
