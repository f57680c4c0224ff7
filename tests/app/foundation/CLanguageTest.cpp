#include "CLanguage.h"
#include "foundation_env.h"

#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tsr::test {
namespace {

class CLanguageTest : public FoundationTest {
protected:
    QString file(const char *name) const { return programFolder() + QString::fromLatin1(name); }

    // The text of the id in the program's English language file, as built.
    static QString builtEnglish(int id)
    {
        static CLanguage english;
        english.LoadFile(kBuiltEnglish);
        QString text;
        english.FindString(id, text);
        return text;
    }

    static inline const QString kBuiltEnglish =
            QStringLiteral(TSR_TEST_BIN_DIR "/language/english");
};

TEST_F(CLanguageTest, ACachedTextSurvivesAFileChange)
{
    writeText(file("english"), "[STRING]\n10005=Player\n10006=Play\n");
    CLanguage language;
    ASSERT_EQ(language.LoadFile(file("english")), 1);
    EXPECT_EQ(language.GetString(10005), QStringLiteral("Player"));
    writeText(file("english"), "[STRING]\n10005=Changed\n10006=Changed too\n");
    EXPECT_EQ(language.GetString(10005), QStringLiteral("Player"));
    // An id not read before comes from the file as it is now.
    EXPECT_EQ(language.GetString(10006), QStringLiteral("Changed too"));
}

TEST_F(CLanguageTest, MissingAndEmptyTexts)
{
    writeText(file("english"),
              "[STRING]\n010005=Leading zeros\n10007=\n[OTHER]\n10008=Elsewhere\n");
    CLanguage language;
    ASSERT_EQ(language.LoadFile(file("english")), 1);

    struct Case {
        int id;
        const char *why;
    };

    for (const Case c : {Case{10005, "written as 010005"}, Case{10007, "empty value"},
                         Case{10008, "other section"}, Case{99999, "absent"}}) {
        SCOPED_TRACE(c.why);
        QString text = QStringLiteral("unchanged");
        EXPECT_EQ(language.FindString(c.id, text), 0);
        EXPECT_EQ(text, QStringLiteral("unchanged"));
        // The built-in English text stands in; an id the program does not know stays empty.
        EXPECT_EQ(language.GetString(c.id), builtEnglish(c.id));
    }
    EXPECT_EQ(language.GetString(99999), QString());
    // Missing texts are not remembered: once the file has it, it is found.
    writeText(file("english"), "[STRING]\n10007=Now there\n");
    EXPECT_EQ(language.GetString(10007), QStringLiteral("Now there"));
}

TEST_F(CLanguageTest, LoadFileSwitchesOnlyToAnotherReadableFile)
{
    writeText(file("english"), "[STRING]\n10005=Lower\n");
    writeText(file("English"), "[STRING]\n10005=Upper\n");
    CLanguage language;
    EXPECT_EQ(language.GetString(10005), builtEnglish(10005)); // nothing loaded yet
    ASSERT_EQ(language.LoadFile(file("english")), 1);
    EXPECT_EQ(language.GetString(10005), QStringLiteral("Lower"));
    writeText(file("english"), "[STRING]\n10005=Rewritten\n");
    EXPECT_EQ(language.LoadFile(file("english")), 0); // same path: the cache stays
    EXPECT_EQ(language.GetString(10005), QStringLiteral("Lower"));
    EXPECT_EQ(language.LoadFile(file("missing")), 0); // unreadable: nothing changes
    EXPECT_EQ(language.GetString(10005), QStringLiteral("Lower"));
    EXPECT_EQ(language.LoadFile(file("English")), 1); // letter case counts
    EXPECT_EQ(language.GetString(10005), QStringLiteral("Upper"));
}

TEST_F(CLanguageTest, ATextLongerThanTheLimitIsRefusedNotCut)
{
    const QByteArray longest(CLanguage::kMaxTextLength, 'a');
    // Chinese texts count in UTF-16 characters, not bytes.
    const QByteArray chinese = QString(CLanguage::kMaxTextLength, QChar(0x4E2D)).toUtf8();
    writeText(file("english"),
              "[STRING]\n10001=" + longest + "\n10002=" + longest + "b\n10003=" + chinese + "\n");
    CLanguage language;
    ASSERT_EQ(language.LoadFile(file("english")), 1);
    EXPECT_EQ(language.GetString(10001), QString::fromLatin1(longest));
    EXPECT_EQ(language.GetString(10002), builtEnglish(10002));
    EXPECT_EQ(language.GetString(10003).size(), CLanguage::kMaxTextLength);
}

// A language file that is missing, damaged or without a text leaves nothing blank: the English
// texts built into the program stand in, each as the English language file has it.
TEST_F(CLanguageTest, TheBuiltInEnglishTextsStandInForWhatTheFileCannotGive)
{
    QFile built(kBuiltEnglish);
    ASSERT_TRUE(built.open(QIODevice::ReadOnly));
    std::vector<int> ids;
    for (const QByteArray &line : built.readAll().split('\n')) {
        bool number = false;
        const int id = line.left(line.indexOf('=')).toInt(&number);
        if (number) {
            ids.push_back(id);
        }
    }
    ASSERT_GT(ids.size(), 200u);

    // Bytes of no text format, with brackets, equals signs and line ends among them.
    QByteArray garbage;
    std::uint32_t seed = 12345;
    for (int i = 0; i < 8192; ++i) {
        seed = seed * 1103515245u + 12345u;
        garbage += static_cast<char>(seed >> 24);
    }
    writeText(file("garbage"), garbage);
    writeText(file("partial"), "[STRING]\n10001=Fine\n");

    struct Case {
        const char *name;
        QString path;
    };

    for (const Case &c : {Case{"missing", file("missing")}, Case{"garbage", file("garbage")},
                          Case{"lacks all but one text", file("partial")}}) {
        SCOPED_TRACE(c.name);
        CLanguage language;
        language.LoadFile(c.path);
        for (const int id : ids) {
            const QString expected = c.path == file("partial") && id == 10001
                                             ? QStringLiteral("Fine")
                                             : builtEnglish(id);
            ASSERT_FALSE(expected.isEmpty()) << id;
            EXPECT_EQ(language.GetString(id), expected) << id;
        }
        EXPECT_EQ(language.GetString(9999), QString());
    }
}

// A language file replaced by a pipe, or grown to megabytes on one line, is a damaged one: it is
// refused at once and the built-in texts stand in, instead of every look-up waiting on the pipe
// or reading the whole file again.
TEST_F(CLanguageTest, APipeOrAHugeFileIsRefusedAtOnce)
{
    ASSERT_EQ(::mkfifo(file("pipe").toUtf8().constData(), 0600), 0);
    writeText(file("huge"), "[STRING]\n10005=Huge\n;" + QByteArray(10 * 1024 * 1024, 'x') + "\n");
    // Should a read wait on the pipe, a writer comes by after a while and goes again, so that the
    // test fails instead of hanging.
    std::atomic<bool> done{false};
    std::thread unblocker([&] {
        const auto start = std::chrono::steady_clock::now();
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20)) {
                const int fd = ::open(file("pipe").toUtf8().constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    ::close(fd);
                }
            }
        }
    });
    for (const char *name : {"pipe", "huge"}) {
        SCOPED_TRACE(name);
        QElapsedTimer clock;
        clock.start();
        CLanguage language;
        EXPECT_EQ(language.LoadFile(file(name)), 0);
        EXPECT_EQ(language.GetString(10005), builtEnglish(10005));
        EXPECT_LT(clock.elapsed(), 10000);
    }
    done = true;
    unblocker.join();
}

TEST_F(CLanguageTest, TextsFromManyThreads)
{
    QByteArray content = "[STRING]\n";
    for (int id = 10001; id <= 10050; ++id) {
        content += QByteArray::number(id) + "=Text " + QByteArray::number(id) + "\n";
    }
    writeText(file("english"), content);
    ASSERT_EQ(GetLanguage()->LoadFile(file("english")), 1);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int id = 10001; id <= 10050; ++id) {
                if (LangText(id) != QStringLiteral("Text ") + QString::number(id)) {
                    ++wrong;
                }
            }
        });
    }
    for (auto &t : threads) {
        t.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    ReleaseLanguage();
    QString text;
    EXPECT_EQ(GetLanguage()->FindString(10001, text), 0); // a new, unloaded object
}

} // namespace
} // namespace tsr::test
