#pragma once
// The locomotive library: every locomotive, every run made with it, each step's result and each
// raw pass, kept for good. This is the seam the run, the window and the command line see; the
// database behind it lives with the program, and tests use an in-memory stand-in.

#include "profiling/run_end.h"
#include "profiling/run_legs.h"
#include "profiling/run_settings.h"
#include "profiling/step_result.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quendar::profiling {

/// Why the library did not do what it was asked. A call that gives an error has changed nothing.
enum class LibraryError {
    None,
    Locked,        ///< another program holds the library's lock past the wait
    ReadOnly,      ///< the file (or its folder) cannot be written
    NotADatabase,  ///< the file is no database, or a database of some other program
    Damaged,       ///< the file is a database, but its contents are damaged
    NewerVersion,  ///< written by a newer version of this program, whose layout this one lacks
    CannotOpen,    ///< the file or its folder cannot be created or opened at all
    NotFound,      ///< no locomotive or run with that number
    RunInUse,      ///< another program, or another window, is measuring that run right now
    InvalidRecord, ///< a value that cannot be kept, e.g. a step already stored for this run
    Failed,        ///< reading or writing failed for another reason (disk full, I/O error)
};

/// The German sentence for `error`, in UTF-8 (for the window and for standard error; never for
/// the device's Windows-1252 files). Empty for None.
[[nodiscard]] std::string libraryErrorText(LibraryError error);

/// A value from the library, or why there is none.
template <class T> struct Fetched {
    LibraryError error = LibraryError::None;
    T value{};
    [[nodiscard]] bool ok() const { return error == LibraryError::None; }
};

/// One locomotive. Texts are UTF-8.
struct Loco {
    std::int64_t id = 0; ///< the library's number; 0 for one not yet added
    int address = 3;     ///< DCC address 1..9999
    std::string name;
    std::string scale; ///< the scale's label as the device reports it, e.g. "H0"; may be empty
    std::string notes;
    std::string decoderFamily; ///< the decoder's family for speed tables; empty: not chosen
    std::optional<int> cv29;   ///< the decoder's CV 29 byte when known; never guessed
    friend bool operator==(const Loco&, const Loco&) = default;
};

/// Where a run stands. A run that is Running in the library while no program runs it was cut
/// off (killed, power cut) and can be continued.
enum class RunState {
    Running,   ///< started, no end recorded (running now, or interrupted)
    Completed, ///< every step of every direction measured
    Stopped,   ///< ended early; the reason is kept with it
};

/// A new run as it starts. Times in the library are wall-clock milliseconds since 1970 (UTC).
struct NewRun {
    std::int64_t locoId = 0;
    std::int64_t startedAtMs = 0;
    RunSettings settings; ///< as the run was given them (the name in Windows-1252, as there)
    std::string station;  ///< how the station was reached, e.g. "z21:192.168.0.111" (UTF-8)
};

/// A run as listed, without its steps.
struct RunSummary {
    std::int64_t id = 0;
    std::int64_t locoId = 0;
    std::int64_t startedAtMs = 0;
    std::optional<std::int64_t> endedAtMs; ///< none while Running
    RunSettings settings;
    std::string station;
    RunState state = RunState::Running;
    std::optional<EndReason> endReason; ///< set for Completed and Stopped
    std::string endMessage;             ///< the German end text as shown then (UTF-8)
    int stepsStored = 0;                ///< finished steps (Ok or Stalled) kept
    /// A program (this one or another, in any window) is measuring the run at this moment.
    bool measuredNow = false;
};

/// A run with every step in the order measured. An Unfinished step, if any, is the one the run
/// ended in, with the passes it had taken; it is last.
struct StoredRun {
    RunSummary summary;
    std::vector<StepResult> steps;
};

/// Where `run` stands, in German (UTF-8): "abgeschlossen"; "läuft gerade" while a program
/// measures it; "unterbrochen: " and its end text for a run that was stopped early;
/// "unterbrochen (ohne Ende)" for one whose program never recorded an end (killed, power cut).
[[nodiscard]] std::string runStateText(const RunSummary& run);

/// True when `run` can be continued: it has no completed end and no program measures it now.
[[nodiscard]] bool continuable(const RunSummary& run);

/// The steps of `run` that its settings ask for and that have no finished (Ok or Stalled) result,
/// in the order the run measures them: what continuing the run has to measure.
[[nodiscard]] std::vector<StepKey> missingSteps(const StoredRun& run);

/// One CV and its value.
struct CvValue {
    int cv = 0;
    int value = 0;
    friend bool operator==(const CvValue&, const CvValue&) = default;
};

/// Where the library learnt a CV's value.
enum class CvSource {
    Given,   ///< the user told it (or another tool's list was read in)
    Written, ///< this program wrote it on the main
};

/// One value of a locomotive's decoder as the library knows it, from the date it was learnt.
struct KnownCv {
    std::int64_t locoId = 0;
    std::int64_t atMs = 0;
    int cv = 0;
    int value = 0;
    CvSource source = CvSource::Given;
    std::optional<std::int64_t> matchingId; ///< the matching that wrote it, if one did
    friend bool operator==(const KnownCv&, const KnownCv&) = default;
};

/// A speed matching as it starts. Target, method and family are kept as the command line spells
/// them (e.g. "line:20-120", "table", "scaled").
struct NewMatching {
    std::int64_t locoId = 0;
    std::int64_t startedAtMs = 0;
    std::string target;
    std::string method;
    std::string family;
};

/// How far one checking step lay from its target in a round.
struct RoundDistance {
    Travel travel = Travel::Forward;
    int step = 0;
    double targetKmh = 0.0;
    double measuredKmh = 0.0; ///< 0 where it stood
    double allowedKmh = 0.0;
    std::string reason; ///< why it is off, as a word ("stands", "beyond-reach", ...); empty: within
    friend bool operator==(const RoundDistance&, const RoundDistance&) = default;
};

/// One round of a matching: the values written before it was measured (none for round 0), the
/// run that measured it, and the distances left.
struct MatchRoundRecord {
    int number = 0;
    std::int64_t atMs = 0;
    std::optional<std::int64_t> runId; ///< the profiling run of this round's measurement
    std::vector<CvValue> written;
    std::vector<RoundDistance> distances;
    double worst = 0.0; ///< the largest distance in units of its step's tolerance
    friend bool operator==(const MatchRoundRecord&, const MatchRoundRecord&) = default;
};

/// A matching with its rounds, round 0 first.
struct StoredMatching {
    std::int64_t id = 0;
    NewMatching matching;
    std::vector<MatchRoundRecord> rounds;
};

/// A program's claim on a run while it measures it: as long as it exists, every program sees the
/// run as measured now (RunSummary::measuredNow) and none can claim it. Given up when destroyed,
/// and by the operating system when the program dies. This base claims nothing.
class RunHold {
public:
    virtual ~RunHold() = default;
};

/// The library as the program uses it. Every call that changes something is one transaction: it
/// is kept whole or not at all, and kept once the call returns None.
class LocoLibrary {
public:
    virtual ~LocoLibrary() = default;

    /// Adds `loco` (its id is ignored) and gives its new id.
    virtual Fetched<std::int64_t> addLoco(const Loco& loco) = 0;
    /// Replaces the stored locomotive with `loco.id`.
    virtual LibraryError updateLoco(const Loco& loco) = 0;
    /// Every locomotive, ordered by name, then address.
    virtual Fetched<std::vector<Loco>> locos() = 0;

    /// Records the start of a run (state Running) and gives its id.
    virtual Fetched<std::int64_t> beginRun(const NewRun& run) = 0;
    /// Claims run `runId` for this program while it measures it; RunInUse when another program,
    /// or another window of this one, holds it. Changes nothing in the library itself. The hold
    /// must not outlive the library.
    virtual Fetched<std::unique_ptr<RunHold>> holdRun(std::int64_t runId) = 0;
    /// Marks run `runId` Running again, to continue it; its end is forgotten and an Unfinished
    /// step stored with it is dropped (its passes began too long ago to count now).
    virtual LibraryError reopenRun(std::int64_t runId) = 0;
    /// Keeps one finished step (Ok or Stalled) with all its passes. InvalidRecord if the run
    /// already has this step in this direction, or the status is Unfinished.
    virtual LibraryError addStep(std::int64_t runId, const StepResult& step) = 0;
    /// Records how run `runId` ended at `endedAtMs` (wall clock): Completed for a completed end,
    /// else Stopped with the reason and `endText`; `end.unfinished` is kept as an Unfinished step.
    virtual LibraryError endRun(std::int64_t runId, const RunEnd& end, std::int64_t endedAtMs) = 0;

    /// The runs of locomotive `locoId`, newest first.
    virtual Fetched<std::vector<RunSummary>> runsOf(std::int64_t locoId) = 0;
    /// Run `runId` with every step and pass.
    virtual Fetched<StoredRun> loadRun(std::int64_t runId) = 0;

    /// Keeps decoder values of locomotive `locoId` learnt at `atMs`: given by the user, or
    /// written by this program (then `matchingId` names the matching that wrote them, if any).
    virtual LibraryError addKnownCvs(std::int64_t locoId, std::int64_t atMs, CvSource source,
                                     const std::vector<CvValue>& values,
                                     std::optional<std::int64_t> matchingId) = 0;
    /// Every value kept for locomotive `locoId`, oldest first (in the order kept).
    virtual Fetched<std::vector<KnownCv>> knownCvs(std::int64_t locoId) = 0;

    /// Records the start of a matching and gives its id.
    virtual Fetched<std::int64_t> beginMatching(const NewMatching& matching) = 0;
    /// Keeps one round of matching `matchingId`. InvalidRecord if it has that round already, or
    /// the run named does not exist.
    virtual LibraryError addMatchRound(std::int64_t matchingId, const MatchRoundRecord& round) = 0;
    /// The matchings of locomotive `locoId` with their rounds, oldest first.
    virtual Fetched<std::vector<StoredMatching>> matchingsOf(std::int64_t locoId) = 0;
};

} // namespace quendar::profiling
