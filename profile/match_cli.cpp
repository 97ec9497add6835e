#include "profile/match_cli.h"

#include "core/format.h"
#include "core/text.h"
#include "matching/library_match_store.h"
#include "matching/match_session.h"
#include "matching/match_setup.h"
#include "profile/qt_match.h"
#include "profile/qt_session.h"
#include "profile/run_setup.h"
#include "profiling/library_run_store.h"
#include "profiling/report.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quendar::profile {
namespace {

using namespace quendar::profiling;
using matching::CvWrite;
using matching::MatchPhase;
using matching::MatchSession;

constexpr const char* kPrefix = "quendar-profil: ";

std::string speedText(double kmh) {
    return kmh == std::floor(kmh) ? formatInteger(static_cast<std::int64_t>(kmh))
                                  : formatFixed(kmh, 1);
}

// The target as the command line spells it, for the library; mph as with --unit mph.
std::string targetText(const MatchOptions& match) {
    const MatchTarget& target = match.target;
    const std::string unit = match.unit == SpeedUnit::Mph ? " --unit mph" : "";
    switch (target.kind) {
    case MatchTargetKind::Line:
        return "line:" + speedText(target.start) + "-" + speedText(target.top) + unit;
    case MatchTargetKind::Loco:
        return "loco:" + cp1252ToUtf8(target.locoName);
    case MatchTargetKind::StepEqualsSpeed:
        break;
    }
    return "step-equals-speed" + unit;
}

// The forward curve of the other locomotive's latest run that measured any step.
void findOtherCurve(LocoLibrary& library, const std::string& nameUtf8, matching::KnownLoco& known) {
    const Fetched<std::vector<Loco>> locos = library.locos();
    if (!locos.ok()) {
        return;
    }
    for (const Loco& loco : locos.value) {
        if (loco.name != nameUtf8) {
            continue;
        }
        Fetched<std::vector<RunSummary>> runs = library.runsOf(loco.id);
        if (!runs.ok()) {
            continue;
        }
        std::sort(
            runs.value.begin(), runs.value.end(),
            [](const RunSummary& a, const RunSummary& b) { return a.startedAtMs > b.startedAtMs; });
        for (const RunSummary& run : runs.value) {
            const Fetched<StoredRun> stored = library.loadRun(run.id);
            if (!stored.ok()) {
                continue;
            }
            std::vector<matching::CurvePoint> points;
            for (const StepResult& step : stored.value.steps) {
                if (step.travel == Travel::Forward && step.status == StepStatus::Ok) {
                    points.push_back({step.step, step.kmh});
                }
            }
            if (!points.empty()) {
                std::sort(points.begin(), points.end(),
                          [](const auto& a, const auto& b) { return a.step < b.step; });
                known.otherCurve = std::move(points);
                known.otherMode = run.settings.stepMode;
                return;
            }
        }
    }
}

// "CV 5: 255 -> 180" for each value to be written, with the value before where known.
void printWrites(const std::vector<CvWrite>& writes, const matching::DecoderValues& before,
                 std::ostream& err) {
    std::map<int, int> old;
    for (const CvWrite& write : matching::cvWrites(before)) {
        old[write.cv] = write.value;
    }
    err << kPrefix << "zu schreibende Werte (CV: vorher -> neu):\n";
    for (const CvWrite& write : writes) {
        err << "  CV " << write.cv << ": ";
        if (const auto it = old.find(write.cv); it != old.end()) {
            err << it->second;
        } else {
            err << '?';
        }
        err << " -> " << write.value << '\n';
    }
    err.flush();
}

// Writes `writes` as "CV value" lines to `path` (when one was asked for); false when it could not.
bool exportValues(const std::string& path, const std::vector<CvWrite>& writes, std::ostream& err) {
    if (path.empty()) {
        return true;
    }
    std::ofstream file(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
    file << matching::exportText(writes);
    file.flush();
    if (!file) {
        err << kPrefix << "die Datei " << path << " konnte nicht geschrieben werden\n";
        return false;
    }
    return true;
}

} // namespace

PreparedMatch prepareMatch(const ProfileOptions& options, LocoLibrary& library,
                           std::int64_t locoId) {
    PreparedMatch prepared;
    const MatchOptions& match = *options.match;
    const std::optional<matching::DecoderFamily> family =
        matching::parseDecoderFamily(match.decoder);
    matching::KnownLoco known;
    if (family) {
        const Fetched<std::vector<KnownCv>> cvs = library.knownCvs(locoId);
        if (!cvs.ok()) {
            prepared.problem = libraryErrorText(cvs.error);
            return prepared;
        }
        const matching::KnownValues values = matching::knownValues(cvs.value, *family);
        known.values = values.values;
        known.valuesKnown = values.curveKnown;
    }
    if (match.target.kind == MatchTargetKind::Loco) {
        findOtherCurve(library, cp1252ToUtf8(match.target.locoName), known);
    }
    const matching::MatchSetup setup = matching::setUpMatch(options, known);
    if (setup.problem != matching::SetupProblem::None) {
        prepared.problem = cp1252ToUtf8(setup.message);
        return prepared;
    }
    std::vector<CvWrite> given;
    if (match.cv29) {
        given.push_back({29, *match.cv29});
    }
    const Fetched<std::int64_t> matchingId = matching::beginMatching(
        library, locoId, setup.settings, targetText(match), given, systemWallClockMs);
    if (!matchingId.ok()) {
        prepared.problem = libraryErrorText(matchingId.error);
        return prepared;
    }
    prepared.settings = setup.settings;
    prepared.matchingId = matchingId.value;
    return prepared;
}

int runMatchCommandLine(const ProfileOptions& options, SqliteLocoLibrary& library,
                        std::int64_t locoId, const bool& stopRequested, std::ostream& err) {
    const MatchOptions& match = *options.match;
    const PreparedMatch prepared = prepareMatch(options, library, locoId);
    if (!prepared.problem.empty()) {
        err << kPrefix << prepared.problem << '\n';
        return kExitBadArguments;
    }

    QElapsedTimer clock;
    clock.start();
    MatchRunParts parts{options.station, options.deviceCom, options.run};
    QtMatchRunner runner(library, locoId, prepared.matchingId, parts, prepared.settings,
                         [&clock] { return static_cast<std::int64_t>(clock.elapsed()); });
    const MatchSession& session = runner.session();
    std::size_t roundsShown = 0;
    bool notAgreed = false;
    QEventLoop loop;
    QObject::connect(&runner, &QtMatchRunner::stepFinished, [&] {
        if (const QtProfileSession* measuring = runner.measuring()) {
            err << cp1252ToUtf8(progressLine(measuring->session().run(), measuring->nowMs()))
                << '\n';
            err.flush();
        }
    });
    QObject::connect(&runner, &QtMatchRunner::roundFinished, [&] {
        if (!runner.measurementEnd().empty()) {
            err << kPrefix << runner.measurementEnd() << '\n';
        }
        for (; roundsShown < session.rounds().size(); ++roundsShown) {
            err << kPrefix
                << cp1252ToUtf8(matching::roundLine(session.rounds()[roundsShown], match.unit))
                << '\n';
        }
        err.flush();
    });
    QObject::connect(&runner, &QtMatchRunner::confirming, [&] {
        printWrites(session.proposedWrites(), session.current(), err);
        if (match.yes) {
            runner.confirm();
            return;
        }
        // Exported unwritten, for programming them on a programming track instead.
        (void)exportValues(match.exportPath, session.proposedWrites(), err);
        notAgreed = true;
        runner.decline();
    });
    QObject::connect(&runner, &QtMatchRunner::finished, &loop, &QEventLoop::quit);
    // A signal only sets the flag; the measurement is stopped from the event loop.
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (stopRequested) {
            runner.requestStop(StopCause::Signal);
        }
    });
    watch.start();
    runner.start();
    if (!runner.ended()) {
        loop.exec();
    }
    watch.stop();
    if (notAgreed) {
        err << kPrefix << "die Werte wurden nicht geschrieben: zum Schreiben --yes angeben\n";
        return kExitBadArguments;
    }
    if (!runner.problem().empty()) {
        err << kPrefix << runner.problem() << '\n';
        return kExitBadArguments;
    }

    switch (session.outcome().value_or(matching::MatchOutcome::Stopped)) {
    case matching::MatchOutcome::Matched:
        err << kPrefix
            << "abgeglichen: alle Pr\xC3\xBC"
               "fstufen innerhalb der Toleranz\n";
        break;
    case matching::MatchOutcome::RoundsOut:
        err << kPrefix << "nicht ganz abgeglichen; die besten Werte sind geschrieben:\n";
        for (const matching::StepDistance& off : session.stepsOff()) {
            err << "  " << cp1252ToUtf8(matching::offLine(off, match.unit)) << '\n';
        }
        break;
    case matching::MatchOutcome::Stopped:
        if (!session.stopReason().empty()) {
            err << kPrefix << cp1252ToUtf8(session.stopReason()) << '\n';
        }
        break;
    }
    err << kPrefix << "Werte auf dem Decoder:\n"
        << cp1252ToUtf8(matching::exportText(matching::cvWrites(session.current())));
    err.flush();
    if (!exportValues(match.exportPath, matching::cvWrites(session.current()), err)) {
        return kExitStopped;
    }
    return session.exitCode().value_or(kExitStopped);
}

} // namespace quendar::profile
