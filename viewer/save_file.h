#pragma once
// Every file the viewer writes is written whole or not at all: into a temporary file beside the
// target, renamed over it only once every write and the close succeeded, so a full disk or a
// failed export never leaves a cut-off file nor destroys the good one that was there.

#include <QIODevice>
#include <QString>

#include <functional>

namespace quendar {

/// Writes the file at `path` through `write`, which gets the open temporary file and returns
/// false when something it wrote failed. True only when everything was written, closed and
/// renamed over `path`; otherwise `path` is as it was and no temporary file is left.
[[nodiscard]] bool saveWhole(const QString& path, const std::function<bool(QIODevice&)>& write);

} // namespace quendar
