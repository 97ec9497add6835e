#pragma once
// A speed matching on the event loop: each measurement an ordinary profiling run through the
// station and the device, the values written on the main between them, every round kept in the
// library. The command line and the window both drive it.

#include "matching/library_match_store.h"
#include "matching/match_session.h"
#include "profile/qt_session.h"
#include "profiling/library_run_store.h"
#include "station/qt_open_station.h"
#include "station/station_address.h"

#include <QElapsedTimer>
#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quendar::profile {

/// Writes on the main over a line of its own, opened for the writes between two measurements and
/// let go before the next measurement opens its line: a serial station takes one line at a time.
class StationCvWriter final : public matching::CvWriter {
public:
    /// `clock` must outlive the writer.
    StationCvWriter(StationAddress address, SessionClock clock);
    ~StationCvWriter() override;
    StationCvWriter(const StationCvWriter&) = delete;
    StationCvWriter& operator=(const StationCvWriter&) = delete;

    bool writeCvOnMain(int address, int cv, int value) override;
    /// Gives the last writes time to leave and lets go of the line.
    void letGo();
    /// Why the line did not open (Windows-1252); empty while it did.
    [[nodiscard]] const std::string& error() const { return m_error; }

private:
    StationAddress m_address;
    SessionClock m_clock;
    std::unique_ptr<StationLink> m_link;
    std::string m_error;
};

/// Where a matching's measurements go: the station, the device and the profiling settings of
/// each run (its steps are the matching's).
struct MatchRunParts {
    StationAddress station;
    int deviceCom = 0;
    profiling::RunSettings run;
};

/// The closed loop on the event loop.
///
/// Between measurements it waits for confirm() or decline() after confirming(). Every
/// measurement stops the locomotive at its end, so values are written only while it stands.
class QtMatchRunner final : public QObject {
    Q_OBJECT
public:
    /// Matching `matchingId` (begun with beginMatching) of `locoId`. The library must outlive
    /// the runner.
    QtMatchRunner(profiling::LocoLibrary& library, std::int64_t locoId, std::int64_t matchingId,
                  MatchRunParts parts, matching::MatchSettings settings, SessionClock clock,
                  QObject* parent = nullptr);
    ~QtMatchRunner() override;

    /// Starts the first measurement (from the event loop).
    void start();
    /// The user agrees to the values proposed: they are written and checked.
    void confirm();
    /// The user declines: the matching ends Stopped, nothing written.
    void decline();
    /// Stops the measurement under way (on the wire when this returns) and ends the matching.
    void requestStop(profiling::StopCause cause);

    [[nodiscard]] const matching::MatchSession& session() const { return m_session; }
    /// The measurement under way; null between measurements.
    [[nodiscard]] const QtProfileSession* measuring() const { return m_measuring.get(); }
    /// Why the matching could not go on (UTF-8), with exit code 2; empty otherwise.
    [[nodiscard]] const std::string& problem() const { return m_problem; }
    /// 0, 1, 2 or 3 as the command line ends; none while running.
    [[nodiscard]] std::optional<int> exitCode() const;
    [[nodiscard]] bool ended() const { return m_finished; }
    /// How the last measurement ended when it did not complete (UTF-8); empty otherwise.
    [[nodiscard]] const std::string& measurementEnd() const { return m_measurementEnd; }

signals:
    void stepFinished();
    void ticked();
    /// Values are waiting for agreement: session().proposedWrites().
    void confirming();
    /// A round has been measured and kept.
    void roundFinished();
    void finished();

private:
    void measureNext();
    void onMeasured();
    void fail(std::string problem);
    void checkState();

    profiling::LocoLibrary& m_library;
    std::int64_t m_locoId;
    MatchRunParts m_parts;
    SessionClock m_clock;
    StationCvWriter m_writer;
    matching::LibraryMatchStore m_store;
    matching::MatchSession m_session;
    std::unique_ptr<profiling::LibraryRunStore> m_runStore;
    std::unique_ptr<QtProfileSession> m_measuring;
    std::string m_problem;
    std::string m_measurementEnd;
    bool m_stopRequested = false;
    bool m_finished = false;
};

} // namespace quendar::profile
