#pragma once
// The lines to a command station over Qt: a UDP socket for the Z21, a TCP connection or a serial
// port for DCC-EX. Bytes arrive from the event loop (readyRead) and go straight into the station
// they are attached to; sending never waits for the line. The station's time goes on through its
// tick(), which the program calls from its own timer: nothing here has a timer or a thread.

#include "device/port_access.h"
#include "station/command_station.h"

#include <QHostAddress>
#include <QObject>
#include <QSerialPort>
#include <QTcpSocket>
#include <QUdpSocket>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace quendar {

/// A StationTransport living in the Qt event loop. Errors are reported through the results and
/// lost(), never thrown.
class QtStationTransport : public QObject, public StationTransport {
    Q_OBJECT
public:
    ~QtStationTransport() override = default;

    /// The station that gets every byte received from now on; nullptr lets them fall away. The
    /// station must stay alive while attached.
    void attach(CommandStation* station) { m_station = station; }

    /// True once the line has gone away under us (connection dropped, adapter unplugged). A
    /// line without connections (UDP) is never lost: a station out of reach is only silent.
    [[nodiscard]] bool lost() const { return m_lost; }
    /// Why the line was lost, in German (Windows-1252); empty while not lost.
    [[nodiscard]] virtual std::string lossText() const { return m_lossText; }

    /// Gives bytes still queued up to `waitMs` to leave, then lets go of the line. For the way
    /// out, after the station's last commands. Sends nothing afterwards.
    virtual void finish(int waitMs) = 0;

signals:
    /// The line went away; emitted once, from the event loop.
    void lineLost();

protected:
    /// Hands received bytes to the attached station.
    void deliver(std::span<const std::uint8_t> bytes);
    /// Marks the line lost with its reason and tells the listeners, once.
    void noteLost(std::string text);

private:
    CommandStation* m_station = nullptr;
    bool m_lost = false;
    std::string m_lossText;
};

/// Resolves `host` (a name or a numeric address) once, waiting at most `timeoutMs`; none if it
/// cannot be found in that time. A name is looked up with the event loop turning (user input
/// held back), so only call it where the program does not mind its timers running meanwhile.
/// IPv4 addresses are preferred, as command stations are reached over IPv4.
[[nodiscard]] std::optional<QHostAddress> resolveHost(const QString& host, int timeoutMs);

/// The Z21's line: one UDP socket on an ephemeral local port, each datagram whole.
class QtUdpTransport final : public QtStationTransport {
    Q_OBJECT
public:
    QtUdpTransport();
    /// Binds the socket and aims it at the station; false if the socket cannot be bound.
    /// Only datagrams from the station's address and port are taken in.
    [[nodiscard]] bool open(const QHostAddress& station, quint16 port);
    /// One datagram; false if the system refused it. Never waits.
    bool send(std::span<const std::uint8_t> bytes) override;
    void finish(int waitMs) override;
    /// The local port the socket is bound to; 0 when not open.
    [[nodiscard]] quint16 localPort() const { return m_socket.localPort(); }

private:
    void readDatagrams();

    QUdpSocket m_socket;
    QHostAddress m_station;
    quint16 m_port = 0;
};

/// DCC-EX over TCP.
class QtTcpTransport final : public QtStationTransport {
    Q_OBJECT
public:
    QtTcpTransport();
    /// The outcome of a connection attempt.
    enum class OpenResult { Connected, Refused, TimedOut, Failed };
    /// Connects, waiting at most `timeoutMs` (the socket waits on its own, the event loop does
    /// not turn). Anything but Connected leaves the transport closed.
    [[nodiscard]] OpenResult open(const QHostAddress& station, quint16 port, int timeoutMs);
    /// Queues the bytes and hands them to the system at once without waiting; false once lost
    /// or closed.
    bool send(std::span<const std::uint8_t> bytes) override;
    void finish(int waitMs) override;

private:
    void onDisconnected();

    QTcpSocket m_socket;
    bool m_watching = false; // connected once: from now on an end is a loss
    bool m_finishing = false;
};

/// DCC-EX over a serial line: 115200 baud, 8N1, no flow control.
class QtSerialTransport final : public QtStationTransport {
    Q_OBJECT
public:
    QtSerialTransport();
    /// Opens the device "COM" n maps to, as the measuring device's port is found; false and
    /// closed if there is none or it does not open (openFailure() tells why).
    [[nodiscard]] bool open(int comNumber);
    /// Why the last open failed, from a second open of our own; Unknown when nothing helps.
    [[nodiscard]] PortAccess openFailure() const { return m_openFailure; }
    /// Queues the bytes and hands them to the driver at once without waiting; false once lost
    /// or closed.
    bool send(std::span<const std::uint8_t> bytes) override;
    void finish(int waitMs) override;
    /// The loss with the reason the device's node shows now (it may vanish a moment late).
    [[nodiscard]] std::string lossText() const override;

private:
    void onError(QSerialPort::SerialPortError error);

    QSerialPort m_port;
    int m_comNumber = 0;
    std::string m_device;
    PortAccess m_openFailure = PortAccess::Unknown;
};

} // namespace quendar
