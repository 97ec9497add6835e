// Telling why a port does not open: from the error of a real open to the words the user reads in
// the port list and the start-up message.

#include "device/device_link.h"
#include "device/port_access.h"
#include "fakes/fake_serial_port.h"
#include "fakes/fakes.h"
#include "fakes/temp_dir.h"
#include "platform/real_file_system.h"
#include "pty_pair.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sys/inotify.h>
#include <sys/ioctl.h>

namespace quendar {
namespace {

using test::TempDir;

TEST(PortAccess, ErrorOfTheOpenGivesTheReason) {
    const struct {
        int error;
        PortAccess access;
    } cases[] = {
        {0, PortAccess::Available},         {ENOENT, PortAccess::Missing},
        {ENODEV, PortAccess::Missing},      {ENXIO, PortAccess::Missing},
        {EACCES, PortAccess::NoPermission}, {EPERM, PortAccess::NoPermission},
        {EBUSY, PortAccess::Busy},          {ENOTTY, PortAccess::NotSerial},
        {EIO, PortAccess::Unknown},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(portAccessFromErrno(c.error), c.access) << "errno " << c.error;
    }
}

TEST(PortAccess, ReasonsAreTheProgramsOwnWords) {
    EXPECT_EQ(portAccessText(PortAccess::NoPermission),
              "keine Berechtigung \x96 Benutzer zur Gruppe dialout hinzuf\xFCgen und neu anmelden");
    EXPECT_EQ(portAccessText(PortAccess::Busy), "belegt \x96 von einem anderen Programm ge\xF6"
                                                "ffnet");
    EXPECT_EQ(portAccessText(PortAccess::Missing), "nicht vorhanden");
    EXPECT_EQ(portAccessText(PortAccess::Unknown), "");
    EXPECT_EQ(portAccessParagraph(PortAccess::Missing), "Nicht vorhanden");
    EXPECT_EQ(portAccessParagraph(PortAccess::Available), "");
    EXPECT_EQ(portAccessParagraph(PortAccess::Unknown), "");
}

bool allAlive(long) {
    return true;
}
bool noneAlive(long) {
    return false;
}

TEST(PortAccess, LockFileCountsOnlyWhileItsHolderRuns) {
    TempDir dir;
    const auto write = [&](const char* name, const std::string& bytes) {
        std::ofstream(dir.path() / name, std::ios::binary) << bytes;
        return dir.path() / name;
    };
    const auto uucp = write("uucp", "      4242\n");
    const auto qt = write("qt", "4242\nquendar\nhost\n");
    const auto garbage = write("garbage", "quendar\n");
    EXPECT_TRUE(lockFileHeld(uucp, 1, allAlive));
    EXPECT_TRUE(lockFileHeld(qt, 1, allAlive));
    EXPECT_FALSE(lockFileHeld(qt, 1, noneAlive));   // stale: its holder is gone
    EXPECT_FALSE(lockFileHeld(qt, 4242, allAlive)); // our own
    EXPECT_FALSE(lockFileHeld(garbage, 1, allAlive));
    EXPECT_FALSE(lockFileHeld(dir.path() / "none", 1, allAlive));
    // Beyond any process id: would wrap into "every process" for kill().
    EXPECT_FALSE(lockFileHeld(write("huge", "4294967295\n"), 1, allAlive));
}

TEST(PortAccess, ProbeTellsMissingNotSerialFreeAndLocked) {
    TempDir dir;
    EXPECT_EQ(probePortAccess((dir.path() / "ttyUSB7").string(), {}), PortAccess::Missing);
    EXPECT_EQ(probePortAccess("", {}), PortAccess::Missing);
    const auto plain = dir.path() / "plain";
    std::ofstream(plain) << "x";
    EXPECT_EQ(probePortAccess(plain.string(), {}), PortAccess::NotSerial);

    PtyPair pty;
    ASSERT_TRUE(pty.valid());
    EXPECT_EQ(probePortAccess(pty.slavePath(), {dir.path()}), PortAccess::Available);
    // Another program's lock file on the device: the parent process stands in for it.
    const std::string name = std::filesystem::path(pty.slavePath()).filename().string();
    std::ofstream(dir.path() / ("LCK.." + name)) << ::getppid() << "\n";
    EXPECT_EQ(probePortAccess(pty.slavePath(), {dir.path()}), PortAccess::Busy);
}

TEST(PortAccess, InspectingTellsWithoutOpening) {
    TempDir dir;
    const auto plain = dir.path() / "plain";
    std::ofstream(plain) << "x";
    PtyPair pty;
    ASSERT_TRUE(pty.valid());
    const struct {
        std::string device;
        PortAccess access;
    } cases[] = {
        {(dir.path() / "ttyUSB7").string(), PortAccess::Missing},
        {"", PortAccess::Missing},
        {plain.string(), PortAccess::NotSerial},
        {pty.slavePath(), PortAccess::Available},
    };
    // Every open of the device shows here, even one closed again at once.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, pty.slavePath().c_str(), IN_OPEN), 0);
    for (const auto& c : cases) {
        EXPECT_EQ(inspectPortAccess(c.device, {dir.path()}), c.access) << c.device;
    }
    const std::string name = std::filesystem::path(pty.slavePath()).filename().string();
    std::ofstream(dir.path() / ("LCK.." + name)) << ::getppid() << "\n";
    EXPECT_EQ(inspectPortAccess(pty.slavePath(), {dir.path()}), PortAccess::Busy);
    char events[256];
    EXPECT_LT(::read(watch, events, sizeof events), 0) << "the device was opened";
    ::close(watch);
}

TEST(PortAccess, ProbeTellsForbiddenAndExclusivelyHeld) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root opens every device";
    }
    TempDir dir;
    const auto closed = dir.path() / "closed";
    std::ofstream(closed) << "x";
    std::filesystem::permissions(closed, std::filesystem::perms::none);
    EXPECT_EQ(probePortAccess(closed.string(), {}), PortAccess::NoPermission);
    EXPECT_EQ(inspectPortAccess(closed.string(), {}), PortAccess::NoPermission);

    PtyPair pty;
    ASSERT_TRUE(pty.valid());
    const int holder = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::ioctl(holder, TIOCEXCL), 0);
    EXPECT_EQ(probePortAccess(pty.slavePath(), {}), PortAccess::Busy);
    ::close(holder);
}

TEST(PortAccess, PortListSaysPerPortWhetherItOpens) {
    PortDescription usb{1, "/dev/ttyUSB0", "FT232R USB UART"};
    usb.access = PortAccess::NoPermission;
    PortDescription pts{2, "/dev/pts/3", ""};
    pts.access = PortAccess::Available;
    PortDescription unknown{3, "/dev/ttyS0", ""};
    EXPECT_EQ(portListText({usb, pts, unknown}),
              "Gefundene Schnittstellen:\n"
              "COM1  /dev/ttyUSB0  FT232R USB UART  \x96 keine Berechtigung \x96 Benutzer zur "
              "Gruppe dialout hinzuf\xFCgen und neu anmelden\n"
              "COM2  /dev/pts/3  \x96 frei\n"
              "COM3  /dev/ttyS0");
}

TEST(PortAccess, StartupMessageKeepsItsTextAndAddsTheReasonAndWhatToDo) {
    const std::string kHint = "Mit dem Stecker-Knopf (dem ersten Knopf unter der Anzeige) "
                              "w\xE4hlen Sie eine andere Schnittstelle.";
    const struct {
        PortAccess failure;
        std::string text;
    } cases[] = {
        {PortAccess::Busy, "Die COM-Schnittstelle 1 konnte nicht ge\xF6"
                           "ffnet werden!\n\nBelegt \x96 von einem anderen Programm ge\xF6"
                           "ffnet\n\n" +
                               kHint},
        {PortAccess::Unknown, "Die COM-Schnittstelle 1 konnte nicht ge\xF6"
                              "ffnet werden!\n\n" +
                                  kHint},
    };
    for (const auto& c : cases) {
        TempDir dir;
        test::FakeSerialPort port;
        port.refused.insert(1);
        port.failure = c.failure;
        test::ScriptedDialogs dialogs;
        test::FakeStatusLines lines;
        test::FakePanel panel;
        RealFileSystem files;
        DeviceLink link{port, dialogs, lines, panel, files, dir.path() / "cnf.dat"};
        link.loadPortConfig();
        link.openPortAtStartup();
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].title, "Fehler");
        EXPECT_EQ(dialogs.shown[0].text, c.text);
    }
}

TEST(DeviceLinkWithoutSettingsFile, RunsWithoutWritingAnything) {
    TempDir dir;
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    // A file an unguarded write would use as its temporary and then remove.
    std::ofstream(dir.path() / ".tmp") << "keep";
    test::FakeSerialPort port;
    test::ScriptedDialogs dialogs;
    test::FakeStatusLines lines;
    test::FakePanel panel;
    RealFileSystem files;
    DeviceLink link{port, dialogs, lines, panel, files, std::filesystem::path()};
    link.loadPortConfig();
    dialogs.inputAnswers.push_back("4");
    link.choosePort();
    std::filesystem::current_path(before);
    EXPECT_EQ(link.portNumber(), 4);
    std::ifstream kept(dir.path() / ".tmp");
    std::string bytes;
    kept >> bytes;
    EXPECT_EQ(bytes, "keep");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

} // namespace
} // namespace quendar
