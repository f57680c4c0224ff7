// The program's user accounts: names with salted password hashes in a per-user file.
#pragma once

#include "CMutexLock.h"
#include "CStaticObject.h"

#include <QString>

#include <functional>
#include <map>
#include <optional>

namespace tsr {

// Account names compare regardless of letter case: "Bob" and "BOB" are one account.
struct UserNameLess {
    bool operator()(const QString &a, const QString &b) const
    {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    }
};

// Account name to its stored password hash (libsodium's password-hash string).
using UserMap = std::map<QString, QString, UserNameLess>;

struct UserStoreSetup {
    // The account file; empty: "users" in the per-user settings folder.
    QString storePath;
    // The password of the first account ("admin"), made when no account file exists yet.
    // Empty function: the settings' value.
    std::function<QString()> firstPassword;
};

} // namespace tsr

// Account file: a text file of mode 0600, a header line, then one line per account with the
// name (hex of its UTF-8 bytes) and its password hash. No password is ever stored as text. A
// damaged file is refused as a whole: no account is offered and no change is written over it.
// The file is read and written only under its own name: a link, a folder, a pipe or a device
// that has the name is refused in the same way, and nothing is created or changed where it leads.
class CUserMgr : public CStaticObject<CUserMgr> {
public:
    CUserMgr();
    explicit CUserMgr(tsr::UserStoreSetup setup);
    virtual ~CUserMgr();

    CUserMgr(const CUserMgr &) = delete;
    CUserMgr &operator=(const CUserMgr &) = delete;

    // Reads the account file (made with the first account when there is none).
    void LoadUsers();
    // Stores the account, replacing the password of an account of that name (the stored
    // spelling of the name stays). False when the name or password is refused (empty, control
    // characters, name longer than kMaxNameLength) or the file could not be written; nothing
    // changes then.
    bool AddUser(const QString &name, const QString &password);
    // False when there is no such account or the file could not be written.
    bool DeleteUser(const QString &name);
    // True when the account exists and the password matches its hash.
    bool CheckUser(const QString &name, const QString &password) const;
    void GetUsers(tsr::UserMap &users) const;

    QString GetCurUser() const;
    // Exactly the built-in administrator's name ("admin"; "Admin" is not it).
    bool IsAdmin(const QString &name) const;
    // The current user's account (letter case aside).
    bool IsCurUser(const QString &name) const;
    // False after a damaged account file was refused.
    bool IsStoreUsable() const;

    // Why the account file was refused.
    enum class StoreRefusal {
        NotAFile,   // a link, a folder, a pipe or a device has its name
        Unreadable, // there, but may not be read
        Damaged,    // not an account file, cut short or far too large
    };

    // Why the account file was last refused, once: the user is told of a refusal a single time.
    // Nothing when it was not refused, or this refusal was answered before.
    std::optional<StoreRefusal> TakeUntoldRefusal();
    // The account file's path.
    QString GetStorePath() const;

    static constexpr int kMaxNameLength = 64;

private:
    bool RegSetUser(const QString &name, const QString &hash);
    bool RegDeleteUser(const QString &name);
    bool writeStore(const tsr::UserMap &users);
    void refuseStore(StoreRefusal why, int error);
    bool readStore(const QByteArray &content, tsr::UserMap &users) const;
    QString storePath() const;

    tsr::UserStoreSetup m_setup;
    mutable CMutexLock m_lock;
    // Guarded by m_lock:
    tsr::UserMap m_mapUsers;
    bool m_bStoreRefused = false;
    StoreRefusal m_refusal = StoreRefusal::Damaged;
    bool m_bRefusalTold = false;
    const QString m_strAdminName = QStringLiteral("admin");
    QString m_strCurUser;
};

// The program's accounts, loaded on first use.
CUserMgr &GetUserMgr();
