/*
 * Keeps the program's accounts as a case-insensitive map from name to libsodium password-hash
 * string, mirrored in one account file. LoadUsers fills the map under m_lock, creating the file
 * with the administrator account when none exists; any failure to open, read or parse marks the
 * store refused, and AddUser and DeleteUser then change nothing. Every change works on a copy of
 * the map: RegSetUser and RegDeleteUser write the copy through writeStore and swap it in only once
 * the file was replaced, so the map and the file stay alike. CheckUser copies the hash under the
 * lock and verifies it outside.
 */
#include "CUserMgr.h"

#include "CAutoLock.h"
#include "CLogWriter.h"
#include "CSetting.h"
#include "file_descriptor.h"
#include "user_folders.h"
#include "winport.h"

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// readStore refuses any file whose first line is not exactly this.
constexpr char kHeader[] = "tessaro-users 1";
// An account file is a few lines; anything far larger is not ours.
constexpr std::size_t kMaxStoreBytes = 1 << 20;

// Refused: empty, over kMaxNameLength UTF-16 units, leading or trailing whitespace (" bob" fails
// the trimmed comparison), a control character, a non-character, or any surrogate unit, so any
// character outside the Basic Multilingual Plane is refused too.
bool validName(const QString &name)
{
    if (name.isEmpty() || name.size() > CUserMgr::kMaxNameLength || name != name.trimmed()) {
        return false;
    }
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control || c.isNonCharacter() || c.isSurrogate()) {
            return false;
        }
    }
    return true;
}

// Size below crypto_pwhash_STRBYTES leaves room for the terminator that buffer size includes;
// needs_rehash returning 0 or 1 both pass, so a hash made with other limits is still accepted.
bool validHash(const QByteArray &hash)
{
    if (hash.isEmpty() || hash.size() >= static_cast<qsizetype>(crypto_pwhash_STRBYTES) ||
        !hash.startsWith("$argon2")) {
        return false;
    }
    // -1: not a hash string this library can check.
    return crypto_pwhash_str_needs_rehash(hash.constData(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != -1;
}

// The plain UTF-8 bytes are zeroed whether hashing succeeded or not; an empty result means
// failure, which callers treat as a refusal.
QString hashPassword(const QString &password)
{
    QByteArray plain = password.toUtf8();
    char hash[crypto_pwhash_STRBYTES];
    const int rc = crypto_pwhash_str(
            hash, plain.constData(), static_cast<unsigned long long>(plain.size()),
            crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE);
    sodium_memzero(plain.data(), static_cast<std::size_t>(plain.size()));
    if (rc != 0) {
        return {};
    }
    return QString::fromLatin1(hash);
}

} // namespace

CUserMgr::CUserMgr()
    : CUserMgr(tsr::UserStoreSetup{})
{}

CUserMgr::CUserMgr(tsr::UserStoreSetup setup)
    : m_setup(std::move(setup))
{
    // No crypto_pwhash call may run before sodium_init succeeds; on failure LoadUsers never runs,
    // the map stays empty and the refusal is already marked told, so TakeUntoldRefusal reports
    // nothing.
    if (sodium_init() < 0) {
        GetLogWriter()->WriteLog(2, "password hashing unavailable: accounts are not kept");
        m_bStoreRefused = true;
        m_bRefusalTold = true; // nothing the user can put right
        return;
    }
    LoadUsers();
}

CUserMgr::~CUserMgr() = default;

QString CUserMgr::storePath() const
{
    if (!m_setup.storePath.isEmpty()) {
        return m_setup.storePath;
    }
    return tsr::configHome() + QStringLiteral("/player/users");
}

void CUserMgr::LoadUsers()
{
    CAutoLock lock(&m_lock);
    // Cleared first, so a load that fails offers no account at all.
    m_mapUsers.clear();
    m_bStoreRefused = false;
    const QString path = storePath();
    const QByteArray narrow = tsr::narrowPath(path);
    // Never through a link (whoever placed it would choose which file is read, made private or
    // created), and without waiting on a pipe or a device that has the name.
    const winport::Descriptor fd(
            ::open(narrow.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    // Only a missing file makes the first account; an empty password or a failed hash or write
    // leaves the map empty without refusing the store, unless writeStore refused it.
    if (fd.get() < 0 && errno == ENOENT) {
        // The first account: the administrator, from the password in the settings.
        const QString password =
                m_setup.firstPassword ? m_setup.firstPassword() : GetSetting()->GetAdminPassword();
        if (password.isEmpty()) {
            return;
        }
        const QString hash = hashPassword(password);
        tsr::UserMap users;
        users.emplace(m_strAdminName, hash);
        if (!hash.isEmpty() && writeStore(users)) {
            m_mapUsers = std::move(users);
        }
        return;
    }
    if (fd.get() < 0) {
        // ELOOP: a link has the name.
        refuseStore(errno == ELOOP ? StoreRefusal::NotAFile : StoreRefusal::Unreadable, errno);
        return;
    }

    struct stat st {};

    // Kind and size come from the descriptor that was opened, not from the name, which could
    // change in between.
    if (::fstat(fd.get(), &st) != 0) {
        refuseStore(StoreRefusal::Unreadable, errno);
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        refuseStore(StoreRefusal::NotAFile, 0);
        return;
    }
    // An account file is a few lines: a far larger one is not ours, and is not read.
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > kMaxStoreBytes) {
        refuseStore(StoreRefusal::Damaged, 0);
        return;
    }
    std::string content(static_cast<std::size_t>(st.st_size), '\0');
    // Fewer bytes than st_size counts as damaged.
    if (!winport::readWhole(fd.get(), content.data(), content.size())) {
        refuseStore(StoreRefusal::Damaged, 0);
        return;
    }
    tsr::UserMap users;
    if (!readStore(QByteArray::fromStdString(content), users)) {
        refuseStore(StoreRefusal::Damaged, 0);
        return;
    }
    // The file holds password hashes: keep it the user's own. Set on the file that was read.
    if ((st.st_mode & 077) != 0) {
        ::fchmod(fd.get(), 0600);
    }
    m_mapUsers = std::move(users);
}

// Resets m_bRefusalTold so each new refusal is reported once. The map is not cleared: after a
// refusal from writeStore the loaded accounts stay checkable while changes are refused.
void CUserMgr::refuseStore(StoreRefusal why, int error)
{
    GetLogWriter()->WriteLog(2, "account file %s refused (errno %d)",
                             storePath().toUtf8().constData(), error);
    m_bStoreRefused = true;
    m_refusal = why;
    m_bRefusalTold = false;
}

// A line is "<hex of UTF-8 name> <hash>"; "626f62 $argon2..." gives the name "bob". One bad line
// refuses the whole file, and a file without the header line returns false.
bool CUserMgr::readStore(const QByteArray &content, tsr::UserMap &users) const
{
    const QList<QByteArray> lines = content.split('\n');
    bool headerSeen = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        // split yields one empty element after the final newline; an empty line elsewhere fails
        // the blank check below.
        if (line.isEmpty() && i == lines.size() - 1) {
            break; // the final line break
        }
        if (!headerSeen) {
            if (line != kHeader) {
                return false;
            }
            headerSeen = true;
            continue;
        }
        const qsizetype blank = line.indexOf(' ');
        if (blank <= 0) {
            return false;
        }
        const QByteArray hex = line.left(blank);
        const QByteArray hash = line.mid(blank + 1);
        // At most 512 hex digits: 8 per name unit allowed.
        if (hex.size() % 2 != 0 || hex.size() > 8 * kMaxNameLength) {
            return false;
        }
        for (const char c : hex) {
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
                return false;
            }
        }
        const QByteArray utf8 = QByteArray::fromHex(hex);
        const QString name = QString::fromUtf8(utf8);
        // The round trip refuses bytes that are not valid UTF-8, which decoding would have
        // replaced.
        if (name.toUtf8() != utf8 || !validName(name) || !validHash(hash)) {
            return false;
        }
        // The map ignores letter case, so "Bob" after "bob" is a duplicate and refuses the file.
        if (!users.emplace(name, QString::fromLatin1(hash)).second) {
            return false; // the same account twice
        }
    }
    return headerSeen;
}

bool CUserMgr::writeStore(const tsr::UserMap &users)
{
    QByteArray content = QByteArray(kHeader) + '\n';
    for (const auto &[name, hash] : users) {
        // toHex writes lowercase digits, the only ones readStore accepts.
        content += name.toUtf8().toHex() + ' ' + hash.toLatin1() + '\n';
    }
    const QString path = storePath();
    tsr::makeFolders(path.left(path.lastIndexOf(u'/')), 0700);
    // Never through a link, also one that took the name since the file was read: the name is
    // looked at as the new file takes it.
    if (!tsr::replaceFile(path, content, 0600, tsr::FileMode::Exact, tsr::LinkRule::Refuse)) {
        const int error = errno;
        GetLogWriter()->WriteLog(2, "account file %s not written (errno %d)",
                                 path.toUtf8().constData(), error);
        // Something other than a file has the name: it is not the program's to replace, and the
        // accounts are not kept there. A folder that cannot be written is no news.
        if (error == ELOOP || error == EISDIR || error == ENXIO) {
            // Only a link, folder or unopenable node at the name refuses the store; other write
            // errors just fail this change.
            refuseStore(StoreRefusal::NotAFile, error);
        }
        return false;
    }
    return true;
}

// Called with m_lock held. A match found regardless of case keeps its stored spelling; only the
// hash changes.
bool CUserMgr::RegSetUser(const QString &name, const QString &hash)
{
    tsr::UserMap users = m_mapUsers;
    if (const auto it = users.find(name); it != users.end()) {
        it->second = hash;
    } else {
        users.emplace(name, hash);
    }
    if (!writeStore(users)) {
        return false;
    }
    m_mapUsers = std::move(users);
    return true;
}

bool CUserMgr::RegDeleteUser(const QString &name)
{
    tsr::UserMap users = m_mapUsers;
    // An unknown name returns false without writing.
    if (users.erase(name) == 0 || !writeStore(users)) {
        return false;
    }
    m_mapUsers = std::move(users);
    return true;
}

bool CUserMgr::AddUser(const QString &name, const QString &password)
{
    if (!validName(name) || password.isEmpty() || password.contains(QChar(0))) {
        return false;
    }
    CAutoLock lock(&m_lock);
    if (m_bStoreRefused) {
        return false;
    }
    // Hashing runs under the lock, so other callers wait for it.
    const QString hash = hashPassword(password);
    return !hash.isEmpty() && RegSetUser(name, hash);
}

bool CUserMgr::DeleteUser(const QString &name)
{
    CAutoLock lock(&m_lock);
    return !m_bStoreRefused && RegDeleteUser(name);
}

// Verifying outside the lock keeps the slow hash from blocking other callers; an unknown name
// returns false without hashing.
bool CUserMgr::CheckUser(const QString &name, const QString &password) const
{
    QByteArray hash;
    {
        CAutoLock lock(&m_lock);
        const auto it = m_mapUsers.find(name);
        if (it == m_mapUsers.end()) {
            return false;
        }
        hash = it->second.toLatin1();
    }
    QByteArray plain = password.toUtf8();
    const bool ok = crypto_pwhash_str_verify(hash.constData(), plain.constData(),
                                             static_cast<unsigned long long>(plain.size())) == 0;
    sodium_memzero(plain.data(), static_cast<std::size_t>(plain.size()));
    return ok;
}

void CUserMgr::GetUsers(tsr::UserMap &users) const
{
    CAutoLock lock(&m_lock);
    users = m_mapUsers;
}

QString CUserMgr::GetCurUser() const
{
    CAutoLock lock(&m_lock);
    return m_strCurUser;
}

bool CUserMgr::IsAdmin(const QString &name) const
{
    // Exact, case-sensitive comparison, unlike the map; no lock, as the name is const.
    return name == m_strAdminName;
}

bool CUserMgr::IsCurUser(const QString &name) const
{
    CAutoLock lock(&m_lock);
    return name.compare(m_strCurUser, Qt::CaseInsensitive) == 0;
}

bool CUserMgr::IsStoreUsable() const
{
    CAutoLock lock(&m_lock);
    return !m_bStoreRefused;
}

// Returns the refusal once, then nothing until refuseStore records another.
std::optional<CUserMgr::StoreRefusal> CUserMgr::TakeUntoldRefusal()
{
    CAutoLock lock(&m_lock);
    if (!m_bStoreRefused || m_bRefusalTold) {
        return std::nullopt;
    }
    m_bRefusalTold = true;
    return m_refusal;
}

QString CUserMgr::GetStorePath() const
{
    return storePath();
}

CUserMgr &GetUserMgr()
{
    // Built, and so loaded, on the first call; the language makes that first construction happen
    // once even with several threads.
    static CUserMgr users;
    return users;
}
