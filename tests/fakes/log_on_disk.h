#pragma once
// The real log on real files, switched on through scripted dialogs and a fixed clock: what the
// helper programs need that log outside a test process (a crash, a console close, a fixed
// session written on two systems).

#include "fakes/fakes.h"
#include "log/measurement_log.h"
#include "platform/real_file_system.h"

#include <string>

namespace quendar::test {

/// One log with everything it needs around it. The clock starts at 03.05.2013 09:07:05.
struct LogOnDisk {
    /// Switches logging on with `path` (UTF-8; the log adds ".log" where it is missing), as the
    /// user pressing the log button and choosing it would; false when no file opened.
    bool switchOn(const std::string& path) {
        dialogs.saveAnswers.push_back(path);
        buttons.pressed[FakeButtons::index(Button::Log)] = true;
        log.onLogButton(true);
        return log.isOpen();
    }

    ScriptedDialogs dialogs;
    FakeButtons buttons;
    FixedClock clock{DateTime{2013, 5, 3, 9, 7, 5}};
    RealFileSystem files;
    MeasurementLog log{dialogs, buttons, clock, files};
};

} // namespace quendar::test
