/*
 * Registers the program as the opener of one extension per call through freedesktop files, and
 * also checks or undoes that registration. SetFileAssociation picks the MIME type with
 * associationMimeType and installs a shared-mime-info package only for a type of the program's
 * own. It then adds the type to the desktop file and puts the desktop file id first in both lists
 * of mimeapps.list. RemoveFileAssociation acts only after IsFileAssociated agrees: it takes the id
 * out of both lists and shrinks or deletes the desktop file. The INI-style files are read and
 * written through the profile functions, keyed by section and MIME type.
 */
#include "file_association.h"

#include "CLogWriter.h"
#include "user_folders.h"
#include "utilities.h"
#include "winport.h"

#include <QFile>
#include <QMimeDatabase>
#include <QRegularExpression>

#include <algorithm>
#include <string>
#include <vector>

namespace tsr {

namespace {

constexpr char16_t kDefaultSection[] = u"Default Applications";
constexpr char16_t kAddedSection[] = u"Added Associations";
constexpr char16_t kEntrySection[] = u"Desktop Entry";

// A dot and 1 to 15 letters, digits, "_", "+" or "-": ".264" passes, while "." and ".mp4.bak" do
// not. The result can go into the package glob as it is.
bool validExtension(const QString &extension)
{
    static const QRegularExpression pattern(QStringLiteral("^\\.[A-Za-z0-9_+-]{1,15}$"));
    return pattern.match(extension).hasMatch();
}

// 1 to 40 characters of the same set plus ".", so the type ownMimeType builds holds no "/" and no
// character that XML would need escaped.
bool validProgId(const QString &progId)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9._+-]{1,40}$"));
    return pattern.match(progId).hasMatch();
}

// Lower case, with dots turned into dashes, under "video/x-": "Cam.Rec" gives "video/x-cam-rec".
QString ownMimeType(const QString &progId)
{
    QString subtype = progId.toLower();
    subtype.replace(u'.', u'-');
    return QStringLiteral("video/x-") + subtype;
}

QString readProfile(const char16_t *section, const QString &key, const QString &path)
{
    // A longer value comes back cut to this buffer. An absent key gives the empty default, so a
    // missing list reads as "".
    std::vector<WCHAR> buffer(8192);
    GetPrivateProfileStringW(section, wide(key), u"", buffer.data(),
                             static_cast<DWORD>(buffer.size()), wide(path));
    return QString::fromUtf16(buffer.data());
}

QStringList splitList(const QString &value)
{
    // "a; ;b;" gives {"a", "b"}: blanks and the trailing separator leave no empty items.
    QStringList items;
    for (const QString &item : value.split(u';')) {
        if (const QString t = item.trimmed(); !t.isEmpty()) {
            items.append(t);
        }
    }
    return items;
}

QString joinList(const QStringList &items)
{
    // Each item gets a trailing ";", the form desktop-entry lists take: {"a", "b"} gives "a;b;",
    // and an empty list gives "".
    QString value;
    for (const QString &item : items) {
        value += item + u';';
    }
    return value;
}

bool sameType(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Desktop-entry string values escape a backslash as "\\"; line breaks cannot be written.
QString escapeDesktopString(const QString &text)
{
    QString out = text;
    out.replace(u'\\', QStringLiteral("\\\\"));
    return out;
}

QString escapeXml(const QString &text)
{
    return text.toHtmlEscaped();
}

bool writeIfChanged(const QString &path, const QByteArray &content)
{
    // True only when the file was written. Equal content already on disk returns false without a
    // write, so callers skip the database refresh that follows a change. A failed write is logged
    // and also returns false.
    std::string current;
    if (winport::readUserFile(narrowPath(path).constData(), PROFILE_FILE_MAX_BYTES, current) ==
                USER_FILE_READ &&
        QByteArray::fromStdString(current) == content) {
        return false;
    }
    if (!replaceFile(path, content, 0644, FileMode::KeepExisting)) {
        GetLogWriter()->WriteLog(2, "association file %s not written", narrowPath(path).data());
        return false;
    }
    return true;
}

// Puts our entry first in the list of one mimeapps.list section, keeping the others.
void putFirst(const char16_t *section, const QString &mimeType, const QString &listPath)
{
    QStringList items = splitList(readProfile(section, mimeType, listPath));
    // Removing before prepending leaves exactly one copy of the id, even when it stood further
    // back or twice.
    items.removeAll(QString::fromLatin1(kDesktopFileId));
    items.prepend(QString::fromLatin1(kDesktopFileId));
    WritePrivateProfileStringW(section, wide(mimeType), wide(joinList(items)), wide(listPath));
}

// Takes our entry out of one section's list; a list left empty goes with its key.
void takeOut(const char16_t *section, const QString &mimeType, const QString &listPath)
{
    QStringList items = splitList(readProfile(section, mimeType, listPath));
    // removeAll gives the number taken out; when the id was not listed, the file is not touched.
    if (items.removeAll(QString::fromLatin1(kDesktopFileId)) == 0) {
        return;
    }
    WritePrivateProfileStringW(section, wide(mimeType),
                               items.isEmpty() ? nullptr : wide(joinList(items)), wide(listPath));
}

// exec and icon as they stand in the file (escaped).
QByteArray desktopFileContent(const QString &exec, const QString &icon,
                              const QStringList &mimeTypes)
{
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=Tessaro Player\n"
                                  "Comment=Plays the recordings of vehicle video recorders\n");
    text += QStringLiteral("Exec=") + exec + u'\n';
    if (!icon.isEmpty()) {
        text += QStringLiteral("Icon=") + icon + u'\n';
    }
    text += QStringLiteral("Terminal=false\n"
                           "NoDisplay=true\n"
                           "Categories=AudioVideo;Video;Player;\n");
    text += QStringLiteral("MimeType=") + joinList(mimeTypes) + u'\n';
    return text.toUtf8();
}

QStringList desktopMimeTypes()
{
    if (!QFile::exists(desktopFilePath())) {
        return {};
    }
    return splitList(readProfile(kEntrySection, QStringLiteral("MimeType"), desktopFilePath()));
}

void refreshDesktopDatabase()
{
    // The cache only serves "open with" lists; without the tool the defaults still work.
    runAndWait({QStringLiteral("update-desktop-database"), dataHome() + "/applications"});
}

} // namespace

QString associationMimeType(const QString &extension, const QString &progId)
{
    if (!validExtension(extension) || !validProgId(progId)) {
        return {};
    }
    const QString own = ownMimeType(progId);
    // A type the system already has (".avi" is one) is used as it is: installing a second type
    // for the same files would change how every other program sees them.
    const QMimeDatabase db;
    // The database is asked about the name "file" plus the extension. The first type it gives that
    // does not start with "video/x-varu-" (the form ownMimeType gives a ProgID starting "VARU.")
    // wins, so such a type installed earlier is not taken for the system's. When no other type is
    // found, the program's own type is used.
    for (const QMimeType &type : db.mimeTypesForFileName(QStringLiteral("file") + extension)) {
        if (!type.name().startsWith(QStringLiteral("video/x-varu-"))) {
            return type.name();
        }
    }
    return own;
}

QString desktopFilePath()
{
    return dataHome() + QStringLiteral("/applications/") + QString::fromLatin1(kDesktopFileId);
}

QString mimeAppsListPath()
{
    return configHome() + QStringLiteral("/mimeapps.list");
}

QString mimePackagePath(const QString &mimeType)
{
    // "video/x-cam-rec" becomes ".../mime/packages/tessaro-video-x-cam-rec.xml", since "/" cannot
    // stand in a file name.
    QString name = mimeType;
    name.replace(u'/', u'-');
    return dataHome() + QStringLiteral("/mime/packages/tessaro-") + name + QStringLiteral(".xml");
}

QString desktopExecValue(const QString &programPath)
{
    // Quoted argument rules of the desktop entry: ", `, $ and \ take a backslash inside the
    // quotes, % doubles; then the string rule doubles every backslash once more.
    QString quoted;
    // Example: /opt/a$b becomes /opt/a\$b inside the quotes, and the string rule then gives
    // "/opt/a\\$b" %f. A "%" in the path doubles so it is not read as a field code like %f.
    for (const QChar c : programPath) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') {
            quoted += u'\\';
        } else if (c == u'%') {
            quoted += u'%';
        }
        quoted += c;
    }
    return escapeDesktopString(u'"' + quoted + u'"') + QStringLiteral(" %f");
}

bool RemoveFileAssociation(const QString &extension, const QString &progId,
                           const QString &programPath)
{
    // Another program's default for the type, or a desktop file naming another executable, is left
    // alone and false is returned.
    if (!IsFileAssociated(extension, progId, programPath)) {
        return false;
    }
    const QString type = associationMimeType(extension, progId);
    takeOut(kDefaultSection, type, mimeAppsListPath());
    takeOut(kAddedSection, type, mimeAppsListPath());

    // One desktop file serves every associated extension, so only this type leaves its list. The
    // file is deleted only when no type remains.
    QStringList types = desktopMimeTypes();
    types.removeIf([&](const QString &t) { return sameType(t, type); });
    if (types.isEmpty()) {
        QFile::remove(desktopFilePath());
    } else {
        // Exec and Icon are read back from the existing file, so the rewrite changes only the
        // MimeType list.
        const QString exec = readProfile(kEntrySection, QStringLiteral("Exec"), desktopFilePath());
        const QString icon = readProfile(kEntrySection, QStringLiteral("Icon"), desktopFilePath());
        writeIfChanged(desktopFilePath(), desktopFileContent(exec, icon, types));
    }
    refreshDesktopDatabase();
    return true;
}

} // namespace tsr

bool IsFileAssociated(const QString &extension, const QString &progId, const QString &programPath)
{
    using namespace tsr;
    const QString type = associationMimeType(extension, progId);
    if (type.isEmpty() || programPath.isEmpty()) {
        return false;
    }
    const QStringList defaults = splitList(readProfile(kDefaultSection, type, mimeAppsListPath()));
    // Counts only as the first entry of Default Applications; being further back, or only among
    // added associations, does not.
    if (defaults.isEmpty() || defaults.first() != QString::fromLatin1(kDesktopFileId)) {
        return false;
    }
    if (!QFile::exists(desktopFilePath())) {
        return false;
    }
    const QString exec = readProfile(kEntrySection, QStringLiteral("Exec"), desktopFilePath());
    // Compared with the Exec line this program would write for programPath now, so a desktop file
    // naming the program at another path does not count.
    if (exec.compare(desktopExecValue(programPath), Qt::CaseInsensitive) != 0) {
        return false;
    }
    const QStringList types = desktopMimeTypes();
    return std::any_of(types.begin(), types.end(),
                       [&](const QString &t) { return sameType(t, type); });
}

void SetFileAssociation(const QString &extension, const QString &programPath, const QString &progId,
                        const QString &icon, const QString &description)
{
    using namespace tsr;
    const QString type = associationMimeType(extension, progId);
    // Desktop-entry values hold no line break, so a path or icon with one is refused instead of
    // being written across lines.
    if (type.isEmpty() || programPath.isEmpty() || programPath.contains(u'\n') ||
        programPath.contains(u'\r') || icon.contains(u'\n') || icon.contains(u'\r')) {
        GetLogWriter()->WriteLog(2, "association of %s refused", extension.toUtf8().constData());
        return;
    }
    if (!makeFolders(dataHome() + QStringLiteral("/applications"), 0700) ||
        !makeFolders(configHome(), 0700)) {
        GetLogWriter()->WriteLog(2, "association folders not made below %s",
                                 narrowPath(dataHome()).constData());
        return;
    }

    // Only the program's own type gets a package, never one the system already knows. The mime
    // database is rebuilt only when the package content changed.
    if (type == ownMimeType(progId) && makeFolders(dataHome() + "/mime/packages", 0700)) {
        const QString package =
                QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<mime-info "
                               "xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                               "  <mime-type type=\"%1\">\n"
                               "    <comment>%2</comment>\n"
                               "    <glob pattern=\"*%3\"/>\n"
                               "  </mime-type>\n"
                               "</mime-info>\n")
                        .arg(type, escapeXml(description), extension.toLower());
        if (writeIfChanged(mimePackagePath(type), package.toUtf8())) {
            runAndWait({QStringLiteral("update-mime-database"), dataHome() + "/mime"});
        }
    }

    // The type is added once, and the types of other extensions already in the file stay.
    QStringList types = desktopMimeTypes();
    if (std::none_of(types.begin(), types.end(),
                     [&](const QString &t) { return sameType(t, type); })) {
        types.append(type);
    }
    // The Icon line is written only for an absolute path to an existing file; otherwise it is left
    // out.
    const QString iconValue =
            icon.startsWith(u'/') && QFile::exists(icon) ? escapeDesktopString(icon) : QString();
    if (writeIfChanged(desktopFilePath(),
                       desktopFileContent(desktopExecValue(programPath), iconValue, types))) {
        refreshDesktopDatabase();
    }

    // The desktop file is written first, then mimeapps.list is pointed at it. Both the default
    // list and the added associations get the id first, and the other entries stay behind it.
    putFirst(kDefaultSection, type, mimeAppsListPath());
    putFirst(kAddedSection, type, mimeAppsListPath());
}
