#include "profile/match_cli.h"

#include "core/format.h"
#include "core/text.h"
#include "matching/library_match_store.h"
#include "matching/match_session.h"
#include "matching/match_setup.h"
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

// Writes on the main over a line of its own, opened for the writes between two measurements and
// let go before the next measurement opens its line: a serial station takes one at a time.
class StationCvWriter final : public matching::CvWriter {
public:
    StationCvWriter(const StationAddress& address, const QElapsedTimer& clock)
        : m_address(address), m_clock(clock) {}
    ~StationCvWriter() override { letGo(); }
    StationCvWriter(const StationCvWriter&) = delete;
    StationCvWriter& operator=(const StationCvWriter&) = delete;

    bool writeCvOnMain(int address, int cv, int value) override {
        if (!m_link) {
            OpenedStation opened = openStation(m_address, m_clock.elapsed());
            if (!opened.link) {
                m_error = opened.error;
                return false;
            }
            m_link = std::move(opened.link);
        }
        return m_link->station().writeCvOnMain(address, cv, value) == StationError::None;
    }

    /// Gives the last writes time to leave and lets go of the line.
    void letGo() {
        if (m_link) {
            m_link->close(StopKind::Normal);
            m_link.reset();
        }
    }

    /// Why the line did not open (Windows-1252); empty while it did.
    [[nodiscard]] const std::string& error() const { return m_error; }

private:
    StationAddress m_address;
    const QElapsedTimer& m_clock;
    std::unique_ptr<StationLink> m_link;
    std::string m_error;
};

std::string speedText(double kmh) {
    return kmh == std::floor(kmh) ? formatInteger(static_cast<std::int64_t>(kmh))
                                  : formatFixed(kmh, 1);
}

// The target as the command line spells it, for the library.
std::string targetText(const MatchTarget& target) {
    switch (target.kind) {
    case MatchTargetKind::Line:
        return "line:" + speedText(target.startKmh) + "-" + speedText(target.topKmh);
    case MatchTargetKind::Loco:
        return "loco:" + cp1252ToUtf8(target.locoName);
    case MatchTargetKind::StepEqualsSpeed:
        break;
    }
    return "step-equals-speed";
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

int runMatchCommandLine(const ProfileOptions& options, SqliteLocoLibrary& library,
                        std::int64_t locoId, const bool& stopRequested, std::ostream& err) {
    const MatchOptions& match = *options.match;
    const std::optional<matching::DecoderFamily> family =
        matching::parseDecoderFamily(match.decoder);
    matching::KnownLoco known;
    if (family) {
        const Fetched<std::vector<KnownCv>> cvs = library.knownCvs(locoId);
        if (!cvs.ok()) {
            err << kPrefix << libraryErrorText(cvs.error) << '\n';
            return kExitBadArguments;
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
        err << kPrefix << cp1252ToUtf8(setup.message) << '\n';
        return kExitBadArguments;
    }
    std::vector<CvWrite> given;
    if (match.cv29) {
        given.push_back({29, *match.cv29});
    }
    const Fetched<std::int64_t> matchingId = matching::beginMatching(
        library, locoId, setup.settings, targetText(match.target), given, systemWallClockMs);
    if (!matchingId.ok()) {
        err << kPrefix << libraryErrorText(matchingId.error) << '\n';
        return kExitBadArguments;
    }

    QElapsedTimer clock;
    clock.start();
    StationCvWriter writer(options.station, clock);
    matching::LibraryMatchStore store(library, locoId, matchingId.value, writer, systemWallClockMs);
    MatchSession session(setup.settings, store, store);
    std::size_t roundsShown = 0;
    const auto showRounds = [&] {
        for (; roundsShown < session.rounds().size(); ++roundsShown) {
            err << kPrefix << cp1252ToUtf8(matching::roundLine(session.rounds()[roundsShown]))
                << '\n';
        }
        err.flush();
    };

    while (session.phase() != MatchPhase::Ended) {
        if (stopRequested) {
            session.decline();
            break;
        }
        if (session.phase() == MatchPhase::Confirming) {
            printWrites(session.proposedWrites(), session.current(), err);
            if (!match.yes) {
                // Exported unwritten, for programming them on a programming track instead.
                (void)exportValues(match.exportPath, session.proposedWrites(), err);
                session.decline();
                err << kPrefix
                    << "die Werte wurden nicht geschrieben: zum Schreiben --yes angeben\n";
                return kExitBadArguments;
            }
            session.confirm();
            writer.letGo();
            if (!writer.error().empty()) {
                err << cp1252ToUtf8(writer.error()) << '\n';
                return kExitBadArguments;
            }
            continue;
        }

        RunSettings run = options.run;
        run.steps = session.stepsToMeasure();
        LibraryRunStore runStore(library, locoId, stationText(options.station), systemWallClockMs);
        OpenedStation station = openStation(options.station, clock.elapsed());
        if (!station.link) {
            err << cp1252ToUtf8(station.error) << '\n';
            return kExitBadArguments;
        }
        QtProfileSession measuring(std::move(station.link), options.deviceCom, runStore, run,
                                   [&clock] { return static_cast<std::int64_t>(clock.elapsed()); });
        QEventLoop loop;
        QObject::connect(&measuring, &QtProfileSession::stepFinished, [&] {
            err << cp1252ToUtf8(progressLine(measuring.session().run(), measuring.nowMs())) << '\n';
            err.flush();
        });
        QObject::connect(&measuring, &QtProfileSession::finished, &loop, &QEventLoop::quit);
        // A signal only sets the flag; the measurement is stopped from the event loop.
        QTimer watch;
        watch.setInterval(50);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (stopRequested && !measuring.session().finished()) {
                measuring.requestStop(StopCause::Signal);
            }
        });
        if (!measuring.start()) {
            err << cp1252ToUtf8(portNotOpenedText(options.deviceCom)) << '\n';
            return kExitBadArguments;
        }
        watch.start();
        if (!measuring.session().finished()) {
            loop.exec();
        }
        watch.stop();
        const ProfileSession& result = measuring.session();
        switch (result.problem()) {
        case SessionProblem::None:
            break;
        case SessionProblem::DeviceNotOpened:
            err << cp1252ToUtf8(portNotOpenedText(options.deviceCom)) << '\n';
            return kExitBadArguments;
        case SessionProblem::StationUnreachable:
            err << kPrefix << "die Zentrale " << stationText(options.station)
                << " antwortet nicht\n";
            return kExitBadArguments;
        case SessionProblem::StoreRefused:
            err << kPrefix << libraryErrorText(runStore.lastError()) << '\n';
            return kExitBadArguments;
        }
        (void)keepScale(library, locoId, cp1252ToUtf8(result.deviceScale()));
        const std::optional<RunEnd>& end = result.run().end();
        if (!end) {
            err << kPrefix << "Messfahrt ohne Ende\n";
            return kExitStopped;
        }
        if (end->reason != EndReason::Completed) {
            err << kPrefix << cp1252ToUtf8(endText(*end)) << '\n';
        }
        store.measuredInRun(runStore.runId());
        session.measured(result.run().results(), *end);
        // Ending out of reach may send the best round's values again.
        writer.letGo();
        showRounds();
    }
    showRounds();

    switch (session.outcome().value_or(matching::MatchOutcome::Stopped)) {
    case matching::MatchOutcome::Matched:
        err << kPrefix
            << "abgeglichen: alle Pr\xC3\xBC"
               "fstufen innerhalb der Toleranz\n";
        break;
    case matching::MatchOutcome::RoundsOut:
        err << kPrefix << "nicht ganz abgeglichen; die besten Werte sind geschrieben:\n";
        for (const matching::StepDistance& off : session.stepsOff()) {
            err << "  " << cp1252ToUtf8(matching::offLine(off)) << '\n';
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
