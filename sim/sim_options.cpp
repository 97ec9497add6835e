#include "sim_options.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string_view>

namespace quendar::sim {

std::optional<long long> parseInteger(std::string_view text, long long lo, long long hi) {
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc{} || ptr != end || value < lo || value > hi) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::uint64_t> parseSeed(std::string_view text) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc{} || ptr != end) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> parseNumber(const std::string& text) {
    // strtod rather than from_chars<double>, which older standard libraries lack.
    if (text.empty()) {
        return std::nullopt;
    }
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

namespace {

std::optional<FaultRate> parseRate(const std::string& text) {
    constexpr std::string_view kEvery = "every:";
    if (text.rfind(kEvery, 0) == 0) {
        const auto k = parseInteger(std::string_view(text).substr(kEvery.size()), 1, 1000000);
        if (!k) {
            return std::nullopt;
        }
        return FaultRate{0.0, static_cast<int>(*k)};
    }
    const auto p = parseNumber(text);
    if (!p || *p < 0.0 || *p > 1.0) {
        return std::nullopt;
    }
    return FaultRate{*p, 0};
}

std::optional<std::vector<double>> parseSpeeds(const std::string& text) {
    std::vector<double> speeds;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::size_t end = comma == std::string::npos ? text.size() : comma;
        const auto speed = parseNumber(text.substr(start, end - start));
        if (!speed || *speed < 0.0) {
            return std::nullopt;
        }
        speeds.push_back(*speed);
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    return speeds;
}

struct FaultOption {
    const char* name;
    Fault fault;
};

constexpr FaultOption kFaultOptions[] = {
    {"--fault-checksum", Fault::Checksum}, {"--fault-short", Fault::Short},
    {"--fault-overflow", Fault::Overflow}, {"--fault-dash", Fault::Dash},
    {"--fault-noise", Fault::Noise},       {"--fault-burst", Fault::Burst},
    {"--fault-garbage", Fault::Garbage},
};

} // namespace

bool simOptionTakesValue(const std::string& name) {
    for (const auto& fault : kFaultOptions) {
        if (name == fault.name) {
            return true;
        }
    }
    return name == "--com" || name == "--scale" || name == "--method" || name == "--distance" ||
           name == "--speeds" || name == "--seed" || name == "--pace" || name == "--count" ||
           name == "--scenario" || name == "--z21-port" || name == "--dccex-com" ||
           name == "--dccex-tcp-port" || name == "--address" || name == "--time-scale" ||
           name == "--noise";
}

namespace {

bool isLayoutOption(const std::string& name) {
    return name == "--z21-port" || name == "--dccex-com" || name == "--dccex-tcp-port" ||
           name == "--address" || name == "--time-scale" || name == "--noise";
}

// What a layout's device still lets the user choose; the loop decides the rest.
bool takenWithLayout(const std::string& name) {
    return name == "--layout" || isLayoutOption(name) || name == "--com" || name == "--scale" ||
           name == "--method" || name == "--distance" || name == "--seed" || name == "--quiet" ||
           name == "--help" || name == "-h" || name == "--version";
}

} // namespace

std::string splitOptions(const std::vector<std::string>& args,
                         const std::function<bool(const std::string&)>& takesValue,
                         std::vector<RawOption>& options) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool hasValue = false;
        if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
            hasValue = true;
        }
        if (takesValue(name) && !hasValue) {
            if (i + 1 >= args.size()) {
                return name + " needs a value";
            }
            value = args[++i];
        } else if (!takesValue(name) && hasValue) {
            return name + " takes no value";
        }
        options.push_back({name, value});
    }
    return {};
}

ParsedCommandLine parseCommandLine(const std::vector<std::string>& args) {
    // Pair values with their options first, so the scenario preset can be applied before
    // anything refines it.
    std::vector<RawOption> options;
    if (std::string error = splitOptions(args, simOptionTakesValue, options); !error.empty()) {
        ParsedCommandLine result;
        result.error = std::move(error);
        return result;
    }
    return parseOptions(options);
}

ParsedCommandLine parseOptions(const std::vector<RawOption>& options) {
    ParsedCommandLine result;
    CommandLine& line = result.commandLine;
    const auto fail = [&](std::string message) {
        result.error = std::move(message);
        return result;
    };

    for (const auto& [name, value] : options) {
        if (name != "--scenario") {
            continue;
        }
        if (value == "demo") {
            line.sim = demoScenario();
        } else if (value != "plain") {
            return fail("--scenario must be demo or plain");
        }
    }

    bool speedsGiven = false;
    bool randomGiven = false;
    for (const auto& [name, value] : options) {
        if (name == "--scenario") {
            continue;
        }
        if (name == "--help" || name == "-h") {
            line.help = true;
        } else if (name == "--layout") {
            line.layout = true;
        } else if (name == "--z21-port" || name == "--dccex-tcp-port") {
            const auto n = parseInteger(value, 0, 65535);
            if (!n) {
                return fail(name + " must be a port from 0 to 65535");
            }
            (name == "--z21-port" ? line.layoutSettings.z21Port
                                  : line.layoutSettings.dccExTcpPort) = static_cast<int>(*n);
        } else if (name == "--dccex-com") {
            const auto n = parseInteger(value, 0, 9999);
            if (!n) {
                return fail("--dccex-com must be a number from 0 to 9999");
            }
            line.layoutSettings.dccExCom = static_cast<int>(*n);
        } else if (name == "--address") {
            const auto n = parseInteger(value, 1, 9999);
            if (!n) {
                return fail("--address must be a number from 1 to 9999");
            }
            line.layoutSettings.address = static_cast<int>(*n);
        } else if (name == "--time-scale") {
            const auto factor = parseNumber(value);
            if (!factor || *factor <= 0.0 || *factor > 1000.0) {
                return fail("--time-scale must be a number above 0 and at most 1000");
            }
            line.layoutSettings.timeScale = *factor;
        } else if (name == "--noise") {
            const auto percent = parseNumber(value);
            if (!percent || *percent < 0.0 || *percent > 20.0) {
                return fail("--noise must be 0 to 20 percent");
            }
            line.layoutSettings.noisePercent = *percent;
        } else if (name == "--version") {
            line.version = true;
        } else if (name == "--quiet") {
            line.quiet = true;
        } else if (name == "--fastest") {
            line.sim.fastest = true;
        } else if (name == "--no-ready") {
            line.sim.sendReady = false;
        } else if (name == "--random") {
            randomGiven = true;
            line.sim.speedsKmh.clear();
        } else if (name == "--com") {
            const auto n = parseInteger(value, 0, 9999);
            if (!n) {
                return fail("--com must be a number from 0 to 9999");
            }
            line.com = static_cast<int>(*n);
        } else if (name == "--scale" || name == "--method") {
            const bool scale = name == "--scale";
            int& target = scale ? line.sim.scale : line.sim.method;
            if (value == "random") {
                target = -1;
                continue;
            }
            const auto n = parseInteger(value, 0, scale ? 9 : 1);
            if (!n) {
                return fail(scale ? "--scale must be 0 to 9 or random"
                                  : "--method must be 0, 1 or random");
            }
            target = static_cast<int>(*n);
        } else if (name == "--distance") {
            const auto n = parseInteger(value, 0, kMaxDistanceMm);
            if (!n) {
                return fail("--distance must be 0 to " + std::to_string(kMaxDistanceMm) + " mm");
            }
            line.sim.distanceMm = static_cast<int>(*n);
        } else if (name == "--speeds") {
            const auto speeds = parseSpeeds(value);
            if (!speeds) {
                return fail("--speeds must be a comma-separated list of km/h, e.g. 80,120.5");
            }
            speedsGiven = true;
            line.sim.speedsKmh = *speeds;
        } else if (name == "--seed") {
            const auto seed = parseSeed(value);
            if (!seed) {
                return fail("--seed must be a non-negative integer");
            }
            line.seed = *seed;
            line.seedGiven = true;
        } else if (name == "--pace") {
            const auto pace = parseNumber(value);
            if (!pace || *pace <= 0.0) {
                return fail("--pace must be a number above 0");
            }
            line.sim.pace = *pace;
        } else if (name == "--count") {
            const auto n = parseInteger(value, 0, 100000000);
            if (!n) {
                return fail("--count must be a non-negative number");
            }
            line.sim.count = static_cast<int>(*n);
        } else {
            bool known = false;
            for (const auto& fault : kFaultOptions) {
                if (name != fault.name) {
                    continue;
                }
                const auto rate = parseRate(value);
                if (!rate) {
                    return fail(name + " must be a probability 0 to 1 or every:K");
                }
                line.sim.faults[static_cast<std::size_t>(fault.fault)] = *rate;
                known = true;
            }
            if (!known) {
                return fail("unknown option " + name + " (try --help)");
            }
        }
    }
    if (speedsGiven && randomGiven) {
        return fail("--speeds and --random exclude each other");
    }
    for (const auto& option : options) {
        if (line.layout && !takenWithLayout(option.name)) {
            return fail(option.name + " does not apply to --layout");
        }
        if (!line.layout && isLayoutOption(option.name)) {
            return fail(option.name + " needs --layout");
        }
    }
    if (line.layout) {
        if (line.sim.scale < 0 || line.sim.method < 0) {
            return fail("--layout needs a fixed --scale and --method");
        }
        if (line.sim.distanceMm < 1 || line.sim.distanceMm > 999) {
            return fail("--distance must be 1 to 999 mm with --layout");
        }
        if (line.layoutSettings.dccExCom == line.com) {
            return fail("--dccex-com must differ from --com");
        }
    }
    return result;
}

std::string versionText() {
    return std::string("quendar-sim ") + QUENDAR_VERSION + "\n";
}

std::string usageText() {
    return R"(Aufruf: quendar-sim [Optionen]
Spielt das Geschwindigkeitsmessgerät auf einem Pseudo-Terminal, verknüpft als
$XDG_CONFIG_HOME/quendar/ports/COM<n> (sonst ~/.config/quendar/ports/COM<n>).

  --com N            Name der Verknüpfung COM<N> (Vorgabe 1)
  --scale S|random   Maßstab 0-9 (Vorgabe 5 = 1:87) oder zufällig je Messung
  --method M|random  0 = einfache Geschwindigkeit, 1 = NEM-661-Überhöhung (Vorgabe 0)
  --distance MM      Messstrecke in mm, 0-25599 (Vorgabe 500)
  --speeds LISTE     Geschwindigkeiten in km/h, durch Kommas getrennt, der Reihe nach
                     wiederholt
  --random           zufällige Geschwindigkeiten (Vorgabe ohne --speeds)
  --seed N           Startwert des Zufalls (Vorgabe: aus der Uhr, beim Start ausgegeben)
  --pace F           Faktor der Pausen: 1 = wirklichkeitsnah, 0.1 = zehnmal schneller
  --fastest          keine Pausen außer denen, die das Programm zum Erholen braucht
  --count N          nach N Messungen aufhören (Vorgabe 0 = endlos)
  --no-ready         nie Bereit (167) senden
  --scenario NAME    demo (angenehme Mischung, keine Fehler) oder plain
  --quiet            keine Zeile je Nachricht
  -h, --help         diese Hilfe
  --version          die Version

Fehler nehmen eine Wahrscheinlichkeit je Messung (0 bis 1) oder every:K (jede K-te):
  --fault-checksum R   falsches Prüfbyte
  --fault-short R      Block zu kurz, dann Stille (das Programm läuft in die Zeitüberschreitung)
  --fault-overflow R   Merker für übergelaufene Zeit
  --fault-dash R       Strich-Merker
  --fault-noise R      ein paar Bytes, die keine Statusbytes sind, zwischen den Nachrichten
  --fault-burst R      eine Folge von Statusbytes vor dem Laufstatus
  --fault-garbage R    Zufallsbytes statt des Blocks, dann Stille

Anlage: statt des Geräts allein eine Ringstrecke mit dem Gerät an der Messstrecke, einer Lok
mit Decoder und je einer Zentrale, die sie fährt (nur auf 127.0.0.1):
  --layout           die Anlage spielen
  --z21-port N       Z21 über UDP auf Port N (Vorgabe 21105, 0 = ein freier)
  --dccex-com N      DCC-EX auf einem Pseudo-Terminal, verknüpft als COM<N> (Vorgabe 2)
  --dccex-tcp-port N DCC-EX über TCP auf Port N (Vorgabe 2560, 0 = ein freier)
  --address N        Adresse der Lok, 1-9999 (Vorgabe 3)
  --time-scale X     X Sekunden Modellzeit je Sekunde (Vorgabe 1); die Messwerte tragen die
                     Zeiten der Modellgeschwindigkeit
  --noise PROZENT    Streuung der Zeit jeder Durchfahrt, 0-20 (Vorgabe 1)
  Vom Gerät gelten mit --layout nur --com, --scale, --method, --distance (1-999 mm), --seed
  und --quiet.
  Zeilen auf der Standardeingabe lösen Fehler an allen Zentralen aus: kurzschluss, nothalt,
  stumm (keine Antworten mehr), antworten (wieder antworten).
)";
}

} // namespace quendar::sim
