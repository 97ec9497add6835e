#pragma once
// Qt's own dialogs and standard buttons in German ("Abbrechen", "Speichern", "Suchen in"), on
// every system language: every other text of these programs is German too. Header-only, so the
// viewer uses it without the program's Qt library.

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QString>
#include <QTranslator>

namespace quendar {

/// Installs Qt's German translations (qtbase_de.qm from Qt's translations folder) into the
/// running application, which owns them from then on. False when they are not installed; the
/// standard texts then stay Qt's English.
inline bool installGermanQtTexts(QCoreApplication& app) {
    auto* translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qtbase_de"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}

} // namespace quendar
