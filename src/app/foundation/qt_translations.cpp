#include "qt_translations.h"

#include "CLanguage.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>

namespace tsr {

namespace {

// The texts of Qt's file dialogs that Qt's own catalogues leave out: the type of a folder, a
// drive or a file in the dialog's list. They are the program's language texts.
class FileTypeTexts : public QTranslator {
public:
    using QTranslator::QTranslator;

    bool isEmpty() const override { return false; }

    QString translate(const char *context, const char *sourceText, const char * /*disambiguation*/,
                      int /*n*/) const override
    {
        static constexpr struct {
            const char *source;
            int id;
        } kTexts[] = {{"Folder", 20870}, {"Drive", 20871}, {"File", 20872}, {"%1 File", 20873}};

        if (context == nullptr || sourceText == nullptr ||
            qstrcmp(context, "QAbstractFileIconProvider") != 0) {
            return {};
        }
        for (const auto &text : kTexts) {
            if (qstrcmp(sourceText, text.source) == 0) {
                return GetLanguage()->GetString(text.id);
            }
        }
        return {};
    }
};

// The installed translations (user-interface thread only).
std::unique_ptr<QTranslator> g_installed;
std::unique_ptr<QTranslator> g_fileTypes;

} // namespace

bool installQtTranslations(const QString &locale, const QString &programFolder)
{
    QCoreApplication *application = QCoreApplication::instance();
    if (application == nullptr) {
        return false;
    }
    for (std::unique_ptr<QTranslator> *installed : {&g_installed, &g_fileTypes}) {
        if (*installed) {
            QCoreApplication::removeTranslator(installed->get());
            installed->reset();
        }
    }
    if (locale.isEmpty()) {
        return false;
    }
    // Installed before Qt's catalogue, so asked after it: it answers only what the catalogue
    // leaves untranslated. The texts may be asked for on the file dialog's worker thread.
    g_fileTypes = std::make_unique<FileTypeTexts>();
    QCoreApplication::installTranslator(g_fileTypes.get());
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
