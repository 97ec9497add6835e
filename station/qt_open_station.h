#pragma once
// From the station the user named ("z21:HOST[:PORT]", "dccex:COMn", "dccex:HOST[:PORT]") to a
// station whose conversation has begun, over the matching Qt line.

#include "station/qt_station_transport.h"
#include "station/station_address.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quendar {

/// A command station together with the line it talks over, owned as one. Received bytes reach
/// the station from the event loop; the owner calls station().tick(nowMs) from its timer and
/// reads station().takeReports() and lost().
class StationLink {
public:
    /// Attaches the station to the transport.
    StationLink(std::unique_ptr<QtStationTransport> transport,
                std::unique_ptr<CommandStation> station);
    /// A link not closed before is closed with an emergency stop: reaching here without a
    /// close means something went wrong, and no locomotive may be left running.
    ~StationLink();
    StationLink(const StationLink&) = delete;
    StationLink& operator=(const StationLink&) = delete;

    [[nodiscard]] CommandStation& station() { return *m_station; }
    [[nodiscard]] QtStationTransport& transport() { return *m_transport; }
    /// True once the line has gone away (a dropped connection, an unplugged adapter).
    [[nodiscard]] bool lost() const { return m_transport->lost(); }
    /// Why, in German (Windows-1252); empty while not lost.
    [[nodiscard]] std::string lossText() const { return m_transport->lossText(); }

    /// Stops every locomotive driven (the station's close), gives the last bytes up to
    /// `waitMs` to leave, and lets go of the line. Only the first call does anything.
    void close(StopKind how, int waitMs = 1000);

private:
    std::unique_ptr<QtStationTransport> m_transport;
    std::unique_ptr<CommandStation> m_station; // destroyed before the transport it talks over
    bool m_closed = false;
};

/// How long opening may take.
struct StationOpenOptions {
    int lookupTimeoutMs = 5000;  ///< resolving a host name
    int connectTimeoutMs = 5000; ///< a TCP connection
    StationTiming timing;        ///< the station's keep-alive and silence
};

/// The outcome of openStation: a link, or why there is none.
struct OpenedStation {
    std::unique_ptr<StationLink> link; ///< null when `error` is set
    std::string error; ///< German, Windows-1252, one line per reason; empty on success
};

/// Opens the line to `address` and starts the station's conversation at nowMs. For the Z21 a
/// station out of reach is not an error here (UDP has no connection): it shows as silence.
[[nodiscard]] OpenedStation openStation(const StationAddress& address, std::int64_t nowMs,
                                        const StationOpenOptions& options = {});

/// The same from the text the user gave; an error if it names no station.
[[nodiscard]] OpenedStation openStation(std::string_view text, std::int64_t nowMs,
                                        const StationOpenOptions& options = {});

} // namespace quendar
