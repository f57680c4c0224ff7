/*
 * Resolves paths whose letter case may differ from the names on disk, and reads theme files and
 * pictures through them. FindFileNoCase walks a path one component at a time; ReadThemeFile reads
 * the resolved file through winport::readUserFile under a size cap, and ReadThemeImage decodes
 * those bytes.
 */
#include "theme_lookup.h"

#include "winport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QStringList>

#include <string>

namespace tsr {

QString FindFileNoCase(const QString &path)
{
    // The exact path costs a single check, so folder listings are read only when it fails.
    if (path.isEmpty() || QFileInfo::exists(path)) {
        return path;
    }
    const bool absolute = path.startsWith(QLatin1Char('/'));
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // A relative path is walked from "." and its "./" prefix is stripped at the end, so the result
    // stays relative like the input.
    QString current = absolute ? QStringLiteral("/") : QStringLiteral(".");
    for (const QString &part : parts) {
        QString next = QDir(current).filePath(part);
        if (!QFileInfo::exists(next)) {
            const QStringList names = QDir(current).entryList(
                    QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
            QString match;
            for (const QString &name : names) {
                if (name.compare(part, Qt::CaseInsensitive) == 0) {
                    match = name;
                    break;
                }
            }
            // One component with no match anywhere ends the search, and the caller gets its own
            // path back.
            if (match.isEmpty()) {
                return path;
            }
            next = QDir(current).filePath(match);
        }
        current = next;
    }
    return absolute ? current
                    : (current.startsWith(QLatin1String("./")) ? current.mid(2) : current);
}

QByteArray ReadThemeFile(const QString &path)
{
    if (path.isEmpty()) {
        return {};
    }
    std::string bytes;
    if (winport::readUserFile(QFile::encodeName(FindFileNoCase(path)).constData(),
                              kMaxThemePictureBytes, bytes) != USER_FILE_READ) {
        return {};
    }
    return QByteArray::fromStdString(bytes);
}

QImage ReadThemeImage(const QString &path)
{
    QByteArray bytes = ReadThemeFile(path);
    if (bytes.isEmpty()) {
        return {};
    }
    // Decoding from a buffer over the bytes already read means the file is opened once, under the
    // size cap.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).read();
}

} // namespace tsr
