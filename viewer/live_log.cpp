#include "viewer/live_log.h"

#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>

namespace quendar {

LiveLog::LiveLog(FileSystem& files, const QString& path, QObject* parent)
    : QObject(parent), m_path(path), m_follower(files, QFile::encodeName(path).toStdString()),
      m_watcher(new QFileSystemWatcher(this)) {
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &LiveLog::look);
    // A new file at the path shows as a change of its folder.
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &LiveLog::look);
    connect(&m_timer, &QTimer::timeout, this, &LiveLog::look);
    m_timer.start(kFallbackMs);
    watch();
}

LiveLog::~LiveLog() = default;

void LiveLog::watch() {
    // The watcher drops a file that was removed or replaced; watching it again is harmless.
    if (!m_watcher->files().contains(m_path) && QFileInfo::exists(m_path)) {
        m_watcher->addPath(m_path);
    }
    const QString folder = QFileInfo(m_path).absolutePath();
    if (m_watcher->directories().isEmpty() && QFileInfo(folder).isDir()) {
        m_watcher->addPath(folder);
    }
}

void LiveLog::look() {
    const LogFollowEvent event = m_follower.poll();
    if (event == LogFollowEvent::Missing) {
        if (!m_missing) {
            m_missing = true;
            emit changed(event);
        }
        return;
    }
    m_missing = false;
    watch();
    if (event != LogFollowEvent::Unchanged) {
        emit changed(event);
    }
}

} // namespace quendar
