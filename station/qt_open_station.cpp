#include "station/qt_open_station.h"

#include "core/format.h"
#include "device/device_link.h"
#include "station/dccex_station.h"
#include "station/z21_station.h"

#include <utility>

namespace quendar {
namespace {

std::string hostText(const StationAddress& address) {
    return address.host + ":" + formatInteger(address.port);
}

std::string notFoundText(const StationAddress& address) {
    return "Zentrale: Rechner " + address.host + " nicht gefunden";
}

std::string tcpFailureText(const StationAddress& address, QtTcpTransport::OpenResult result) {
    std::string why;
    switch (result) {
    case QtTcpTransport::OpenResult::Refused:
        why = "Verbindung abgelehnt";
        break;
    case QtTcpTransport::OpenResult::TimedOut:
        why = "keine Antwort";
        break;
    case QtTcpTransport::OpenResult::Failed:
    case QtTcpTransport::OpenResult::Connected:
        why = "Netzwerkfehler";
        break;
    }
    return "Zentrale: keine Verbindung zu " + hostText(address) + " (" + why + ")";
}

OpenedStation failed(std::string error) {
    return {nullptr, std::move(error)};
}

// Wraps an open transport and its station into a link and starts the conversation.
OpenedStation begin(std::unique_ptr<QtStationTransport> transport,
                    std::unique_ptr<CommandStation> station, std::int64_t nowMs) {
    auto link = std::make_unique<StationLink>(std::move(transport), std::move(station));
    if (link->station().open(nowMs) != StationError::None) {
        return failed("Zentrale: erste Nachricht konnte nicht gesendet werden");
    }
    return {std::move(link), {}};
}

} // namespace

StationLink::StationLink(std::unique_ptr<QtStationTransport> transport,
                         std::unique_ptr<CommandStation> station)
    : m_transport(std::move(transport)), m_station(std::move(station)) {
    m_transport->attach(m_station.get());
}

StationLink::~StationLink() {
    close(StopKind::Emergency);
    m_transport->attach(nullptr);
}

void StationLink::close(StopKind how, int waitMs) {
    if (m_closed) {
        return;
    }
    m_closed = true;
    m_station->close(how);
    m_transport->finish(waitMs);
}

OpenedStation openStation(const StationAddress& address, std::int64_t nowMs,
                          const StationOpenOptions& options) {
    switch (address.kind) {
    case StationKind::Z21: {
        const std::optional<QHostAddress> host =
            resolveHost(QString::fromStdString(address.host), options.lookupTimeoutMs);
        if (!host) {
            return failed(notFoundText(address));
        }
        auto transport = std::make_unique<QtUdpTransport>();
        if (!transport->open(*host, static_cast<quint16>(address.port))) {
            return failed("Zentrale: UDP-Anschluss konnte nicht ge\xF6"
                          "ffnet werden");
        }
        auto station = std::make_unique<Z21Station>(*transport, options.timing);
        return begin(std::move(transport), std::move(station), nowMs);
    }
    case StationKind::DccExTcp: {
        const std::optional<QHostAddress> host =
            resolveHost(QString::fromStdString(address.host), options.lookupTimeoutMs);
        if (!host) {
            return failed(notFoundText(address));
        }
        auto transport = std::make_unique<QtTcpTransport>();
        const QtTcpTransport::OpenResult result =
            transport->open(*host, static_cast<quint16>(address.port), options.connectTimeoutMs);
        if (result != QtTcpTransport::OpenResult::Connected) {
            return failed(tcpFailureText(address, result));
        }
        auto station = std::make_unique<DccExStation>(*transport, options.timing);
        return begin(std::move(transport), std::move(station), nowMs);
    }
    case StationKind::DccExSerial: {
        auto transport = std::make_unique<QtSerialTransport>();
        if (!transport->open(address.comNumber)) {
            std::string text = "Zentrale: " + portNotOpenedText(address.comNumber);
            if (const std::string reason = portAccessParagraph(transport->openFailure());
                !reason.empty()) {
                text += "\n" + reason;
            }
            return failed(std::move(text));
        }
        auto station = std::make_unique<DccExStation>(*transport, options.timing);
        return begin(std::move(transport), std::move(station), nowMs);
    }
    }
    return failed("Zentrale: unbekannte Art");
}

OpenedStation openStation(std::string_view text, std::int64_t nowMs,
                          const StationOpenOptions& options) {
    const std::optional<StationAddress> address = parseStation(text);
    if (!address) {
        return failed("Zentrale: ung\xFCltige Angabe " + std::string(text) +
                      " (z21:HOST[:PORT], dccex:COMn oder dccex:HOST[:PORT])");
    }
    return openStation(*address, nowMs, options);
}

} // namespace quendar
