/*
 * Gives the map's texts in the player's language. setMapLanguage records the language name, and
 * from it a flag that picks the English or Chinese column of a fixed table for mapText.
 * languageText looks up a numbered string in that language file, inside the language folder beside
 * the library. Before setMapLanguage is called, mapText gives English and languageText gives
 * empty.
 */
#include "map_texts.h"

#include "map_config.h"
#include "winport.h"

#include <QByteArray>
#include <QFileInfo>

#include <atomic>
#include <mutex>
#include <string>

namespace tsr::map {

namespace {

// Atomic so that mapText reads the flag without taking the lock.
std::atomic<bool> g_chinese{false};
std::mutex g_languageLock;
// Guarded by g_languageLock: the language file's name as the player gave it.
QString g_languageName;

struct TextRow {
    MapText id;
    const char *english;
    const char *chinese;
};

constexpr TextRow kTexts[] = {
        {MapText::TilesMissing, "Map tiles are not available", "地图图块不可用"},
        {MapText::ZoomIn, "Zoom in", "放大"},
        {MapText::ZoomOut, "Zoom out", "缩小"},
        {MapText::CentreVehicle, "Centre on the vehicle", "车辆居中"},
        {MapText::MapTypes, "Map type", "地图类型"},
};

} // namespace

void setMapLanguage(const char *languageName)
{
    // The name is trimmed and lower-cased first, so " ChineseSimplified " sets the flag; any other
    // name clears it.
    g_chinese = QByteArray(languageName).trimmed().toLower().startsWith("chinese");
    std::lock_guard<std::mutex> guard(g_languageLock);
    g_languageName = QString::fromUtf8(languageName);
}

QString languageText(int id)
{
    QString name;
    {
        std::lock_guard<std::mutex> guard(g_languageLock);
        // Copied under the lock and used unlocked, so the file read below holds no lock.
        name = g_languageName;
    }
    // A name from the settings file: nothing outside the language folder is read.
    if (id <= 0 || name.isEmpty() || name.contains(QLatin1Char('/')) ||
        name == QLatin1String(".") || name == QLatin1String("..")) {
        return {};
    }
    const QString folder = libraryFolder();
    if (folder.isEmpty()) {
        return {};
    }
    const QString path = folder + QLatin1String("/language/") + name;
    if (!QFileInfo(path).isFile()) {
        return {};
    }
    // A text is read into 256 UTF-16 units; the count returned, not the array's zeros, bounds the
    // string built from it.
    constexpr DWORD kRoom = 256;
    char16_t text[kRoom] = {};
    const std::u16string key = QString::number(id).toStdU16String();
    const std::u16string file = path.toStdU16String();
    const DWORD length =
            GetPrivateProfileStringW(u"STRING", key.c_str(), u"", text, kRoom, file.c_str());
    return QString::fromUtf16(text, static_cast<qsizetype>(length)).trimmed();
}

QString mapText(MapText id)
{
    for (const TextRow &row : kTexts) {
        if (row.id == id) {
            return QString::fromUtf8(g_chinese ? row.chinese : row.english);
        }
    }
    // An id with no row in the table gives an empty string.
    return {};
}

} // namespace tsr::map
