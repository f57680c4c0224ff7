// The program's user settings ("Player.ini" in the per-user configuration folder), the folder
// or file named on the command line, the recording password store and the file associations.
#pragma once

#include "winport.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// One on-screen text of the play area.
struct OSD_SETTING {
    std::int32_t nEnable; // shown when non-zero
    std::int32_t nPos;    // position code handed with the text to the engine
    std::int32_t nTop;    // offsets in pixels
    std::int32_t nLeft;
};

namespace tsr {

// The two engine calls the settings make while loading. The program points them at the
// engine's exports at start; unset calls do nothing.
struct SettingEngineCalls {
    int (*SetDDrawParam)(int value) = nullptr;
    int (*SetVideoParam)(int watermark) = nullptr;
};

// A recording password entry as the engine and the readers take it: the narrow text padded
// with zero bytes. Typed passwords fill at most kPasswordMaxBytes, so an entry always ends with
// a zero byte.
inline constexpr std::size_t kPasswordEntryBytes = 40;
inline constexpr std::size_t kPasswordMaxBytes = 36;
using PasswordEntry = std::array<char, kPasswordEntryBytes>;

// An unchangeable list of password entries, laid out back to back as the engine's open calls
// take them. Readers keep the shared pointer while they use data(); a later change of the
// list makes a new one, so a list in use is never freed or changed.
class PasswordList {
public:
    PasswordList() = default;
    explicit PasswordList(std::vector<PasswordEntry> entries);

    // count() * 40 bytes, or null for an empty list.
    const char *data() const;

    int count() const { return static_cast<int>(m_entries.size()); }

private:
    std::vector<PasswordEntry> m_entries;
};

// The byte scramble of the password file (ASCII digits).
extern const std::array<std::uint8_t, kPasswordEntryBytes> kPasswordScramble;

} // namespace tsr

class CSetting {
public:
    CSetting();
    virtual ~CSetting();

    CSetting(const CSetting &) = delete;
    CSetting &operator=(const CSetting &) = delete;

    // ---- Set before Load --------------------------------------------------------------------
    // The executable's path; empty (the default) takes the running executable. Tests and
    // tools run a program folder of their own.
    void SetProgramPath(const QString &exePath);
    void SetEngineCalls(const tsr::SettingEngineCalls &calls);
    // Asks the user whether to associate the recording extensions (the start-up question);
    // run by Load when an extension is not associated. Unset: nothing is asked.
    void SetFileRelationQuestion(std::function<void()> ask);
    // Tells the user that the settings file (its path given) cannot be written; run once, at
    // the first change that could not be saved. Unset: nothing is told.
    void SetUnwritableNotice(std::function<void(const QString &file)> tell);

    // Loads everything once at start, before any window exists. arguments: the program's
    // path, then at most one recording file or folder (further arguments are ignored).
    void Load(const QStringList &arguments);

    // Splits a whole command line: every blank that directly follows a double quote ends a
    // piece; each piece loses its double quotes at both ends, then its blanks, and is kept
    // when not empty.
    static void SplitCommandLine(const QString &commandLine, QStringList &list);

    // ---- Values read from the file at every call ---------------------------------------------
    int GetLang();
    int GetShowMap();
    int GetShowCurve();
    int GetShowBar();
    int GetShowAlarmType();
    int GetShowTimeChannel();
    int GetLoop();
    int GetMinPlayRate();
    int GetShowPicker();
    int GetHidePicker();
    int GetTowFrameDifTime();
    int GetPasswordSave();
    int GetCheakStat(int index);
    int GetAutoChk(); // also kept in m_nAutoChk
    QString GetTitle();
    // The first user account's password; used only to make that account's stored hash.
    QString GetAdminPassword();

    // ---- Setters that only write the file -------------------------------------------------
    void SetShowMap(int on);
    void SetShowCurve(int on);
    void SetShowBar(int on);
    void SetLoop(int on);
    void SetMinPlayRate(int rate);
    void SetShowPicker(int on);
    void SetPasswordSave(int on);
    void SetCheakStat(int index, int state);

    // ---- Setters that write the file and keep the value -----------------------------------
    void SetIoAlarm(int on);
    void SetAcc(int on);
    void SetDriver(int on);
    void SetLicenseNum(int on);
    void SetOsdPos(int left, int top, int pos);
    void SetAccOsdPos(int left, int top, int pos);
    void SetDriverOsdPos(int left, int top, int pos);
    void SetLicenseNumOsdPos(int left, int top, int pos);
    void SetFilmMode(int mode);
    void SetWndNum(int count);
    void SetAutoChk(int on);
    void SetMapType(int type, int trackGps, int fixGps);
    // Also hands the value to the engine at once.
    void SetWatermark(int on);
    // A text that does not fit the file's 259 characters, or holds a line break, is refused
    // (false; nothing changes).
    bool SetPath(const QString &path);
    bool SaveLastFolder(const QString &folder);
    // The map's last position: answered by GetMapAddr at once, written to the file when it
    // changed, at most every few seconds; SaveMapPosition writes what waits (at exit).
    void SetLongitudeLatitude(const QString &longitude, const QString &latitude);
    void SaveMapPosition();
    // 1 and written when n differs from the stored language; 0 and nothing written otherwise.
    // Takes effect at the next start.
    int SetLang(int n);

    // ---- Language ---------------------------------------------------------------------------
    // The names of the offered languages, each in the current language, and the index of the
    // current one (-1 when it is not among them).
    void FillLanguageCombo(QStringList *names, int *current);
    QString GetLanguageFile(int n);
    QString GetLanguageFileName();
    bool IsEnglish();

    // ---- Map ----------------------------------------------------------------------------------
    void GetMapAddr(int *type, QString *page, QString *longitude, QString *latitude);

    // ---- Folders and paths ----------------------------------------------------------------
    QString GetAppDir() const { return m_strAppDir; }

    QString GetPath() const { return m_strOutputPath; }

    QString GetLastFolder() const { return m_strLastFolder; }

    QString GetOpenFolder() const { return m_strOpenFolder; }

    QString GetOpenFile() const { return m_strOpenFile; }

    QString GetThemeFolder() const { return m_strAppDir + QStringLiteral("Theme/"); }

    QString GetLogoFile() const { return m_strAppDir + QStringLiteral("Theme/logo/logo.png"); }

    // The program's full path (m_szExePath).
    QString GetExePath() const;

    QString GetIniFile() const { return m_strIniFile; }

    void ApplyRgb16();
    void ApplyWatermark();

    // ---- Recording password store -------------------------------------------------------
    void LoadPasswordFile();
    void SavePasswordFile();
    // Appends the entry (at most 36 text bytes, zero-padded to 40) to the list and keeps it as
    // the password waiting to be confirmed. Nothing is stored yet. False (nothing changes) for
    // an entry whose text does not fit.
    bool AddPassword(const char *password);
    // The open that used the list succeeded: a waiting password becomes the current one and is
    // stored, when the user asked to save passwords. Call after every successful open.
    void PasswordAccepted();
    void ResetPasswordList();
    void ClearPassword();
    // The list as it stands; worker threads take it through this call only.
    std::shared_ptr<const tsr::PasswordList> GetPasswordList() const;

    // ---- File associations --------------------------------------------------------------
    void SetFileRelation(const QString &extension, BOOL on);
    BOOL GetFileRelation(const QString &extension);
    // The recording extensions the program offers to open, in the order they are checked.
    static const QStringList &RecordingExtensions();
    // The extensions the start-up question checks and, when the user agrees, associates: the
    // recorders' own. ".avi" is every other video program's too, so it is associated only when
    // the user ticks it in the association list.
    static const QStringList &AssociationExtensions();

    // ---- Loaded values (the user-interface thread reads and changes them) -------------------
    QString m_strIniFile;
    QString m_strAppDir; // with a trailing '/'
    std::int32_t m_nCarTimeout = 0;
    std::int32_t m_nMapType = 0;
    std::int32_t m_nFixGps = 0;
    std::int32_t m_nTrackGps = 0;
    std::int32_t m_nRgb16 = 0;
    std::int32_t m_nWatermark = 0;
    QString m_strOutputPath;
    OSD_SETTING m_osdIoAlarm{};
    OSD_SETTING m_osdAcc{};
    OSD_SETTING m_osdDriver{};
    OSD_SETTING m_osdLicenseNum{};
    QString m_strLastFolder;
    QString m_strOpenFolder; // at most one of these two is non-empty
    QString m_strOpenFile;
    std::int32_t m_nAutoChk = 0;
    WCHAR m_szExePath[MAX_PATH] = {};
    char m_szPasswordFile[MAX_PATH] = {};
    BOOL m_bPassword = FALSE; // a current password is stored
    char m_szPassword[tsr::kPasswordEntryBytes] = {};
    std::int32_t m_nPasswordCount = 0; // entries of the list (user-interface thread)
    std::int32_t m_nFilmMode = 0;
    std::int32_t m_nWndNum = 0;
    BOOL m_bRestart = FALSE;
    BOOL m_bHandOver = FALSE;

    // The step of Load that takes what the command line names (arguments[0] is the program):
    // a folder for GetOpenFolder, anything else for GetOpenFile, each by its bytes.
    void loadCommandLine(const QStringList &arguments);

private:
    void setPasswordList(std::vector<tsr::PasswordEntry> entries);

    int readInt(const char16_t *section, const QString &key, int defaultValue) const;
    void writeInt(const char16_t *section, const QString &key, int value);
    QString readText(const char16_t *section, const QString &key, const QString &defaultValue,
                     int maxLength) const;
    bool writeText(const char16_t *section, const QString &key, const QString &value,
                   int maxLength);
    // A language key of the settings; one that they lack (a damaged file, or one that could not
    // be made) as the program folder's template has it, so the program speaks the template's
    // language, and the given default only when the template lacks it too.
    int readLanguageInt(const QString &key, int defaultValue) const;
    QString readLanguageText(const QString &key, const QString &defaultValue) const;
    // A number of the settings that must be a whole number from low to high: one that is
    // missing, damaged (not a number, garbage bytes, beyond an int) or out of that range is the
    // template's, and the given default when the template's is no better.
    int readCheckedInt(const char16_t *section, const QString &key, int defaultValue, int low,
                       int high) const;
    void writeOsdPos(OSD_SETTING &osd, const char *prefix, int left, int top, int pos);
    // Writes the value into the file; when it cannot, keeps it for the rest of the run and tells
    // the user once. false when it was not written.
    bool writeValue(const char16_t *section, const QString &key, const QString &value);
    // The same for keys of one section with their values, in one write of the file.
    bool writeValues(const char16_t *section,
                     const std::vector<std::pair<QString, QString>> &values);
    // Tells the user, once, that the settings cannot be saved in file.
    void tellUnwritable(const QString &file);

    QString m_programPath;
    tsr::SettingEngineCalls m_engine;
    std::function<void()> m_askFileRelation;
    std::function<void(const QString &file)> m_tellUnwritable;
    bool m_bToldUnwritable = false;
    // The map position could not be written: it follows the vehicle and is not tried again.
    bool m_bPositionUnwritten = false;
    // Reads the map position from the file unless it is known for the file already.
    void loadMapPosition();
    // User-interface thread: the map position of the settings file m_strPositionFile, whether
    // it waits to be written, and the time since it was last written (invalid before).
    QString m_strPositionFile;
    QString m_strLongitude;
    QString m_strLatitude;
    bool m_bPositionKnown = false;
    bool m_bPositionPending = false;
    QElapsedTimer m_positionWritten;
    mutable std::mutex m_unwrittenLock;
    // Guarded by m_unwrittenLock: changes the file would not take, by section and key (lower
    // case); what the getters answer until the program ends.
    std::map<std::pair<std::u16string, QString>, QString> m_unwritten;

    // The typed password waiting for a successful open.
    bool m_bPendingPassword = false;
    tsr::PasswordEntry m_pendingPassword{};
    // The password file is there but could not be taken as one (unreadable, no regular file,
    // a link): it is left as it is, never written over.
    bool m_bPasswordFileRefused = false;

    mutable std::mutex m_listLock;
    // Guarded by m_listLock:
    std::shared_ptr<const tsr::PasswordList> m_pPasswordList;
};

// The process's settings, made on first use.
CSetting *GetSetting();
// Deletes them (at exit).
void ReleaseSetting();
