#include "group_deletion.h"

#include "CLanguage.h"
#include "text_fields.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <map>

namespace tsr {

namespace {

int fileCount(const QUILLON_FILEGROUP &group)
{
    return std::clamp<int>(group.nCount, 0, QUILLON_MAX_CHANNELS);
}

QString pathOf(const QUILLON_FILEGROUP &group, int slot)
{
    const std::string_view path = fixedText(group.szPath[slot]);
    return QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
}

} // namespace

bool IsInsideFolder(const QString &path, const QString &folder)
{
    if (path.isEmpty() || folder.isEmpty()) {
        return false;
    }
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QFileInfo file(path);
    if (root.isEmpty() || !file.isAbsolute()) {
        return false;
    }
    const QString name = file.fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        return false;
    }
    // The folder the file lies in, resolved; the file itself is not followed.
    const QString dir = QFileInfo(file.absolutePath()).canonicalFilePath();
    if (dir.isEmpty()) {
        return false;
    }
    const QFileInfo target(dir + QLatin1Char('/') + name);
    if (!target.exists() && !target.isSymLink()) {
        return false;
    }
    if (target.isDir() && !target.isSymLink()) {
        return false;
    }
    if (dir == root) {
        return true;
    }
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return dir.startsWith(prefix);
}

std::vector<int> FilesToDelete(const QUILLON_FILEGROUP &group, int fileIndex)
{
    const int count = fileCount(group);
    std::vector<int> files;
    if (fileIndex < 0) {
        for (int i = 0; i < count; ++i) {
            files.push_back(i);
        }
        return files;
    }
    if (fileIndex >= count) {
        return files;
    }
    const std::string_view chosen = fixedText(group.szPath[fileIndex]);
    for (int i = 0; i < count; ++i) {
        if (fixedText(group.szPath[i]) == chosen) {
            files.push_back(i);
        }
    }
    return files;
}

QString DeletionQuestion(const QUILLON_FILEGROUP &group, const std::vector<int> &files)
{
    QString text;
    for (int slot : files) {
        const long long channel = static_cast<long long>(group.nChannel[slot]) + 1;
        text += QStringLiteral("%1%2:%3\n")
                        .arg(LangText(10004), QString::number(channel), pathOf(group, slot));
    }
    text += QLatin1Char('\n');
    text += LangText(20603);
    return text;
}

DeletionResult DeleteGroupFiles(QUILLON_FILEGROUP &group, const std::vector<int> &files,
                                const QString &folder,
                                const std::function<bool(const QString &path)> &remove)
{
    DeletionResult result;
    const int count = fileCount(group);
    std::vector<bool> asked(static_cast<std::size_t>(count), false);
    for (int slot : files) {
        if (slot >= 0 && slot < count) {
            asked[static_cast<std::size_t>(slot)] = true;
        }
    }
    // A path several slots share is removed once; every slot naming it shares the outcome.
    std::map<QString, bool> outcome;
    int kept = 0;
    for (int slot = 0; slot < count; ++slot) {
        bool gone = false;
        if (asked[static_cast<std::size_t>(slot)]) {
            const QString path = pathOf(group, slot);
            auto known = outcome.find(path);
            if (known == outcome.end()) {
                bool removed = false;
                if (IsInsideFolder(path, folder)) {
                    removed = remove ? remove(path) : QFile::remove(path);
                }
                known = outcome.emplace(path, removed).first;
            }
            gone = known->second;
            result.report += QStringLiteral("%1 %2\n").arg(path, LangText(gone ? 20601 : 20602));
            ++(gone ? result.deleted : result.failed);
        }
        if (!gone) {
            if (kept != slot) {
                std::memcpy(group.szPath[kept], group.szPath[slot], sizeof group.szPath[kept]);
                group.nChannel[kept] = group.nChannel[slot];
            }
            ++kept;
        }
    }
    for (int slot = kept; slot < count; ++slot) {
        std::memset(group.szPath[slot], 0, sizeof group.szPath[slot]);
        group.nChannel[slot] = 0;
    }
    group.nCount = kept;
    return result;
}

} // namespace tsr
