#include "log/measurement_log.h"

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

std::string toDecimalComma(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c == '.') {
            c = ',';
        }
    }
    return out;
}

MeasurementLog::MeasurementLog(Dialogs& dialogs, ButtonControls& buttons, const Clock& clock,
                               FileSystem& files)
    : m_dialogs(dialogs), m_buttons(buttons), m_clock(clock), m_files(files) {}

MeasurementLog::MeasurementLog(Dialogs& dialogs, ButtonControls& buttons, const Clock& clock)
    : m_dialogs(dialogs), m_buttons(buttons), m_clock(clock), m_files(m_realFiles) {}

MeasurementLog::~MeasurementLog() = default;

void MeasurementLog::onLogButton(bool pressed) {
    if (!pressed) {
        stopLogging();
        m_buttons.setTooltip(Button::Log, kTooltipStart);
        return;
    }
    // The button toggles, so a file is never open here; should one be, finish it properly.
    stopLogging();

    const std::string chosen =
        m_dialogs.saveFileName("Messdaten speichern unter....", "Log-Datei (*.log)");
    if (chosen.empty()) {
        m_buttons.release(Button::Log);
        return;
    }
    // When the file cannot be created the button stays pressed without a file ("on without
    // file"): nothing is written until the user switches off, and no message is shown.
    // Other programs may read the file while it is written, but not write it (Windows).
    m_file = createOrEmpty(m_files, pathFromUtf8(withLogExtension(chosen)),
                           FileSharing::DenyOthersWrite);
    if (m_file != nullptr) {
        const DateTime now = m_clock.now();
        writeLine(logStartLine(now));
        writeLine(logHeaderLine());
    }
    m_buttons.setTooltip(Button::Log, kTooltipStop);
}

void MeasurementLog::stopLogging() {
    if (m_file == nullptr) {
        return;
    }
    writeLine(logEndLine(m_clock.now()));
    (void)m_file->close();
    m_file.reset();
}

void MeasurementLog::writeDataLine(std::string_view scaleLabel, std::string_view methodLabel,
                                   int distanceMm, float timeMs, float speedKmh) {
    // The evaluation passes only valid speeds; a NaN or infinity would be no measurement at all.
    if (m_file == nullptr || !std::isfinite(timeMs) || !std::isfinite(speedKmh)) {
        return;
    }
    writeLine(logDataLine(m_clock.now(), scaleLabel, methodLabel, distanceMm, timeMs, speedKmh));
}

void MeasurementLog::writeLine(const std::string& line) {
    // Each line goes to the operating system at once, so a killed program or a crash loses no
    // logged measurement. Write errors (a full disk) are not reported; logging goes on.
    (void)m_file->write(line);
    (void)m_file->flush();
}

} // namespace quendar
