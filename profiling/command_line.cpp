#include "profiling/command_line.h"

#include "core/format.h"
#include "core/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <set>

namespace quendar::profiling {
namespace {

constexpr std::string_view kProgram = "quendar-profil";

std::string message(std::string_view text) {
    return std::string(kProgram) + ": " + std::string(text);
}

std::string helpHint() {
    return " (Hilfe: " + std::string(kProgram) + " --help)";
}

// A whole decimal number of digits only.
std::optional<int> wholeNumber(std::string_view text) {
    if (text.empty() || text.size() > 9 || text.front() < '0' || text.front() > '9') {
        return std::nullopt;
    }
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<int> wholeNumberIn(std::string_view text, int lowest, int highest) {
    const std::optional<int> value = wholeNumber(text);
    if (!value || *value < lowest || *value > highest) {
        return std::nullopt;
    }
    return value;
}

// Digits with at most one point between or after them: "10", "7.5", "0.25"; no sign, no
// exponent, whatever the locale.
std::optional<double> decimalNumber(std::string_view text) {
    if (text.empty() || text.size() > 12 || text.front() == '.') {
        return std::nullopt;
    }
    int points = 0;
    for (const char c : text) {
        if (c == '.') {
            ++points;
        } else if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    if (points > 1) {
        return std::nullopt;
    }
    double value = 0.0;
    const auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (ec != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::string stepListProblem(const StepList& list, StepMode mode) {
    const std::string item = "'" + list.item + "' ";
    switch (list.error) {
    case StepListError::None:
        return {};
    case StepListError::Empty:
        return "leerer Eintrag in der Liste";
    case StepListError::NotANumber:
        return item + "ist weder eine Stufe noch ein Bereich wie 1-10";
    case StepListError::OutOfRange:
        return item +
               "liegt au\xDF"
               "erhalb der Stufen 1 bis " +
               formatInteger(highestStep(mode));
    case StepListError::ReversedRange:
        return item + "ist ein umgekehrter Bereich";
    }
    return {};
}

// What each option does with its value; an empty answer means the value was taken.
using Handler = std::function<std::string(std::string_view value, ProfileOptions& options)>;

struct Option {
    std::string_view name;
    Handler take;
    bool takesValue = true;
};

MatchOptions& match(ProfileOptions& options) {
    if (!options.match) {
        options.match.emplace();
    }
    return *options.match;
}

std::string invalid(std::string_view value, std::string_view expected) {
    return "'" + std::string(value) +
           "' ist ung\xFC"
           "ltig (" +
           std::string(expected) + ")";
}

// A locomotive address: the run's, or the one whose runs are listed.
std::string takeAddress(std::string_view value, ProfileOptions& options) {
    const std::optional<int> address = wholeNumberIn(value, 1, kHighestAddress);
    if (!address) {
        return invalid(value, "1 bis " + formatInteger(kHighestAddress));
    }
    options.run.address = *address;
    return {};
}

// Seconds as whole milliseconds within [lowestMs, highestMs].
std::string takeSeconds(std::string_view value, std::int64_t lowestMs, std::int64_t highestMs,
                        std::int64_t& target) {
    const std::optional<double> seconds = decimalNumber(value);
    const std::int64_t ms = seconds ? std::llround(*seconds * 1000.0) : -1;
    if (!seconds || ms < lowestMs || ms > highestMs) {
        return invalid(value, "Sekunden von " + formatInteger(lowestMs / 1000) + " bis " +
                                  formatInteger(highestMs / 1000));
    }
    target = ms;
    return {};
}

const std::vector<Option>& options() {
    static const std::vector<Option> table = {
        {"--station",
         [](std::string_view value, ProfileOptions& options) -> std::string {
             const std::optional<StationAddress> station = parseStation(value);
             if (!station) {
                 return invalid(value, "z21:HOST[:PORT], dccex:COMn oder dccex:HOST[:PORT]");
             }
             options.station = *station;
             return {};
         }},
        {"--device",
         [](std::string_view value, ProfileOptions& options) -> std::string {
             const std::optional<int> com = comNumberOf(value);
             if (!com) {
                 return invalid(value, "COM1 bis COM255");
             }
             options.deviceCom = *com;
             return {};
         }},
        {"--address", takeAddress},
        {"--speed-steps",
         [](std::string_view value, ProfileOptions& options) -> std::string {
             if (value == "28") {
                 options.run.stepMode = StepMode::Steps28;
             } else if (value == "128") {
                 options.run.stepMode = StepMode::Steps128;
             } else {
                 return invalid(value, "28 oder 128");
             }
             return {};
         }},
        // The list is read once the step mode is known: see parseProfileCommandLine.
        {"--points", [](std::string_view, ProfileOptions&) { return std::string(); }},
        {"--direction",
         [](std::string_view value, ProfileOptions& options) -> std::string {
             if (value == "both") {
                 options.run.directions = RunDirections::Both;
             } else if (value == "forward") {
                 options.run.directions = RunDirections::Forward;
             } else if (value == "reverse") {
                 options.run.directions = RunDirections::Reverse;
             } else {
                 return invalid(value, "both, forward oder reverse");
             }
             return {};
         }},
        {"--settle",
         [](std::string_view value, ProfileOptions& options) {
             return takeSeconds(value, 0, kLongestSettleMs, options.run.settleMs);
         }},
        {"--passes",
         [](std::string_view value, ProfileOptions& options) -> std::string {
             const std::size_t colon = value.find(':');
             const std::optional<int> lowest =
                 wholeNumberIn(value.substr(0, colon), 1, kMostPasses);
             const std::optional<int> highest =
                 colon == std::string_view::npos
                     ? std::nullopt
                     : wholeNumberIn(value.substr(colon + 1), 1, kMostPasses);
             if (!lowest || !highest || *lowest > *highest) {
                 return invalid(value,
                                "MIN:MAX mit 1 <= MIN <= MAX <= " + formatInteger(kMostPasses));
             }
             options.run.minPasses = *lowest;
             options.run.maxPasses = *highest;
             return {};
         }},
        {"--tolerance",
         [](std::string_view value, ProfileOptions& options) -> std::string {
             const std::optional<double> percent = decimalNumber(value);
             if (!percent || *percent <= 0.0 || *percent > kLargestTolerancePercent) {
                 return invalid(value,
                                "Prozent \xFC"
                                "ber 0 bis " +
                                    formatFixed(static_cast<float>(kLargestTolerancePercent), 0));
             }
             options.run.tolerancePercent = *percent;
             return {};
         }},
        {"--stall",
         [](std::string_view value, ProfileOptions& options) {
             return takeSeconds(value, kShortestStallMs, kLongestStallMs, options.run.stallMs);
         }},
        {"--name",
         [](std::string_view value, ProfileOptions& options) -> std::string {
             options.run.name = utf8ToCp1252(value);
             return {};
         }},
        {"--csv",
         [](std::string_view value, ProfileOptions& options) -> std::string {
             if (value.empty()) {
                 return "braucht einen Dateinamen";
             }
             options.csvPath = std::string(value);
             return {};
         }},
        {"--match",
         [](std::string_view value, ProfileOptions& options) -> std::string {
             const std::optional<MatchTarget> target = parseMatchTarget(value);
             if (!target) {
                 return invalid(value, "line:START-TOP, loco:NAME oder step-equals-speed");
             }
             match(options).target = *target;
             return {};
         }},
        {"--method",
         [](std::string_view value, ProfileOptions& options) -> std::string {
             if (value == "three-point") {
                 match(options).method = MatchMethod::ThreePoint;
             } else if (value == "table") {
                 match(options).method = MatchMethod::Table;
             } else {
                 return invalid(value, "three-point oder table");
             }
             return {};
         }},
        {"--decoder",
         [](std::string_view value, ProfileOptions& options) -> std::string {
             if (value.empty()) {
                 return "braucht einen Namen";
             }
             match(options).decoder = std::string(value);
             return {};
         }},
        {"--cv29",
         [](std::string_view value, ProfileOptions& options) -> std::string {
             const std::optional<int> cv29 = wholeNumberIn(value, 0, 255);
             if (!cv29) {
                 return invalid(value, "0 bis 255");
             }
             match(options).cv29 = *cv29;
             return {};
         }},
        {"--unit",
         [](std::string_view value, ProfileOptions& options) -> std::string {
             if (value == "kmh") {
                 match(options).unit = SpeedUnit::Kmh;
             } else if (value == "mph") {
                 match(options).unit = SpeedUnit::Mph;
             } else {
                 return invalid(value, "kmh oder mph");
             }
             return {};
         }},
        {"--rounds",
         [](std::string_view value, ProfileOptions& options) -> std::string {
             const std::optional<int> rounds = wholeNumberIn(value, 1, 20);
             if (!rounds) {
                 return invalid(value, "1 bis 20");
             }
             match(options).rounds = *rounds;
             return {};
         }},
        {"--export-cvs",
         [](std::string_view value, ProfileOptions& options) -> std::string {
             if (value.empty()) {
                 return "braucht einen Dateinamen";
             }
             match(options).exportPath = std::string(value);
             return {};
         }},
        {"--continue",
         [](std::string_view value, ProfileOptions& options) -> std::string {
             const std::optional<int> run = wholeNumberIn(value, 1, 999'999'999);
             if (!run) {
                 return invalid(value, "die Nummer einer Messfahrt");
             }
             options.continueRunId = *run;
             return {};
         }},
        {"--list-runs", takeAddress},
        {"--yes",
         [](std::string_view, ProfileOptions& options) -> std::string {
             match(options).yes = true;
             return {};
         },
         false},
        {"--window",
         [](std::string_view, ProfileOptions& options) -> std::string {
             options.window = true;
             return {};
         },
         false},
    };
    return table;
}

ProfileCommandLine failure(std::string text) {
    ProfileCommandLine result;
    result.action = ProfileAction::Error;
    result.error = std::move(text);
    result.exitCode = kExitBadArguments;
    return result;
}

} // namespace

std::optional<MatchTarget> parseMatchTarget(std::string_view text) {
    MatchTarget target;
    if (text == "step-equals-speed") {
        target.kind = MatchTargetKind::StepEqualsSpeed;
        return target;
    }
    if (text.substr(0, 5) == "loco:" && text.size() > 5) {
        target.kind = MatchTargetKind::Loco;
        target.locoName = utf8ToCp1252(text.substr(5));
        return target;
    }
    if (text.substr(0, 5) != "line:") {
        return std::nullopt;
    }
    const std::string_view range = text.substr(5);
    const std::size_t dash = range.find('-');
    if (dash == std::string_view::npos) {
        return std::nullopt;
    }
    const std::optional<double> start = decimalNumber(range.substr(0, dash));
    const std::optional<double> top = decimalNumber(range.substr(dash + 1));
    if (!start || !top || *start >= *top) {
        return std::nullopt;
    }
    target.kind = MatchTargetKind::Line;
    target.start = *start;
    target.top = *top;
    return target;
}

ProfileCommandLine parseProfileCommandLine(const std::vector<std::string>& args) {
    ProfileCommandLine result;
    std::set<std::string_view>& given = result.given;
    std::optional<std::string> points;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-h" || arg == "--help") {
            result.action = ProfileAction::Help;
            return result;
        }
        if (arg == "--version") {
            result.action = ProfileAction::Version;
            return result;
        }
        const std::size_t equals = arg.find('=');
        const std::string_view name = std::string_view(arg).substr(0, equals);
        const Option* option = nullptr;
        for (const Option& candidate : options()) {
            if (candidate.name == name) {
                option = &candidate;
            }
        }
        if (option == nullptr) {
            const bool looksLikeOption = arg.size() > 1 && arg.front() == '-';
            return failure(message((looksLikeOption ? "unbekannte Option '"
                                                    : "unerwartetes "
                                                      "Argument '") +
                                   arg + "'" + helpHint()));
        }
        std::string_view value;
        if (!option->takesValue) {
            if (equals != std::string::npos) {
                return failure(message(std::string(name) + " nimmt keinen Wert"));
            }
        } else if (equals != std::string::npos) {
            value = std::string_view(arg).substr(equals + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            return failure(message(std::string(name) + " braucht einen Wert"));
        }
        if (!given.insert(option->name).second) {
            return failure(message(std::string(name) + " ist mehrfach angegeben"));
        }
        if (option->name == "--points") {
            points = std::string(value);
        }
        const std::string problem = option->take(value, result.options);
        if (!problem.empty()) {
            return failure(message(std::string(name) + ": " + problem));
        }
    }
    if (given.count("--list-runs") != 0) {
        if (given.size() > 1) {
            return failure(message("--list-runs geht nur allein"));
        }
        result.action = ProfileAction::ListRuns;
        return result;
    }
    if (given.count("--continue") != 0) {
        for (const std::string_view name : given) {
            if (name != "--continue" && name != "--station" && name != "--device" &&
                name != "--csv") {
                return failure(message(std::string(name) +
                                       " geht nicht mit --continue (die Einstellungen kommen "
                                       "aus der Messfahrt)"));
            }
        }
        if (given.count("--device") == 0) {
            return failure(message("--device fehlt" + helpHint()));
        }
        result.action = ProfileAction::Continue;
        result.options.stationGiven = given.count("--station") != 0;
        return result;
    }
    constexpr std::string_view kMatching[] = {"--match", "--method", "--decoder", "--cv29",
                                              "--unit",  "--rounds", "--yes",     "--export-cvs"};
    if (result.options.window) {
        // The window has its own buttons for the CSV and for matching.
        for (const std::string_view option : given) {
            if (option == "--csv" || std::find(std::begin(kMatching), std::end(kMatching),
                                               option) != std::end(kMatching)) {
                return failure(message(std::string(option) + " geht nicht mit --window"));
            }
        }
    } else {
        for (const std::string_view required : {"--station", "--device", "--address"}) {
            if (given.count(required) == 0) {
                return failure(message(std::string(required) + " fehlt" + helpHint()));
            }
        }
    }
    if (given.count("--match") == 0) {
        for (const std::string_view matching : kMatching) {
            if (matching != "--match" && given.count(matching) != 0) {
                return failure(message(std::string(matching) + " geht nur mit --match"));
            }
        }
        result.options.match.reset();
    }
    RunSettings& run = result.options.run;
    if (points) {
        const StepList list = parseStepList(*points, run.stepMode);
        if (list.error != StepListError::None) {
            return failure(message("--points: " + stepListProblem(list, run.stepMode)));
        }
        run.steps = list.steps;
        result.points = *points;
    } else {
        run.steps = defaultSteps(run.stepMode);
    }
    return result;
}

std::string profileHelpText(std::string_view version) {
    std::string text;
    text += "Aufruf: quendar-profil --station z21:HOST[:PORT] | dccex:COMn | dccex:HOST[:PORT]\n";
    text += "                       --device COMn --address N [--speed-steps 28|128]\n";
    text += "                       [--points LISTE] [--direction both|forward|reverse]\n";
    text += "                       [--settle SEKUNDEN] [--passes MIN:MAX]\n";
    text += "                       [--tolerance PROZENT] [--stall SEKUNDEN] [--name NAME]\n";
    text += "                       [--csv DATEI]\n";
    text += "                       [--match Z [--method M] [--decoder D] [--cv29 WERT]\n";
    text += "                        [--unit kmh|mph] [--rounds N] [--yes]\n";
    text += "                        [--export-cvs DATEI]]\n";
    text += "       quendar-profil --continue NR --device COMn [--station S] [--csv DATEI]\n";
    text += "       quendar-profil --list-runs ADRESSE\n";
    text += "Misst die Geschwindigkeitskurve einer Lok ohne Aufsicht: f\xE4hrt sie \xFC"
            "ber eine\n";
    text += "Digitalzentrale Stufe f\xFC"
            "r Stufe und liest die Durchfahrten vom Messger\xE4t.\n";
    text += "Version " + std::string(version) + ".\n\n";
    text += "Optionen:\n";
    text += "  --station S        die Zentrale: Z21 (UDP, Port 21105), DCC-EX an COMn oder\n";
    text += "                     \xFC"
            "ber TCP (Port 2560)\n";
    text += "  --device COMn      das Messger\xE4t\n";
    text += "  --address N        Lokadresse, 1 bis " + formatInteger(kHighestAddress) + "\n";
    text += "  --speed-steps M    Fahrstufen 28 oder 128 (Vorgabe 128)\n";
    text += "  --points LISTE     die Stufen, z. B. 1-10,16,24,126, oder all (Vorgabe: bei 28\n";
    text += "                     alle, bei 128 1-10, jede achte bis 120 und 126)\n";
    text += "  --direction R      both (erst vorw\xE4rts, dann r\xFC"
            "ckw\xE4rts), forward oder\n";
    text += "                     reverse (Vorgabe both)\n";
    text += "  --settle S         Wartezeit nach jeder Stufe, in Sekunden (Vorgabe 10)\n";
    text += "  --passes MIN:MAX   gez\xE4hlte Durchfahrten je Stufe (Vorgabe 2:5)\n";
    text += "  --tolerance P      erlaubte Streuung um den Mittelwert, \xB1 Prozent (Vorgabe 2)\n";
    text += "  --stall S          ohne Durchfahrt so lange: die Stufe \"steht\" (Vorgabe 120)\n";
    text += "  --name NAME        Name der Lok\n";
    text += "  --csv DATEI        die Ergebnisse zus\xE4tzlich als CSV\n";
    text += "\nUnterbrochene Messfahrten:\n";
    text += "  --list-runs N      die Messfahrten der Loks mit Adresse N: Nummer, Zustand\n";
    text += "  --continue NR      Messfahrt NR fortsetzen: misst die fehlenden Stufen mit\n";
    text += "                     ihren Einstellungen und legt sie in derselben Messfahrt\n";
    text += "                     ab; die Zentrale ist die der Messfahrt, au\xDF"
            "er mit --station\n";
    text += "\nAngleichen (statt nur messen):\n";
    text += "  --match Z          Ziel: line:START-TOP (Vorbildgeschwindigkeit bei Stufe 1\n";
    text += "                     und bei der h\xF6"
            "chsten Stufe), loco:NAME (die Kurve einer\n";
    text += "                     anderen Lok aus der Bibliothek) oder step-equals-speed\n";
    text += "  --method M         three-point (CV 2, 6, 5) oder table (CV 67-94)\n";
    text += "  --decoder D        Familie der Geschwindigkeitstabelle (Vorgabe nmra)\n";
    text += "  --cv29 WERT        CV 29 als ganzes Byte, 0 bis 255\n";
    text += "  --unit E           kmh oder mph: Einheit von START und TOP und bei\n";
    text += "                     step-equals-speed (Vorgabe kmh)\n";
    text += "  --rounds N         h\xF6"
            "chstens so viele Runden (Vorgabe 4)\n";
    text += "  --yes              die Werte schreiben (ohne: nur zeigen, Exit-Code 2)\n";
    text += "  --export-cvs DATEI die Werte auf dem Decoder als Text, \"CV Wert\" je Zeile\n";
    text += "\nFenster:\n";
    text += "  --window           \xF6"
            "ffnet das Fenster, die \xFC"
            "brigen Angaben stehen im Formular\n";
    text += "                     (ohne --station, --device, --address: die Vorgaben)\n\n";
    text += "  -h, --help         diese Hilfe\n";
    text += "  --version          die Version\n\n";
    text += "Fortschritt auf der Standardfehlerausgabe, eine Zeile je Stufe.\n";
    text += "Exit-Code: 0 Messfahrt abgeschlossen (beim Angleichen: im Rahmen), 1 angehalten\n";
    text += "(Grund auf der Standardfehlerausgabe), 2 falsche Argumente oder Zentrale bzw.\n";
    text += "Messger\xE4t nicht erreichbar (beim Fortsetzen auch: Messfahrt unbekannt, schon\n";
    text += "abgeschlossen oder l\xE4uft gerade), 3 Angleichen: Runden aufgebraucht.\n";
    return text;
}

std::string profileVersionText(std::string_view version) {
    return std::string(kProgram) + " " + std::string(version) + "\n";
}

} // namespace quendar::profiling
