// The recording password store of CSetting: the list handed to the engine and the one stored
// password in "Theme/authz.dat" below the per-user data folder.
#include "ByteCursor.h"
#include "CLogWriter.h"
#include "CSetting.h"
#include "text_fields.h"
#include "user_folders.h"
#include "winport.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include <sys/stat.h>

namespace {

constexpr std::uint32_t kPasswordFileMagic = 0x99776655; // PASSWORD_FILE_HEADER
constexpr std::size_t kHeaderBytes = 16;
// The stored text must leave the entry's last byte for its terminator.
constexpr std::int32_t kMaxStoredLength = static_cast<std::int32_t>(tsr::kPasswordEntryBytes) - 1;

void putU32(QByteArray &out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

// The store is 16 or 56 bytes; a file far larger is none.
constexpr std::size_t kMaxPasswordFileBytes = 4096;

// The bytes read hold the scrambled password: they do not stay behind in freed memory.
class WipeOnExit {
public:
    explicit WipeOnExit(std::string &bytes)
        : m_bytes(bytes)
    {}

    ~WipeOnExit()
    {
        volatile char *p = m_bytes.data();
        for (std::size_t i = 0; i < m_bytes.size(); ++i) {
            p[i] = 0;
        }
    }

    WipeOnExit(const WipeOnExit &) = delete;
    WipeOnExit &operator=(const WipeOnExit &) = delete;

private:
    std::string &m_bytes;
};

} // namespace

void CSetting::LoadPasswordFile()
{
    const QByteArray path =
            tsr::narrowPath(tsr::userDataFolder() + QStringLiteral("Theme/authz.dat"));
    if (!tsr::copyFixed(m_szPasswordFile, std::string_view(path.constData(), path.size()))) {
        GetLogWriter()->WriteLog(2, "password file path of %lld bytes does not fit",
                                 static_cast<long long>(path.size()));
        return;
    }

    // Not through a link, and only a regular file of the store's size: a pipe or a device put
    // there leaves the store without a password, as a damaged file does.
    struct stat named {};

    m_bPasswordFileRefused = false;
    if (::lstat(m_szPasswordFile, &named) != 0) {
        // Nothing there is no password; anything else that cannot be looked at is kept.
        m_bPasswordFileRefused = errno != ENOENT;
        return;
    }
    if (S_ISLNK(named.st_mode)) {
        GetLogWriter()->WriteLog(2, "password file %s is a link: not used", m_szPasswordFile);
        m_bPasswordFileRefused = true;
        return;
    }
    std::string content;
    const int read = winport::readUserFile(m_szPasswordFile, kMaxPasswordFileBytes, content);
    const WipeOnExit wipe(content);
    if (read != USER_FILE_READ) {
        if (read == USER_FILE_DAMAGED) {
            GetLogWriter()->WriteLog(2, "password file %s is damaged", m_szPasswordFile);
            m_bPasswordFileRefused = true;
        }
        return;
    }
    tsr::ByteCursor c(content.data(),
                      std::min(content.size(), kHeaderBytes + tsr::kPasswordEntryBytes));
    const std::uint32_t magic = c.u32le();
    c.skip(4);
    const std::int32_t length = c.s32le();
    c.skip(4);
    if (!c.ok() || magic != kPasswordFileMagic || c.remaining() < tsr::kPasswordEntryBytes) {
        return; // short or foreign file, or one without a password
    }
    if (length <= 0 || length > kMaxStoredLength) {
        GetLogWriter()->WriteLog(2, "password file %s: stored length %d refused", m_szPasswordFile,
                                 length);
        return;
    }
    char password[tsr::kPasswordEntryBytes] = {};
    const auto area = c.bytes(tsr::kPasswordEntryBytes);
    for (std::int32_t i = 0; i < length; ++i) {
        password[i] = static_cast<char>(area[static_cast<std::size_t>(i)] -
                                        tsr::kPasswordScramble[static_cast<std::size_t>(i)]);
    }
    // Bytes after the stored length are not taken from the file: the entry always ends in zeros.
    std::memcpy(m_szPassword, password, sizeof m_szPassword);
    std::memset(password, 0, sizeof password);
    m_bPassword = TRUE;
    ResetPasswordList();
}

void CSetting::SavePasswordFile()
{
    if (m_szPasswordFile[0] == '\0') {
        return;
    }
    if (m_bPasswordFileRefused) {
        GetLogWriter()->WriteLog(2, "password file %s not written: it could not be read",
                                 m_szPasswordFile);
        tellUnwritable(QString::fromUtf8(m_szPasswordFile));
        return;
    }
    const QString path = QString::fromUtf8(m_szPasswordFile);
    const QString folder = path.left(path.lastIndexOf(u'/'));
    tsr::makeFolders(folder, 0700);

    // The store is written only into the program's own folder and never through a link, also one
    // that took the file's name since the start: looked at now, and again as the new file takes
    // the name.
    struct stat theme {};

    int folderError = ::lstat(tsr::narrowPath(folder).constData(), &theme) != 0 ? errno : 0;
    if (folderError == 0 && !S_ISDIR(theme.st_mode)) {
        folderError = ENOTDIR;
    }
    QByteArray bytes;
    putU32(bytes, kPasswordFileMagic);
    putU32(bytes, 0);
    const std::size_t length = m_bPassword ? strnlen(m_szPassword, sizeof m_szPassword - 1) : 0;
    putU32(bytes, static_cast<std::uint32_t>(length));
    putU32(bytes, 0);
    if (m_bPassword) {
        for (std::size_t i = 0; i < tsr::kPasswordEntryBytes; ++i) {
            const auto plain = i < length ? static_cast<std::uint8_t>(m_szPassword[i]) : 0;
            bytes.append(static_cast<char>(i < length ? plain + tsr::kPasswordScramble[i] : 0));
        }
    }
    if (folderError != 0 ||
        !tsr::replaceFile(path, bytes, 0600, tsr::FileMode::Exact, tsr::LinkRule::Refuse)) {
        const int error = folderError != 0 ? folderError : errno;
        GetLogWriter()->WriteLog(2, "password file %s not written (errno %d)", m_szPasswordFile,
                                 error);
        // Something other than a file has the name (or its folder's): it is not the program's to
        // replace, and the user learns that the password is not kept. A folder that cannot be
        // written is no news.
        if (error == ELOOP || error == EISDIR || error == ENXIO || error == ENOTDIR) {
            tellUnwritable(path);
        }
    }
    bytes.fill('\0');
}

bool CSetting::AddPassword(const char *password)
{
    if (password == nullptr) {
        return false;
    }
    const std::size_t length = strnlen(password, tsr::kPasswordEntryBytes);
    if (length == 0 || length > tsr::kPasswordMaxBytes) {
        return false;
    }
    tsr::PasswordEntry entry{};
    std::memcpy(entry.data(), password, length);
    std::vector<tsr::PasswordEntry> entries;
    if (const auto list = GetPasswordList(); list->count() > 0) {
        entries.resize(static_cast<std::size_t>(list->count()));
        std::memcpy(entries.data(), list->data(), entries.size() * tsr::kPasswordEntryBytes);
    }
    entries.push_back(entry);
    setPasswordList(std::move(entries));
    m_pendingPassword = entry;
    m_bPendingPassword = true;
    entry.fill(0);
    return true;
}

void CSetting::PasswordAccepted()
{
    if (!m_bPendingPassword) {
        return;
    }
    m_bPendingPassword = false;
    if (GetPasswordSave() != 0) {
        std::memcpy(m_szPassword, m_pendingPassword.data(), sizeof m_szPassword);
        m_bPassword = TRUE;
        SavePasswordFile();
    }
    m_pendingPassword.fill(0);
}

void CSetting::ResetPasswordList()
{
    std::vector<tsr::PasswordEntry> entries;
    if (m_bPassword) {
        tsr::PasswordEntry entry{};
        std::memcpy(entry.data(), m_szPassword, entry.size());
        entry.back() = '\0';
        entries.push_back(entry);
    }
    setPasswordList(std::move(entries));
}

void CSetting::ClearPassword()
{
    m_bPassword = FALSE;
    std::memset(m_szPassword, 0, sizeof m_szPassword);
    m_bPendingPassword = false;
    m_pendingPassword.fill(0);
    SavePasswordFile();
    ResetPasswordList();
}

std::shared_ptr<const tsr::PasswordList> CSetting::GetPasswordList() const
{
    std::lock_guard<std::mutex> guard(m_listLock);
    return m_pPasswordList;
}

void CSetting::setPasswordList(std::vector<tsr::PasswordEntry> entries)
{
    auto list = std::make_shared<const tsr::PasswordList>(std::move(entries));
    m_nPasswordCount = list->count();
    std::lock_guard<std::mutex> guard(m_listLock);
    m_pPasswordList = std::move(list);
}
