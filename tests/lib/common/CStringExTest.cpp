/*
 * Checks that CStringEx::Format returns a length estimate rather than the length it wrote. It also
 * checks that Format refuses some conversions without touching the text and never cuts long
 * output, and that the trimming, search, slicing, replacement and comparison helpers handle
 * positions past the end.
 */
#include "CStringEx.h"

#include <gtest/gtest.h>

#include <string>

namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-overflow"

TEST(CStringExTest, FormatResultsAndEstimates)
{
    CStringEx s;
    // The estimate counts the five literal characters plus 32 for each of the six numeric
    // conversions, 197 in all, while the text written is only 19 characters.
    EXPECT_EQ(s.Format("%4d-%02d-%02d %02d:%02d:%02d", 2015, 8, 3, 9, 5, 7), 5 + 6 * 32);
    EXPECT_STREQ(s, "2015-08-03 09:05:07");

    struct Case {
        const char *name;
        int estimate;
        std::string text;
        int (*run)(CStringEx &);
    };

    // Each case pairs the estimate with the text written: a string counts its length, an empty one
    // 1, a null one the 6 of "(null)", a char 2, a numeric conversion 32 unless its width is
    // larger, and # adds 2.
    const Case cases[] = {
            {"plain and percent", 4, "a%bc", [](CStringEx &t) { return t.Format("a%%bc"); }},
            {"string", 5, "hello", [](CStringEx &t) { return t.Format("%s", "hello"); }},
            {"empty string counts 1", 1, "", [](CStringEx &t) { return t.Format("%s", ""); }},
            {"null string counts 6", 6, "(null)",
             [](CStringEx &t) { return t.Format("%s", static_cast<const char *>(nullptr)); }},
            {"string width", 8, "      ab", [](CStringEx &t) { return t.Format("%8s", "ab"); }},
            {"string precision", 2, "ab", [](CStringEx &t) { return t.Format("%.2s", "abcdef"); }},
            {"star width", 10, "         x", [](CStringEx &t) { return t.Format("%*s", 10, "x"); }},
            {"char", 2, "x", [](CStringEx &t) { return t.Format("%c", 'x'); }},
            {"hash adds two", 34, "0x1f", [](CStringEx &t) { return t.Format("%#x", 31); }},
            {"wide numeric", 40, std::string(39, ' ') + "5",
             [](CStringEx &t) { return t.Format("%40d", 5); }},
            {"long long", 32, "123456789012",
             [](CStringEx &t) { return t.Format("%lld", 123456789012LL); }},
            {"double", 32, "2.50", [](CStringEx &t) { return t.Format("%.2f", 2.5); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CStringEx t;
        EXPECT_EQ(c.run(t), c.estimate);
        EXPECT_EQ(t.str(), c.text);
    }
}

#pragma GCC diagnostic pop

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"

TEST(CStringExTest, RefusedFormatsLeaveTheTextUnchanged)
{
    CStringEx s("keep");
    int written = 0;
    // Each refused call returns -1 and leaves "keep" in place; the %n case must also not write
    // through its pointer, which the check of written confirms.
    EXPECT_EQ(s.Format("%E", 1.0), -1);
    EXPECT_EQ(s.Format(nullptr), -1);
    EXPECT_EQ(s.Format("%*d", -3, 1), -1);
    EXPECT_EQ(s.Format("%.*s", -1, "x"), -1);
    EXPECT_EQ(s.Format("ab%n", &written), -1);
    EXPECT_EQ(s.Format("%"), -1);
    EXPECT_EQ(written, 0);
    EXPECT_STREQ(s, "keep");
}

#pragma GCC diagnostic pop

TEST(CStringExTest, LongConversionIsNeverCut)
{
    CStringEx s;
    s.Format("%f", 1e300); // far beyond the 32-character estimate
    // 1e300 printed with %f has 301 integer digits, a point and six decimals, 308 characters, and
    // the result keeps all of them.
    EXPECT_EQ(s.GetLength(), 308);
    EXPECT_EQ(s.Left(1).str(), "1");
}

TEST(CStringExTest, Pieces)
{
    CStringEx s("  2015-01-09_x  ");
    s.Trim();
    EXPECT_EQ(s.str(), "2015-01-09_x");
    EXPECT_EQ(s.Find('-'), 4);
    // Searching from position 5 skips the dash at 4 and reaches the one at 7; a needle that is not
    // there gives -1.
    EXPECT_EQ(s.Find("-", 5), 7);
    EXPECT_EQ(s.Find("zz"), -1);
    EXPECT_EQ(s.ReverseFind('-'), 7);
    EXPECT_EQ(s.Left(4).str(), "2015");
    EXPECT_EQ(s.Mid(5, 2).str(), "01");
    EXPECT_EQ(s.Mid(8).str(), "09_x");
    EXPECT_EQ(s.Right(1).str(), "x");
    // Lengths and positions past the end are clamped: Left(100) gives the whole text and Mid(100)
    // an empty one.
    EXPECT_EQ(s.Left(100).str(), s.str());
    EXPECT_EQ(s.Mid(100).str(), "");
    // Replace returns how many occurrences it changed.
    EXPECT_EQ(s.Replace("-", "/"), 2);
    EXPECT_EQ(s.str(), "2015/01/09_x");
    EXPECT_EQ(s.CompareNoCase("2015/01/09_X"), 0);
    EXPECT_TRUE(CStringEx("a") < CStringEx("b"));
}

} // namespace
