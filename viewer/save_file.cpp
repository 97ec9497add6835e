#include "viewer/save_file.h"

#include <QSaveFile>

namespace quendar {

bool saveWhole(const QString& path, const std::function<bool(QIODevice&)>& write) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    if (!write(file)) {
        file.cancelWriting();
        return false;
    }
    // commit() checks the buffered writes, the flush and the close before it renames.
    return file.commit();
}

} // namespace quendar
