// quendar-soak: runs the whole program in-process against the simulated device on a
// pseudo-terminal, at the simulator's fastest pace with random faults, for a bounded time, and
// checks at the end that every good block was evaluated and logged exactly once and in order,
// every bad one was reported, memory did not grow and no tick was ever missed for long.
//
// Time is compressed: the program's tick is driven from our own timer (default every 10 ms), and
// the device is advanced by 100 ms of simulated time per tick, so both sides see the same ratio
// of ticks to device time as with the real 100 ms timer. The window's own timer ticks are
// swallowed unless --tick-ms 100 is given, in which case they drive the run.
//
// Two further scenarios: --unplug-after N cuts the line in the middle of a block (the device
// vanishes), then plugs a new one in and picks it through the port dialog; --sigterm-after N
// installs the same termination handler as main and raises SIGTERM while logging.

#include "app/program.h"
#include "core/text.h"
#include "device/device_link.h"
#include "display/picture_button.h"
#include "ledger.h"
#include "log_check.h"
#include "memory_watch.h"
#include "platform/real_file_system.h"
#include "platform/termination.h"
#include "pty_pair.h"
#include "report.h"
#include "sim_device.h"
#include "soak_options.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QTimer>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace quendar;
using namespace quendar::soak;
using SteadyClock = std::chrono::steady_clock;

namespace {

// One program tick stands for this much device time, as with the real window timer.
constexpr int kSimMsPerTick = 100;
// Ticks the run goes on after the last measurement was let through, so that every time-out and
// every block still on its way has been dealt with.
constexpr int kDrainTicks = 60;
// How long the program may go without a tick before the run counts as hung.
constexpr long long kWatchdogMs = 5000;
// Bytes of the block that reach the line before the plug is pulled.
constexpr std::size_t kCutAfterBytes = 7;
// Ticks between pulling the plug and plugging a new device in.
constexpr int kUnpluggedTicks = 30;

// The device end of the line: a pseudo-terminal whose slave is linked as COM1 in the program's
// ports folder. The slave is held so we can see how many bytes still wait for the program, and
// so that the master never reads a hang-up while the program reopens; raw, so that bytes sent
// before the program sets its own settings reach it unchanged.
class SerialLine {
public:
    explicit SerialLine(fs::path link) : m_link(std::move(link)) {}
    ~SerialLine() { unplug(); }
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    bool plugIn() {
        m_pty = std::make_unique<PtyPair>(SlaveSide::Held, LineMode::Raw19200);
        return m_pty->valid() && m_pty->linkAt(m_link).empty();
    }

    // The device vanishes: both ends close and the link goes, as when a USB adapter is pulled.
    void unplug() {
        m_pty.reset();
        std::error_code error;
        fs::remove(m_link, error);
    }

    [[nodiscard]] bool pluggedIn() const { return m_pty != nullptr && m_pty->valid(); }

    // Everything the program has sent so far.
    std::vector<std::uint8_t> readFromProgram() {
        return pluggedIn() ? m_pty->received() : std::vector<std::uint8_t>{};
    }

    // Writes all bytes; the pty holds far more than one tick's worth, so this never waits long.
    bool writeToProgram(const std::vector<std::uint8_t>& bytes) {
        return !pluggedIn() || m_pty->send(bytes, std::chrono::seconds(1));
    }

    // Bytes that reached the slave but not yet the program's input buffer.
    [[nodiscard]] int waitingAtSlave() const { return pluggedIn() ? m_pty->waitingAtSlave() : 0; }

private:
    fs::path m_link;
    std::unique_ptr<PtyPair> m_pty;
};

// Answers the save dialog with the log path and the port dialog with port 1; message boxes are
// counted, since one means the port did not open at start-up.
class SoakDialogs final : public Dialogs {
public:
    explicit SoakDialogs(std::string logPath) : m_logPath(std::move(logPath)) {}
    void messageBox(std::string_view, std::string_view text) override {
        ++messages;
        lastMessage = std::string(text);
    }
    std::string inputText(std::string_view, std::string_view, std::string_view,
                          const InputHelp&) override {
        ++portDialogs;
        return "1";
    }
    // The soak's own log, left from an earlier run: replaced, as the user would confirm.
    bool askYesNo(std::string_view, std::string_view) override { return true; }
    std::string saveFileName(std::string_view, std::string_view) override { return m_logPath; }

    int messages = 0;
    int portDialogs = 0;
    std::string lastMessage;

private:
    std::string m_logPath;
};

std::atomic<long long> g_lastTickMs{0};

long long nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               SteadyClock::now().time_since_epoch())
        .count();
}

// Stands between the window and the program's spine: passes every event on, and turns each tick
// into one step of the device and one tick of the program, watching what the tick did.
class Soak final : public WindowEvents {
public:
    Soak(const SoakOptions& options, Program& program, SoakDialogs& dialogs, SerialLine& line,
         fs::path expectedPath)
        : m_options(options), m_program(program), m_dialogs(dialogs), m_line(line),
          m_device(options.sim, options.seed), m_expectedPath(std::move(expectedPath)),
          m_expectedLog(m_expectedPath, std::ios::binary), m_ledger(m_expectedLog),
          m_memory(options.seconds) {
        m_start = SteadyClock::now();
    }
    Soak(const Soak&) = delete;
    Soak& operator=(const Soak&) = delete;

    void onSizeChanged() override { m_program.application().onSizeChanged(); }
    void onButtonClicked(Button button) override {
        m_program.application().onButtonClicked(button);
    }
    void onCloseRequested() override { m_program.application().onCloseRequested(); }
    void onTimer() override {
        if (m_options.tickMs == 100) {
            step();
        }
    }

    // One tick of the whole system.
    void step() {
        if (m_inStep || m_done || m_program.application().isShutDown()) {
            return;
        }
        m_inStep = true;
        const auto stepStart = SteadyClock::now();
        g_lastTickMs = nowMs();
        const double elapsed = secondsSinceStart();

        if (m_options.stallAfter >= 0.0 && elapsed >= m_options.stallAfter && !m_stalled) {
            m_stalled = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(kWatchdogMs + 1000));
        }
        if (m_unplugged && ++m_unpluggedTicks >= kUnpluggedTicks) {
            replug();
        }
        for (const std::uint8_t byte : m_line.readFromProgram()) {
            if (m_holdBack) {
                // The device is no longer heard: any request now answers a junk ResultReady.
                m_heldBackRequests += byte == sim::wire::RequestBlock ? 1 : 0;
            } else {
                m_device.receive(byte);
            }
        }
        if (!m_draining && elapsed >= m_options.seconds) {
            m_draining = true;
        }
        (void)m_device.advance(kSimMsPerTick);
        std::vector<std::uint8_t> out;
        for (const sim::SimEvent& event : m_device.takeEvents()) {
            handleEvent(event, elapsed, out);
        }
        if (!out.empty() && m_line.pluggedIn() && !m_line.writeToProgram(out)) {
            fail("could not write to the pseudo-terminal");
        }
        syncInput();

        if (m_program.application().isShutDown()) {
            // SIGTERM has run the shutdown; a timer event already queued must not count as a
            // tick that found the port closed.
            return;
        }
        const ProtocolState before = m_program.protocol().state();
        m_program.application().onTimer();
        ProgramTally& tally = m_ledger.program();
        ++tally.ticks;
        observe(before, m_program.protocol().state());
        if (!m_program.link().isPortOpen()) {
            ++tally.closedTicks;
            const QString info = m_program.window().line(quendar::Line::Info)->text();
            if (!isClosedPortText(info)) {
                ++tally.closedTextMissing;
            }
        }

        if (const std::optional<Memory> memory = m_memory.sample(elapsed);
            memory && m_options.verbose) {
            std::printf("%6.1f s  VmRSS %ld KiB  heap %ld KiB  ticks %lld  logged %d\n", elapsed,
                        memory->rssKiB, memory->heapKiB, tally.ticks, tally.logged);
            std::fflush(stdout);
        }
        const auto stepMs =
            std::chrono::duration<double, std::milli>(SteadyClock::now() - stepStart).count();
        m_maxStepMs = std::max(m_maxStepMs, stepMs);
        if (m_holdBack && ++m_drainTicks >= kDrainTicks &&
            m_program.protocol().state() == ProtocolState::Idle) {
            m_done = true;
            m_memory.finish();
            QCoreApplication::exit(0);
        }
        m_inStep = false;
    }

    // The checks and the table; true when all pass.
    bool report(bool interrupted, const fs::path& logPath) {
        m_memory.finish();
        m_expectedLog.close();
        std::ifstream expected(m_expectedPath, std::ios::binary);
        RunFigures run;
        run.options = &m_options;
        run.seconds = secondsSinceStart();
        run.maxStepMs = m_maxStepMs;
        run.interrupted = interrupted;
        run.device = &m_device.counters();
        run.ledger = &m_ledger;
        run.heldBackRequests = m_heldBackRequests;
        run.unpluggedTicks = kUnpluggedTicks;
        run.statisticsCount = static_cast<long long>(m_program.statistics().count());
        RealFileSystem files;
        run.log = checkLog(files, logPath, expected);
        run.memory = &m_memory;
        run.messageBoxes = m_dialogs.messages;
        run.lastMessage = m_dialogs.lastMessage;
        run.failure = m_failure;
        return printReport(run);
    }

    /// Wall-clock seconds since the run began.
    [[nodiscard]] double secondsSinceStart() const {
        return std::chrono::duration<double>(SteadyClock::now() - m_start).count();
    }

private:
    void fail(const std::string& reason) {
        if (m_failure.empty()) {
            m_failure = reason;
        }
    }

    void handleEvent(const sim::SimEvent& event, double elapsed, std::vector<std::uint8_t>& out) {
        if (event.kind == sim::EventKind::Note && event.text.starts_with("measurement ") &&
            m_draining) {
            m_holdBack = true;
        }
        if (event.kind != sim::EventKind::Sent) {
            return;
        }
        if (m_holdBack || !m_line.pluggedIn()) {
            m_ledger.dropped();
            return;
        }
        const std::vector<std::uint8_t>& bytes = event.bytes;
        const std::string& text = event.text;
        if (text.starts_with("block ") && bytes.size() == kRecordSize) {
            sim::Block block{};
            std::copy(bytes.begin(), bytes.end(), block.begin());
            const bool good = recordCheckByte(block) == block[kRecordCheck] &&
                              block[kRecordTimeOverflow] == 0 && block[kRecordDashes] == 0;
            if (good && m_options.unplugAfter >= 0.0 && m_ledger.cuts() == 0 &&
                elapsed >= m_options.unplugAfter) {
                // The plug comes out while the block is on the wire.
                out.insert(out.end(), bytes.begin(),
                           bytes.begin() + static_cast<long>(kCutAfterBytes));
                m_ledger.cutBlock();
                (void)m_line.writeToProgram(out);
                out.clear();
                m_line.unplug();
                m_unplugged = true;
                m_unpluggedTicks = 0;
                return;
            }
            if (!m_ledger.sentBlock(block)) {
                fail("blocks pile up without being evaluated");
            }
        } else {
            m_ledger.sentOther(text);
        }
        out.insert(out.end(), bytes.begin(), bytes.end());
    }

    // Waits until the bytes just written have left the slave for the program's input buffer, so
    // that the tick sees them: the pty hands them over asynchronously.
    void syncInput() {
        const auto deadline = SteadyClock::now() + std::chrono::milliseconds(20);
        bool seen = false;
        for (;;) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            const int waiting = m_line.waitingAtSlave();
            seen = seen || waiting > 0;
            if ((waiting == 0 && seen) || SteadyClock::now() > deadline) {
                return;
            }
            if (waiting == 0 && SteadyClock::now() > deadline - std::chrono::milliseconds(18)) {
                return; // nothing arrived within 2 ms: nothing was on its way
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }

    // A Windows-1252 text of the program as the window shows it.
    // What the info line says while the port is closed: never opened, or lost with its reason
    // (the pulled plug), the program's own texts.
    static bool isClosedPortText(const QString& info) {
        std::string lost = portLostText(1, PortAccess::Available);
        lost.pop_back(); // the "!" that stands where a reason would follow
        return info == screenText(portNotOpenedText(1)) || info.startsWith(screenText(lost));
    }
    static QString screenText(std::string_view cp1252) {
        return QString::fromStdString(cp1252ToUtf8(cp1252));
    }

    void observe(ProtocolState before, ProtocolState after) {
        ProgramTally& tally = m_ledger.program();
        if (before == ProtocolState::Idle && after == ProtocolState::AwaitingBlock) {
            ++tally.waits;
        }
        if (before != ProtocolState::AwaitingBlock || after != ProtocolState::Idle) {
            return;
        }
        const QString info = m_program.window().line(quendar::Line::Info)->text();
        if (info.startsWith(QStringLiteral("Timeout COM"))) {
            ++tally.timeouts;
        } else if (info.startsWith(QStringLiteral("Fehler 4 "))) {
            ++tally.checksumReports;
        } else if (info.startsWith(QStringLiteral("Fehler 1 "))) {
            ++tally.readErrorReports;
        } else if (isClosedPortText(info)) {
            ++tally.portClosedEnds;
        } else {
            evaluated();
        }
    }

    // Checks the evaluated record against the ledger and the speed line against its outcome.
    void evaluated() {
        sim::Block record{};
        const MeasurementRecord& r = m_program.protocol().record();
        std::copy(r.begin(), r.end(), record.begin());
        const std::optional<Expected> e = m_ledger.evaluated(record);
        if (!e) {
            if (m_options.verbose) {
                std::printf("junk record evaluated: %s\n", sim::describeBlock(record).c_str());
            }
            return;
        }
        const QString speedLine = m_program.window().line(quendar::Line::Speed)->text();
        QString wanted;
        switch (e->outcome) {
        case Outcome::Logged:
            wanted = QString::fromStdString("Geschwindigkeit   " + fixed1(e->speedKmh) + "Km/h");
            break;
        case Outcome::TooFast:
            wanted = screenText("Geschwindigkeit zu gro\xDF!");
            break;
        case Outcome::Overflow:
            wanted = QStringLiteral("Geschwindigkeit   000.0Km/h");
            break;
        }
        ProgramTally& tally = m_ledger.program();
        if (speedLine != wanted && tally.screenMismatches++ == 0) {
            tally.firstScreenMismatch = "\"" + speedLine.toStdString() + "\" instead of \"" +
                                        wanted.toStdString() + "\" for " +
                                        sim::describeBlock(record);
        }
    }

    static std::string fixed1(double value) {
        char text[64];
        std::snprintf(text, sizeof text, "%.1f", value);
        return text;
    }

    void replug() {
        m_unplugged = false;
        if (!m_line.plugIn()) {
            fail("could not plug a new pseudo-terminal in");
            return;
        }
        // The user picks the port again; the dialog answers 1.
        m_program.window().button(Button::Port)->click();
        if (!m_program.link().isPortOpen()) {
            fail("the port did not reopen after plugging the device in again");
        }
        std::printf("quendar-soak: device plugged in again after %d ticks, port %s\n",
                    kUnpluggedTicks, m_program.link().isPortOpen() ? "open" : "closed");
    }

    const SoakOptions& m_options;
    Program& m_program;
    SoakDialogs& m_dialogs;
    SerialLine& m_line;
    sim::SimDevice m_device;
    // The expected log lines, kept beside the log for a look after a failed run.
    fs::path m_expectedPath;
    std::ofstream m_expectedLog;
    SteadyClock::time_point m_start;

    bool m_inStep = false;
    bool m_done = false;
    bool m_draining = false;
    bool m_holdBack = false;
    int m_drainTicks = 0;
    int m_heldBackRequests = 0;
    bool m_unplugged = false;
    int m_unpluggedTicks = 0;
    bool m_stalled = false;

    Ledger m_ledger;
    MemoryWatch m_memory;
    double m_maxStepMs = 0.0;
    std::string m_failure;
};

std::uint64_t clockSeed() {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

fs::path makeTempFolder() {
    std::string pattern = (fs::temp_directory_path() / "quendar-soak-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        return {};
    }
    return pattern;
}

} // namespace

int main(int argc, char** argv) {
    const ParsedSoakOptions parsed =
        parseSoakOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "quendar-soak: %s\n", parsed.error.c_str());
        std::fputs(soakUsage(), stderr);
        return 2;
    }
    if (parsed.options.help) {
        std::fputs(soakUsage(), stdout);
        return 0;
    }
    SoakOptions options = parsed.options;
    if (!options.seedGiven) {
        options.seed = clockSeed();
    }
    const fs::path folder = makeTempFolder();
    if (folder.empty()) {
        std::perror("quendar-soak: temp folder");
        return 2;
    }
    // The program finds COM1 through its ports folder under XDG_CONFIG_HOME.
    setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const fs::path logPath = folder / "soak.log";

    SerialLine line(folder / "config" / "quendar" / "ports" / "COM1");
    if (!line.plugIn()) {
        std::perror("quendar-soak: pseudo-terminal");
        return 2;
    }

    QApplication app(argc, argv);
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));

    SoakDialogs dialogs(logPath.string());
    ProgramOptions programOptions;
    programOptions.assetsDir = QStringLiteral(QUENDAR_ASSETS_DIR);
    programOptions.configPath = folder / "cnf.dat";
    programOptions.dialogs = &dialogs;
    Program program(programOptions);

    std::printf("quendar-soak: seed %llu, %d s, tick every %d ms, folder %s\n",
                static_cast<unsigned long long>(options.seed), options.seconds, options.tickMs,
                folder.c_str());
    std::fflush(stdout);

    Soak soak(options, program, dialogs, line, folder / "expected.txt");
    program.window().setEventHandler(&soak);
    bool interrupted = false;
    if (options.sigtermAfter >= 0.0) {
        installTerminationHandler([&program, &interrupted] {
            interrupted = true;
            program.requestClose();
        });
    }
    program.startUp();
    if (!program.link().isPortOpen()) {
        std::fprintf(stderr, "quendar-soak: the program did not open COM1\n");
        return 1;
    }
    program.window().button(Button::Statistics)->click();
    program.window().button(Button::Log)->click();
    if (!program.log().isOpen() || !program.statistics().isOn()) {
        std::fprintf(stderr, "quendar-soak: logging or statistics did not switch on\n");
        return 1;
    }

    // Nothing may stop the ticks for long: a watchdog outside the event loop ends the run.
    std::atomic<bool> running{true};
    g_lastTickMs = nowMs();
    std::thread watchdog([&running] {
        while (running) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const long long quiet = nowMs() - g_lastTickMs;
            if (running && quiet > kWatchdogMs) {
                std::fprintf(stderr, "quendar-soak: FAIL: no tick for %lld ms, the program hangs\n",
                             quiet);
                std::fflush(stderr);
                _exit(3);
            }
        }
    });

    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    if (options.tickMs != 100) {
        QObject::connect(&ticker, &QTimer::timeout, [&soak] { soak.step(); });
        ticker.start(options.tickMs);
    }
    if (options.sigtermAfter >= 0.0) {
        QTimer::singleShot(static_cast<int>(options.sigtermAfter * 1000.0),
                           [] { std::raise(SIGTERM); });
    }
    QApplication::exec();
    ticker.stop();
    running = false;
    watchdog.join();

    // The window's close as the user would do it; after SIGTERM it has run already.
    program.application().onCloseRequested();
    const bool ok = soak.report(interrupted, logPath);
    if (!options.keep && ok) {
        std::error_code error;
        fs::remove_all(folder, error);
    } else {
        std::printf("quendar-soak: kept %s\n", folder.c_str());
    }
    return ok ? 0 : 1;
}
