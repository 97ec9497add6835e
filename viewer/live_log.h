#pragma once
// Watches one log that the main program is writing and reads what it adds: the file watcher
// wakes it at once, a slow timer covers file systems whose changes go unreported and a file
// that is replaced or comes back.

#include "log/log_reader.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class QFileSystemWatcher;

namespace quendar {

/// A log followed while it is written; reports each look that found something.
class LiveLog final : public QObject {
    Q_OBJECT
public:
    /// The longest a change waits for a look when the file watcher says nothing.
    static constexpr int kFallbackMs = 500;

    /// Follows the log at `path` through `files` (which must outlive this object). Nothing is
    /// read before the first look: call look() once `changed` is connected.
    LiveLog(FileSystem& files, const QString& path, QObject* parent = nullptr);
    ~LiveLog() override;

    /// The path followed, as given.
    [[nodiscard]] const QString& path() const { return m_path; }
    /// Everything read so far.
    [[nodiscard]] const LogContents& contents() const { return m_follower.contents(); }
    /// Looks now; emits `changed` unless nothing changed.
    void look();

signals:
    /// The file grew, was replaced or went missing (each missing spell once).
    void changed(quendar::LogFollowEvent event);

private:
    void watch();

    QString m_path;
    LogFollower m_follower;
    QFileSystemWatcher* m_watcher = nullptr;
    QTimer m_timer;
    bool m_missing = false;
};

} // namespace quendar
