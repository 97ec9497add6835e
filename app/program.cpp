#include "app/program.h"

#include <QCoreApplication>
#include <QTimer>

namespace quendar {

Program::Program(const ProgramOptions& options)
    : m_window(m_gate, options.assetsDir), m_qtDialogs(&m_window, m_gate, options.saveStart),
      m_dialogs(options.dialogs != nullptr ? *options.dialogs : m_qtDialogs),
      m_clock(options.clock != nullptr ? *options.clock : m_systemClock),
      m_port(options.port != nullptr ? *options.port : m_qtPort), m_panel(m_window),
      m_link(m_port, m_dialogs, m_window, m_panel, m_files, options.configPath),
      m_statistics(m_window, m_window), m_log(m_dialogs, m_window, m_clock, m_files),
      m_evaluator(m_window, m_panel, m_log, m_statistics),
      m_protocol(m_link.port(), m_link, m_evaluator, m_window, m_panel),
      m_application(Parts{m_window, m_window, m_panel, m_link, m_protocol, m_log, m_statistics}) {
    m_window.setEventHandler(&m_application);
}

void Program::requestClose() {
    m_gate.requestClose();
    rejectOpenDialogs();
    finishClose();
}

void Program::finishClose() {
    if (m_gate.isOpen()) {
        // A dialog's own loop is still unwinding, with its handler behind it; the close road
        // waits until that handler has returned. This may even be before the main loop has
        // started, when the start-up message box was open.
        QTimer::singleShot(0, &m_window, [this] { finishClose(); });
        return;
    }
    m_application.onCloseRequested();
    QCoreApplication::exit(0);
}

} // namespace quendar
