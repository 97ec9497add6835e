#pragma once
// The user-chosen measurement log: start line, header, one TAB-separated line per accepted
// measurement, end line.

#include "core/evaluation.h"
#include "core/parts.h"
#include "core/ui.h"
#include "platform/clock.h"
#include "platform/file_system.h"

#include <memory>
#include <string>
#include <string_view>

namespace quendar {

/// The one log file behind the log button. Each line is on the disk when its call returns. A file
/// that cannot be created, or a line that cannot be written, is reported in a "Fehler" message
/// box and switches logging off, keeping what was written before; nothing is ever lost silently
/// while the button shows logging on. An existing file is replaced only once the user has said
/// so, and never while another writer holds it; the open log is held against other writers.
class MeasurementLog final : public LogPart, public DataLineWriter {
public:
    /// All references must outlive the log; the log file is written through `files`.
    MeasurementLog(Dialogs& dialogs, ButtonControls& buttons, const Clock& clock,
                   FileSystem& files);
    /// Closes an open file without an end line (shutdown normally calls stopLogging first).
    ~MeasurementLog() override;
    MeasurementLog(const MeasurementLog&) = delete;
    MeasurementLog& operator=(const MeasurementLog&) = delete;

    void onLogButton(bool pressed) override;
    /// Writes the end line and closes the file; a failed end line only closes it (no message
    /// while the program closes down).
    void stopLogging() override;
    void writeDataLine(const Measurement& measurement) override;

    /// True while a log file is open.
    [[nodiscard]] bool isOpen() const { return m_file != nullptr; }

private:
    /// Writes the end line and closes the file, if one is open. With `tellUser`, a failed end
    /// line is reported like any failed write.
    void finish(bool tellUser);
    /// Writes one whole line to the open file and puts it on the disk; false when that failed.
    [[nodiscard]] bool writeLine(const std::string& line);
    /// Closes the file after a failed write, tells the user and switches logging off.
    void failWrite();
    /// Releases the log button and gives it its tooltip for starting.
    void switchOff();

    Dialogs& m_dialogs;
    ButtonControls& m_buttons;
    const Clock& m_clock;
    FileSystem& m_files;
    std::unique_ptr<WritableFile> m_file;
    std::string m_pathText; ///< the open file's full path, Windows-1252, for messages
};

} // namespace quendar
