#include "log/measurement_log.h"

#include "core/text.h"
#include "log/log_format.h"

#include <cmath>
#include <filesystem>

namespace quendar {

namespace {

constexpr std::string_view kTooltipStart = "Messwert-Speicherung starten";
constexpr std::string_view kTooltipStop = "Messwert-Speicherung beenden";

// The dialog hands over UTF-8 (the platform's own encoding outside Windows); going through a
// UTF-8 path lets Windows open names outside its ANSI code page as well.
std::filesystem::path pathFromUtf8(const std::string& utf8) {
    return {std::u8string(utf8.begin(), utf8.end())};
}

} // namespace

MeasurementLog::MeasurementLog(Dialogs& dialogs, ButtonControls& buttons, const Clock& clock,
                               FileSystem& files)
    : m_dialogs(dialogs), m_buttons(buttons), m_clock(clock), m_files(files) {}

MeasurementLog::~MeasurementLog() = default;

void MeasurementLog::onLogButton(bool pressed) {
    if (!pressed) {
        finish(true);
        m_buttons.setTooltip(Button::Log, kTooltipStart);
        return;
    }
    // The button toggles, so a file is never open here; should one be, finish it properly.
    finish(true);

    std::string path;
    for (;;) {
        const std::string chosen =
            m_dialogs.saveFileName("Messdaten speichern unter....", "Log-Datei (*.log)");
        if (chosen.empty()) {
            m_buttons.release(Button::Log);
            return;
        }
        path = withLogExtension(chosen);
        m_pathText = utf8ToCp1252(path);
        // The name with ".log" added may be one the user never saw in the dialog; replacing
        // it would lose its measurements for good, so the user decides. Declined: choose again.
        if (m_files.kind(pathFromUtf8(path)) != PathKind::File ||
            m_dialogs.askYesNo("Datei ersetzen?", "Die Datei " + m_pathText +
                                                      " gibt es schon.\nSoll sie ersetzt werden? "
                                                      "Ihre bisherigen Messwerte gehen dabei "
                                                      "verloren.")) {
            break;
        }
    }
    // Other programs may read the file while it is written, but not write it: a second copy of
    // this program choosing the same file would otherwise cut it under the first.
    OpenFailure failure = OpenFailure::None;
    m_file = createOrEmpty(m_files, pathFromUtf8(path), FileSharing::DenyOthersWrite, &failure);
    if (m_file == nullptr) {
        // Logging on without a file would lose every measurement while looking like it saves
        // them: the user is told, and the button goes back to off.
        m_dialogs.messageBox("Fehler",
                             failure == OpenFailure::HeldByOtherWriter
                                 ? "Die Datei " + m_pathText +
                                       " wird schon von einem anderen Programm beschrieben!"
                                 : "Die Datei " + m_pathText + " konnte nicht angelegt werden!");
        switchOff();
        return;
    }
    m_buttons.setTooltip(Button::Log, kTooltipStop);
    const DateTime now = m_clock.now();
    if (!writeLine(logStartLine(now)) || !writeLine(logHeaderLine())) {
        failWrite();
    }
}

void MeasurementLog::stopLogging() {
    // Closing down: a failed end line closes the file all the same, with no message.
    finish(false);
}

void MeasurementLog::writeDataLine(const Measurement& measurement) {
    // The evaluation passes only valid speeds; a NaN or infinity would be no measurement at all.
    if (m_file == nullptr || !std::isfinite(measurement.timeMs) ||
        !std::isfinite(measurement.speedKmh)) {
        return;
    }
    if (!writeLine(logDataLine(m_clock.now(), measurement))) {
        failWrite();
    }
}

void MeasurementLog::finish(bool tellUser) {
    if (m_file == nullptr) {
        return;
    }
    if (!writeLine(logEndLine(m_clock.now())) && tellUser) {
        failWrite();
        return;
    }
    (void)m_file->close();
    m_file.reset();
}

bool MeasurementLog::writeLine(const std::string& line) {
    // Each line goes to the disk at once, so neither a killed program nor a power cut loses a
    // logged measurement.
    return m_file->write(line) && m_file->flush() && m_file->sync();
}

void MeasurementLog::failWrite() {
    // Every later line would be lost as well: stop at once, keeping what was written before.
    m_file.reset();
    m_dialogs.messageBox("Fehler",
                         "Die Messwerte konnten nicht in " + m_pathText + " geschrieben werden!");
    switchOff();
}

void MeasurementLog::switchOff() {
    m_buttons.release(Button::Log);
    m_buttons.setTooltip(Button::Log, kTooltipStart);
}

} // namespace quendar
