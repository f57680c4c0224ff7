/*
 * Tests the stored-password file behind CSetting. AddPassword holds passwords only in memory until
 * PasswordAccepted writes a single scrambled entry to a file under the data home, with owner-only
 * modes, and a later load reads it back. The file is a 16-byte header of four little-endian 32-bit
 * words (magic, zero, length, zero) followed by a 40-byte entry area. The tests compare written
 * files byte for byte with hand-built ones and feed cut or damaged files to load. Other tests
 * cover refused entries, clearing, a store path too long to keep, and a list read by one thread
 * while another adds passwords.
 */
#include "CSetting.h"
#include "foundation_env.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace tsr::test {
namespace {

class PasswordStoreTest : public FoundationTest {
protected:
    // Each call builds and loads a fresh CSetting, so a reload reads the store from disk rather
    // than the earlier object's memory.
    std::unique_ptr<CSetting> load()
    {
        auto setting = std::make_unique<CSetting>();
        setting->SetProgramPath(exePath());
        setting->Load({exePath()});
        return setting;
    }

    QString storePath() const { return dataHome() + QStringLiteral("/tessaro/Theme/authz.dat"); }

    // Copies the text without its terminator into a zeroed entry; the zero fill ends it, so the
    // text must leave at least the entry's last byte zero.
    static PasswordEntry entry(const char *text)
    {
        PasswordEntry e{};
        std::memcpy(e.data(), text, std::strlen(text));
        return e;
    }

    // Writes each word lowest byte first, so 0x99776655 becomes 55 66 77 99, the order the stored
    // files begin with. A length of -1 becomes ff ff ff ff.
    static QByteArray header(std::uint32_t magic, std::int32_t length)
    {
        QByteArray bytes;
        for (const std::uint32_t v : {magic, 0u, static_cast<std::uint32_t>(length), 0u}) {
            for (int i = 0; i < 4; ++i) {
                bytes.append(static_cast<char>((v >> (8 * i)) & 0xFF));
            }
        }
        return bytes;
    }

    void writeStore(const QByteArray &bytes)
    {
        QDir().mkpath(dataHome() + QStringLiteral("/tessaro/Theme"));
        writeText(storePath(), bytes);
    }

    // Copies the shared list into values for comparison. An empty list is never copied from, as
    // its data pointer can be null.
    static std::vector<PasswordEntry> entries(const CSetting &s)
    {
        const auto list = s.GetPasswordList();
        std::vector<PasswordEntry> out(static_cast<std::size_t>(list->count()));
        if (!out.empty()) {
            std::memcpy(out.data(), list->data(), out.size() * kPasswordEntryBytes);
        }
        return out;
    }
};

// The hand-worked expected bytes below rely on every table byte being an ASCII digit.
TEST_F(PasswordStoreTest, ScrambleTableIsDigits)
{
    for (const std::uint8_t b : kPasswordScramble) {
        EXPECT_TRUE(b >= '0' && b <= '9');
    }
}

// Stored files written out by hand, so that a change of the scramble table, which would make
// every password stored by an earlier version unreadable, cannot pass. The table starts
// "7305182649 1580372964 4817302956 926401...".
const QByteArray kStoredAbc123 =
        QByteArray::fromHex("55667799"
                            "00000000"
                            "06000000"
                            "00000000"
                            // 'a'+'7' 'b'+'3' 'c'+'0' '1'+'5' '2'+'1' '3'+'8'
                            "98959366636b") +
        QByteArray(34, '\0');
// 36 times 'A' (0x41): each byte becomes 0x71 + the table's digit, 'q' for 0 to 'z' for 9.
const QByteArray kStoredLongest = QByteArray::fromHex("55667799"
                                                      "00000000"
                                                      "24000000"
                                                      "00000000") +
                                  QByteArray("xtqvryswuzrvyqtxszwuuyrxtqszvwzswuqr") +
                                  QByteArray(4, '\0');

// The file must appear only after PasswordAccepted, as mode 0600 in a 0700 folder, with bytes
// matching the hand-built file.
TEST_F(PasswordStoreTest, AnAcceptedPasswordIsStoredByteExact)
{
    auto s = load();
    const PasswordEntry typed = entry("abc123");
    ASSERT_TRUE(s->AddPassword(typed.data()));
    // Not stored before an open succeeded with it.
    EXPECT_FALSE(QFileInfo::exists(storePath()));
    EXPECT_FALSE(s->m_bPassword);
    EXPECT_EQ(s->m_nPasswordCount, 1);

    s->PasswordAccepted();
    EXPECT_EQ(readAll(storePath()).toHex().toStdString(), kStoredAbc123.toHex().toStdString());
    EXPECT_EQ(modeOf(storePath()), 0600);
    EXPECT_EQ(modeOf(dataHome() + QStringLiteral("/tessaro/Theme")), 0700);
    EXPECT_TRUE(s->m_bPassword);

    // The next start has that one password.
    s = load();
    EXPECT_TRUE(s->m_bPassword);
    EXPECT_EQ(entries(*s), std::vector<PasswordEntry>{typed});
}

// 36 characters is the longest text AddPassword accepts, so the stored length word is 0x24.
TEST_F(PasswordStoreTest, TheLongestPasswordIsStoredByteExact)
{
    auto s = load();
    const PasswordEntry typed = entry(std::string(36, 'A').c_str());
    ASSERT_TRUE(s->AddPassword(typed.data()));
    s->PasswordAccepted();
    EXPECT_EQ(readAll(storePath()).toHex().toStdString(), kStoredLongest.toHex().toStdString());
    s = load();
    EXPECT_EQ(entries(*s), std::vector<PasswordEntry>{typed});
}

// With saving off, an accepted password stays in memory only. With saving back on, a password that
// was added but never accepted is still not written, so a reload finds nothing.
TEST_F(PasswordStoreTest, NothingIsStoredWhenTheUserDidNotAskForIt)
{
    auto s = load();
    s->SetPasswordSave(0);
    ASSERT_TRUE(s->AddPassword(entry("secret").data()));
    s->PasswordAccepted();
    EXPECT_FALSE(QFileInfo::exists(storePath()));
    EXPECT_EQ(entries(*s), std::vector<PasswordEntry>{entry("secret")});
    // A wrong password followed by a cancelled prompt never reaches the store.
    s->SetPasswordSave(1);
    ASSERT_TRUE(s->AddPassword(entry("wrong").data()));
    s = load();
    EXPECT_FALSE(s->m_bPassword);
    EXPECT_EQ(s->m_nPasswordCount, 0);
}

// Clearing rewrites the file as a header with length 0 and no entry area. A reload then gives an
// empty list with a null data pointer.
TEST_F(PasswordStoreTest, ClearLeavesAHeaderOnly)
{
    auto s = load();
    s->AddPassword(entry("abc123").data());
    s->PasswordAccepted();
    s->ClearPassword();
    EXPECT_EQ(readAll(storePath()), header(0x99776655, 0));
    EXPECT_EQ(s->m_nPasswordCount, 0);
    EXPECT_FALSE(s->m_bPassword);
    s = load();
    EXPECT_FALSE(s->m_bPassword);
    EXPECT_EQ(s->GetPasswordList()->count(), 0);
    EXPECT_EQ(s->GetPasswordList()->data(), nullptr);
}

// The in-memory list keeps the duplicate, but the store holds one entry, so a reload has only one.
TEST_F(PasswordStoreTest, TheSamePasswordTwice)
{
    auto s = load();
    s->AddPassword(entry("same").data());
    s->AddPassword(entry("same").data());
    EXPECT_EQ(entries(*s), (std::vector<PasswordEntry>{entry("same"), entry("same")}));
    s->PasswordAccepted();
    s = load();
    EXPECT_EQ(entries(*s), std::vector<PasswordEntry>{entry("same")});
}

// Refused: a 40-byte buffer with no terminator, 37 characters, an empty string and null. Then 36
// characters fit, and bytes 36 to 39 of the entry are zero.
TEST_F(PasswordStoreTest, EntriesThatDoNotFitAreRefused)
{
    auto s = load();
    char full[40];
    std::memset(full, 'x', sizeof full); // no terminator at all
    EXPECT_FALSE(s->AddPassword(full));
    full[37] = '\0'; // 37 bytes of text
    EXPECT_FALSE(s->AddPassword(full));
    EXPECT_FALSE(s->AddPassword(entry("").data()));
    EXPECT_FALSE(s->AddPassword(nullptr));
    EXPECT_EQ(s->m_nPasswordCount, 0);
    full[36] = '\0';
    EXPECT_TRUE(s->AddPassword(full));
    const auto list = entries(*s);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(std::string(list[0].data()), std::string(36, 'x'));
    EXPECT_EQ(list[0][36], '\0');
    EXPECT_EQ(list[0][39], '\0');
}

// Each prefix of the 56-byte good file, from empty to one byte short, must load as no password. So
// must a byte-reversed magic and lengths of 0, past the 39 an entry holds, negative or huge.
TEST_F(PasswordStoreTest, DamagedFilesLeaveNoPassword)
{
    const QByteArray good = kStoredAbc123;

    struct Case {
        std::string name;
        QByteArray bytes;
    };

    std::vector<Case> cases;
    for (int cut = 0; cut < good.size(); ++cut) {
        cases.push_back({"cut at " + std::to_string(cut), good.left(cut)});
    }
    cases.push_back({"magic reversed", header(0x55667799, 6) + kStoredAbc123.mid(16)});
    for (const std::int32_t length : {0, 40, 41, -1, 0x7FFFFFFF}) {
        cases.push_back({"length " + std::to_string(length),
                         header(0x99776655, length) + kStoredAbc123.mid(16)});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeStore(c.bytes);
        const auto s = load();
        EXPECT_FALSE(s->m_bPassword);
        EXPECT_EQ(s->m_nPasswordCount, 0);
    }
}

TEST_F(PasswordStoreTest, TheStoredEntryIsAlwaysTerminated)
{
    // The longest length the entry has room for, and bytes after a short password that a
    // foreign writer left non-zero.
    QByteArray area(40, '\x7F');
    writeStore(header(0x99776655, 39) + area);
    auto s = load();
    ASSERT_TRUE(s->m_bPassword);
    auto list = entries(*s);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0][39], '\0');
    // 0x7F less the table's digit: 'O' for 0 to 'F' for 9.
    EXPECT_EQ(std::string(list[0].data()), "HLOJNGMIKFNJGOLHMFIKKGNHLOMFJIFMIKONHLG");

    // Length 3 takes the first three stored bytes of the abc123 file, which unscramble to abc. The
    // 37 'Z' bytes fill the rest of the 40-byte area and are dropped, as are the bytes past the
    // record.
    writeStore(header(0x99776655, 3) + kStoredAbc123.mid(16, 3) + QByteArray(37, 'Z') +
               QByteArray("trailing bytes are ignored"));
    s = load();
    list = entries(*s);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], entry("abc"));
}

// The list taken before the adds keeps count 1 and its text while the count reaches 201. So an add
// hands out a new list instead of changing one already taken.
TEST_F(PasswordStoreTest, AListInUseStaysValidWhilePasswordsAreAdded)
{
    auto s = load();
    s->AddPassword(entry("first").data());
    const auto held = s->GetPasswordList();
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::atomic<long> badReads{0};
    // A preview worker keeps reading the lists it takes while the user adds passwords.
    std::thread reader([&] {
        while (!stop.load()) {
            const auto list = s->GetPasswordList();
            for (int i = 0; i < list->count(); ++i) {
                // Entries are 40 bytes apart, so entry i starts i times 40 bytes in.
                const char *e = list->data() + static_cast<std::ptrdiff_t>(i) * 40;
                if (e[39] != '\0' ||
                    (std::strcmp(e, "first") != 0 && std::strcmp(e, "more") != 0)) {
                    badReads.fetch_add(1);
                }
            }
            reads.fetch_add(1);
        }
    });
    for (int i = 0; i < 200; ++i) {
        s->AddPassword(entry("more").data());
        // Let the reader take at least one more list before the next change.
        const long seen = reads.load();
        while (reads.load() == seen) {
            std::this_thread::yield();
        }
    }
    stop = true;
    reader.join();
    EXPECT_EQ(badReads.load(), 0);
    EXPECT_EQ(held->count(), 1);
    EXPECT_EQ(std::string(held->data()), "first");
    EXPECT_EQ(s->m_nPasswordCount, 201);
}

// A data home 300 characters deep makes the store path too long to keep, so the path is left
// empty. Accepting a password then writes nothing, while the password stays in memory.
TEST_F(PasswordStoreTest, AStorePathThatDoesNotFitIsRefused)
{
    const std::string deep = (root() / std::string(300, 'd')).string();
    ScopedEnv dataHomeEnv("XDG_DATA_HOME", deep);
    auto s = load();
    EXPECT_EQ(s->m_szPasswordFile[0], '\0');
    s->AddPassword(entry("abc").data());
    s->PasswordAccepted(); // nothing to write to
    EXPECT_EQ(s->m_nPasswordCount, 1);
}

} // namespace
} // namespace tsr::test
