// The measurement log: exact bytes of a whole file, the ".log" rule, cancelling the dialog,
// replacing an existing file only when the user says so, a file another writer holds, a file
// that cannot be created, pipes and devices refused, a write that fails, each line synced to the
// disk, lines only while a file is open, no lines for rejected measurements, and every logged
// line surviving a killed process.

#include "core/evaluation.h"
#include "fakes/fake_file_system.h"
#include "fakes/fakes.h"
#include "fakes/temp_dir.h"
#include "log/log_format.h"
#include "log/measurement_log.h"
#include "platform/real_file_system.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

namespace quendar {
namespace {

namespace fs = std::filesystem;
using test::FakeButtons;
using test::FakeFileSystem;
using test::FixedClock;
using test::FsStep;
using test::ScriptedDialogs;

const std::string kStart = "Tavrilo Start der Messwert-Speicherung: 03.05.2013  09:07:05\r\n";
const std::string kHeader = "Datum\tZeit\tMa\xDF"
                            "stab\tMessmethode\tMessstrecke in cm\tMesszeit in ms\t"
                            "Geschwindigkeit in Km/h\r\n";
const std::string kEnd = "Tavrilo Ende der Messwert-Speicherung:  03.05.2013  09:07:05\r\n";
const std::string kMethod1 = "Messung mit \xDC"
                             "berh\xF6hung nach NEM 661";
const std::string kLine1 = "03.05.2013\t09:07:05\t1:87\t" + kMethod1 + "\t50,0\t1800,0\t66,9\r\n";
const std::string kLine2 =
    "03.05.2013\t09:07:05\t1:87\tMessung Originalgeschwindigkeit\t50,0\t998,3\t1,0\r\n";

std::string notCreated(const std::string& path) {
    return "Die Datei " + path + " konnte nicht angelegt werden!";
}
std::string heldElsewhere(const std::string& path) {
    return "Die Datei " + path + " wird schon von einem anderen Programm beschrieben!";
}
std::string replaceQuestion(const std::string& path) {
    return "Die Datei " + path +
           " gibt es schon.\nSoll sie ersetzt werden? Ihre bisherigen Messwerte gehen dabei "
           "verloren.";
}
std::string notWritten(const std::string& path) {
    return "Die Messwerte konnten nicht in " + path + " geschrieben werden!";
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The log's dialogs, button and clock, and the clicks on the button.
class LogRig : public ::testing::Test {
protected:
    LogRig() {
        // As the window creates the button.
        buttons.setTooltip(Button::Log, "Messwert-Speicherung starten");
    }
    virtual MeasurementLog& theLog() = 0;

    // A click that presses the button in, answering the dialog with `answer`.
    void switchOn(const std::string& answer) {
        dialogs.saveAnswers = {answer};
        buttons.pressed[FakeButtons::index(Button::Log)] = true;
        theLog().onLogButton(true);
    }
    void switchOff() {
        buttons.pressed[FakeButtons::index(Button::Log)] = false;
        theLog().onLogButton(false);
    }
    [[nodiscard]] bool pressed() const { return buttons.isPressed(Button::Log); }
    // The dialogs shown so far of `kind` ("save", "question", "message").
    [[nodiscard]] std::vector<ScriptedDialogs::Shown> shownOf(const std::string& kind) const {
        std::vector<ScriptedDialogs::Shown> found;
        for (const ScriptedDialogs::Shown& shown : dialogs.shown) {
            if (shown.kind == kind) {
                found.push_back(shown);
            }
        }
        return found;
    }
    [[nodiscard]] const std::string& tooltip() const { return buttons.tooltip(Button::Log); }
    // The message boxes shown so far, as their texts; each must have the caption "Fehler".
    [[nodiscard]] std::vector<std::string> messages() const {
        std::vector<std::string> texts;
        for (const ScriptedDialogs::Shown& shown : dialogs.shown) {
            if (shown.kind == "message") {
                EXPECT_EQ(shown.title, "Fehler");
                texts.push_back(shown.text);
            }
        }
        return texts;
    }

    ScriptedDialogs dialogs;
    FakeButtons buttons;
    FixedClock clock{DateTime{2013, 5, 3, 9, 7, 5}};
};

// The log on real files in a fresh folder.
class LogTest : public LogRig {
protected:
    MeasurementLog& theLog() override { return log; }
    // `name` in the test's folder, its bytes as given; the folder in UTF-8, as the dialog hands
    // paths over (on Windows a plain narrow path would be in the ANSI code page).
    [[nodiscard]] std::string at(const std::string& name) const {
        const std::u8string folder = dir.u8string();
        return std::string(folder.begin(), folder.end()) +
               static_cast<char>(fs::path::preferred_separator) + name;
    }
    // Whether the folder holds an entry of exactly this name (Windows matches names without
    // regard to case, so exists() would find "messung.log" for "messung.LOG").
    [[nodiscard]] bool holds(const std::string& name) const {
        for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
            if (entry.path().filename() == fs::path(name)) {
                return true;
            }
        }
        return false;
    }

    test::TempDir temp;
    fs::path dir = temp.path();
    RealFileSystem files;
    MeasurementLog log{dialogs, buttons, clock, files};
};

// The log on an in-memory file system with a folder "/logs".
class FakeLogTest : public LogRig {
protected:
    FakeLogTest() { files.addFolder("/logs"); }
    MeasurementLog& theLog() override { return log; }

    FakeFileSystem files;
    MeasurementLog log{dialogs, buttons, clock, files};
};

TEST_F(LogTest, WholeFileByteForByte) {
    switchOn(at("messung.log"));
    ASSERT_TRUE(log.isOpen());
    ASSERT_EQ(dialogs.shown.size(), 1U);
    EXPECT_EQ(dialogs.shown[0].title, "Messdaten speichern unter....");
    EXPECT_EQ(dialogs.shown[0].text, "Log-Datei (*.log)");
    EXPECT_EQ(tooltip(), "Messwert-Speicherung beenden");

    clock.time = DateTime{2013, 5, 3, 9, 7, 31};
    log.writeDataLine({"1:87", kMethod1, 500, 1800.0f, 66.9f});
    clock.time = DateTime{2013, 5, 3, 9, 12, 40};
    log.writeDataLine({"1:22,5", "Messung Originalgeschwindigkeit", 5, 0.1f, 0.0f});
    clock.time = DateTime{2014, 12, 31, 23, 59, 58};
    switchOff();

    EXPECT_FALSE(log.isOpen());
    EXPECT_EQ(tooltip(), "Messwert-Speicherung starten");
    EXPECT_EQ(kHeader.size(), 87U + 2U);
    EXPECT_EQ(readFile(dir / "messung.log"),
              kStart + kHeader + "03.05.2013\t09:07:31\t1:87\t" + kMethod1 +
                  "\t50,0\t1800,0\t66,9\r\n"
                  "03.05.2013\t09:12:40\t1:22,5\tMessung Originalgeschwindigkeit\t0,5\t0,1\t0,0\r\n"
                  "Tavrilo Ende der Messwert-Speicherung:  31.12.2014  23:59:58\r\n");
}

TEST(LogFormatTest, LogExtensionRule) {
    struct Case {
        const char* chosen;
        const char* file;
    };
    const Case cases[] = {
        {"messung", "messung.log"},
        {"messung.txt", "messung.txt.log"},
        {"messung.LOG", "messung.LOG.log"},
        {"messung.log", "messung.log"},
        {"messung.log.txt", "messung.log.txt.log"},
        {"messung.", "messung..log"},
        {"D:\\a.b\\messung", "D:\\a.b\\messung.log"},
        {"D:\\a.b\\messung.log", "D:\\a.b\\messung.log"},
        {"/home/a.b/messung", "/home/a.b/messung.log"},
        {"/home/a.log/messung", "/home/a.log/messung.log"},
        {"/home/a.b\\messung", "/home/a.b\\messung.log"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(withLogExtension(c.chosen), c.file) << c.chosen;
    }
}

TEST_F(LogTest, ChosenNamesGetTheirExtensionOnDisk) {
    fs::create_directories(dir / "a.b");
    const std::pair<std::string, fs::path> cases[] = {
        {at("messung"), dir / "messung.log"},
        {at("messung.txt"), dir / "messung.txt.log"},
        {at("messung.LOG"), dir / "messung.LOG.log"},
        {at("fahrt.log"), dir / "fahrt.log"},
        {(dir / "a.b" / "messung").string(), dir / "a.b" / "messung.log"},
        {at("M\xC3\xA4rz"), dir / fs::path(u8"M\u00E4rz.log")}, // UTF-8 from the dialog
    };
    for (const auto& [chosen, file] : cases) {
        switchOn(chosen);
        switchOff();
        EXPECT_EQ(readFile(file), kStart + kHeader + kEnd) << chosen;
    }
    EXPECT_FALSE(holds("messung.txt"));
    EXPECT_FALSE(holds("messung.LOG"));
}

TEST_F(LogTest, CancellingTheDialogReleasesTheButton) {
    switchOn("");
    EXPECT_EQ(buttons.releases, 1);
    EXPECT_FALSE(pressed());
    EXPECT_EQ(tooltip(), "Messwert-Speicherung starten");
    EXPECT_FALSE(log.isOpen());
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(LogTest, AnExistingFileIsReplaced) {
    {
        std::ofstream old(dir / "messung.log", std::ios::binary);
        old << std::string(10000, 'x');
    }
    dialogs.yesNoAnswers = {true, true, true}; // the user confirms each time
    switchOn(at("messung.log"));
    switchOff();
    EXPECT_EQ(readFile(dir / "messung.log"), kStart + kHeader + kEnd);
    // The same path again replaces the earlier log.
    switchOn(at("messung"));
    log.writeDataLine({"1:87", kMethod1, 500, 1800.0f, 66.9f});
    switchOff();
    switchOn(at("messung"));
    switchOff();
    EXPECT_EQ(readFile(dir / "messung.log"), kStart + kHeader + kEnd);
    EXPECT_EQ(shownOf("question").size(), 3U);
}

// The name the file gets, ".log" added, is the one asked about.
struct ReplaceCase {
    const char* name;
    std::string existing;                  // the file already there, 100 bytes "x"
    std::deque<std::string> chosen;        // the save dialog's answers
    std::deque<bool> answers;              // the question's answers
    std::vector<std::string> questionsFor; // the paths the questions name
    std::string logTo;                     // where the log goes; "" when it is off
};

TEST_F(FakeLogTest, AnExistingFileIsReplacedOnlyWhenTheUserSaysSo) {
    const std::string old(100, 'x');
    const ReplaceCase cases[] = {
        {"confirmed",
         "/logs/Lok2.log",
         {"/logs/Lok2.log"},
         {true},
         {"/logs/Lok2.log"},
         "/logs/Lok2.log"},
        {"a name the user never saw",
         "/logs/notes.txt.log",
         {"/logs/notes.txt"},
         {true},
         {"/logs/notes.txt.log"},
         "/logs/notes.txt.log"},
        {"declined, then another name",
         "/logs/notes.txt.log",
         {"/logs/notes.txt", "/logs/neu"},
         {false},
         {"/logs/notes.txt.log"},
         "/logs/neu.log"},
        {"declined, then cancelled",
         "/logs/Lok2.log",
         {"/logs/Lok2"},
         {false},
         {"/logs/Lok2.log"},
         ""},
        {"declined twice, then confirmed",
         "/logs/Lok2.log",
         {"/logs/Lok2", "/logs/Lok2.log", "/logs/Lok2"},
         {false, false, true},
         {"/logs/Lok2.log", "/logs/Lok2.log", "/logs/Lok2.log"},
         "/logs/Lok2.log"},
        {"a new name asks nothing", "/logs/Lok2.log", {"/logs/Lok3"}, {}, {}, "/logs/Lok3.log"},
    };
    for (const ReplaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFileSystem fresh;
        fresh.addFolder("/logs");
        fresh.addFile(c.existing, old);
        MeasurementLog other{dialogs, buttons, clock, fresh};
        dialogs.shown.clear();
        dialogs.saveAnswers = c.chosen;
        dialogs.yesNoAnswers = c.answers;
        buttons.pressed[FakeButtons::index(Button::Log)] = true;
        other.onLogButton(true);

        std::vector<std::string> asked;
        for (const ScriptedDialogs::Shown& question : shownOf("question")) {
            EXPECT_EQ(question.title, "Datei ersetzen?");
            asked.push_back(question.text);
        }
        std::vector<std::string> expected;
        for (const std::string& path : c.questionsFor) {
            expected.push_back(replaceQuestion(path));
        }
        EXPECT_EQ(asked, expected);
        // Declined, the save dialog opens again; the last one is cancelled when logging is off.
        EXPECT_EQ(shownOf("save").size(), c.chosen.size() + (c.logTo.empty() ? 1 : 0));
        EXPECT_TRUE(messages().empty());
        EXPECT_EQ(other.isOpen(), !c.logTo.empty());
        EXPECT_EQ(pressed(), !c.logTo.empty());
        if (!c.logTo.empty()) {
            EXPECT_EQ(fresh.bytes(c.logTo), kStart + kHeader);
        }
        if (c.logTo != c.existing) {
            EXPECT_EQ(fresh.bytes(c.existing), old); // nothing of it lost
        }
    }
}

TEST_F(FakeLogTest, AFileAnotherWriterHoldsIsReportedAndKeptWhole) {
    const std::string first = kStart + kHeader + kLine1;
    files.addFile("/logs/same.log", first);
    files.heldByOtherWriter.insert("/logs/same.log");
    dialogs.yesNoAnswers = {true};
    switchOn("/logs/same");
    EXPECT_FALSE(log.isOpen());
    EXPECT_EQ(messages(), std::vector<std::string>{heldElsewhere("/logs/same.log")});
    EXPECT_FALSE(pressed());
    EXPECT_EQ(tooltip(), "Messwert-Speicherung starten");
    EXPECT_EQ(files.bytes("/logs/same.log"), first);
}

TEST_F(LogTest, AFileThatCannotBeCreatedIsReportedAndLoggingStaysOff) {
    fs::create_directories(dir / "folder.log");
    const std::pair<std::string, std::string> cases[] = {
        {at("missing/messung"), at("missing/messung.log")},
        {at("folder.log"), at("folder.log")},
        {at("missing/M\xC3\xA4rz"), at("missing/M\xE4rz.log")}, // shown in Windows-1252
    };
    for (const auto& [target, shownPath] : cases) {
        SCOPED_TRACE(target);
        dialogs.shown.clear();
        buttons.releases = 0;
        switchOn(target);
        EXPECT_FALSE(log.isOpen());
        EXPECT_EQ(messages(), std::vector<std::string>{notCreated(shownPath)});
        EXPECT_FALSE(pressed());
        EXPECT_EQ(buttons.releases, 1);
        EXPECT_EQ(tooltip(), "Messwert-Speicherung starten");
    }
    EXPECT_FALSE(fs::exists(dir / "missing"));
    EXPECT_TRUE(fs::is_directory(dir / "folder.log"));
    EXPECT_TRUE(fs::is_empty(dir / "folder.log"));
}

struct CreateCase {
    const char* name;
    std::vector<FsStep> refused;
    bool logging;
};

TEST_F(FakeLogTest, AnExistingFileThatCannotBeCreatedAnewIsCutInstead) {
    const CreateCase cases[] = {
        {"created anew", {}, true},
        {"opened and cut", {FsStep::Create}, true},
        {"cannot be cut", {FsStep::Create, FsStep::Truncate}, false},
        {"opens not at all", {FsStep::Create, FsStep::Open}, false},
    };
    for (const CreateCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFileSystem fresh;
        fresh.addFolder("/logs");
        fresh.addFile("/logs/messung.log", std::string(100, 'x'));
        for (FsStep step : c.refused) {
            fresh.refuse(step);
        }
        MeasurementLog other{dialogs, buttons, clock, fresh};
        dialogs.shown.clear();
        dialogs.saveAnswers = {"/logs/messung"};
        dialogs.yesNoAnswers = {true};
        buttons.pressed[FakeButtons::index(Button::Log)] = true;
        other.onLogButton(true);
        EXPECT_EQ(other.isOpen(), c.logging);
        EXPECT_EQ(pressed(), c.logging);
        if (c.logging) {
            EXPECT_TRUE(messages().empty());
            EXPECT_EQ(fresh.bytes("/logs/messung.log"), kStart + kHeader);
        } else {
            EXPECT_EQ(messages(), std::vector<std::string>{notCreated("/logs/messung.log")});
            EXPECT_EQ(fresh.bytes("/logs/messung.log"), std::string(100, 'x'));
        }
    }
}

struct WriteFailureCase {
    const char* name;
    FsStep step;
    int allowed; // calls of that step that still succeed
    std::string kept;
};

TEST_F(FakeLogTest, AFailedWriteClosesTheFileReportsItAndSwitchesOff) {
    const WriteFailureCase cases[] = {
        {"start line not written", FsStep::Write, 0, ""},
        {"header not flushed", FsStep::Flush, 1, kStart + kHeader},
        {"first data line not written", FsStep::Write, 2, kStart + kHeader},
        {"first data line not synced", FsStep::Sync, 2, kStart + kHeader + kLine1},
        {"second data line not written", FsStep::Write, 3, kStart + kHeader + kLine1},
        {"second data line not flushed", FsStep::Flush, 3, kStart + kHeader + kLine1 + kLine2},
    };
    for (const WriteFailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFileSystem fresh;
        fresh.addFolder("/logs");
        fresh.refuse(c.step, {}, c.allowed);
        MeasurementLog other{dialogs, buttons, clock, fresh};
        dialogs.shown.clear();
        buttons.releases = 0;
        dialogs.saveAnswers = {"/logs/messung"};
        buttons.pressed[FakeButtons::index(Button::Log)] = true;
        other.onLogButton(true);
        other.writeDataLine({"1:87", kMethod1, 500, 1800.0f, 66.9f});
        other.writeDataLine({"1:87", "Messung Originalgeschwindigkeit", 500, 998.263855f, 1.0f});
        EXPECT_FALSE(other.isOpen());
        EXPECT_EQ(messages(), std::vector<std::string>{notWritten("/logs/messung.log")});
        EXPECT_FALSE(pressed());
        EXPECT_EQ(buttons.releases, 1);
        EXPECT_EQ(tooltip(), "Messwert-Speicherung starten");
        // Nothing more is tried once the file is closed; the user may start again later.
        other.writeDataLine({"1:87", kMethod1, 500, 1800.0f, 66.9f});
        other.stopLogging();
        EXPECT_EQ(fresh.bytes("/logs/messung.log"), c.kept);
        EXPECT_EQ(messages().size(), 1u);
    }
}

TEST_F(FakeLogTest, EachLineIsOnTheDiskAsSoonAsItIsWritten) {
    switchOn("/logs/messung");
    EXPECT_EQ(files.files.at("/logs/messung.log").syncs, 1);
    for (int i = 0; i < 3; ++i) {
        log.writeDataLine({"1:87", kMethod1, 500, 1800.0f, 66.9f});
        EXPECT_EQ(files.files.at("/logs/messung.log").syncs, 1) << "line " << i;
    }
    switchOff();
    EXPECT_EQ(files.files.at("/logs/messung.log").syncs, 1);
}

TEST_F(FakeLogTest, AFailedEndLineIsReportedOnlyWhenTheUserSwitchesOff) {
    files.refuse(FsStep::Write, "/logs/closing.log", 3);
    switchOn("/logs/closing");
    log.writeDataLine({"1:87", kMethod1, 500, 1800.0f, 66.9f});
    log.stopLogging(); // closing down: no message box any more
    EXPECT_FALSE(log.isOpen());
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(files.bytes("/logs/closing.log"), kStart + kHeader + kLine1);

    files.refuse(FsStep::Write, "/logs/off.log", 2);
    switchOn("/logs/off");
    switchOff();
    EXPECT_FALSE(log.isOpen());
    EXPECT_EQ(messages(), std::vector<std::string>{notWritten("/logs/off.log")});
    EXPECT_EQ(tooltip(), "Messwert-Speicherung starten");
    EXPECT_EQ(files.bytes("/logs/off.log"), kStart + kHeader);
}

#ifndef _WIN32
#ifndef _WIN32
// Only a regular file is a log: a pipe would freeze the window (nothing reads it, or the open
// waits for a reader), a device swallows or refuses the lines. Each is refused at once with the
// usual message; a link to a regular file is fine.
TEST_F(LogTest, PipesAndDevicesAreRefusedWithoutWaiting) {
    ASSERT_EQ(::mkfifo((dir / "fifo.log").c_str(), 0600), 0);
    std::vector<std::string> names = {"fifo.log"};
    for (const char* device : {"/dev/full", "/dev/null", "/dev/zero"}) {
        if (fs::exists(device)) {
            const std::string name = fs::path(device).filename().string() + ".log";
            fs::create_symlink(device, dir / name);
            names.push_back(name);
        }
    }
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        dialogs.shown.clear();
        switchOn(at(name));
        EXPECT_FALSE(log.isOpen());
        EXPECT_TRUE(shownOf("question").empty());
        EXPECT_EQ(messages(), std::vector<std::string>{notCreated(at(name))});
        EXPECT_FALSE(pressed());
        EXPECT_EQ(tooltip(), "Messwert-Speicherung starten");
    }
    EXPECT_EQ(fs::status(dir / "fifo.log").type(), fs::file_type::fifo);

    std::ofstream(dir / "real.log", std::ios::binary) << "x";
    fs::create_symlink(dir / "real.log", dir / "link.log");
    dialogs.yesNoAnswers = {true};
    switchOn(at("link.log"));
    switchOff();
    EXPECT_EQ(readFile(dir / "real.log"), kStart + kHeader + kEnd);
}

// Two copies of the program choosing one file: the second is refused before it cuts anything,
// and the first one's log stays whole.
TEST_F(LogTest, ASecondWriterOfTheSameLogIsRefused) {
    switchOn(at("same.log"));
    ASSERT_TRUE(log.isOpen());
    log.writeDataLine({"1:87", kMethod1, 500, 1800.0f, 66.9f});

    ScriptedDialogs secondDialogs;
    FakeButtons secondButtons;
    RealFileSystem secondFiles;
    MeasurementLog second{secondDialogs, secondButtons, clock, secondFiles};
    secondDialogs.saveAnswers = {at("same")};
    secondDialogs.yesNoAnswers = {true};
    secondButtons.pressed[FakeButtons::index(Button::Log)] = true;
    second.onLogButton(true);
    EXPECT_FALSE(second.isOpen());
    ASSERT_EQ(secondDialogs.shown.size(), 3U); // save, question, message
    EXPECT_EQ(secondDialogs.shown[2].title, "Fehler");
    EXPECT_EQ(secondDialogs.shown[2].text, heldElsewhere(at("same.log")));
    EXPECT_FALSE(secondButtons.isPressed(Button::Log));
    EXPECT_EQ(readFile(dir / "same.log"), kStart + kHeader + kLine1);

    log.writeDataLine({"1:87", kMethod1, 500, 1800.0f, 66.9f});
    switchOff();
    EXPECT_EQ(readFile(dir / "same.log"), kStart + kHeader + kLine1 + kLine1 + kEnd);
    // Once the first has finished, the file is free again.
    secondDialogs.saveAnswers = {at("same")};
    secondDialogs.yesNoAnswers = {true};
    second.onLogButton(true);
    EXPECT_TRUE(second.isOpen());
}
#endif

TEST_F(LogTest, AFileThatCannotGrowKeepsTheLinesWrittenBefore) {
    // A child process with a file-size limit that lets the first data line in but not the second.
    const std::string path = at("messung.log");
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlim_t limit = kStart.size() + kHeader.size() + kLine1.size();
        const rlimit rl{limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &rl) != 0) {
            _exit(2);
        }
        switchOn(path);
        log.writeDataLine({"1:87", kMethod1, 500, 1800.0f, 66.9f});
        const bool firstKept = log.isOpen() && messages().empty();
        log.writeDataLine({"1:87", "Messung Originalgeschwindigkeit", 500, 998.263855f, 1.0f});
        const bool reported =
            !log.isOpen() && !pressed() && messages() == std::vector<std::string>{notWritten(path)};
        _exit(firstKept && reported ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readFile(dir / "messung.log"), kStart + kHeader + kLine1);
}
#endif

TEST_F(LogTest, NoLinesWhileOff) {
    log.writeDataLine({"1:87", kMethod1, 500, 1800.0f, 66.9f});
    log.stopLogging();
    EXPECT_TRUE(fs::is_empty(dir));

    switchOn(at("messung.log"));
    switchOff();
    log.writeDataLine({"1:87", kMethod1, 500, 1800.0f, 66.9f});
    log.stopLogging();
    EXPECT_EQ(readFile(dir / "messung.log"), kStart + kHeader + kEnd);
}

TEST_F(LogTest, ShutdownWritesTheEndLine) {
    switchOn(at("messung.log"));
    log.stopLogging();
    EXPECT_FALSE(log.isOpen());
    log.stopLogging();
    EXPECT_EQ(readFile(dir / "messung.log"), kStart + kHeader + kEnd);
}

TEST_F(LogTest, OnlyAcceptedMeasurementsAreLogged) {
    test::FakeStatusLines lines;
    test::FakePanel panel;
    struct NoStatistics final : SpeedSink {
        void updateStatistics(const Measurement&) override {}
    } noStatistics;
    Evaluator evaluator(lines, panel, log, noStatistics);
    auto record = [](int scale, int method, int d, int count, int overflow) {
        return buildRecord({.scale = scale,
                            .method = method,
                            .distance = distanceFields(d),
                            .count = count,
                            .overflow = overflow});
    };

    evaluator.evaluateRecord(record(5, 0, 500, 10000, 0)); // logging still off
    switchOn(at("messung.log"));
    evaluator.evaluateRecord(record(0, 0, 228, 185, 0));    // too fast
    evaluator.evaluateRecord(record(5, 0, 500, 0, 0));      // infinite
    evaluator.evaluateRecord(record(5, 0, 500, 10000, 1));  // time overflow
    evaluator.evaluateRecord(record(5, 0, 0, 0, 0));        // 0/0
    evaluator.evaluateRecord(record(10, 0, 500, 10000, 0)); // unknown scale
    evaluator.evaluateRecord(record(5, 2, 500, 10000, 0));  // unknown method
    log.writeDataLine({"1:87", kMethod1, 0, 0.0f, std::numeric_limits<float>::quiet_NaN()});
    log.writeDataLine({"1:87", kMethod1, 500, 0.0f, std::numeric_limits<float>::infinity()});
    evaluator.evaluateRecord(record(5, 1, 500, 10000, 0));
    evaluator.evaluateRecord(record(5, 0, 0, 10000, 0));
    switchOff();

    EXPECT_EQ(
        readFile(dir / "messung.log"),
        kStart + kHeader + "03.05.2013\t09:07:05\t1:87\t" + kMethod1 +
            "\t50,0\t998,3\t120,7\r\n"
            "03.05.2013\t09:07:05\t1:87\tMessung Originalgeschwindigkeit\t0,0\t998,3\t0,0\r\n" +
            kEnd);
}

TEST_F(LogTest, EachLineIsInTheFileAsSoonAsItIsWritten) {
    switchOn(at("messung.log"));
    EXPECT_EQ(readFile(dir / "messung.log"), kStart + kHeader);
    log.writeDataLine({"1:87", kMethod1, 500, 1800.0f, 66.9f});
    EXPECT_EQ(readFile(dir / "messung.log"), kStart + kHeader + "03.05.2013\t09:07:05\t1:87\t" +
                                                 kMethod1 + "\t50,0\t1800,0\t66,9\r\n");
}

#ifndef _WIN32
TEST_F(LogTest, AKilledProgramLosesNoLoggedLine) {
    const fs::path file = dir / "killed.log";
    const std::string path = file.string();
    constexpr int kLines = 7;
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        const std::string count = std::to_string(kLines);
        execl(QUENDAR_LOG_KILL_HELPER, QUENDAR_LOG_KILL_HELPER, path.c_str(), count.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);

    std::string expected = kStart + kHeader;
    for (int i = 0; i < kLines; ++i) {
        expected += "03.05.2013\t09:07:05\t1:87\tMessung Originalgeschwindigkeit\t50,0\t998,3\t" +
                    std::to_string(i) + ",0\r\n";
    }
    EXPECT_EQ(readFile(file), expected); // no end line: the program never got to write it
}
#endif

} // namespace
} // namespace quendar
