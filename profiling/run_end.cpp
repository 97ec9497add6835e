#include "profiling/run_end.h"

namespace quendar::profiling {

bool isFault(EndReason reason) {
    switch (reason) {
    case EndReason::Completed:
    case EndReason::UserStop:
    case EndReason::WindowClosed:
    case EndReason::Signal:
        return false;
    case EndReason::DeviceLost:
    case EndReason::DeviceSilent:
    case EndReason::StationSilent:
    case EndReason::ShortCircuit:
    case EndReason::StationEmergencyStop:
    case EndReason::TrackPowerOff:
    case EndReason::LocoStopped:
    case EndReason::NoCountablePass:
    case EndReason::Error:
        break;
    }
    return true;
}

std::string endText(const RunEnd& end) {
    switch (end.reason) {
    case EndReason::Completed:
        return "Messfahrt abgeschlossen";
    case EndReason::UserStop:
        return "Messfahrt angehalten";
    case EndReason::WindowClosed:
        return "Fenster geschlossen, Messfahrt angehalten";
    case EndReason::Signal:
        return "Programm beendet, Messfahrt angehalten";
    case EndReason::DeviceLost:
        return "Verbindung zum Messger\xE4t verloren";
    case EndReason::DeviceSilent:
        return "Messger\xE4t antwortet nicht";
    case EndReason::StationSilent:
        return "Zentrale antwortet nicht";
    case EndReason::ShortCircuit:
        return "Kurzschluss an der Zentrale";
    case EndReason::StationEmergencyStop:
        return "Nothalt an der Zentrale";
    case EndReason::TrackPowerOff:
        return "Gleisspannung abgeschaltet";
    case EndReason::LocoStopped:
        return "Lok steht: zweimal in Folge keine Durchfahrt (entgleist oder Gleis verschmutzt?)";
    case EndReason::NoCountablePass:
        return "Keine verwertbare Durchfahrt: falsche Richtung oder keine Geschwindigkeit";
    case EndReason::Error:
        break;
    }
    return "Fehler: " + end.message;
}

} // namespace quendar::profiling
