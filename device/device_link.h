#pragma once
// The one serial connection to the device: port number, the settings file "cnf.dat", opening
// with the program's line settings, and the port dialog.

#include "core/parts.h"
#include "core/ui.h"
#include "device/serial_port.h"
#include "platform/file_system.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quendar {

/// Where the protocol learns the number of the port it names when that port is closed.
class PortNumberSource {
public:
    virtual ~PortNumberSource() = default;
    /// The n of "COM" n in use.
    [[nodiscard]] virtual int portNumber() const = 0;
};

/// The text naming a port that did not open (Windows-1252): "COM-Schnittstelle " n
/// " konnte nicht geöffnet werden!".
[[nodiscard]] std::string portNotOpenedText(std::int32_t portNumber);

/// The port dialog's list of the ports found, each with whether it opens where that is known
/// (Windows-1252, lines split by LF); empty when there are none.
[[nodiscard]] std::string portListText(const std::vector<PortDescription>& ports);

/// The device link with its settings file and port dialog.
class DeviceLink final : public LinkPart, public PortNumberSource {
public:
    /// All references must outlive the link; `configPath` is "cnf.dat" in the program, read and
    /// written through `files`.
    DeviceLink(SerialPort& port, Dialogs& dialogs, StatusLines& lines, PanelControl& panel,
               FileSystem& files, std::filesystem::path configPath = "cnf.dat");

    /// Takes both values from "cnf.dat" unchecked; a file that does not open gives port 1,
    /// reserved 0, and is written at once. Never shows a message.
    void loadPortConfig() override;
    /// Opens with 255-byte queues; a port that does not open gets the "Fehler" message box, with
    /// the reason as a second paragraph when the port knows it.
    void openPortAtStartup() override;
    /// Closes the port, asks for the number (1 to 99, else 1), stores it, reopens with 1024-byte
    /// queues and reports the outcome in the info line. A dialog ended by a close request leaves
    /// the port closed and changes nothing else.
    void choosePort() override;
    /// Closes the port if it is open.
    void closePort() override;

    /// True while the port is open.
    [[nodiscard]] bool isPortOpen() const;
    /// The port the link opens and closes, for the conversation over it.
    [[nodiscard]] SerialPort& port() { return m_port; }
    /// The n of "COM" n, as loaded or chosen.
    [[nodiscard]] int portNumber() const override { return m_portNumber; }

    /// Writes "cnf.dat" with the port number and the reserved value; nothing when the link was
    /// given no path.
    void savePortConfig();
    /// Opens the port with queues of `queueSize` bytes; the port is open or closed afterwards.
    void openPort(int queueSize);
    /// The second, unused value of "cnf.dat", kept and written back.
    [[nodiscard]] std::int32_t reserved() const { return m_reserved; }

private:
    SerialPort& m_port;
    Dialogs& m_dialogs;
    StatusLines& m_lines;
    PanelControl& m_panel;
    FileSystem& m_files;
    std::filesystem::path m_configPath;
    std::int32_t m_portNumber = 1;
    std::int32_t m_reserved = 0;
};

} // namespace quendar
