#pragma once
// A matching kept in the locomotive library: every value the moment the station has taken it,
// each round as it ends, and what the decoder held before, so that it can be written back.

#include "matching/match_session.h"
#include "profiling/library_run_store.h"
#include "profiling/loco_library.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quendar::matching {

/// The word a round's distance keeps for `reason` in the library ("stands", "beyond-reach",
/// "below-reach", "not-settled"; empty for None).
[[nodiscard]] std::string offReasonWord(OffReason reason);

/// Records the start of a matching of locomotive `locoId` in `library`: the values the user gave
/// for it now (`given`, kept as given before the matching), the decoder family and, when given,
/// CV 29 on the locomotive, then the matching itself with `target` as the command line spells it.
/// Gives the matching's id, or the first error (what was kept before it stays).
[[nodiscard]] profiling::Fetched<std::int64_t>
beginMatching(profiling::LocoLibrary& library, std::int64_t locoId, const MatchSettings& settings,
              const std::string& target, const std::vector<CvWrite>& given,
              const profiling::WallClock& clock);

/// The store of one matching over the library, and the writer in front of the station's: a
/// value goes into the library as written the moment the station has taken it, so what the
/// decoder holds is known even when the matching is cut off.
class LibraryMatchStore final : public MatchStore, public CvWriter {
public:
    /// Keeps matching `matchingId` of locomotive `locoId`, writing through `station`. The library,
    /// the station and the clock must outlive the store.
    LibraryMatchStore(profiling::LocoLibrary& library, std::int64_t locoId, std::int64_t matchingId,
                      CvWriter& station, profiling::WallClock clock);

    /// The profiling run that measures the next round, kept with it as its curve.
    void measuredInRun(std::int64_t runId) { m_runId = runId; }

    /// Writes through the station; a value taken is kept (CV 29 also on the locomotive). False
    /// when the station did not take it, or the library could not keep it (lastError()).
    [[nodiscard]] bool writeCvOnMain(int address, int cv, int value) override;

    profiling::StoreResult roundFinished(const MatchRound& round) override;

    /// What went wrong last in the library; None while everything was kept.
    [[nodiscard]] profiling::LibraryError lastError() const { return m_error; }

private:
    profiling::LibraryError keepCv29(int value);

    profiling::LocoLibrary& m_library;
    std::int64_t m_locoId;
    std::int64_t m_matchingId;
    CvWriter& m_station;
    profiling::WallClock m_clock;
    std::optional<std::int64_t> m_runId;
    profiling::LibraryError m_error = profiling::LibraryError::None;
};

/// What the library knows a decoder holds.
struct KnownValues {
    DecoderValues values; ///< the last value kept of each CV; the factory's where none is
    /// Every CV of the curve CV 29 selects is known (CV 2, 6, 5 for three-point; the table, and
    /// CV 2 and 5 for the scaled family): the values may be taken as the decoder's own.
    bool curveKnown = false;
};

/// The decoder values of a locomotive of `family` from the values `known` of it, in the order
/// they were kept. CV 29, the trims and the method (CV 29 bit 4) only where kept; without CV 29
/// the curve is taken as three-point.
[[nodiscard]] KnownValues knownValues(const std::vector<profiling::KnownCv>& known,
                                      DecoderFamily family);

/// What "Zurücksetzen" writes back.
struct RestorePlan {
    std::vector<CvWrite> writes; ///< the CVs the matching wrote, with the values known before it
    std::vector<int> unknown;    ///< CVs it wrote whose value before it was never known
};

/// The writes that put back what the decoder held before matching `matchingId`, from the values
/// `known` of its locomotive in the order they were kept: for each CV the matching wrote, the
/// last value known before its first write (given, or written earlier). The curve's CVs go out
/// first by number, CV 29 last, so the decoder switches curves once the old curve is back.
[[nodiscard]] RestorePlan restorePlan(const std::vector<profiling::KnownCv>& known,
                                      std::int64_t matchingId);

/// restorePlan() for the locomotive's latest matching that wrote anything, read from `library`.
/// An empty plan when it never had one.
[[nodiscard]] profiling::Fetched<RestorePlan> restoreLastMatching(profiling::LocoLibrary& library,
                                                                  std::int64_t locoId);

} // namespace quendar::matching
