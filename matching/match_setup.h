#pragma once
// From the command line's matching options (or the window's same choices) to the settings of a
// matching, and the German lines that report it.

#include "matching/match_session.h"
#include "profiling/command_line.h"

#include <string>
#include <vector>

namespace quendar::matching {

/// Why a matching cannot start as asked.
enum class SetupProblem {
    None,
    UnknownFamily,  ///< --decoder names no family this program knows
    TableNeedsCv29, ///< the table was asked for, and CV 29 is neither known nor given
    NoOtherCurve,   ///< loco:NAME, and the library has no measured curve of it
};

/// The settings, or why there are none.
struct MatchSetup {
    MatchSettings settings;
    SetupProblem problem = SetupProblem::None;
    std::string message; ///< German (Windows-1252), empty for None
};

/// What the library knows for a matching: the values the decoder holds as far as known, and
/// for a loco target the other locomotive's forward curve (empty if it has none) and its mode.
struct KnownLoco {
    DecoderValues values;
    bool valuesKnown = false; ///< the curve's CVs were written down; otherwise `values` guesses
    std::vector<CurvePoint> otherCurve;
    StepMode otherMode = StepMode::Steps128;
};

/// The settings for `options` (which carry a match). A --cv29 given replaces the CV 29 the
/// library knows; the step mode, directions, first steps and address are the profiling run's.
/// Speeds given in mph become km/h here, so the target is always in km/h.
[[nodiscard]] MatchSetup setUpMatch(const profiling::ProfileOptions& options,
                                    const KnownLoco& known);

/// A full-size speed in km/h as a number in `unit`.
[[nodiscard]] double speedIn(double kmh, profiling::SpeedUnit unit);

/// A full-size speed in `unit` as km/h.
[[nodiscard]] double kmhOf(double speed, profiling::SpeedUnit unit);

/// The unit's name in the texts: "km/h" or "mph".
[[nodiscard]] const char* unitName(profiling::SpeedUnit unit);

/// One line for a checking step still off the target (Windows-1252, no line end), its speeds in
/// `unit`, e.g. "Vorwärts Stufe 28: 168.8 statt 250.0 km/h (das Ziel liegt über dem, was die
/// Lok mit dem höchsten Wert erreicht)".
[[nodiscard]] std::string offLine(const StepDistance& distance,
                                  profiling::SpeedUnit unit = profiling::SpeedUnit::Kmh);

/// One line for a finished round, e.g. "Runde 2: 6 Prüfstufen, 1 daneben, größte Abweichung
/// 1.7 km/h"; round 0 is "Erste Messung".
[[nodiscard]] std::string roundLine(const MatchRound& round,
                                    profiling::SpeedUnit unit = profiling::SpeedUnit::Kmh);

} // namespace quendar::matching
