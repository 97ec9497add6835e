#include "profiling/loco_library.h"

namespace quendar::profiling {

std::string libraryErrorText(LibraryError error) {
    switch (error) {
    case LibraryError::None:
        return {};
    case LibraryError::Locked:
        return "Die Lokbibliothek wird gerade von einem anderen Programm benutzt. Bitte das "
               "andere Programm beenden und es noch einmal versuchen.";
    case LibraryError::ReadOnly:
        return "Die Lokbibliothek ist schreibgeschützt und kann nicht geändert werden.";
    case LibraryError::NotADatabase:
        return "Die Datei ist keine Quendar-Lokbibliothek. Sie bleibt unverändert.";
    case LibraryError::Damaged:
        return "Die Lokbibliothek ist beschädigt. Sie bleibt unverändert; bitte eine Sicherung "
               "zurückholen.";
    case LibraryError::NewerVersion:
        return "Die Lokbibliothek stammt von einer neueren Quendar-Version. Sie bleibt "
               "unverändert; bitte Quendar aktualisieren.";
    case LibraryError::CannotOpen:
        return "Die Lokbibliothek kann nicht geöffnet oder angelegt werden.";
    case LibraryError::NotFound:
        return "Lok oder Messfahrt nicht in der Lokbibliothek gefunden.";
    case LibraryError::RunInUse:
        return "Diese Messfahrt wird gerade von einem anderen Programm oder Fenster gemessen. "
               "Sie kann erst fortgesetzt werden, wenn jene Messung endet.";
    case LibraryError::InvalidRecord:
        return "Dieser Messwert kann nicht in der Lokbibliothek abgelegt werden.";
    case LibraryError::Failed:
        return "Die Lokbibliothek kann nicht gelesen oder geschrieben werden.";
    }
    return {};
}

std::string runStateText(const RunSummary& run) {
    if (run.measuredNow) {
        return "läuft gerade";
    }
    switch (run.state) {
    case RunState::Completed:
        return "abgeschlossen";
    case RunState::Stopped:
        return run.endMessage.empty() ? "unterbrochen" : "unterbrochen: " + run.endMessage;
    case RunState::Running:
        break;
    }
    return "unterbrochen (ohne Ende)";
}

bool continuable(const RunSummary& run) {
    return run.state != RunState::Completed && !run.measuredNow;
}

std::vector<StepKey> missingSteps(const StoredRun& run) {
    return legsLeft(run.summary.settings, run.steps);
}

} // namespace quendar::profiling
