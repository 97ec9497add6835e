#include "device/device_link.h"

#include "core/format.h"
#include "core/text.h"
#include "device/port_config.h"

#include <algorithm>
#include <optional>

namespace quendar {
namespace {

constexpr int kStartupQueueSize = 255;
constexpr int kDialogQueueSize = 1024;
} // namespace

std::string portNotOpenedText(std::int32_t portNumber) {
    return "COM-Schnittstelle " + formatInteger(portNumber) +
           " konnte nicht ge\xF6"
           "ffnet werden!";
}

std::string portLostText(std::int32_t portNumber, PortAccess reason) {
    std::string text =
        "Verbindung zur COM-Schnittstelle " + formatInteger(portNumber) + " verloren";
    const std::string why =
        reason == PortAccess::Available ? std::string() : portAccessText(reason);
    return why.empty() ? text + "!" : text + ": " + why;
}

std::string portListText(const std::vector<PortDescription>& ports) {
    return portDialogHelp(ports).text();
}

std::int32_t comNumberFromEntry(std::string_view typed) {
    const std::int32_t number = readConfigNumber(typed);
    return number < kFirstComNumber || number > kLastComNumber ? kFirstComNumber : number;
}

std::string portPreviewText(std::string_view typed, const std::vector<PortDescription>& ports) {
    const std::int32_t number = comNumberFromEntry(typed);
    std::string text = "\xD6"
                       "ffnet COM" +
                       formatInteger(number);
    const auto listed = std::find_if(ports.begin(), ports.end(), [&](const PortDescription& port) {
        return port.comNumber == number;
    });
    if (listed != ports.end() && !listed->location.empty()) {
        text += " \x96 " + utf8ToCp1252(listed->location);
    }
    return text;
}

InputHelp portDialogHelp(const std::vector<PortDescription>& ports) {
    InputHelp help;
    // The rule reads "COM3" as no number at all, so the user sees what the entry will open and
    // can pick a port instead of typing its name.
    help.preview = [ports](std::string_view typed) { return portPreviewText(typed, ports); };
    if (ports.empty()) {
        return help;
    }
    help.heading = "Gefundene Schnittstellen:";
    for (const PortDescription& port : ports) {
        std::string name = "COM" + formatInteger(port.comNumber);
        name.resize(std::max<std::size_t>(name.size(), 6), ' ');
        std::string line = name + utf8ToCp1252(port.location);
        if (!port.description.empty()) {
            line += "  " + utf8ToCp1252(port.description);
        }
        if (const std::string access = portAccessText(port.access); !access.empty()) {
            line += "  \x96 " + access;
        }
        help.choices.push_back({formatInteger(port.comNumber), std::move(line)});
    }
    return help;
}

DeviceLink::DeviceLink(SerialPort& port, Dialogs& dialogs, StatusLines& lines, PanelControl& panel,
                       FileSystem& files, std::filesystem::path configPath)
    : m_port(port), m_dialogs(dialogs), m_lines(lines), m_panel(panel), m_files(files),
      m_configPath(std::move(configPath)) {}

void DeviceLink::loadPortConfig() {
    const std::optional<PortConfig> config = readPortConfig(m_files, m_configPath);
    if (!config) {
        m_portNumber = 1;
        m_reserved = 0;
        savePortConfig();
        return;
    }
    // Taken as it stands: a port 0 or 100 simply fails to open until the dialog is used.
    m_portNumber = config->portNumber;
    m_reserved = config->reserved;
}

void DeviceLink::savePortConfig() {
    // No place for the file (no home folder): run without storing, rather than write beside us.
    if (m_configPath.empty()) {
        return;
    }
    (void)writePortConfig(m_files, m_configPath, PortConfig{m_portNumber, m_reserved});
}

void DeviceLink::openPort(int queueSize) {
    (void)m_port.open(m_portNumber, PortOpenOptions{queueSize});
}

void DeviceLink::openPortAtStartup() {
    openPort(kStartupQueueSize);
    if (!m_port.isOpen()) {
        std::string text = "Die " + portNotOpenedText(m_portNumber);
        // The reason, where one is known, as a paragraph of its own below the unchanged text.
        if (const std::string reason = portAccessParagraph(m_port.lastOpenFailure());
            !reason.empty()) {
            text += "\n\n" + reason;
        }
        // Says what to do about it, not only what went wrong.
        text += "\n\n" + std::string(kOtherPortHint);
        m_dialogs.messageBox("Fehler", text);
    }
}

void DeviceLink::choosePort() {
    closePort();
    const std::string answer =
        m_dialogs.inputText("Schnittstelle w\xE4"
                            "hlen",
                            "Nummer der seriellen COM-Schnittstelle:", formatInteger(m_portNumber),
                            portDialogHelp(m_port.describePorts()));
    // Ended by a close request, not by the user: the port stays closed and "cnf.dat" keeps the
    // user's saved port.
    if (m_dialogs.closeRequested()) {
        return;
    }
    m_portNumber = comNumberFromEntry(answer);
    // Stored before opening, so the choice survives even when the port does not open.
    savePortConfig();
    openPort(kDialogQueueSize);
    m_panel.showDashes();
    m_lines.setLineText(Line::Info,
                        m_port.isOpen() ? std::string() : portNotOpenedText(m_portNumber));
    m_lines.setLineText(Line::Measure, "");
    m_lines.setLineText(Line::Speed, "");
}

void DeviceLink::closePort() {
    m_port.close();
}

bool DeviceLink::isPortOpen() const {
    return m_port.isOpen();
}

bool DeviceLink::portLost() const {
    return m_port.lost();
}

PortAccess DeviceLink::portLossReason() const {
    return m_port.lost() ? m_port.lossReason() : PortAccess::Unknown;
}

} // namespace quendar
