// The COM names that need Qt's list of the system's serial ports.

#include "device/port_names.h"

#include <QSerialPortInfo>

namespace quendar {

std::vector<SerialDevice> systemSerialDevices() {
    std::vector<SerialDevice> devices;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : ports) {
        QString description = info.description();
        if (description.isEmpty()) {
            description = info.manufacturer();
        }
#ifdef _WIN32
        const QString location = info.portName();
#else
        const QString location = info.systemLocation();
#endif
        devices.push_back(
            {info.portName().toStdString(), location.toStdString(), description.toStdString()});
    }
    orderSerialDevices(devices);
    return devices;
}

std::string deviceForComNumber(int n) {
#ifdef _WIN32
    return comPortName(n);
#else
    return deviceForComNumber(n, portLinkFolder(), systemSerialDevices());
#endif
}

} // namespace quendar
