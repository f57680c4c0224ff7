// The program's texts by numeric id, from the language file chosen in the settings.
#pragma once

#include "CMutexLock.h"

#include <QString>

#include <map>

// Language file: an INI file with every text in section "STRING", the key being the id in
// decimal ("10005") and the value the text. Each text found is read from the file once and then
// served from memory. Safe from any thread.
class CLanguage {
public:
    CLanguage() = default;
    virtual ~CLanguage() = default;

    CLanguage(const CLanguage &) = delete;
    CLanguage &operator=(const CLanguage &) = delete;

    // Switches to the file at path when it differs (letter case counts) from the one in use
    // and can be opened; the texts kept so far are dropped. 1 when switched, else 0.
    int LoadFile(const QString &path);
    // 1 and the text when the id has a non-empty text; otherwise 0 and text unchanged. Missing
    // ids are looked up in the file again at each call.
    int FindString(int id, QString &text);
    // The text of the id; when the file cannot give it, the program's built-in English text of
    // the id, or an empty text for an id the program does not know.
    QString GetString(int id);

    // The longest text a language file may hold, in UTF-16 characters; a longer one is refused
    // (read as missing), never cut.
    static constexpr int kMaxTextLength = 258;

private:
    CMutexLock m_lock;
    // Guarded by m_lock:
    QString m_strFile;
    std::map<int, QString> m_mapText;
};

// The process's language texts, made on first use.
CLanguage *GetLanguage();
// Deletes them (at exit); the next GetLanguage makes new ones.
void ReleaseLanguage();

// Shorthand of the windows: the text of the id in the current language. Write ids in the code
// as literals through LangText(id), GetString(id), the toolkit's LanguageText(id) or, in tables
// and computed ids, TEXT_ID(id), so the check of the language files finds every one (each id
// needs a row in tools/language/texts.tsv).
inline QString LangText(int id)
{
    return GetLanguage()->GetString(id);
}

#define TEXT_ID(id) (id)
