/*
 * Tests tsr::escapeText, which turns arbitrary name bytes into one line of printable text.
 * Well-formed UTF-8 passes through, while control bytes, malformed sequences and characters that
 * break or reorder a line are written as escapes. The second test runs over every single byte and
 * byte pair and checks that the output holds no control byte and that no two inputs share an
 * escape.
 */
#include "text_escape.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(TextEscapeTest, NamesBecomeOneLineOfText)
{
    struct Case {
        const char *name;
        std::string bytes;
        std::string escaped;
    };

    const Case cases[] = {
            {"plain text stays", "/media/card/20150109/1_x.avi", "/media/card/20150109/1_x.avi"},
            {"UTF-8 text stays", "/\xe8\xbd\xa6\xe8\xbe\x86/caf\xc3\xa9",
             "/\xe8\xbd\xa6\xe8\xbe\x86/caf\xc3\xa9"},
            {"forged log line", "evil\xff\n2026-12-15   04:00:00   INJECTED LOG LINE \x1b[31m",
             "evil\\xff\\n2026-12-15   04:00:00   INJECTED LOG LINE \\x1b[31m"},
            {"carriage return, tab, DEL", "a\rb\tc\x7f", "a\\rb\\tc\\x7f"},
            {"zero byte and other controls", std::string("a\0b\x01\x1f", 5), "a\\x00b\\x01\\x1f"},
            {"backslash doubled", "a\\nb", "a\\\\nb"},
            {"stray continuation byte", "a\x80z", "a\\x80z"},
            {"sequence cut by the end", "a\xe8\xbd", "a\\xe8\\xbd"},
            {"sequence cut by ASCII", "\xe8\xbd/x", "\\xe8\\xbd/x"},
            {"overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
            {"overlong three bytes", "\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
            {"encoded surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
            {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
            {"four-byte character stays", "\xf0\x9f\x9a\x97", "\xf0\x9f\x9a\x97"},
            {"C1 control (CSI)",
             "a\xc2\x9b"
             "31m",
             "a\\u009b31m"},
            {"line separator",
             "a\xe2\x80\xa8"
             "b",
             "a\\u2028b"},
            {"paragraph separator",
             "a\xe2\x80\xa9"
             "b",
             "a\\u2029b"},
            {"right-to-left override",
             "gpj.\xe2\x80\xae"
             "avi",
             "gpj.\\u202eavi"},
            {"isolate", "\xe2\x81\xa6x\xe2\x81\xa9", "\\u2066x\\u2069"},
            {"no-break space stays",
             "a\xc2\xa0"
             "b",
             "a\xc2\xa0"
             "b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tsr::escapeText(c.bytes), c.escaped);
    }
}

TEST(TextEscapeTest, EveryByteCanBeReadBack)
{
    // Every single byte and every pair of bytes escape without a line break or control byte and
    // differently from each other, so a log line names exactly one file.
    std::set<std::string> seen;
    // b == -1 stands for the single-byte input, so 256 singles and 65536 pairs are checked.
    for (int a = 0; a < 256; ++a) {
        for (int b = -1; b < 256; ++b) {
            std::string bytes(1, static_cast<char>(a));
            if (b >= 0) {
                bytes += static_cast<char>(b);
            }
            const std::string escaped = tsr::escapeText(bytes);
            for (unsigned char c : escaped) {
                ASSERT_TRUE(c >= 0x20 && c != 0x7F) << a << ' ' << b;
            }
            // set::insert reports false when another input already produced the same escape.
            ASSERT_TRUE(seen.insert(escaped).second) << a << ' ' << b;
        }
    }
}

} // namespace
