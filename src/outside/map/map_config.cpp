/*
 * Finds the settings file and the folders the map works with, and reads the map types out of the
 * settings file. configPath picks the file, readMapSources turns its [MapN] sections into
 * MapSource values, and setSource resolves each Source value to a server template or a tile
 * folder, relative to the file's own folder. The home folder, got through winport, backs the XDG
 * defaults of both the settings file and the tile cache.
 */
#include "map_config.h"

#include "map_geo.h"
#include "winport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <string>

#include <dlfcn.h>

namespace tsr::map {

namespace {

// The user's home; without one (no HOME and no home in the user database) the private folder
// of this user, never the root of the file system.
QString homeFolder()
{
    char folder[4096] = {};
    // The private folder is asked for only when the home folder gives 0; the empty result comes
    // only when both give 0.
    if (GetUserHomeFolder(folder, sizeof folder) == 0 &&
        GetPrivateUserFolder(folder, sizeof folder) == 0) {
        return {};
    }
    QString home = QFile::decodeName(folder);
    // Trailing slashes are dropped so that joined paths get no doubled slash: "/home/u//" gives
    // "/home/u", while a lone "/" stays as it is.
    while (home.size() > 1 && home.endsWith(QLatin1Char('/'))) {
        home.chop(1);
    }
    return home;
}

QString homeOr(const char *variable, const char *underHome)
{
    const QString value = qEnvironmentVariable(variable);
    // An empty or relative value is ignored: XDG_CACHE_HOME=cache gives the home folder plus
    // "/.cache".
    if (!value.isEmpty() && QDir::isAbsolutePath(value)) {
        return value;
    }
    return homeFolder() + QLatin1Char('/') + QLatin1String(underHome);
}

// Sets a folder or an address from a Source value.
void setSource(MapSource &source, const QString &value, const QString &iniFolder)
{
    if (value.isEmpty()) {
        return;
    }
    const QUrl url(value);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        source.urlTemplate = value;
        return;
    }
    QString folder;
    if (scheme == QLatin1String("file")) {
        folder = url.toLocalFile();
    } else if (scheme.isEmpty() || value.startsWith(QLatin1Char('/')) ||
               value.startsWith(QLatin1Char('~'))) {
        folder = value;
    } else {
        return; // some other scheme: no tiles
    }
    // Only "~" and "~/..." are expanded: "~/tiles" becomes the home folder plus "/tiles", and
    // "~bob/t" is left as it is and so counts as relative.
    if (folder == QLatin1String("~") || folder.startsWith(QLatin1String("~/"))) {
        folder = homeFolder() + folder.mid(1);
    }
    if (QDir::isRelativePath(folder)) {
        folder = iniFolder + QLatin1Char('/') + folder;
    }
    // cleanPath folds "." and ".." away, so "maps/../tiles" beside /etc/x/orvenil.ini becomes
    // /etc/x/tiles.
    source.tileFolder = QDir::cleanPath(folder);
}

} // namespace

QString libraryFolder()
{
    Dl_info info{};
    // The address of configPath lies inside this library, so dladdr names the library's file;
    // absolutePath then drops the file name.
    if (dladdr(reinterpret_cast<void *>(&configPath), &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}

QString configPath()
{
    const QString named = qEnvironmentVariable("ORVENIL_CONFIG");
    // A set ORVENIL_CONFIG that names no existing file yields empty, with no fall back to the
    // other places.
    if (!named.isEmpty()) {
        return QFileInfo::exists(named) ? named : QString();
    }
    const QString user =
            homeOr("XDG_CONFIG_HOME", ".config") + QLatin1String("/player/orvenil.ini");
    if (QFileInfo::exists(user)) {
        return user;
    }
    const QString folder = libraryFolder();
    const QString beside = folder + QLatin1String("/orvenil.ini");
    if (!folder.isEmpty() && QFileInfo::exists(beside)) {
        return beside;
    }
    return {};
}

QList<MapSource> readMapSources(const QString &path)
{
    QList<MapSource> sources;
    // A settings file is a few lines: a pipe, a device or a huge file in its place is none, and
    // gives no types.
    std::string content;
    if (path.isEmpty() ||
        winport::readUserFile(QFile::encodeName(path).constData(), PROFILE_FILE_MAX_BYTES,
                              content) != USER_FILE_READ) {
        return sources;
    }
    const QString text = QString::fromUtf8(content.data(), static_cast<qsizetype>(content.size()));
    const QString iniFolder = QFileInfo(path).absolutePath();

    MapSource *current = nullptr;
    // trimmed also strips a '\r', so files with CRLF line ends read the same.
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) ||
            line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // Reset at every header, so keys under an unknown section such as [General] or [Map12]
            // are ignored.
            current = nullptr;
            const QString section = line.mid(1, line.size() - 2).trimmed();
            // Exactly "Map" plus one digit in any case: "[map7]" is type 7, while "[Map 7]" is not
            // a map type.
            if (section.size() == 4 &&
                section.startsWith(QLatin1String("map"), Qt::CaseInsensitive) &&
                section[3].isDigit()) {
                const int type = section[3].digitValue();
                auto known = std::find_if(sources.begin(), sources.end(),
                                          [&](const MapSource &s) { return s.type == type; });
                if (known == sources.end()) {
                    MapSource source;
                    source.type = type;
                    source.name = QStringLiteral("Map %1").arg(type);
                    sources.append(source);
                    known = sources.end() - 1;
                }
                // Appending happens only at a header, after current was cleared, so this pointer
                // into sources is never used across an append. A repeated section reopens the same
                // entry.
                current = &*known;
            }
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Lines with no '=', or with '=' first and so no key, are skipped.
        if (current == nullptr || equals <= 0) {
            continue;
        }
        const QString key = line.left(equals).trimmed().toLower();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QLatin1String("name")) {
            if (!value.isEmpty()) {
                current->name = value;
            }
        } else if (key == QLatin1String("source")) {
            // Cleared first so a later Source line replaces the earlier one rather than adding to
            // it.
            current->urlTemplate.clear();
            current->tileFolder.clear();
            setSource(*current, value, iniFolder);
        } else if (key == QLatin1String("maxzoom")) {
            bool ok = false;
            const int zoom = value.toInt(&ok);
            if (ok) {
                // MaxZoom=25 gives 20 and MaxZoom=0 gives 1; a value that is not a number keeps
                // the one before.
                current->maxZoom = std::clamp(zoom, kMinZoom, kMaxZoomLimit);
            }
        } else if (key == QLatin1String("attribution")) {
            current->attribution = value;
        } else if (key == QLatin1String("text")) {
            bool ok = false;
            const int id = value.toInt(&ok);
            // A value that is not a number, or is 0 or less, gives 0.
            current->textId = ok && id > 0 ? id : 0;
        }
    }
    // Entries were made in the order their sections first appear; the sort orders them by type.
    std::sort(sources.begin(), sources.end(),
              [](const MapSource &a, const MapSource &b) { return a.type < b.type; });
    return sources;
}

QString tileCacheFolder(int type)
{
    // Type 3 with no XDG_CACHE_HOME gives ~/.cache/player/tiles/3.
    return homeOr("XDG_CACHE_HOME", ".cache") + QStringLiteral("/player/tiles/%1").arg(type);
}

} // namespace tsr::map
