/*
 * Reads and writes the player's settings in a per-user INI file, backed by a template of the same
 * name in the program folder. Load must run first: it fixes the program folder, makes the user's
 * file from the template when there is none, loads the language texts, reads the map, video and
 * OSD values into members, and works out what the command line opens. Every read looks first in
 * m_unwritten, which holds values whose write failed, then in the user's file. Several reads fall
 * back to the template's value, and checked reads refuse texts that are too long or numbers out of
 * range. Writes go through writeValues, which keeps failed values in memory and tells the user
 * once.
 */
#include "CSetting.h"

#include "CLanguage.h"
#include "CLogWriter.h"
#include "file_association.h"
#include "path_bytes.h"
#include "qt_translations.h"
#include "runtime_helpers.h"
#include "user_folders.h"
#include "utilities.h"
#include "winport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace {

// Section names of the settings file, given as the first argument of every profile call.
constexpr char16_t kLanguage[] = u"LANGUAGE";
constexpr char16_t kMap[] = u"MAP";
constexpr char16_t kVideo[] = u"VIDEO";
constexpr char16_t kPicker[] = u"Picker";
constexpr char16_t kConfig[] = u"CONFIG";
constexpr char16_t kSystem[] = u"SYSTEM";
constexpr char16_t kCheakStat[] = u"CHEAKSTAT";
constexpr char16_t kConvert[] = u"CONVERT";
constexpr char16_t kPassword[] = u"PASSWORD";
constexpr char16_t kApp[] = u"APP";
constexpr char16_t kUser[] = u"USER";

// Texts are read into 260-character buffers: the paths and the title may use 259 characters,
// every other text 258.
constexpr int kLongText = 259;
constexpr int kShortText = 258;
// Texts are read with room beyond those limits, so a longer value is seen and refused.
constexpr DWORD kReadRoom = 4096;

// The settings template in the program folder.
const QString kTemplateName = QStringLiteral("Player.ini");

// More languages than any language file set offers; a larger COUNT is a damaged file.
constexpr int kMaxLanguages = 64;

// The map library knows the types [Map0] to [Map9].
constexpr int kMaxMapType = 9;

// The language text naming the locale of Qt's own texts ("zh_CN").
constexpr int kQtLocaleText = 20825;

// Guards only the making and release of the single CSetting in GetSetting and ReleaseSetting, not
// its members.
std::mutex g_settingLock;
// Guarded by g_settingLock:
CSetting *g_setting = nullptr;

// Builds numbered keys from a prefix and a decimal number, such as N3 or FILE2.
QString key(const char *prefix, int n)
{
    return QString::fromLatin1(prefix) + QString::number(n);
}

// The profile functions trim a value and take away one pair of enclosing quotes; quoting such a
// value keeps it as it was.
QString profileValue(const QString &value)
{
    // For example "  a b " is padded and is written as "\"  a b \"", and 'x' in single quotes is
    // enclosed and gets a pair of double quotes around it; abc is written as it is.
    const bool padded = value != value.trimmed();
    const bool enclosed = value.size() >= 2 && value.front() == value.back() &&
                          (value.front() == u'"' || value.front() == u'\'');
    return padded || enclosed ? u'"' + value + u'"' : value;
}

// The map position is written at most this often while it changes (and once more at exit).
constexpr qint64 kPositionWriteIntervalMs = 5000;

// Whether a text may be written: it fits the file's limit and holds no line break.
bool fitsText(const QString &name, const QString &value, int maxLength)
{
    // A NUL would end the text in the wide-string call, and a line break would start a new line of
    // the INI file. maxLength counts UTF-16 code units (QString::size).
    if (value.size() > maxLength || value.contains(u'\n') || value.contains(u'\r') ||
        value.contains(QChar(0))) {
        GetLogWriter()->WriteLog(2, "setting %s refused: %lld characters or a line break",
                                 name.toUtf8().constData(), static_cast<long long>(value.size()));
        return false;
    }
    return true;
}

} // namespace

namespace tsr {

// Any ASCII digits serve, as long as writer and reader agree; files from other programs
// never reach this store.
const std::array<std::uint8_t, kPasswordEntryBytes> kPasswordScramble = {
        '7', '3', '0', '5', '1', '8', '2', '6', '4', '9', '1', '5', '8', '0',
        '3', '7', '2', '9', '6', '4', '4', '8', '1', '7', '3', '0', '2', '9',
        '5', '6', '9', '2', '6', '4', '0', '1', '7', '3', '8', '5'};

PasswordList::PasswordList(std::vector<PasswordEntry> entries)
    : m_entries(std::move(entries))
{}

const char *PasswordList::data() const
{
    // The entry must be exactly kPasswordEntryBytes long with no padding, so data() reads the
    // vector as one run of fixed-size entries. An empty list gives nullptr, not a pointer to
    // nothing.
    static_assert(sizeof(PasswordEntry) == kPasswordEntryBytes);
    return m_entries.empty() ? nullptr : m_entries.front().data();
}

} // namespace tsr

// Starts with an empty shared list, so the list pointer is set before LoadPasswordFile runs.
CSetting::CSetting()
    : m_pPasswordList(std::make_shared<const tsr::PasswordList>())
{}

CSetting::~CSetting()
{
    // Passwords do not stay behind in freed memory.
    volatile char *p = m_szPassword;
    // Writes through a volatile pointer, so the compiler cannot drop the stores as dead writes to
    // memory that is about to be freed.
    for (std::size_t i = 0; i < sizeof m_szPassword; ++i) {
        p[i] = 0;
    }
    m_pendingPassword.fill(0);
}

void CSetting::SetProgramPath(const QString &exePath)
{
    // Only stored here. When it is not empty, Load uses it instead of asking for the module path,
    // and takes m_strAppDir from it.
    m_programPath = exePath;
}

void CSetting::SetEngineCalls(const tsr::SettingEngineCalls &calls)
{
    // The calls are copied. ApplyRgb16 and ApplyWatermark skip any call that is null, so settings
    // can be loaded before an engine is set, or with none.
    m_engine = calls;
}

void CSetting::SetFileRelationQuestion(std::function<void()> ask)
{
    // Load calls it when a recording extension is not associated with this program; it may be left
    // empty.
    m_askFileRelation = std::move(ask);
}

void CSetting::SetUnwritableNotice(std::function<void(const QString &file)> tell)
{
    m_tellUnwritable = std::move(tell);
}

QString CSetting::GetExePath() const
{
    // Empty until Load fills m_szExePath.
    return tsr::fromWide(m_szExePath);
}

// ---- Profile access ----------------------------------------------------------------------------

int CSetting::readInt(const char16_t *section, const QString &name, int defaultValue) const
{
    {
        // A value whose write failed is answered from memory first, so the program keeps seeing
        // the user's choice. The key is the section and the lower-cased name, so ShowMap and
        // SHOWMAP are one entry.
        const std::lock_guard<std::mutex> lock(m_unwrittenLock);
        if (const auto kept = m_unwritten.find({section, name.toLower()});
            kept != m_unwritten.end()) {
            // A kept text that is no number answers 0 (QString::toInt).
            return kept->second.toInt();
        }
    }
    return static_cast<int>(
            GetPrivateProfileIntW(section, tsr::wide(name), defaultValue, tsr::wide(m_strIniFile)));
}

void CSetting::writeInt(const char16_t *section, const QString &name, int value)
{
    // The result is dropped: writeValues has already kept a failed value in m_unwritten and
    // reported it.
    writeValue(section, name, QString::number(value));
}

bool CSetting::writeValue(const char16_t *section, const QString &name, const QString &value)
{
    return writeValues(section, {{name, value}});
}

bool CSetting::writeValues(const char16_t *section,
                           const std::vector<std::pair<QString, QString>> &values)
{
    // The quoted copies are built first and held in texts for the whole call, so the pointers
    // taken from them below still refer to live strings during the write.
    std::vector<QString> texts;
    for (const auto &value : values) {
        texts.push_back(profileValue(value.second));
    }
    std::vector<LPCWSTR> nameArgs;
    std::vector<LPCWSTR> textArgs;
    for (std::size_t i = 0; i < values.size(); ++i) {
        nameArgs.push_back(tsr::wide(values[i].first));
        textArgs.push_back(tsr::wide(texts[i]));
    }
    // All values of one call go to the file in a single write, so longitude and latitude travel
    // together.
    const bool written = WritePrivateProfileValuesW(section, nameArgs.data(), textArgs.data(),
                                                    static_cast<DWORD>(values.size()),
                                                    tsr::wide(m_strIniFile)) != FALSE;
    {
        // On success each key leaves m_unwritten. On failure each value is kept unquoted, so later
        // reads answer it for the rest of the run.
        const std::lock_guard<std::mutex> lock(m_unwrittenLock);
        for (const auto &[name, value] : values) {
            const std::pair<std::u16string, QString> key{section, name.toLower()};
            if (written) {
                m_unwritten.erase(key);
            } else {
                m_unwritten[key] = value;
            }
        }
    }
    if (written) {
        return true;
    }
    GetLogWriter()->WriteLog(2, "setting %s not written to %s",
                             values.front().first.toUtf8().constData(),
                             m_strIniFile.toUtf8().constData());
    tellUnwritable(m_strIniFile);
    return false;
}

void CSetting::tellUnwritable(const QString &file)
{
    // The notice is given at most once for each CSetting, so the user is not warned at every
    // failed write. The flag is set even when no callback is set.
    if (!m_bToldUnwritable) {
        m_bToldUnwritable = true;
        if (m_tellUnwritable) {
            m_tellUnwritable(file);
        }
    }
}

QString CSetting::readText(const char16_t *section, const QString &name,
                           const QString &defaultValue, int maxLength) const
{
    {
        const std::lock_guard<std::mutex> lock(m_unwrittenLock);
        if (const auto kept = m_unwritten.find({section, name.toLower()});
            kept != m_unwritten.end()) {
            return kept->second;
        }
    }
    // The buffer is far larger than any limit, so an over-long value shows as a length above
    // maxLength instead of being cut silently at the limit.
    std::unique_ptr<WCHAR[]> buffer(new WCHAR[kReadRoom]);
    const DWORD length = GetPrivateProfileStringW(section, tsr::wide(name), tsr::wide(defaultValue),
                                                  buffer.get(), kReadRoom, tsr::wide(m_strIniFile));
    // A value that is too long gives defaultValue, not a cut text. For example a 300-character
    // PATH checked against kLongText (259) reads as empty.
    if (length > static_cast<DWORD>(maxLength)) {
        GetLogWriter()->WriteLog(2, "setting %s longer than %d characters refused",
                                 name.toUtf8().constData(), maxLength);
        return defaultValue;
    }
    // The length excludes the terminator, so the text takes exactly that many code units.
    return QString::fromUtf16(buffer.get(), static_cast<qsizetype>(length));
}

bool CSetting::writeText(const char16_t *section, const QString &name, const QString &value,
                         int maxLength)
{
    // A refused value reaches neither the file nor m_unwritten. A value that fits answers true
    // even when its write fails, since it is then kept in memory.
    if (!fitsText(name, value, maxLength)) {
        return false;
    }
    writeValue(section, name, value);
    return true;
}

int CSetting::readLanguageInt(const QString &name, int defaultValue) const
{
    // The template's number, or defaultValue when it has none, becomes the default of the
    // user-file read, so a key missing there takes the template's number.
    const QString templateFile = m_strAppDir + kTemplateName;
    const int fromTemplate = static_cast<int>(GetPrivateProfileIntW(
            kLanguage, tsr::wide(name), defaultValue, tsr::wide(templateFile)));
    return readInt(kLanguage, name, fromTemplate);
}

QString CSetting::readLanguageText(const QString &name, const QString &defaultValue) const
{
    const QString templateFile = m_strAppDir + kTemplateName;
    std::unique_ptr<WCHAR[]> buffer(new WCHAR[kReadRoom]);
    const DWORD length =
            GetPrivateProfileStringW(kLanguage, tsr::wide(name), tsr::wide(defaultValue),
                                     buffer.get(), kReadRoom, tsr::wide(templateFile));
    // A template text longer than kShortText is dropped for defaultValue, just as an over-long
    // user value is.
    const QString fromTemplate =
            length > static_cast<DWORD>(kShortText)
                    ? defaultValue
                    : QString::fromUtf16(buffer.get(), static_cast<qsizetype>(length));
    return readText(kLanguage, name, fromTemplate, kShortText);
}

int CSetting::readCheckedInt(const char16_t *section, const QString &name, int defaultValue,
                             int low, int high) const
{
    // Written as a whole number and nothing else: "12abc", garbage bytes or a number beyond an int
    // is a damaged value, not the number its first digits make.
    const auto checked = [&](const QString &text) -> std::optional<int> {
        bool ok = false;
        // Base-10 toInt succeeds only when the text as a whole is a number within int range, so
        // "12abc" or "99999999999" counts as damaged. A value outside [low, high] fails too.
        const int value = text.toInt(&ok, 10);
        if (!ok || value < low || value > high) {
            return std::nullopt;
        }
        return value;
    };
    const QString templateFile = m_strAppDir + kTemplateName;
    std::unique_ptr<WCHAR[]> buffer(new WCHAR[kReadRoom]);
    // The template's value is checked by the same rule; when it is missing or damaged,
    // defaultValue becomes the fallback.
    const DWORD length = GetPrivateProfileStringW(section, tsr::wide(name), u"", buffer.get(),
                                                  kReadRoom, tsr::wide(templateFile));
    const int fallback = checked(QString::fromUtf16(buffer.get(), static_cast<qsizetype>(length)))
                                 .value_or(defaultValue);
    // The empty default tells a missing key from a damaged one, and only a non-empty bad value is
    // logged. Example: TYPE=12 with range 0 to 9 is logged and answers the template's TYPE, or 0.
    const QString text = readText(section, name, QString(), kShortText);
    if (const auto value = checked(text)) {
        return *value;
    }
    if (!text.isEmpty()) {
        GetLogWriter()->WriteLog(2, "setting %s damaged or out of range: %d used",
                                 name.toUtf8().constData(), fallback);
    }
    return fallback;
}

// ---- Load --------------------------------------------------------------------------------------

void CSetting::Load(const QStringList &arguments)
{
    // 1. The program and its folder.
    QString exePath = m_programPath;
    // The module path is asked for only when no path was set. With neither, exePath stays empty,
    // and so does its canonical form.
    if (exePath.isEmpty()) {
        char path[4096];
        if (GetModuleFileNameA(nullptr, path, sizeof path) != 0) {
            exePath = QString::fromUtf8(path);
        }
    }
    // Resolves links and relative parts, so the stored path names the real program, which is the
    // path the file associations use.
    if (const QString canonical = QFileInfo(exePath).canonicalFilePath(); !canonical.isEmpty()) {
        exePath = canonical;
    }
    std::fill(std::begin(m_szExePath), std::end(m_szExePath), u'\0');
    // m_szExePath is zeroed first and filled only when the path is shorter than MAX_PATH; a longer
    // path leaves it empty and is logged.
    if (exePath.size() < MAX_PATH) {
        std::copy(exePath.utf16(), exePath.utf16() + exePath.size(), m_szExePath);
    } else {
        GetLogWriter()->WriteLog(2, "program path of %lld characters does not fit",
                                 static_cast<long long>(exePath.size()));
    }
    if (m_programPath.isEmpty()) {
        m_strAppDir = QString::fromUtf8(GetExeFolder());
    } else {
        // With an explicit path the folder comes from it and is made to end in "/", since file
        // names are joined to m_strAppDir directly (m_strAppDir + kTemplateName).
        m_strAppDir = QFileInfo(exePath).absolutePath();
        if (!m_strAppDir.endsWith(u'/')) {
            m_strAppDir += u'/';
        }
    }

    // 2. The settings file, first copied from the program folder's template.
    const QString settingsFolder = tsr::configHome() + QStringLiteral("/player");
    // Mode 0700 keeps other users out of the settings folder; the settings file also holds [USER]
    // ADMINPASSWORD.
    tsr::makeFolders(settingsFolder, 0700);
    m_strIniFile = settingsFolder + QStringLiteral("/Player.ini");
    // Copies a save killed half way left behind.
    RemoveReplaceLeftovers(tsr::narrowPath(m_strIniFile).constData());
    const QString templateFile = m_strAppDir + kTemplateName;
    // Only where there is no file at all: one that cannot be read is kept as it is.
    if (CheckUserFile(tsr::narrowPath(m_strIniFile).constData(), PROFILE_FILE_MAX_BYTES) ==
                USER_FILE_MISSING &&
        QFileInfo::exists(templateFile)) {
        // Copied by content: the template may be read-only, the user's file must not be. A
        // template that is no settings file (a pipe, a huge file) is not copied.
        std::string content;
        // readUserFile refuses anything but a regular file of at most PROFILE_FILE_MAX_BYTES. The
        // copy is written with mode 0600 through replaceFile, and either failure is only logged.
        if (winport::readUserFile(tsr::narrowPath(templateFile).constData(), PROFILE_FILE_MAX_BYTES,
                                  content) != USER_FILE_READ ||
            !tsr::replaceFile(m_strIniFile, QByteArray::fromStdString(content), 0600,
                              tsr::FileMode::Exact)) {
            GetLogWriter()->WriteLog(2, "settings template %s not copied",
                                     templateFile.toUtf8().constData());
        }
    }
    // Checked again after the copy, so a file that exists but is damaged brings the notice now,
    // before any write is tried.
    if (CheckUserFile(tsr::narrowPath(m_strIniFile).constData(), PROFILE_FILE_MAX_BYTES) ==
        USER_FILE_DAMAGED) {
        // Also a file that is there but cannot be read: it is never written (the profile
        // functions refuse it), so the user learns now that changes will not be kept.
        GetLogWriter()->WriteLog(2, "settings file %s is damaged: the template's settings hold",
                                 m_strIniFile.toUtf8().constData());
        tellUnwritable(m_strIniFile);
    }

    // 3. Language texts.
    GetLanguage()->LoadFile(GetLanguageFile(GetLang()));
    // Qt's own buttons and dialogs speak the language too, and its calendars and dates follow
    // it; its file names their locale.
    const QString qtLocale = GetLanguage()->GetString(kQtLocaleText);
    // The locale text comes from the language file just loaded, or from the built-in English text
    // when that file lacks it; the translations are looked for from the program folder.
    tsr::installQtTranslations(qtLocale, m_strAppDir);
    tsr::setLanguageLocale(qtLocale);

    // 4. Map.
    m_nMapType = readCheckedInt(kMap, QStringLiteral("TYPE"), 0, 0, kMaxMapType);
    m_nFixGps = readInt(kMap, QStringLiteral("FIXGPS"), 0);
    m_nCarTimeout = readInt(kMap, QStringLiteral("CARTIMEOUT"), 2000);
    m_nTrackGps = readInt(kMap, QStringLiteral("TRACKGPS"), 0);

    // 5. Video, handed to the engine as read.
    m_nRgb16 = readInt(kVideo, QStringLiteral("RGB16"), 0);
    // Each video value goes to the engine as soon as it is read; with no engine calls set, this
    // does nothing.
    ApplyRgb16();
    m_nWatermark = readInt(kVideo, QStringLiteral("WATERMARK"), 0);
    ApplyWatermark();
    // Each OSD has its own enable key, and its position keys are a prefix plus OSDLEFT, OSDTOP and
    // OSDPOS. The I/O alarm has an empty prefix, so its keys are plain OSDLEFT and the rest, while
    // ACC's are ACCOSDLEFT and so on.
    const auto loadOsd = [&](OSD_SETTING &osd, const char *enableKey, int enable,
                             const char *prefix, int top) {
        const QString p = QString::fromLatin1(prefix);
        osd.nEnable = readInt(kVideo, QString::fromLatin1(enableKey), enable);
        osd.nLeft = readInt(kVideo, p + QStringLiteral("OSDLEFT"), 10);
        osd.nTop = readInt(kVideo, p + QStringLiteral("OSDTOP"), top);
        osd.nPos = readInt(kVideo, p + QStringLiteral("OSDPOS"), 0);
    };
    loadOsd(m_osdIoAlarm, "IOALARM", 1, "", 10);
    loadOsd(m_osdAcc, "ACC", 0, "ACC", 50);
    loadOsd(m_osdDriver, "DRIVER", 0, "DRIVER", 30);
    loadOsd(m_osdLicenseNum, "LICENSENUM", 0, "LICENSENUM", 70);
    m_nFilmMode = readInt(kVideo, QStringLiteral("FILMMODE"), 1);
    m_nWndNum = readInt(kVideo, QStringLiteral("WNDNUM"), 2);
    // A window count outside 1 to 3 becomes 2 in memory only; the file keeps its value.
    if (m_nWndNum < 1 || m_nWndNum > 3) {
        m_nWndNum = 2;
    }

    // 6. Association check switch.
    m_nAutoChk = readInt(kSystem, QStringLiteral("AUTOCHK"), 1);

    // 7. Output folder; the file keeps its value when it is replaced here.
    m_strOutputPath = readText(kConfig, QStringLiteral("PATH"), QString(), kLongText);
    if (m_strOutputPath.isEmpty() || !QFileInfo(m_strOutputPath).isDir()) {
        // The replacement ends in "/" and is made with mode 0755, below the folder
        // writableFolderBelow picks for the program folder.
        m_strOutputPath = tsr::writableFolderBelow(m_strAppDir) + QStringLiteral("Output/");
        tsr::makeFolders(m_strOutputPath, 0755);
    }

    // 8. Last folder.
    m_strLastFolder = readText(kConfig, QStringLiteral("LAST_FOLDER"), QString(), kLongText);

    // 9. Command line.
    loadCommandLine(arguments);

    // 10. The association question, for the first recording extension that is not ours.
    if (m_strOpenFolder.isEmpty() && m_strOpenFile.isEmpty() && m_nAutoChk != 0) {
        // Asked only at a plain start, with nothing to open and AUTOCHK on, and only once: the
        // first extension not associated with this program brings the question, and the loop
        // stops.
        for (const QString &extension : AssociationExtensions()) {
            if (!GetFileRelation(extension)) {
                if (m_askFileRelation) {
                    m_askFileRelation();
                }
                break;
            }
        }
    }

    // 11. Recording passwords.
    LoadPasswordFile();
}

void CSetting::loadCommandLine(const QStringList &arguments)
{
    // Both targets are cleared first, so a command line without arguments leaves nothing to open.
    m_strOpenFolder.clear();
    m_strOpenFile.clear();
    // The first argument is the program; the next non-empty one names what to open.
    QString candidate;
    // Empty arguments are skipped; only the first non-empty one counts and all later ones are
    // ignored.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (!arguments[i].isEmpty()) {
            candidate = arguments[i];
            break;
        }
    }
    // With no such argument both targets stay empty, and Load may go on to ask about file
    // associations.
    if (candidate.isEmpty()) {
        return;
    }
    // By the path's bytes: a card's folder name need not be UTF-8.
    const QString absolute = tsr::AbsolutePath(candidate);
    // Any folder is searched, also one on a write-protected memory card; everything else
    // (a file, a path that does not exist) is opened as a file, which reports what is wrong.
    if (tsr::IsFolder(absolute)) {
        m_strOpenFolder = absolute;
    } else {
        m_strOpenFile = absolute;
    }
}

void CSetting::SplitCommandLine(const QString &commandLine, QStringList &list)
{
    if (commandLine.isEmpty()) {
        return;
    }
    // Strips all leading and then trailing quotes, then spaces, in that order, and drops a piece
    // that ends up empty.
    const auto addPiece = [&](QString piece) {
        while (piece.startsWith(u'"')) {
            piece.remove(0, 1);
        }
        while (piece.endsWith(u'"')) {
            piece.chop(1);
        }
        while (piece.startsWith(u' ')) {
            piece.remove(0, 1);
        }
        while (piece.endsWith(u' ')) {
            piece.chop(1);
        }
        if (!piece.isEmpty()) {
            list.append(piece);
        }
    };
    qsizetype start = 0;
    // A piece ends only at a space right after a quote, so an unquoted space does not split.
    // Example: "C:\a b.exe" "D:\x y" gives C:\a b.exe and D:\x y, while a b stays one piece.
    for (qsizetype i = 1; i < commandLine.size(); ++i) {
        if (commandLine[i] == u' ' && commandLine[i - 1] == u'"') {
            addPiece(commandLine.mid(start, i - start));
            start = i + 1;
        }
    }
    addPiece(commandLine.mid(start));
}

// ---- Getters -----------------------------------------------------------------------------------

int CSetting::GetLang()
{
    // COUNT comes from the user's file, else the template, and is clamped to 1..kMaxLanguages.
    // LANG must then be a whole number in 1..count. Example: with COUNT=3 and LANG=5, the
    // template's LANG is used if it is 1 to 3, else 1.
    const int count = std::clamp(readLanguageInt(QStringLiteral("COUNT"), 1), 1, kMaxLanguages);
    return readCheckedInt(kLanguage, QStringLiteral("LANG"), 1, 1, count);
}

int CSetting::GetShowMap()
{
    return readInt(kVideo, QStringLiteral("ShowMap"), 1);
}

int CSetting::GetShowCurve()
{
    return readInt(kVideo, QStringLiteral("ShowCurve"), 1);
}

int CSetting::GetShowBar()
{
    return readInt(kVideo, QStringLiteral("ShowBar"), 1);
}

int CSetting::GetShowAlarmType()
{
    return readInt(kVideo, QStringLiteral("ShowAlarmType"), 1);
}

int CSetting::GetShowTimeChannel()
{
    return readInt(kVideo, QStringLiteral("ShowTimeChannel"), 1);
}

int CSetting::GetLoop()
{
    return readInt(kVideo, QStringLiteral("LOOP"), 1);
}

int CSetting::GetMinPlayRate()
{
    return readInt(kVideo, QStringLiteral("MINPLAYRATE"), 0);
}

int CSetting::GetShowPicker()
{
    return readInt(kPicker, QStringLiteral("ShowPicker"), 1);
}

int CSetting::GetHidePicker()
{
    return readInt(kPicker, QStringLiteral("HidePicker"), 0);
}

int CSetting::GetTowFrameDifTime()
{
    return readInt(kConvert, QStringLiteral("TOWFRAMEDIFTIME"), 300000);
}

int CSetting::GetPasswordSave()
{
    return readInt(kPassword, QStringLiteral("SAVE"), 1);
}

int CSetting::GetCheakStat(int index)
{
    // The key is N followed by the index in [CHEAKSTAT], for example N4 for index 4.
    return readInt(kCheakStat, key("N", index), 1);
}

int CSetting::GetAutoChk()
{
    // Read again at each call, so a change in the file since Load is seen, and stored in
    // m_nAutoChk as well.
    m_nAutoChk = readInt(kSystem, QStringLiteral("AUTOCHK"), 1);
    return m_nAutoChk;
}

QString CSetting::GetTitle()
{
    // A file without the title (or with one too long to be one) shows the template's.
    const QString templateFile = m_strAppDir + kTemplateName;
    std::unique_ptr<WCHAR[]> buffer(new WCHAR[kReadRoom]);
    // The template's title is read first and dropped to empty when it is longer than kLongText; it
    // then serves as the default when the user's file is read.
    const DWORD length = GetPrivateProfileStringW(kApp, u"title", u"", buffer.get(), kReadRoom,
                                                  tsr::wide(templateFile));
    const QString fromTemplate =
            length > static_cast<DWORD>(kLongText)
                    ? QString()
                    : QString::fromUtf16(buffer.get(), static_cast<qsizetype>(length));
    return readText(kApp, QStringLiteral("title"), fromTemplate, kLongText);
}

QString CSetting::GetAdminPassword()
{
    // With no value in the user's file the built-in default answers; a value longer than
    // kShortText falls back to it too.
    return readText(kUser, QStringLiteral("ADMINPASSWORD"), QStringLiteral("731529"), kShortText);
}

// ---- Setters -----------------------------------------------------------------------------------

void CSetting::SetShowMap(int on)
{
    writeInt(kVideo, QStringLiteral("ShowMap"), on);
}

void CSetting::SetShowCurve(int on)
{
    writeInt(kVideo, QStringLiteral("ShowCurve"), on);
}

void CSetting::SetShowBar(int on)
{
    writeInt(kVideo, QStringLiteral("ShowBar"), on);
}

void CSetting::SetLoop(int on)
{
    writeInt(kVideo, QStringLiteral("LOOP"), on);
}

void CSetting::SetMinPlayRate(int rate)
{
    writeInt(kVideo, QStringLiteral("MINPLAYRATE"), rate);
}

void CSetting::SetShowPicker(int on)
{
    writeInt(kPicker, QStringLiteral("ShowPicker"), on);
}

void CSetting::SetPasswordSave(int on)
{
    writeInt(kPassword, QStringLiteral("SAVE"), on);
}

void CSetting::SetCheakStat(int index, int state)
{
    writeInt(kCheakStat, key("N", index), state);
}

void CSetting::SetIoAlarm(int on)
{
    m_osdIoAlarm.nEnable = on;
    // The member and the file are updated together; the position keys of this OSD are left alone.
    writeInt(kVideo, QStringLiteral("IOALARM"), on);
}

void CSetting::SetAcc(int on)
{
    m_osdAcc.nEnable = on;
    writeInt(kVideo, QStringLiteral("ACC"), on);
}

void CSetting::SetDriver(int on)
{
    m_osdDriver.nEnable = on;
    writeInt(kVideo, QStringLiteral("DRIVER"), on);
}

void CSetting::SetLicenseNum(int on)
{
    m_osdLicenseNum.nEnable = on;
    writeInt(kVideo, QStringLiteral("LICENSENUM"), on);
}

// The member is updated first, then three keys are written in three separate writes, each of which
// can fail alone.
void CSetting::writeOsdPos(OSD_SETTING &osd, const char *prefix, int left, int top, int pos)
{
    const QString p = QString::fromLatin1(prefix);
    osd.nLeft = left;
    osd.nTop = top;
    osd.nPos = pos;
    writeInt(kVideo, p + QStringLiteral("OSDLEFT"), left);
    writeInt(kVideo, p + QStringLiteral("OSDTOP"), top);
    writeInt(kVideo, p + QStringLiteral("OSDPOS"), pos);
}

void CSetting::SetOsdPos(int left, int top, int pos)
{
    writeOsdPos(m_osdIoAlarm, "", left, top, pos);
}

void CSetting::SetAccOsdPos(int left, int top, int pos)
{
    writeOsdPos(m_osdAcc, "ACC", left, top, pos);
}

void CSetting::SetDriverOsdPos(int left, int top, int pos)
{
    writeOsdPos(m_osdDriver, "DRIVER", left, top, pos);
}

void CSetting::SetLicenseNumOsdPos(int left, int top, int pos)
{
    writeOsdPos(m_osdLicenseNum, "LICENSENUM", left, top, pos);
}

void CSetting::SetFilmMode(int mode)
{
    m_nFilmMode = mode;
    writeInt(kVideo, QStringLiteral("FILMMODE"), mode);
}

void CSetting::SetWndNum(int count)
{
    m_nWndNum = count;
    writeInt(kVideo, QStringLiteral("WNDNUM"), count);
}

void CSetting::SetAutoChk(int on)
{
    m_nAutoChk = on;
    writeInt(kSystem, QStringLiteral("AUTOCHK"), on);
}

void CSetting::SetMapType(int type, int trackGps, int fixGps)
{
    m_nMapType = type;
    m_nTrackGps = trackGps;
    m_nFixGps = fixGps;
    // The arguments come as type, trackGps, fixGps, but the keys are written as TYPE, FIXGPS,
    // TRACKGPS; each value goes to its own key.
    writeInt(kMap, QStringLiteral("TYPE"), type);
    writeInt(kMap, QStringLiteral("FIXGPS"), fixGps);
    writeInt(kMap, QStringLiteral("TRACKGPS"), trackGps);
}

void CSetting::SetWatermark(int on)
{
    m_nWatermark = on;
    writeInt(kVideo, QStringLiteral("WATERMARK"), on);
    // The engine is told after the file, with the new value.
    ApplyWatermark();
}

bool CSetting::SetPath(const QString &path)
{
    // The member changes only when the text fits. A fitting path whose write fails still becomes
    // the output folder for this run, kept in m_unwritten.
    if (!writeText(kConfig, QStringLiteral("PATH"), path, kLongText)) {
        return false;
    }
    m_strOutputPath = path;
    return true;
}

bool CSetting::SaveLastFolder(const QString &folder)
{
    // As with SetPath, m_strLastFolder changes only for a text that fits the limit.
    if (!writeText(kConfig, QStringLiteral("LAST_FOLDER"), folder, kLongText)) {
        return false;
    }
    m_strLastFolder = folder;
    return true;
}

void CSetting::SetLongitudeLatitude(const QString &longitude, const QString &latitude)
{
    // Playback hands the position over with every map update, every second or two: it is kept
    // at once (GetMapAddr answers it) but written, both texts in one write, at most every few
    // seconds and at exit, so a moving vehicle does not keep rewriting the settings file.
    if (!fitsText(QStringLiteral("LONGITUDE"), longitude, kShortText) ||
        !fitsText(QStringLiteral("LATITUDE"), latitude, kShortText)) {
        return;
    }
    // Loaded first, so the comparison is made against the stored position (cached after the first
    // load), and an unchanged position causes no write.
    loadMapPosition();
    if (m_strLongitude == longitude && m_strLatitude == latitude) {
        return;
    }
    m_strLongitude = longitude;
    m_strLatitude = latitude;
    m_bPositionPending = true;
    // Written at once on the first change, or when kPositionWriteIntervalMs has passed since the
    // last write; otherwise it stays pending. Example: changes at 0 s, 2 s and 6 s are written at
    // 0 s and 6 s, and the value from 2 s is replaced in memory before it is ever written.
    if (!m_positionWritten.isValid() || m_positionWritten.hasExpired(kPositionWriteIntervalMs)) {
        SaveMapPosition();
    }
}

void CSetting::SaveMapPosition()
{
    // Nothing is written when no change is pending or when the cached position came from a
    // settings file other than the current one, so a position never lands in the wrong file.
    if (!m_bPositionPending || m_strPositionFile != m_strIniFile) {
        return;
    }
    m_bPositionPending = false;
    // The timer restarts even when the write below is skipped or fails, so the interval also
    // spaces out any later attempts.
    m_positionWritten.start();
    // Once the file would not take it, the position is kept for this run alone.
    if (!m_bPositionUnwritten) {
        // A failed write sets m_bPositionUnwritten, which stops every later position write in this
        // run; writeValues has already kept both values in m_unwritten.
        m_bPositionUnwritten = !writeValues(kMap, {{QStringLiteral("LONGITUDE"), m_strLongitude},
                                                   {QStringLiteral("LATITUDE"), m_strLatitude}});
    }
}

void CSetting::loadMapPosition()
{
    // Reloaded only when it was never loaded or when the settings file path has changed since.
    if (m_bPositionKnown && m_strPositionFile == m_strIniFile) {
        return;
    }
    // The map is made at this centre: a damaged one (no number, beyond the globe) would leave the
    // map frame empty, so it is the template's, or the default.
    const auto degrees = [&](const char16_t *key, const QString &defaultValue, double limit) {
        const auto checked = [limit](const QString &text) {
            bool ok = false;
            const double value = text.trimmed().toDouble(&ok);
            // Accepted only as a finite number within plus or minus limit; for example 200 as a
            // longitude (limit 180) or "abc" fails.
            return ok && std::isfinite(value) && std::abs(value) <= limit;
        };
        const QString templateFile = m_strAppDir + kTemplateName;
        std::unique_ptr<WCHAR[]> buffer(new WCHAR[kReadRoom]);
        const DWORD length = GetPrivateProfileStringW(kMap, key, u"", buffer.get(), kReadRoom,
                                                      tsr::wide(templateFile));
        const QString fromTemplate =
                QString::fromUtf16(buffer.get(), static_cast<qsizetype>(length));
        // The template's value is checked by the same rule, and a bad one gives way to the
        // built-in default. The user's value, read with that fallback as its default, gives way to
        // it in turn.
        const QString fallback = checked(fromTemplate) ? fromTemplate : defaultValue;
        const QString text = readText(kMap, QString::fromUtf16(key), fallback, kShortText);
        return checked(text) ? text : fallback;
    };
    m_strLongitude = degrees(u"LONGITUDE", QStringLiteral("113.93428055555556"), 180);
    m_strLatitude = degrees(u"LATITUDE", QStringLiteral("22.553338888888891"), 90);
    m_strPositionFile = m_strIniFile;
    m_bPositionKnown = true;
    // Freshly loaded values match the file, so nothing is pending.
    m_bPositionPending = false;
}

int CSetting::SetLang(int n)
{
    // Compared with the value stored, damaged or not: a choice that repairs it is written.
    if (n == readLanguageInt(QStringLiteral("LANG"), 1)) {
        // 0 tells the caller nothing changed. Otherwise the answer is 1 after the write, even a
        // failed one, since the value is then kept in memory.
        return 0;
    }
    writeInt(kLanguage, QStringLiteral("LANG"), n);
    return 1;
}

// ---- Language and map --------------------------------------------------------------------------

void CSetting::FillLanguageCombo(QStringList *names, int *current)
{
    if (names == nullptr || current == nullptr) {
        return;
    }
    names->clear();
    *current = -1;
    // A COUNT below 1 gives an empty list with current -1; a COUNT above kMaxLanguages is cut and
    // logged.
    const int lang = GetLang();
    int count = readLanguageInt(QStringLiteral("COUNT"), 1);
    if (count > kMaxLanguages) {
        GetLogWriter()->WriteLog(2, "language count %d cut to %d", count, kMaxLanguages);
        count = kMaxLanguages;
    }
    for (int i = 1; i <= count; ++i) {
        // The keys join the current language and the entry, so each language lists all languages
        // in its own words: with lang 2 and COUNT 3 they are NAME21, NAME22 and NAME23.
        const QString name = QStringLiteral("NAME") + QString::number(lang) + QString::number(i);
        names->append(readLanguageText(name, QStringLiteral("chinese")));
        // The combo index is zero-based, while the language numbers start at 1.
        if (i == lang) {
            *current = i - 1;
        }
    }
}

QString CSetting::GetLanguageFile(int n)
{
    // FILE<n> from [LANGUAGE], default chinese, in the program's language/ folder; for example
    // FILE2=english gives <program folder>language/english.
    return m_strAppDir + QStringLiteral("language/") +
           readLanguageText(key("FILE", n), QStringLiteral("chinese"));
}

QString CSetting::GetLanguageFileName()
{
    return readLanguageText(key("FILE", GetLang()), QStringLiteral("chinese"));
}

bool CSetting::IsEnglish()
{
    // Compares the file-name key, not a language text, and the comparison is case-sensitive.
    return GetLanguageFileName() == QStringLiteral("english");
}

void CSetting::GetMapAddr(int *type, QString *page, QString *longitude, QString *latitude)
{
    if (type != nullptr) {
        *type = m_nMapType;
    }
    if (page != nullptr) {
        *page = readText(kMap, QStringLiteral("ADDR"), QString(), kShortText);
        // ADDR is used only when it names an existing path. Otherwise the page is the program
        // folder, with the Google map page added for map type 0; for any other type it is just the
        // folder.
        if (page->isEmpty() || !QFileInfo::exists(*page)) {
            *page = m_strAppDir;
            if (m_nMapType == 0) {
                *page += QStringLiteral("Map/google/gmap.html");
            }
        }
    }
    if (longitude != nullptr || latitude != nullptr) {
        // The position is loaded only when one is asked for. It is then served from the cache,
        // which also holds changes from SetLongitudeLatitude that are not yet written.
        loadMapPosition();
    }
    if (longitude != nullptr) {
        *longitude = m_strLongitude;
    }
    if (latitude != nullptr) {
        *latitude = m_strLatitude;
    }
}

// ---- Engine
// --------------------------------------------------------------------------------------

void CSetting::ApplyRgb16()
{
    if (m_engine.SetDDrawParam != nullptr) {
        m_engine.SetDDrawParam(m_nRgb16);
    }
}

void CSetting::ApplyWatermark()
{
    if (m_engine.SetVideoParam != nullptr) {
        m_engine.SetVideoParam(m_nWatermark);
    }
}

// ---- File associations
// ---------------------------------------------------------------------------

const QStringList &CSetting::RecordingExtensions()
{
    static const QStringList extensions = {QStringLiteral(".264"),  QStringLiteral(".avi"),
                                           QStringLiteral(".h264"), QStringLiteral(".grec"),
                                           QStringLiteral(".mdv"),  QStringLiteral(".mdvx")};
    return extensions;
}

const QStringList &CSetting::AssociationExtensions()
{
    // .avi is a recording extension but is never offered for association, so Load's question skips
    // it.
    static const QStringList extensions = {QStringLiteral(".264"), QStringLiteral(".h264"),
                                           QStringLiteral(".grec"), QStringLiteral(".mdv"),
                                           QStringLiteral(".mdvx")};
    return extensions;
}

void CSetting::SetFileRelation(const QString &extension, BOOL on)
{
    // The ProgID is VARU plus the extension, for example VARU.264, and is also given as the type's
    // description; GetFileRelation builds the same one to check it.
    const QString progId = QStringLiteral("VARU") + extension;
    if (on) {
        SetFileAssociation(extension, GetExePath(), progId, GetLogoFile(), progId);
    } else {
        tsr::RemoveFileAssociation(extension, progId, GetExePath());
    }
}

BOOL CSetting::GetFileRelation(const QString &extension)
{
    return IsFileAssociated(extension, QStringLiteral("VARU") + extension, GetExePath()) ? TRUE
                                                                                         : FALSE;
}

// ---- Accessor ----------------------------------------------------------------------------------

CSetting *GetSetting()
{
    // Made on first use under the lock, so two threads calling at once still get one CSetting.
    std::lock_guard<std::mutex> guard(g_settingLock);
    if (g_setting == nullptr) {
        g_setting = new CSetting();
    }
    return g_setting;
}

void ReleaseSetting()
{
    // The pointer is taken out under the lock and deleted after the lock is released, so the
    // destructor, which clears passwords, runs without holding g_settingLock. A later GetSetting
    // makes a new CSetting.
    std::unique_ptr<CSetting> setting;
    {
        std::lock_guard<std::mutex> guard(g_settingLock);
        setting.reset(g_setting);
        g_setting = nullptr;
    }
}
