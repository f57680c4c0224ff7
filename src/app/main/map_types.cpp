/*
 * Finds the map library's settings file and reads the map types it names. mapConfigPath tries its
 * candidates in a fixed order of precedence. readMapTypeNames lists the file's sections through
 * the profile API and keeps those named "map" plus one digit. Each type gets a display name and
 * the list comes back sorted by type.
 */
#include "map_types.h"

#include "CLanguage.h"
#include "user_folders.h"
#include "winport.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <vector>

namespace tsr {

namespace {

// The sizes are in UTF-16 units, the section-name list first, then one Name value.
constexpr DWORD kSectionRoom = 8192;
constexpr DWORD kNameRoom = 256;

} // namespace

QString mapConfigPath(const QString &programFolder)
{
    // A set ORVENIL_CONFIG wins outright: if its file is missing the result is empty, with no
    // fallback to the other places.
    const QString named = qEnvironmentVariable("ORVENIL_CONFIG");
    if (!named.isEmpty()) {
        return QFileInfo::exists(named) ? named : QString();
    }
    const QString user = configHome() + QStringLiteral("/player/orvenil.ini");
    if (QFileInfo::exists(user)) {
        return user;
    }
    if (programFolder.isEmpty()) {
        return {};
    }
    const QString beside = QDir(programFolder).filePath(QStringLiteral("orvenil.ini"));
    return QFileInfo::exists(beside) ? beside : QString();
}

QList<MapTypeName> readMapTypeNames(const QString &path)
{
    QList<MapTypeName> types;
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        return types;
    }
    const std::u16string file = path.toStdU16String();
    std::vector<char16_t> sections(kSectionRoom);
    // With a null section, the profile API returns every section name, each followed by a zero.
    const DWORD length = GetPrivateProfileStringW(nullptr, nullptr, u"", sections.data(),
                                                  kSectionRoom, file.c_str());
    // The list is zero-separated section names; the library knows [Map0] to [Map9].
    for (const QString &section :
         QString::fromUtf16(sections.data(), qsizetype(length)).split(QChar(0))) {
        const QString trimmed = section.trimmed();
        // Exactly "map" (any case) plus one digit; "Map10" and the empty pieces after the last
        // zero are skipped.
        if (trimmed.size() != 4 || !trimmed.startsWith(QLatin1String("map"), Qt::CaseInsensitive) ||
            !trimmed[3].isDigit()) {
            continue;
        }
        const int type = trimmed[3].digitValue();
        // When the same digit appears twice, for example Map1 and MAP1, the first section read
        // wins.
        if (std::any_of(types.begin(), types.end(),
                        [type](const MapTypeName &t) { return t.type == type; })) {
            continue;
        }
        const std::u16string sectionName = trimmed.toStdU16String();
        char16_t name[kNameRoom] = {};
        const DWORD nameLength = GetPrivateProfileStringW(sectionName.c_str(), u"Name", u"", name,
                                                          kNameRoom, file.c_str());
        QString text = QString::fromUtf16(name, qsizetype(nameLength)).trimmed();
        const UINT textId = GetPrivateProfileIntW(sectionName.c_str(), u"Text", 0, file.c_str());
        // The translated Text wins, then the trimmed Name, then "Map N".
        if (const QString translated = textId > 0 ? LangText(static_cast<int>(textId)) : QString();
            !translated.isEmpty()) {
            text = translated;
        } else if (text.isEmpty()) {
            text = QStringLiteral("Map %1").arg(type);
        }
        types.append(MapTypeName{type, text});
    }
    std::sort(types.begin(), types.end(),
              [](const MapTypeName &a, const MapTypeName &b) { return a.type < b.type; });
    return types;
}

} // namespace tsr
