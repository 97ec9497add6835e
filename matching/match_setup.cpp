#include "matching/match_setup.h"

#include "core/format.h"
#include "core/measurement.h"

#include <algorithm>
#include <cmath>

namespace quendar::matching {
namespace {

std::string decimal(double value) {
    return formatFixed(static_cast<float>(value), 1);
}

} // namespace

double speedIn(double kmh, profiling::SpeedUnit unit) {
    return unit == profiling::SpeedUnit::Mph ? kmhToMph(kmh) : kmh;
}

double kmhOf(double speed, profiling::SpeedUnit unit) {
    return unit == profiling::SpeedUnit::Mph ? mphToKmh(speed) : speed;
}

const char* unitName(profiling::SpeedUnit unit) {
    return unit == profiling::SpeedUnit::Mph ? "mph" : "km/h";
}

MatchSetup setUpMatch(const profiling::ProfileOptions& options, const KnownLoco& known) {
    MatchSetup setup;
    const profiling::MatchOptions& match = *options.match;
    MatchSettings& settings = setup.settings;
    settings.address = options.run.address;
    settings.mode = options.run.stepMode;
    settings.directions = options.run.directions;
    settings.firstSteps = options.run.steps;
    settings.method = match.method;
    settings.maxRounds = match.rounds;
    settings.before = known.values;
    settings.beforeKnown = known.valuesKnown;
    if (match.cv29) {
        settings.before.cv29 = match.cv29;
    }
    const std::optional<DecoderFamily> family = parseDecoderFamily(match.decoder);
    if (!family) {
        setup.problem = SetupProblem::UnknownFamily;
        setup.message = "Unbekannte Decoder-Familie '" + match.decoder + "' (nmra oder scaled)";
        return setup;
    }
    settings.family = *family;
    if (settings.method == MatchMethod::Table) {
        if (std::optional<std::string> refusal = tableRefusal(settings.before.cv29)) {
            setup.problem = SetupProblem::TableNeedsCv29;
            setup.message = std::move(*refusal);
            return setup;
        }
    }
    switch (match.target.kind) {
    case profiling::MatchTargetKind::Line:
        settings.target = lineTarget(kmhOf(match.target.start, match.unit),
                                     kmhOf(match.target.top, match.unit), settings.mode);
        break;
    case profiling::MatchTargetKind::StepEqualsSpeed:
        settings.target =
            stepEqualsSpeedTarget(settings.mode, match.unit == profiling::SpeedUnit::Mph);
        break;
    case profiling::MatchTargetKind::Loco:
        if (known.otherCurve.empty()) {
            setup.problem = SetupProblem::NoOtherCurve;
            setup.message =
                "Keine gemessene Kurve der Lok '" + match.target.locoName + "' in der Bibliothek";
            return setup;
        }
        settings.target = locoTarget(known.otherCurve, known.otherMode, settings.mode);
        break;
    }
    return setup;
}

std::string offLine(const StepDistance& distance, profiling::SpeedUnit unit) {
    std::string line = distance.travel == Travel::Forward ? "Vorw\xE4rts"
                                                          : "R\xFC"
                                                            "ckw\xE4rts";
    line += " Stufe " + formatInteger(distance.step) + ": ";
    line += distance.measuredKmh > 0.0 ? decimal(speedIn(distance.measuredKmh, unit))
                                       : std::string("steht");
    line += " statt " + decimal(speedIn(distance.targetKmh, unit)) + " " + unitName(unit);
    if (!distance.within() && distance.reason != OffReason::Stands) {
        line += " (" + offReasonText(distance.reason) + ")";
    }
    return line;
}

std::string roundLine(const MatchRound& round, profiling::SpeedUnit unit) {
    std::string line =
        round.number == 0 ? std::string("Erste Messung") : "Runde " + formatInteger(round.number);
    const auto off = std::count_if(round.distances.begin(), round.distances.end(),
                                   [](const StepDistance& d) { return !d.within(); });
    double largest = 0.0;
    for (const StepDistance& distance : round.distances) {
        largest = std::max(largest, std::abs(distance.distanceKmh()));
    }
    line += ": " + formatInteger(static_cast<std::int64_t>(round.distances.size())) +
            (round.number == 0 ? " Stufen, "
                               : " Pr\xFC"
                                 "fstufen, ") +
            formatInteger(off) +
            " daneben, gr\xF6\xDF"
            "te Abweichung " +
            decimal(speedIn(largest, unit)) + " " + unitName(unit);
    return line;
}

} // namespace quendar::matching
