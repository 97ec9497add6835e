#include "viewer/save_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace quendar {

bool saveWhole(const QString& path, const std::function<bool(QIODevice&)>& write) {
    const QFileInfo target(path);
    if (target.exists() && !target.isFile()) {
        // A device or pipe is written straight through: a temporary file renamed over it would
        // replace the device itself. Its errors show at the flush and the close.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            return false;
        }
        const bool written = write(file) && file.flush() && file.error() == QFileDevice::NoError;
        file.close();
        return written && file.error() == QFileDevice::NoError;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    if (!write(file) || file.error() != QFileDevice::NoError) {
        file.cancelWriting();
        return false;
    }
    // commit() checks the buffered writes, the flush and the close before it renames.
    return file.commit();
}

} // namespace quendar
