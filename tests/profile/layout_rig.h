#pragma once
// The simulated layout served as the program meets a real one: a Z21 on a UDP port of 127.0.0.1,
// a DCC-EX on a serial line and the device, each line a pseudo-terminal linked as a COM port in
// a fresh port folder, with the layout's time sped up, all turning with the event loop.

#include "fakes/temp_dir.h"
#include "layout/layout.h"
#include "profile/cli.h"
#include "pty_pair.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace quendar::profile {

inline constexpr int kDeviceCom = 4;
inline constexpr int kDccExCom = 6; // COM5 stays free: a port nothing answers on

/// The two ways the rig's layout is driven.
enum class RigStation { Z21, DccEx };

// The simulated layout served on loopback and a pseudo-terminal while the run's loop turns.
class Rig {
public:
    Rig() {
        EXPECT_TRUE(device.valid()) << device.error();
        EXPECT_EQ(
            device.linkAt(dir.path() / "quendar" / "ports" / ("COM" + std::to_string(kDeviceCom))),
            "");
        EXPECT_TRUE(dccExLine.valid()) << dccExLine.error();
        EXPECT_EQ(dccExLine.linkAt(dir.path() / "quendar" / "ports" /
                                   ("COM" + std::to_string(kDccExCom))),
                  "");
        const char* saved = std::getenv("XDG_CONFIG_HOME");
        m_hadXdg = saved != nullptr;
        m_savedXdg = saved ? saved : "";
        ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);

        z21.bind(QHostAddress::LocalHost, 0);
        QObject::connect(&z21, &QUdpSocket::readyRead, [this] {
            while (z21.hasPendingDatagrams()) {
                const QNetworkDatagram in = z21.receiveDatagram();
                m_client = in.senderAddress();
                m_clientPort = in.senderPort();
                const QByteArray data = in.data();
                layout.z21.receive(Bytes(data.begin(), data.end()));
            }
            answer();
        });
        clock.start();
        pump.setInterval(10);
        QObject::connect(&pump, &QTimer::timeout, [this] { turn(); });
        pump.start();
        env.libraryFile = dir.path() / "data" / "quendar.sqlite";
        env.version = "9.9";
        env.handleSignals = false;
    }
    ~Rig() {
        if (m_hadXdg) {
            ::setenv("XDG_CONFIG_HOME", m_savedXdg.c_str(), 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
    }

    /// Turns the event loop until the stop sent on the way out has reached the layout (the
    /// datagrams wait in this end's socket once the program has let go); false if it never does.
    bool locoStopped() {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 3000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (layout.loco.decoder().commanded().step == 0) {
                return true;
            }
        }
        return false;
    }

    /// The station as the program is told it: the Z21 on loopback, or the DCC-EX's COM port.
    [[nodiscard]] std::string station(RigStation kind = RigStation::Z21) const {
        return kind == RigStation::DccEx ? "dccex:COM" + std::to_string(kDccExCom)
                                         : "z21:127.0.0.1:" + std::to_string(z21.localPort());
    }

    int run(std::vector<std::string> args) {
        std::ostringstream out;
        std::ostringstream err;
        const int code = runCommandLine(args, env, out, err);
        stdOut = out.str();
        stdErr = err.str();
        return code;
    }

    test::TempDir dir;
    PtyPair device{SlaveSide::Held, LineMode::Raw19200};
    PtyPair dccExLine{SlaveSide::Held, LineMode::Raw19200};
    // A lap of 2000 mm at step 20 of 28 takes some 5 s; ten times faster it takes half a second.
    layout::SimulatedLayout layout{3};
    layout::TimeScale scale{10.0};
    QUdpSocket z21;
    QElapsedTimer clock;
    QTimer pump;
    CliEnvironment env;
    std::string stdOut;
    std::string stdErr;
    /// Called on every turn with the layout; a test sets off a fault from here.
    std::function<void(Rig&)> onTurn;

private:
    void turn() {
        layout.loop.advance(scale.simulatedMs(clock.elapsed()));
        const std::vector<std::uint8_t> out = layout.loop.takeDeviceBytes();
        if (!out.empty()) {
            device.send(out);
        }
        const std::vector<std::uint8_t> in = device.received();
        if (!in.empty()) {
            layout.loop.receive(in);
        }
        const std::vector<std::uint8_t> throttle = dccExLine.received();
        if (!throttle.empty()) {
            layout.dccEx.receive(throttle);
        }
        if (onTurn) {
            onTurn(*this);
        }
        answer();
    }
    void answer() {
        const std::string text = layout.dccEx.takeText();
        if (!text.empty()) {
            dccExLine.send(std::vector<std::uint8_t>(text.begin(), text.end()));
        }
        for (const Bytes& out : layout.z21.takeDatagrams()) {
            if (m_clientPort != 0) {
                z21.writeDatagram(reinterpret_cast<const char*>(out.data()),
                                  static_cast<qint64>(out.size()), m_client, m_clientPort);
            }
        }
    }

    QHostAddress m_client;
    quint16 m_clientPort = 0;
    bool m_hadXdg = false;
    std::string m_savedXdg;
};

} // namespace quendar::profile
