// SIGTERM (and SIGHUP, a closed terminal) ends the program like a close request: the real binary
// exits with code 0 without sending the device anything and closes the port; in-process, the same
// termination handler main installs runs the shutdown (the log's end line while the port is still
// open) and ends the loop. A modal dialog open at that moment ends as cancelled and its handler
// leaves no trace: the start-up box, the port dialog and the save dialog, on the real binary and
// in-process. Without a display the binary does not start at all.

#include "platform/termination.h"
#include "program_rig.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>

#include <csignal>
#include <system_error>

using namespace quendar;
using namespace quendar::e2e;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Polls `done` for up to the deadline; the process under test runs on its own meanwhile.
template <typename Done> bool within(Done done) {
    const QDeadlineTimer deadline(kDeadlineMs);
    while (!deadline.hasExpired()) {
        if (done()) {
            return true;
        }
        QTest::qSleep(5);
    }
    return done();
}

// What the termination handler runs; it is process-wide and installed once.
std::function<void()> g_onTerminate;

void useTerminationHandler(std::function<void()> onTerminate) {
    static bool installed = false;
    if (!installed) {
        installTerminationHandler([] {
            if (g_onTerminate) {
                g_onTerminate();
            }
        });
        installed = true;
    }
    g_onTerminate = std::move(onTerminate);
}

// Runs the event loop as main does; 99 when nothing ended it in time.
int runMainLoop() {
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    safety.start(kDeadlineMs);
    return QCoreApplication::exec();
}

// Raises SIGTERM as soon as a modal dialog of type `D` is open, and notes that it was.
template <typename D> class SigtermInDialog {
public:
    SigtermInDialog() {
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            if (qobject_cast<D*>(QApplication::activeModalWidget()) != nullptr) {
                m_poll.stop();
                m_seen = true;
                std::raise(SIGTERM);
            }
        });
        m_poll.start(10);
    }
    [[nodiscard]] bool seen() const { return m_seen; }

private:
    QTimer m_poll;
    bool m_seen = false;
};

// Rejects, once the deadline has passed, every modal dialog still open, and notes that it had
// to: were a close request ever to leave a dialog open, the test would fail instead of hanging
// in the dialog's own loop until the whole run's time limit.
class ModalWatchdog {
public:
    ModalWatchdog() {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            while (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                m_fired = true;
                dialog->reject();
            }
            m_timer.start(100); // also a dialog opened after the deadline
        });
        m_timer.setSingleShot(true);
        m_timer.start(kDialogDeadlineMs);
    }
    [[nodiscard]] bool fired() const { return m_fired; }

private:
    static constexpr int kDialogDeadlineMs = 10000;
    QTimer m_timer;
    bool m_fired = false;
};

// A port link whose device is gone: opening COM`n` fails without trying another port.
bool linkUnplugged(const std::filesystem::path& ports, int n) {
    std::error_code error;
    std::filesystem::create_directories(ports, error);
    std::filesystem::create_symlink(ports / "unplugged", ports / ("COM" + std::to_string(n)),
                                    error);
    return !error;
}

// Starts the real binary offscreen in `dir` as its working and configuration folder, with the
// pictures of the assets folder there, as for a user.
bool startBinary(QProcess& program, const QTemporaryDir& dir) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path());
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(dir.path());
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (!QFile::link(QStringLiteral(QUENDAR_ASSETS_DIR), dir.filePath("assets"))) {
        return false;
    }
    program.start(QStringLiteral(QUENDAR_BINARY), {});
    return program.waitForStarted(kDeadlineMs);
}

} // namespace

class TerminationTest : public QObject {
    Q_OBJECT

private slots:
    void binaryExitsCleanlyOnSigterm() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        PtyPair device;
        QVERIFY(device.valid());
        const std::filesystem::path root(dir.path().toStdString());
        QVERIFY(device.linkAt(root / "quendar" / "ports" / "COM1").empty());

        QProcess program;
        QVERIFY(startBinary(program, dir));

        // Without cnf.dat it starts on COM1 and writes the file.
        QVERIFY(within([&] { return device.slaveOpen(); }));
        QCOMPARE(fileBytes(root / "cnf.dat"), std::string("1\r\n0\r\n"));

        // It talks: a finished measurement is answered with the block request.
        QVERIFY(device.send({170}));
        Bytes sent;
        QVERIFY(within([&] {
            const Bytes more = device.received();
            sent.insert(sent.end(), more.begin(), more.end());
            return !sent.empty();
        }));
        QCOMPARE(sent, Bytes{105});

        // A block is awaited now; SIGTERM ends the program without another byte.
        program.terminate();
        QVERIFY(program.waitForFinished(kDeadlineMs));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(!device.slaveOpen());
        QVERIFY(device.received(200).empty());
    }

    void binaryEndsWhileTheStartUpBoxIsOpen() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::filesystem::path root(dir.path().toStdString());
        QVERIFY(linkUnplugged(root / "quendar" / "ports", 1));

        QProcess program;
        QVERIFY(startBinary(program, dir));

        // cnf.dat is written during start-up, after the termination handler is in place; COM1
        // does not open, so the "Fehler" box comes up next and waits for its OK.
        QVERIFY(within([&] { return fileBytes(root / "cnf.dat") == "1\r\n0\r\n"; }));
        QTest::qSleep(300);
        program.terminate();
        QVERIFY(program.waitForFinished(kDeadlineMs));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(fileBytes(root / "cnf.dat"), std::string("1\r\n0\r\n"));
    }

    // Where no display can be reached, the binary does not start and says why, in one line.
    void binaryWithoutADisplaySaysSoInOneLine() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            env.remove(QLatin1String(name));
        }
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(dir.path());
        program.start(QStringLiteral(QUENDAR_BINARY), {});
        QVERIFY(program.waitForFinished(kDeadlineMs));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        const QByteArray said = program.readAllStandardError();
        QVERIFY2(said.startsWith("quendar: no graphical display found") && said.count('\n') == 1,
                 said.constData());
        QVERIFY(!QFile::exists(dir.filePath("cnf.dat")));
    }

    // The tests from here on install the process-wide signal handler.
    void sigtermEndsTheStartUpBox() {
        ProgramRig rig(3, std::string("5\r\n0\r\n"));
        QVERIFY(rig.ready());
        QVERIFY(linkUnplugged(rig.portsFolder(), 5));
        rig.realDialogs = true;
        useTerminationHandler([&] { rig.program->requestClose(); });

        const ModalWatchdog watchdog;
        const SigtermInDialog<QMessageBox> box;
        rig.start(); // returns once the box has ended
        QVERIFY(box.seen());
        QVERIFY2(!watchdog.fired(), "the box stayed open after the close request");
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QVERIFY(!rig.program->application().isShutDown()); // the road waits for the main loop

        QCOMPARE(runMainLoop(), 0);
        QVERIFY(rig.program->application().isShutDown());
        QVERIFY(!rig.program->window().isVisible());
        QVERIFY(rig.ticks.empty()); // no tick between the request and the close road
        QCOMPARE(fileBytes(rig.root() / "cnf.dat"), std::string("5\r\n0\r\n"));
        QVERIFY(!rig.device.slaveOpen());
    }

    void sigtermAbandonsThePortDialog() {
        ProgramRig rig(3, std::string("3\r\n0\r\n"));
        QVERIFY(rig.ready());
        // Were the empty answer taken as port 1, COM1 would open this same device.
        QVERIFY(rig.device.linkAt(rig.portsFolder() / "COM1").empty());
        rig.realDialogs = true;
        const ModalWatchdog watchdog;
        rig.start();
        QVERIFY2(!watchdog.fired(), "the port did not open at start-up");
        QVERIFY(rig.program->link().isPortOpen());
        useTerminationHandler([&] { rig.program->requestClose(); });

        const SigtermInDialog<QInputDialog> dialog;
        rig.click(Button::Port); // returns once the dialog has ended
        QVERIFY(dialog.seen());
        QVERIFY2(!watchdog.fired(), "the port dialog stayed open after the close request");
        QVERIFY(!rig.program->link().isPortOpen());
        QCOMPARE(rig.program->link().portNumber(), 3);
        QCOMPARE(fileBytes(rig.root() / "cnf.dat"), std::string("3\r\n0\r\n"));

        QCOMPARE(runMainLoop(), 0);
        QVERIFY(rig.program->application().isShutDown());
        QVERIFY(!rig.program->window().isVisible());
        QVERIFY(!rig.device.slaveOpen());
        QCOMPARE(fileBytes(rig.root() / "cnf.dat"), std::string("3\r\n0\r\n"));
        QVERIFY(rig.takeSent(200).empty());
    }

    void sigtermAbandonsTheSaveDialog() {
        ProgramRig rig(3, std::string("3\r\n0\r\n"));
        QVERIFY(rig.ready());
        rig.realDialogs = true;
        const ModalWatchdog watchdog;
        rig.start();
        QVERIFY2(!watchdog.fired(), "the port did not open at start-up");
        useTerminationHandler([&] { rig.program->requestClose(); });

        const SigtermInDialog<QFileDialog> dialog;
        rig.click(Button::Log);
        QVERIFY(dialog.seen());
        QVERIFY2(!watchdog.fired(), "the save dialog stayed open after the close request");
        QVERIFY(!rig.program->window().isPressed(Button::Log));
        QCOMPARE(runMainLoop(), 0);
        QVERIFY(rig.program->application().isShutDown());
        QVERIFY(!rig.device.slaveOpen());
        const QStringList logs = QDir(QString::fromStdString(rig.root().string()))
                                     .entryList({QStringLiteral("*.log")}, QDir::Files);
        QVERIFY2(logs.isEmpty(), qPrintable(logs.join(u' ')));
    }

    void handlerShutsDownLikeACloseRequest_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGHUP, the terminal closed") << SIGHUP;
    }

    void handlerShutsDownLikeACloseRequest() {
        QFETCH(int, signal);
        ProgramRig rig(3, std::string("3\r\n0\r\n"));
        QVERIFY(rig.ready());
        rig.start();
        QVERIFY(rig.program->link().isPortOpen());
        rig.dialogs.script.saveAnswers.push_back((rig.root() / "signal").string());
        rig.click(Button::Log);
        rig.logPath = rig.root() / "signal.log";
        QVERIFY(rig.device.send({170}));
        QVERIFY(rig.waitForTick([](const TickSnapshot& t) {
            return t.state == ProtocolState::AwaitingBlock;
        }) >= 0);
        QCOMPARE(rig.allSent(), Bytes{105});

        bool terminated = false;
        useTerminationHandler([&] {
            terminated = true;
            rig.program->requestClose();
        });
        std::vector<bool> portOpenAtClockRead;
        rig.clock.onRead = [&] { portOpenAtClockRead.push_back(rig.device.slaveOpen()); };
        rig.clock.time = {2013, 5, 3, 9, 12, 40};

        QTimer::singleShot(0, [signal] { std::raise(signal); });
        QTimer safety;
        safety.setSingleShot(true);
        QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        safety.start(kDeadlineMs);
        const int exitCode = QCoreApplication::exec();
        safety.stop();
        QCOMPARE(exitCode, 0);
        QVERIFY(terminated);
        QVERIFY(rig.program->application().isShutDown());

        // The end line went out while the port was still open; then the port closed.
        QCOMPARE(portOpenAtClockRead, std::vector<bool>{true});
        QVERIFY(!rig.device.slaveOpen());
        QVERIFY(!rig.program->window().isVisible());
        const std::string log =
            logStart("03.05.2013", "09:07:05") + kLogHeader + logEnd("03.05.2013", "09:12:40");
        QCOMPARE(fileBytes(*rig.logPath), log);
        QVERIFY(rig.takeSent(200).empty());

        // main calls the shutdown once more after the loop; the second time does nothing.
        rig.program->application().onCloseRequested();
        QCOMPARE(fileBytes(*rig.logPath), log);
        QCOMPARE(portOpenAtClockRead.size(), std::size_t{1});
        rig.clock.onRead = nullptr;
    }
};

QTEST_MAIN(TerminationTest)
#include "e2e_termination_test.moc"
