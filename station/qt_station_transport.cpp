#include "station/qt_station_transport.h"

#include "device/device_link.h"
#include "device/port_names.h"

#include <QEventLoop>
#include <QHostInfo>
#include <QMetaObject>
#include <QNetworkDatagram>
#include <QTimer>

#include <utility>

namespace quendar {
namespace {

constexpr qint32 kSerialBaudRate = 115200;

bool sendAll(QIODevice& device, std::span<const std::uint8_t> bytes) {
    const qint64 n = device.write(reinterpret_cast<const char*>(bytes.data()),
                                  static_cast<qint64>(bytes.size()));
    return n == static_cast<qint64>(bytes.size());
}

std::span<const std::uint8_t> asBytes(const QByteArray& data) {
    return {reinterpret_cast<const std::uint8_t*>(data.constData()),
            static_cast<std::size_t>(data.size())};
}

} // namespace

// ---- the common part ----

void QtStationTransport::deliver(std::span<const std::uint8_t> bytes) {
    if (m_station != nullptr && !bytes.empty()) {
        m_station->receive(bytes);
    }
}

void QtStationTransport::noteLost(std::string text) {
    if (m_lost) {
        return;
    }
    m_lost = true;
    m_lossText = std::move(text);
    emit lineLost();
}

std::optional<QHostAddress> resolveHost(const QString& host, int timeoutMs) {
    QHostAddress numeric;
    if (numeric.setAddress(host)) {
        return numeric;
    }
    std::optional<QHostInfo> answer;
    QEventLoop loop;
    // The loop is the lookup's context: an answer coming after we gave up is dropped with it.
    const int id = QHostInfo::lookupHost(host, &loop, [&answer, &loop](const QHostInfo& info) {
        answer = info;
        loop.quit();
    });
    if (!answer) {
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!answer) {
        QHostInfo::abortHostLookup(id);
        return std::nullopt;
    }
    if (answer->error() != QHostInfo::NoError || answer->addresses().isEmpty()) {
        return std::nullopt;
    }
    for (const QHostAddress& address : answer->addresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            return address;
        }
    }
    return answer->addresses().first();
}

// ---- Z21 over UDP ----

QtUdpTransport::QtUdpTransport() {
    connect(&m_socket, &QUdpSocket::readyRead, this, &QtUdpTransport::readDatagrams);
}

bool QtUdpTransport::open(const QHostAddress& station, quint16 port) {
    m_socket.close();
    m_station = station;
    m_port = port;
    const QHostAddress any = station.protocol() == QAbstractSocket::IPv6Protocol
                                 ? QHostAddress(QHostAddress::AnyIPv6)
                                 : QHostAddress(QHostAddress::AnyIPv4);
    return m_socket.bind(any, 0);
}

bool QtUdpTransport::send(std::span<const std::uint8_t> bytes) {
    if (m_socket.state() != QAbstractSocket::BoundState) {
        return false;
    }
    const qint64 n = m_socket.writeDatagram(reinterpret_cast<const char*>(bytes.data()),
                                            static_cast<qint64>(bytes.size()), m_station, m_port);
    return n == static_cast<qint64>(bytes.size());
}

void QtUdpTransport::finish(int /*waitMs*/) {
    // A datagram leaves in writeDatagram itself; nothing waits in a queue of ours.
    m_socket.close();
}

void QtUdpTransport::readDatagrams() {
    while (m_socket.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket.receiveDatagram();
        // Another sender on the network is no word from the station.
        if (!datagram.isValid() || datagram.senderPort() != m_port ||
            !datagram.senderAddress().isEqual(m_station, QHostAddress::ConvertV4MappedToIPv4)) {
            continue;
        }
        deliver(asBytes(datagram.data()));
    }
}

// ---- DCC-EX over TCP ----

QtTcpTransport::QtTcpTransport() {
    connect(&m_socket, &QTcpSocket::readyRead, this,
            [this] { deliver(asBytes(m_socket.readAll())); });
    connect(&m_socket, &QTcpSocket::disconnected, this, &QtTcpTransport::onDisconnected);
    connect(&m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (m_socket.state() != QAbstractSocket::ConnectedState) {
            onDisconnected();
        }
    });
}

QtTcpTransport::OpenResult QtTcpTransport::open(const QHostAddress& station, quint16 port,
                                                int timeoutMs) {
    m_watching = false;
    m_socket.abort();
    m_finishing = false;
    m_socket.connectToHost(station, port);
    if (!m_socket.waitForConnected(timeoutMs)) {
        const QAbstractSocket::SocketError error = m_socket.error();
        m_socket.abort();
        if (error == QAbstractSocket::ConnectionRefusedError) {
            return OpenResult::Refused;
        }
        if (error == QAbstractSocket::SocketTimeoutError) {
            return OpenResult::TimedOut;
        }
        return OpenResult::Failed;
    }
    // Commands are a few bytes each and must not wait for more to join them.
    m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_watching = true;
    return OpenResult::Connected;
}

bool QtTcpTransport::send(std::span<const std::uint8_t> bytes) {
    if (lost() || m_finishing || m_socket.state() != QAbstractSocket::ConnectedState) {
        return false;
    }
    const bool queued = sendAll(m_socket, bytes);
    // The socket is non-blocking: this hands over what the system takes now, the rest follows
    // from the event loop.
    (void)m_socket.flush();
    return queued;
}

void QtTcpTransport::finish(int waitMs) {
    if (m_finishing) {
        return;
    }
    m_finishing = true;
    if (m_socket.state() == QAbstractSocket::ConnectedState) {
        // The stops sent last must reach the station before the connection ends.
        m_socket.disconnectFromHost();
        if (m_socket.state() != QAbstractSocket::UnconnectedState) {
            (void)m_socket.waitForDisconnected(waitMs);
        }
    }
    m_socket.abort();
}

void QtTcpTransport::onDisconnected() {
    // A failed attempt at open is no lost connection, and our own ending is none either.
    if (m_watching && !m_finishing) {
        noteLost("Verbindung zur Zentrale verloren");
    }
}

// ---- DCC-EX over a serial line ----

QtSerialTransport::QtSerialTransport() {
    connect(&m_port, &QSerialPort::readyRead, this, [this] { deliver(asBytes(m_port.readAll())); });
    connect(&m_port, &QSerialPort::errorOccurred, this, &QtSerialTransport::onError);
}

bool QtSerialTransport::open(int comNumber) {
    if (m_port.isOpen()) {
        m_port.close();
    }
    m_comNumber = comNumber;
    m_openFailure = PortAccess::Unknown;
    m_device = deviceForComNumber(comNumber);
    if (m_device.empty()) {
        m_openFailure = PortAccess::Missing;
        return false;
    }
    m_port.setPortName(QString::fromStdString(m_device));
    const bool opened = m_port.open(QIODevice::ReadWrite);
    if (!opened || !m_port.setBaudRate(kSerialBaudRate) ||
        !m_port.setDataBits(QSerialPort::Data8) || !m_port.setParity(QSerialPort::NoParity) ||
        !m_port.setStopBits(QSerialPort::OneStop) ||
        !m_port.setFlowControl(QSerialPort::NoFlowControl)) {
        if (opened) {
            m_port.close();
        }
        // Qt tells a held port and a forbidden one alike; an open of our own tells them apart.
        const PortAccess access = probePortAccess(m_device, defaultLockFolders());
        m_openFailure = access == PortAccess::Available ? PortAccess::Unknown : access;
        return false;
    }
    return true;
}

bool QtSerialTransport::send(std::span<const std::uint8_t> bytes) {
    if (lost() || !m_port.isOpen()) {
        return false;
    }
    const bool queued = sendAll(m_port, bytes);
    // Non-blocking descriptor: hands the bytes to the driver now without waiting for the line.
    (void)m_port.flush();
    return queued;
}

void QtSerialTransport::finish(int waitMs) {
    if (m_port.isOpen()) {
        if (!lost() && m_port.bytesToWrite() > 0) {
            (void)m_port.waitForBytesWritten(waitMs);
        }
        m_port.close();
    }
}

std::string QtSerialTransport::lossText() const {
    if (!lost()) {
        return {};
    }
    PortAccess reason = inspectPortAccess(m_device, defaultLockFolders());
    if (reason == PortAccess::Available) {
        reason = PortAccess::Unknown;
    }
    return "Zentrale: " + portLostText(m_comNumber, reason);
}

void QtSerialTransport::onError(QSerialPort::SerialPortError error) {
    if (error != QSerialPort::ResourceError || !m_port.isOpen() || lost()) {
        // Read and write errors on a line that is still there pass; the station's silence
        // watch tells when they cost the conversation.
        return;
    }
    // The device is gone. Closed once, but not from inside the port's own notification.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_port.isOpen()) {
                m_port.close();
            }
        },
        Qt::QueuedConnection);
    noteLost({});
}

} // namespace quendar
