// The profiling command line: stations, every option's values and limits, the required options,
// help and version, and the German one-line errors with exit code 2.

#include "profiling/command_line.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quendar::profiling {
namespace {

using Args = std::vector<std::string>;

Args required(Args more = {}) {
    Args args = {"--station", "z21:192.168.0.111", "--device", "COM3", "--address", "3"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST(ParseStationTest, ReadsBothStationsAndEveryWayToReachThem) {
    struct Case {
        const char* text;
        std::optional<StationAddress> address;
    };
    const Case cases[] = {
        {"z21:192.168.0.111", StationAddress{StationKind::Z21, "192.168.0.111", 21105, 0}},
        {"z21:z21.local:21106", StationAddress{StationKind::Z21, "z21.local", 21106, 0}},
        {"Z21:host", StationAddress{StationKind::Z21, "host", 21105, 0}},
        {"dccex:COM4", StationAddress{StationKind::DccExSerial, "", 0, 4}},
        {"dccex:com12", StationAddress{StationKind::DccExSerial, "", 0, 12}},
        {"dccex:10.0.0.2", StationAddress{StationKind::DccExTcp, "10.0.0.2", 2560, 0}},
        {"dccex:my-station:2561", StationAddress{StationKind::DccExTcp, "my-station", 2561, 0}},
        {"dccex:COM0", std::nullopt}, // meant as a port, not taken as a host name
        {"dccex:COM256", std::nullopt},
        {"dccex:comport", StationAddress{StationKind::DccExTcp, "comport", 2560, 0}},
        {"z21:", std::nullopt},
        {"z21:host:", std::nullopt},
        {"z21:host:0", std::nullopt},
        {"z21:host:65536", std::nullopt},
        {"z21:host:80x", std::nullopt},
        {"z21:ho st", std::nullopt},
        {"dccex:", std::nullopt},
        {"ecos:host", std::nullopt},
        {"192.168.0.111", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseStation(c.text), c.address) << c.text;
    }
}

TEST(ProfileCommandLineTest, TheRequiredOptionsAloneGiveTheDefaults) {
    const ProfileCommandLine line = parseProfileCommandLine(required());
    ASSERT_EQ(line.action, ProfileAction::Run) << line.error;
    const ProfileOptions& options = line.options;
    EXPECT_EQ(options.station, (StationAddress{StationKind::Z21, "192.168.0.111", 21105, 0}));
    EXPECT_EQ(options.deviceCom, 3);
    const RunSettings& run = options.run;
    EXPECT_EQ(run.address, 3);
    EXPECT_EQ(run.stepMode, StepMode::Steps128);
    EXPECT_EQ(run.steps, defaultSteps(StepMode::Steps128));
    EXPECT_EQ(run.directions, RunDirections::Both);
    EXPECT_EQ(run.settleMs, 10'000);
    EXPECT_EQ(run.minPasses, 2);
    EXPECT_EQ(run.maxPasses, 5);
    EXPECT_DOUBLE_EQ(run.tolerancePercent, 2.0);
    EXPECT_EQ(run.stallMs, 120'000);
    EXPECT_EQ(run.name, "");
    EXPECT_EQ(options.csvPath, "");
    EXPECT_EQ(checkSettings(run), SettingsProblem::None);
}

TEST(ProfileCommandLineTest, WindowNeedsNothingAndKeepsWhatWasNamedForTheForm) {
    ProfileCommandLine line = parseProfileCommandLine({"--window"});
    ASSERT_EQ(line.action, ProfileAction::Run) << line.error;
    EXPECT_TRUE(line.options.window);
    EXPECT_EQ(line.given, (std::set<std::string_view>{"--window"}));
    EXPECT_EQ(line.points, "");

    line = parseProfileCommandLine({"--station", "z21:127.0.0.1", "--window", "--points", "16,1,32",
                                    "--settle", "1", "--stall=10"});
    ASSERT_EQ(line.action, ProfileAction::Run) << line.error;
    EXPECT_TRUE(line.options.window);
    EXPECT_EQ(line.given, (std::set<std::string_view>{"--station", "--window", "--points",
                                                      "--settle", "--stall"}));
    EXPECT_EQ(line.options.station, (StationAddress{StationKind::Z21, "127.0.0.1", 21105, 0}));
    EXPECT_EQ(line.options.deviceCom, 0);
    EXPECT_EQ(line.points, "16,1,32"); // as written, for the form
    EXPECT_EQ(line.options.run.steps, (std::vector<int>{1, 16, 32}));
    EXPECT_EQ(line.options.run.settleMs, 1'000);
    EXPECT_EQ(line.options.run.stallMs, 10'000);

    EXPECT_FALSE(parseProfileCommandLine(required()).options.window);
}

TEST(ProfileCommandLineTest, EveryOptionTakesItsValueAfterASpaceOrAnEqualsSign) {
    const ProfileCommandLine line = parseProfileCommandLine({"--points=1-3,28",
                                                             "--station",
                                                             "dccex:COM7",
                                                             "--device=com2",
                                                             "--address",
                                                             "9999",
                                                             "--speed-steps",
                                                             "28",
                                                             "--direction",
                                                             "reverse",
                                                             "--settle",
                                                             "7.5",
                                                             "--passes",
                                                             "3:8",
                                                             "--tolerance",
                                                             "1.5",
                                                             "--stall=60",
                                                             "--name",
                                                             "BR 50 M\xC3\xBC"
                                                             "ller",
                                                             "--csv",
                                                             "out.csv"});
    ASSERT_EQ(line.action, ProfileAction::Run) << line.error;
    const RunSettings& run = line.options.run;
    EXPECT_EQ(line.options.station, (StationAddress{StationKind::DccExSerial, "", 0, 7}));
    EXPECT_EQ(line.options.deviceCom, 2);
    EXPECT_EQ(run.address, 9999);
    EXPECT_EQ(run.stepMode, StepMode::Steps28);
    EXPECT_EQ(run.steps, (std::vector<int>{1, 2, 3, 28})); // checked against 28 given later
    EXPECT_EQ(run.directions, RunDirections::Reverse);
    EXPECT_EQ(run.settleMs, 7'500);
    EXPECT_EQ(run.minPasses, 3);
    EXPECT_EQ(run.maxPasses, 8);
    EXPECT_DOUBLE_EQ(run.tolerancePercent, 1.5);
    EXPECT_EQ(run.stallMs, 60'000);
    EXPECT_EQ(run.name, "BR 50 M\xFCller"); // kept as Windows-1252
    EXPECT_EQ(line.options.csvPath, "out.csv");
    EXPECT_EQ(checkSettings(run), SettingsProblem::None);
}

TEST(ParseMatchTargetTest, ReadsALineAnotherLocoOrStepEqualsSpeed) {
    struct Case {
        const char* text;
        std::optional<MatchTarget> target;
    };
    const Case cases[] = {
        {"line:5-120", MatchTarget{MatchTargetKind::Line, 5.0, 120.0, ""}},
        {"line:0-87.5", MatchTarget{MatchTargetKind::Line, 0.0, 87.5, ""}},
        {"loco:BR 218 M\xC3\xBC"
         "nchen",
         MatchTarget{MatchTargetKind::Loco, 0.0, 0.0, "BR 218 M\xFCnchen"}},
        {"step-equals-speed", MatchTarget{MatchTargetKind::StepEqualsSpeed, 0.0, 0.0, ""}},
        {"line:120-5", std::nullopt},
        {"line:5-5", std::nullopt},
        {"line:5", std::nullopt},
        {"line:-5-10", std::nullopt},
        {"line:a-10", std::nullopt},
        {"loco:", std::nullopt},
        {"curve", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseMatchTarget(c.text), c.target) << c.text;
    }
}

TEST(ProfileCommandLineTest, MatchingOptionsComeWithTheirDefaultsOnlyWithMatch) {
    EXPECT_FALSE(parseProfileCommandLine(required()).options.match.has_value());

    ProfileCommandLine line = parseProfileCommandLine(required({"--match", "step-equals-speed"}));
    ASSERT_EQ(line.action, ProfileAction::Run) << line.error;
    ASSERT_TRUE(line.options.match.has_value());
    EXPECT_EQ(line.options.match->method, MatchMethod::ThreePoint);
    EXPECT_EQ(line.options.match->decoder, "nmra");
    EXPECT_FALSE(line.options.match->cv29.has_value());
    EXPECT_EQ(line.options.match->rounds, 4);
    EXPECT_EQ(line.options.match->unit, SpeedUnit::Kmh);
    EXPECT_FALSE(line.options.match->yes);

    line = parseProfileCommandLine(
        required({"--yes", "--method", "table", "--decoder", "zimo", "--cv29", "6", "--rounds=2",
                  "--match", "line:3-100", "--unit", "mph"}));
    ASSERT_EQ(line.action, ProfileAction::Run) << line.error;
    const MatchOptions& match = *line.options.match;
    EXPECT_EQ(match.target, (MatchTarget{MatchTargetKind::Line, 3.0, 100.0, ""}));
    EXPECT_EQ(match.method, MatchMethod::Table);
    EXPECT_EQ(match.decoder, "zimo");
    EXPECT_EQ(match.cv29, 6);
    EXPECT_EQ(match.rounds, 2);
    EXPECT_EQ(match.unit, SpeedUnit::Mph);
    EXPECT_TRUE(match.yes);
}

TEST(ProfileCommandLineTest, HelpAndVersionAnswerWhereverTheyStand) {
    struct Case {
        Args args;
        ProfileAction action;
    };
    const Case cases[] = {
        {{"--help"}, ProfileAction::Help},
        {{"-h"}, ProfileAction::Help},
        {{"--version"}, ProfileAction::Version},
        {required({"--help"}), ProfileAction::Help},
        {{"--station", "z21:host", "--version", "--bogus"}, ProfileAction::Version},
        {{"--name", "--help"}, ProfileAction::Error}, // a name, not a request: --station missing
        {{"--bogus", "--help"}, ProfileAction::Error},
    };
    for (const Case& c : cases) {
        const ProfileCommandLine line = parseProfileCommandLine(c.args);
        EXPECT_EQ(line.action, c.action) << c.args.front();
        EXPECT_EQ(line.exitCode, c.action == ProfileAction::Error ? 2 : 0) << c.args.front();
    }
    EXPECT_EQ(profileVersionText("1.10"), "quendar-profil 1.10\n");
    const std::string help = profileHelpText("1.10");
    for (const char* option :
         {"--station",   "--device",   "--address",   "--speed-steps", "--points",
          "--direction", "--settle",   "--passes",    "--tolerance",   "--stall",
          "--name",      "--csv",      "--match",     "--method",      "--decoder",
          "--cv29",      "--rounds",   "--yes",       "--help",        "--version",
          "1.10",        "--continue", "--list-runs", "--window",      "--unit"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
}

TEST(ProfileCommandLineTest, ContinueTakesTheRunAndHowToReachItAndListRunsAnAddress) {
    ProfileCommandLine line = parseProfileCommandLine({"--continue", "12", "--device", "COM4"});
    ASSERT_EQ(line.action, ProfileAction::Continue) << line.error;
    EXPECT_EQ(line.options.continueRunId, 12);
    EXPECT_EQ(line.options.deviceCom, 4);
    EXPECT_FALSE(line.options.stationGiven) << "the run's own station";

    line = parseProfileCommandLine(
        {"--continue=7", "--station", "dccex:COM9", "--device=COM2", "--csv", "rest.csv"});
    ASSERT_EQ(line.action, ProfileAction::Continue) << line.error;
    EXPECT_EQ(line.options.continueRunId, 7);
    EXPECT_TRUE(line.options.stationGiven);
    EXPECT_EQ(line.options.station.kind, StationKind::DccExSerial);
    EXPECT_EQ(line.options.station.comNumber, 9);
    EXPECT_EQ(line.options.csvPath, "rest.csv");

    line = parseProfileCommandLine({"--list-runs", "3"});
    ASSERT_EQ(line.action, ProfileAction::ListRuns) << line.error;
    EXPECT_EQ(line.options.run.address, 3);
}

TEST(ProfileCommandLineTest, BadArgumentsGiveOneGermanLineAndExitCodeTwo) {
    struct Case {
        Args args;
        const char* error;
    };
    const Case cases[] = {
        {{}, "quendar-profil: --station fehlt (Hilfe: quendar-profil --help)"},
        {{"--station", "z21:h", "--address", "3"},
         "quendar-profil: --device fehlt (Hilfe: "
         "quendar-profil --help)"},
        {{"--station", "z21:h", "--device", "COM1"},
         "quendar-profil: --address fehlt (Hilfe: quendar-profil --help)"},
        {required({"--bogus"}),
         "quendar-profil: unbekannte Option '--bogus' (Hilfe: quendar-profil --help)"},
        {required({"stray"}),
         "quendar-profil: unerwartetes Argument 'stray' (Hilfe: quendar-profil --help)"},
        {required({"--csv"}), "quendar-profil: --csv braucht einen Wert"},
        {required({"--address", "4"}), "quendar-profil: --address ist mehrfach angegeben"},
        {required({"--csv="}), "quendar-profil: --csv: braucht einen Dateinamen"},
        {{"--station", "z21:h", "--device", "COM1", "--address", "0"},
         "quendar-profil: --address: '0' ist ung\xFCltig (1 bis 9999)"},
        {{"--station", "z21:h", "--device", "COM1", "--address", "10000"},
         "quendar-profil: --address: '10000' ist ung\xFCltig (1 bis 9999)"},
        {{"--station", "z21:h", "--device", "COM1", "--address", "+3"},
         "quendar-profil: --address: '+3' ist ung\xFCltig (1 bis 9999)"},
        {{"--station", "loconet:x"},
         "quendar-profil: --station: 'loconet:x' ist ung\xFCltig "
         "(z21:HOST[:PORT], dccex:COMn oder dccex:HOST[:PORT])"},
        {{"--device", "3"}, "quendar-profil: --device: '3' ist ung\xFCltig (COM1 bis COM255)"},
        {{"--device", "COM256"},
         "quendar-profil: --device: 'COM256' ist ung\xFCltig (COM1 bis COM255)"},
        {required({"--speed-steps", "14"}),
         "quendar-profil: --speed-steps: '14' ist ung\xFCltig (28 oder 128)"},
        {required({"--direction", "back"}),
         "quendar-profil: --direction: 'back' ist ung\xFCltig (both, forward oder reverse)"},
        {required({"--settle", "-1"}),
         "quendar-profil: --settle: '-1' ist ung\xFCltig (Sekunden von 0 bis 3600)"},
        {required({"--settle", "1,5"}),
         "quendar-profil: --settle: '1,5' ist ung\xFCltig (Sekunden von 0 bis 3600)"},
        {required({"--settle", "3601"}),
         "quendar-profil: --settle: '3601' ist ung\xFCltig (Sekunden von 0 bis 3600)"},
        {required({"--stall", "0"}),
         "quendar-profil: --stall: '0' ist ung\xFCltig (Sekunden von 1 bis 86400)"},
        {required({"--passes", "3"}),
         "quendar-profil: --passes: '3' ist ung\xFCltig (MIN:MAX mit 1 <= MIN <= MAX <= 99)"},
        {required({"--passes", "5:2"}),
         "quendar-profil: --passes: '5:2' ist ung\xFCltig (MIN:MAX mit 1 <= MIN <= MAX <= 99)"},
        {required({"--passes", "0:2"}),
         "quendar-profil: --passes: '0:2' ist ung\xFCltig (MIN:MAX mit 1 <= MIN <= MAX <= 99)"},
        {required({"--tolerance", "0"}),
         "quendar-profil: --tolerance: '0' ist ung\xFCltig (Prozent \xFC"
         "ber 0 bis 50)"},
        {required({"--tolerance", "1e1"}),
         "quendar-profil: --tolerance: '1e1' ist ung\xFCltig (Prozent \xFC"
         "ber 0 bis 50)"},
        {required({"--points", "1-130"}), "quendar-profil: --points: '1-130' liegt au\xDF"
                                          "erhalb der Stufen 1 bis 126"},
        {required({"--points", "1-28", "--speed-steps", "28", "--points", "29"}),
         "quendar-profil: --points ist mehrfach angegeben"},
        {required({"--speed-steps", "28", "--points", "27-29"}),
         "quendar-profil: --points: '27-29' liegt au\xDF"
         "erhalb der Stufen 1 bis 28"},
        {required({"--points", "9-2"}),
         "quendar-profil: --points: '9-2' ist ein umgekehrter Bereich"},
        {required({"--points", "1,,2"}), "quendar-profil: --points: leerer Eintrag in der Liste"},
        {required({"--yes"}), "quendar-profil: --yes geht nur mit --match"},
        {{"--continue", "12"}, "quendar-profil: --device fehlt (Hilfe: quendar-profil --help)"},
        {{"--continue", "0", "--device", "COM4"},
         "quendar-profil: --continue: '0' ist ung\xFCltig (die Nummer einer Messfahrt)"},
        {{"--continue", "12", "--device", "COM4", "--passes", "1:3"},
         "quendar-profil: --passes geht nicht mit --continue (die Einstellungen kommen aus der "
         "Messfahrt)"},
        {{"--list-runs", "3", "--device", "COM4"}, "quendar-profil: --list-runs geht nur allein"},
        {{"--list-runs", "0"}, "quendar-profil: --list-runs: '0' ist ung\xFCltig (1 bis 9999)"},
        {{"--window", "--csv", "out.csv"}, "quendar-profil: --csv geht nicht mit --window"},
        {{"--window", "--match", "step-equals-speed"},
         "quendar-profil: --match geht nicht mit --window"},
        {{"--window", "--yes"}, "quendar-profil: --yes geht nicht mit --window"},
        {{"--window=1"}, "quendar-profil: --window nimmt keinen Wert"},
        {{"--window", "--settle", "1,5"},
         "quendar-profil: --settle: '1,5' ist ung\xFCltig (Sekunden von 0 bis 3600)"},
        {required({"--rounds", "3"}), "quendar-profil: --rounds geht nur mit --match"},
        {required({"--unit", "mph"}), "quendar-profil: --unit geht nur mit --match"},
        {required({"--match", "line:20-75", "--unit", "kph"}),
         "quendar-profil: --unit: 'kph' ist ung\xFCltig (kmh oder mph)"},
        {required({"--match", "step-equals-speed", "--yes=1"}),
         "quendar-profil: --yes nimmt keinen Wert"},
        {required({"--match", "line:9-3"}),
         "quendar-profil: --match: 'line:9-3' ist ung\xFCltig (line:START-TOP, loco:NAME oder "
         "step-equals-speed)"},
        {required({"--match", "step-equals-speed", "--method", "cv"}),
         "quendar-profil: --method: 'cv' ist ung\xFCltig (three-point oder table)"},
        {required({"--match", "step-equals-speed", "--cv29", "256"}),
         "quendar-profil: --cv29: '256' ist ung\xFCltig (0 bis 255)"},
        {required({"--match", "step-equals-speed", "--rounds", "0"}),
         "quendar-profil: --rounds: '0' ist ung\xFCltig (1 bis 20)"},
        {required({"--points", "a"}),
         "quendar-profil: --points: 'a' ist weder eine Stufe noch ein Bereich wie 1-10"},
    };
    for (const Case& c : cases) {
        const ProfileCommandLine line = parseProfileCommandLine(c.args);
        EXPECT_EQ(line.action, ProfileAction::Error) << c.error;
        EXPECT_EQ(line.exitCode, kExitBadArguments) << c.error;
        EXPECT_EQ(line.error, c.error);
    }
}

} // namespace
} // namespace quendar::profiling
