#include "profile/run_setup.h"

#include "core/text.h"

#include <QDateTime>

namespace quendar::profile {

using namespace quendar::profiling;

// How the run names its station in the library: as the user would have written it.
std::string stationText(const StationAddress& address) {
    switch (address.kind) {
    case StationKind::Z21:
        return "z21:" + address.host + ":" + std::to_string(address.port);
    case StationKind::DccExTcp:
        return "dccex:" + address.host + ":" + std::to_string(address.port);
    case StationKind::DccExSerial:
        break;
    }
    return "dccex:COM" + std::to_string(address.comNumber);
}

Fetched<std::int64_t> locoOfRun(LocoLibrary& library, const RunSettings& run) {
    const std::string name = cp1252ToUtf8(run.name);
    const Fetched<std::vector<Loco>> locos = library.locos();
    if (!locos.ok()) {
        return {locos.error, 0};
    }
    for (const Loco& loco : locos.value) {
        if (loco.address == run.address && (name.empty() || loco.name == name)) {
            return {LibraryError::None, loco.id};
        }
    }
    Loco loco;
    loco.address = run.address;
    loco.name = name;
    return library.addLoco(loco);
}

std::string runLine(const RunSummary& run) {
    std::string line = "Nr. " + std::to_string(run.id) + ": " +
                       QDateTime::fromMSecsSinceEpoch(run.startedAtMs)
                           .toString(QStringLiteral("dd.MM.yyyy HH:mm"))
                           .toStdString();
    if (!run.settings.name.empty()) {
        line += ", " + cp1252ToUtf8(run.settings.name);
    }
    line += ", " + std::to_string(run.stepsStored) + " von " +
            std::to_string(legsLeft(run.settings, {}).size()) + " Stufen, " + runStateText(run);
    return line;
}

LibraryError keepScale(LocoLibrary& library, std::int64_t locoId, const std::string& scale) {
    if (scale.empty()) {
        return LibraryError::None;
    }
    const Fetched<std::vector<Loco>> locos = library.locos();
    if (!locos.ok()) {
        return locos.error;
    }
    for (Loco loco : locos.value) {
        if (loco.id == locoId && loco.scale != scale) {
            loco.scale = scale;
            return library.updateLoco(loco);
        }
    }
    return LibraryError::None;
}

} // namespace quendar::profile
