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
#include <string_view>
#include <vector>

namespace quendar {

/// Where the protocol learns the number of the port it names when that port is closed.
class PortNumberSource {
public:
    virtual ~PortNumberSource() = default;
    /// The n of "COM" n in use.
    [[nodiscard]] virtual int portNumber() const = 0;
    /// True when the open port's device went away, until the port is opened or closed again.
    [[nodiscard]] virtual bool portLost() const = 0;
    /// Why a lost port's device does not open now; Unknown when not lost or nothing is known.
    [[nodiscard]] virtual PortAccess portLossReason() const = 0;
};

/// The text naming a port that did not open (Windows-1252): "COM-Schnittstelle " n
/// " konnte nicht geöffnet werden!".
[[nodiscard]] std::string portNotOpenedText(std::int32_t portNumber);

/// The start-up box's last paragraph, telling how to choose another port (Windows-1252).
inline constexpr std::string_view kOtherPortHint =
    "Mit dem Stecker-Knopf (dem ersten Knopf unter der Anzeige) w\xE4hlen Sie eine andere "
    "Schnittstelle.";

/// The text for a port whose device went away while it was open (Windows-1252):
/// "Verbindung zur COM-Schnittstelle " n " verloren", then ": " and the reason where one is
/// known, else "!".
[[nodiscard]] std::string portLostText(std::int32_t portNumber, PortAccess reason);

/// The port dialog's list of the ports found, each with whether it opens where that is known
/// (Windows-1252, lines split by LF); empty when there are none. portDialogHelp(ports).text().
[[nodiscard]] std::string portListText(const std::vector<PortDescription>& ports);

/// The COM number the port dialog's entry `typed` chooses: its number, or 1 outside 1 to 99.
[[nodiscard]] std::int32_t comNumberFromEntry(std::string_view typed);

/// The line under the port dialog's field (Windows-1252): "Öffnet COM" n for what `typed`
/// chooses, with " – " and the device where `ports` lists that number.
[[nodiscard]] std::string portPreviewText(std::string_view typed,
                                          const std::vector<PortDescription>& ports);

/// The port dialog's help: the ports found, each picked as its COM number, and the preview.
[[nodiscard]] InputHelp portDialogHelp(const std::vector<PortDescription>& ports);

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
    /// the reason as a second paragraph when the port knows it, and kOtherPortHint last.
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
    /// True when the port's device went away while open, until the next open or close.
    [[nodiscard]] bool portLost() const override;
    /// Why the lost port's device does not open now; Unknown when not lost or nothing is known.
    [[nodiscard]] PortAccess portLossReason() const override;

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
