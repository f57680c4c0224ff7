#include "CLanguage.h"

#include "CAutoLock.h"
#include "CLogWriter.h"
#include "builtin_texts.h"
#include "utilities.h"
#include "winport.h"

#include <algorithm>
#include <memory>
#include <mutex>

namespace {

std::mutex g_languageLock;
// Guarded by g_languageLock:
CLanguage *g_language = nullptr;

QString builtinEnglishText(int id)
{
    const tsr::BuiltinText *end = tsr::kBuiltinEnglishTexts + tsr::kBuiltinEnglishTextCount;
    const tsr::BuiltinText *it =
            std::lower_bound(tsr::kBuiltinEnglishTexts, end, id,
                             [](const tsr::BuiltinText &t, int wanted) { return t.id < wanted; });
    return it != end && it->id == id ? QString::fromUtf8(it->text) : QString();
}

} // namespace

int CLanguage::LoadFile(const QString &path)
{
    CAutoLock lock(&m_lock);
    if (path == m_strFile) {
        return 0;
    }
    // Only a file the texts can be read from: a pipe or a huge file in its place is damaged, and
    // the texts built into the program stand in for it.
    const int state = CheckUserFile(path.toUtf8().constData(), PROFILE_FILE_MAX_BYTES);
    if (state != USER_FILE_READ) {
        if (state == USER_FILE_DAMAGED) {
            GetLogWriter()->WriteLog(2,
                                     "language file %s is damaged: no regular file of at most "
                                     "%u bytes",
                                     path.toUtf8().constData(), PROFILE_FILE_MAX_BYTES);
        }
        return 0;
    }
    m_strFile = path;
    m_mapText.clear();
    return 1;
}

int CLanguage::FindString(int id, QString &text)
{
    CAutoLock lock(&m_lock);
    if (const auto it = m_mapText.find(id); it != m_mapText.end()) {
        text = it->second;
        return 1;
    }
    if (m_strFile.isEmpty()) {
        return 0;
    }
    // Read with room beyond the limit, so a longer text is seen and refused rather than cut.
    constexpr DWORD kRoom = 4096;
    WCHAR value[kRoom];
    const QString key = QString::number(id);
    const DWORD length = GetPrivateProfileStringW(u"STRING", tsr::wide(key), u"", value, kRoom,
                                                  tsr::wide(m_strFile));
    if (length == 0) {
        return 0;
    }
    if (length > static_cast<DWORD>(kMaxTextLength)) {
        GetLogWriter()->WriteLog(2, "language text %d longer than %d characters refused", id,
                                 kMaxTextLength);
        return 0;
    }
    text = QString::fromUtf16(value, static_cast<qsizetype>(length));
    m_mapText.emplace(id, text);
    return 1;
}

QString CLanguage::GetString(int id)
{
    QString text;
    if (FindString(id, text) == 0) {
        // A language file that is missing, damaged or without this text leaves no caption or
        // question blank: the English text built into the program stands in.
        text = builtinEnglishText(id);
    }
    return text;
}

CLanguage *GetLanguage()
{
    std::lock_guard<std::mutex> guard(g_languageLock);
    if (g_language == nullptr) {
        g_language = new CLanguage();
    }
    return g_language;
}

void ReleaseLanguage()
{
    std::unique_ptr<CLanguage> language;
    {
        std::lock_guard<std::mutex> guard(g_languageLock);
        language.reset(g_language);
        g_language = nullptr;
    }
}
