#include "qt_translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>

namespace tsr {

namespace {

// The one installed translation (user-interface thread only).
std::unique_ptr<QTranslator> g_installed;

} // namespace

bool installQtTranslations(const QString &locale, const QString &programFolder)
{
    QCoreApplication *application = QCoreApplication::instance();
    if (application == nullptr) {
        return false;
    }
    if (g_installed) {
        QCoreApplication::removeTranslator(g_installed.get());
        g_installed.reset();
    }
    if (locale.isEmpty()) {
        return false;
    }
    QStringList folders;
    if (!programFolder.isEmpty()) {
        folders << QDir(programFolder).filePath(QStringLiteral("translations"));
    }
    folders << QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto translator = std::make_unique<QTranslator>();
    for (const QString &folder : std::as_const(folders)) {
        // "qtbase" holds the texts of the widgets and dialogs the program uses.
        if (translator->load(QLocale(locale), QStringLiteral("qtbase"), QStringLiteral("_"),
                             folder)) {
            QCoreApplication::installTranslator(translator.get());
            g_installed = std::move(translator);
            return true;
        }
    }
    return false;
}

void setLanguageLocale(const QString &locale)
{
    const QLocale system = QLocale::system();
    if (locale.isEmpty()) {
        QLocale::setDefault(system);
        return;
    }
    const QLocale chosen(locale);
    const bool systemSpeaksIt =
            chosen.language() == system.language() && chosen.script() == system.script();
    QLocale::setDefault(systemSpeaksIt ? system : chosen);
}

} // namespace tsr
