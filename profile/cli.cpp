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

namespace {

// Drives one run, new or continued, to its end on the event loop and gives the exit code. The CSV
// holds the whole run: the steps kept before (`earlier`) and those measured now.
int measure(LocoLibrary& library, LibraryRunStore& store, std::int64_t locoId,
            const StationAddress& where, int deviceCom, const RunSettings& settings,
            const std::vector<StepResult>& earlier, const std::string& csvPath, bool handleSignals,
            std::ostream& err) {
    QElapsedTimer clock;
    clock.start();
    OpenedStation station = openStation(where, clock.elapsed());
    if (!station.link) {
        err << cp1252ToUtf8(station.error) << '\n';
        return kExitBadArguments;
    }
    QtProfileSession session(
        std::move(station.link), deviceCom, store, settings,
        [&clock] { return static_cast<std::int64_t>(clock.elapsed()); }, earlier);
    QEventLoop loop;
    QObject::connect(&session, &QtProfileSession::stepFinished, [&] {
        err << cp1252ToUtf8(progressLine(session.session().run(), session.nowMs())) << '\n';
        err.flush();
    });
    QObject::connect(&session, &QtProfileSession::finished, &loop, &QEventLoop::quit);
    if (handleSignals) {
        installTerminationHandler(
            [&session] { session.requestStop(profiling::StopCause::Signal); });
    }
    if (!session.start()) {
        err << cp1252ToUtf8(portNotOpenedText(deviceCom)) << '\n';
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
        err << cp1252ToUtf8(portNotOpenedText(deviceCom)) << '\n';
        return kExitBadArguments;
    case SessionProblem::StationUnreachable:
        err << kPrefix << "die Zentrale " << stationText(where) << " antwortet nicht\n";
        return kExitBadArguments;
    case SessionProblem::StoreRefused:
        err << kPrefix << libraryErrorText(store.lastError()) << '\n';
        return kExitBadArguments;
    }
    // The locomotive's scale is the one its passes were measured in.
    (void)keepScale(library, locoId, cp1252ToUtf8(result.deviceScale()));
    const std::optional<RunEnd>& end = result.run().end();
    if (!end) {
        err << kPrefix << "Messfahrt ohne Ende\n";
        return kExitStopped;
    }
    if (end->reason != EndReason::Completed) {
        err << kPrefix << cp1252ToUtf8(endText(*end)) << '\n';
    }
    if (!csvPath.empty() && !writeCsv(csvPath, wholeRun(earlier, result.run().results()))) {
        err << kPrefix << "die CSV-Datei " << csvPath << " konnte nicht geschrieben werden\n";
        return kExitStopped;
    }
    return exitCode(*end);
}

// The runs of every locomotive at `address`, newest first, one line each on `out`.
int listRuns(LocoLibrary& library, int address, std::ostream& out, std::ostream& err) {
    const Fetched<std::vector<Loco>> locos = library.locos();
    if (!locos.ok()) {
        err << kPrefix << libraryErrorText(locos.error) << '\n';
        return kExitBadArguments;
    }
    bool any = false;
    for (const Loco& loco : locos.value) {
        if (loco.address != address) {
            continue;
        }
        const Fetched<std::vector<RunSummary>> runs = library.runsOf(loco.id);
        if (!runs.ok()) {
            err << kPrefix << libraryErrorText(runs.error) << '\n';
            return kExitBadArguments;
        }
        for (const RunSummary& run : runs.value) {
            out << runLine(run) << '\n';
            any = true;
        }
    }
    if (!any) {
        err << kPrefix << "keine Messfahrten mit Adresse " << address << '\n';
    }
    return kExitCompleted;
}

// Goes on with an interrupted run: its own settings, its own station unless another was given,
// into the same run in the library.
int continueRun(LocoLibrary& library, const ProfileOptions& options, bool handleSignals,
                std::ostream& err) {
    const std::int64_t runId = options.continueRunId;
    const Fetched<StoredRun> stored = library.loadRun(runId);
    if (stored.error == LibraryError::NotFound) {
        err << kPrefix << "Messfahrt " << runId << " gibt es nicht in der Lokbibliothek\n";
        return kExitBadArguments;
    }
    if (!stored.ok()) {
        err << kPrefix << libraryErrorText(stored.error) << '\n';
        return kExitBadArguments;
    }
    const RunSummary& summary = stored.value.summary;
    // Refused before the station is reached; the store's own hold at the start settles a race.
    if (summary.measuredNow) {
        err << kPrefix << "Messfahrt " << runId << ": " << libraryErrorText(LibraryError::RunInUse)
            << '\n';
        return kExitBadArguments;
    }
    if (!continuable(summary)) {
        err << kPrefix << "Messfahrt " << runId << " ist schon abgeschlossen\n";
        return kExitBadArguments;
    }
    if (checkSettings(summary.settings) != SettingsProblem::None) {
        err << kPrefix << libraryErrorText(LibraryError::Damaged) << '\n';
        return kExitBadArguments;
    }
    const std::optional<StationAddress> station =
        options.stationGiven ? std::optional(options.station) : parseStation(summary.station);
    if (!station) {
        err << kPrefix << "die Zentrale der Messfahrt (" << summary.station
            << ") ist nicht lesbar; bitte mit --station angeben\n";
        return kExitBadArguments;
    }
    LibraryRunStore store = LibraryRunStore::continuing(library, runId, systemWallClockMs);
    return measure(library, store, summary.locoId, *station, options.deviceCom, summary.settings,
                   stored.value.steps, options.csvPath, handleSignals, err);
}

} // namespace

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
    case ProfileAction::Continue:
    case ProfileAction::ListRuns:
        break;
    }
    const ProfileOptions& options = line.options;
    OpenedLibrary opened = SqliteLocoLibrary::open(env.libraryFile);
    if (!opened.library) {
        err << kPrefix << libraryErrorText(opened.error) << " (" << env.libraryFile.string()
            << ")\n";
        return kExitBadArguments;
    }
    if (line.action == ProfileAction::ListRuns) {
        return listRuns(*opened.library, options.run.address, out, err);
    }
    if (line.action == ProfileAction::Continue) {
        return continueRun(*opened.library, options, env.handleSignals, err);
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
    return measure(*opened.library, store, loco.value, options.station, options.deviceCom,
                   options.run, {}, options.csvPath, env.handleSignals, err);
}

} // namespace quendar::profile
