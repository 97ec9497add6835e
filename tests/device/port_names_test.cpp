#include "device/port_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace quendar {
namespace {

TEST(PortNamesTest, ComNumberToName) {
    const struct {
        int n;
        const char* name;
        const char* win32;
    } cases[] = {
        {1, "COM1", R"(\\.\COM1)"},    {9, "COM9", R"(\\.\COM9)"}, {10, "COM10", R"(\\.\COM10)"},
        {99, "COM99", R"(\\.\COM99)"}, {0, "COM0", R"(\\.\COM0)"}, {-3, "COM-3", R"(\\.\COM-3)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(comPortName(c.n), c.name);
        EXPECT_EQ(win32DevicePath(c.n), c.win32);
    }
}

#ifdef _WIN32
// On Windows the name is the port: no link folder, no counting through the listed devices, and
// the port dialog lists exactly the ports COM1 to COM99 in number order.
TEST(PortNamesTest, WindowsNamesAreThePorts) {
    const std::vector<SerialDevice> devices = {
        {"COM12", "COM12", "USB Serial Port"},
        {"COM100", "COM100", "too high"},
        {"COM3", "COM3", "Kommunikationsanschluss"},
        {"COM0", "COM0", ""},
        {"LPT1", "LPT1", "printer"},
        {"COM", "COM", ""},
        {"COM99", "COM99", ""},
    };
    EXPECT_EQ(deviceForComNumber(12, "C:\\ignored", devices), "COM12");
    EXPECT_EQ(deviceForComNumber(42, {}, {}), "COM42");

    const std::vector<PortDescription> listed = describeComPorts({}, devices);
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].comNumber, 3);
    EXPECT_EQ(listed[0].location, "COM3");
    EXPECT_EQ(listed[0].description, "Kommunikationsanschluss");
    EXPECT_EQ(listed[1].comNumber, 12);
    EXPECT_EQ(listed[2].comNumber, 99);
}
#endif

} // namespace
} // namespace quendar
