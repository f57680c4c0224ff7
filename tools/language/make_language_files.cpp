// Writes the program's language files from the text table.
//
//   tsr_make_language_files <texts.tsv> <output folder>
//   tsr_make_language_files --english-source <texts.tsv> <C++ source>
//
// Table: UTF-8, one text a line: id, English text, Simplified Chinese text, where the text is
// used, separated by tabs. Blank lines and lines starting with '#' are skipped. Output: the
// files "english" and "chinese", each an INI file with every text in section [STRING] under its
// decimal id, as the program's language loader reads them; or, with --english-source, a C++
// source that builds the English texts into the program (tsr::kBuiltinEnglishTexts, sorted by
// id). Any fault in the table stops the build with a message naming the line.
#include "table_tool.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The program reads at most this many UTF-16 characters of a text and refuses longer ones.
constexpr std::size_t kMaxTextLength = 258;
constexpr long kMinId = 10001;
constexpr long kMaxId = 63999;

struct Text {
    long id = 0;
    std::string english;
    std::string chinese;
};

// UTF-16 length of valid UTF-8 without control characters, or nothing.
std::optional<std::size_t> utf16Length(const std::string &s)
{
    std::size_t units = 0;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            n = 1;
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            n = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 4;
            cp = c & 0x07;
        } else {
            return std::nullopt;
        }
        if (s.size() - i < n) {
            return std::nullopt;
        }
        for (std::size_t k = 1; k < n; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) {
                return std::nullopt;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        const bool overlong =
                (n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
        if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp < 0x20 ||
            cp == 0x7F) {
            return std::nullopt;
        }
        units += cp >= 0x10000 ? 2 : 1;
        i += n;
    }
    return units;
}

// What keeps a text from reaching the program unchanged, or an empty text.
std::string textFault(const std::string &text)
{
    if (text.empty()) {
        return "empty text";
    }
    const auto length = utf16Length(text);
    if (!length) {
        return "not UTF-8, or a control character";
    }
    if (*length > kMaxTextLength) {
        return "longer than 258 characters";
    }
    // The profile reader trims values and takes away one pair of enclosing quotes.
    if (text.front() == ' ' || text.back() == ' ') {
        return "leading or trailing blank";
    }
    if (text.size() >= 2 && text.front() == text.back() &&
        (text.front() == '"' || text.front() == '\'')) {
        return "enclosed in quotes";
    }
    return {};
}

bool writeFile(const std::string &path, const std::vector<Text> &texts, bool english)
{
    std::ostringstream out;
    out << "; Written at build time from tools/language/texts.tsv.\n[STRING]\n";
    for (const Text &t : texts) {
        out << t.id << '=' << (english ? t.english : t.chinese) << '\n';
    }
    return tsr::tools::replaceFile(path, out.str()).empty();
}

// The text as a C++ string literal of its UTF-8 bytes: printable ASCII as it is, every other
// byte as a three-digit octal escape (which no following digit can lengthen).
std::string cppLiteral(const std::string &text)
{
    std::string out = "\"";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\' || c == '?') {
            out += '\\';
            out += ch;
        } else if (c >= 0x20 && c < 0x7F) {
            out += ch;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\%03o", c);
            out += escaped;
        }
    }
    return out + '"';
}

bool writeEnglishSource(const std::string &path, const std::vector<Text> &texts)
{
    std::ostringstream out;
    out << "// Written at build time from tools/language/texts.tsv.\n"
           "#include \"builtin_texts.h\"\n\n"
           "namespace tsr {\n\n"
           "const BuiltinText kBuiltinEnglishTexts[] = {\n";
    for (const Text &t : texts) {
        out << "        {" << t.id << ", " << cppLiteral(t.english) << "},\n";
    }
    out << "};\n\n"
           "const std::size_t kBuiltinEnglishTextCount = "
        << texts.size() << ";\n\n} // namespace tsr\n";
    return tsr::tools::replaceFile(path, out.str()).empty();
}

} // namespace

int main(int argc, char **argv)
{
    const bool source = argc == 4 && std::string(argv[1]) == "--english-source";
    if (argc != 3 && !source) {
        std::fprintf(stderr,
                     "usage: %s <texts.tsv> <output folder>\n"
                     "       %s --english-source <texts.tsv> <C++ source>\n",
                     argv[0], argv[0]);
        return 2;
    }
    const char *tablePath = argv[source ? 2 : 1];
    const std::string output = argv[source ? 3 : 2];
    tsr::tools::TsvTable table(tablePath);
    if (!table.isOpen()) {
        std::fprintf(stderr, "%s: cannot read\n", tablePath);
        return 1;
    }
    std::vector<Text> texts;
    std::set<long> ids;
    std::vector<std::string> fields;
    while (table.next(&fields)) {
        if (fields.size() != 4) {
            table.fail("expected 4 tab-separated fields (id, English, Chinese, where used)");
            continue;
        }
        const std::string &id = fields[0];
        if (id.empty() || id.size() > 5 || id[0] == '0' ||
            id.find_first_not_of("0123456789") != std::string::npos) {
            table.fail("id \"" + id + "\" is not a decimal number without leading zeros");
            continue;
        }
        Text text;
        text.id = std::stol(id);
        if (text.id < kMinId || text.id > kMaxId) {
            table.fail("id " + id + " outside 10001..63999");
            continue;
        }
        if (!ids.insert(text.id).second) {
            table.fail("id " + id + " appears twice");
            continue;
        }
        text.english = fields[1];
        text.chinese = fields[2];
        if (const std::string why = textFault(text.english); !why.empty()) {
            table.fail("English text of " + id + ": " + why);
        }
        if (const std::string why = textFault(text.chinese); !why.empty()) {
            table.fail("Chinese text of " + id + ": " + why);
        }
        if (fields[3].empty()) {
            table.fail("id " + id + ": say where the text is used");
        }
        texts.push_back(std::move(text));
    }
    if (table.failed()) {
        return 1;
    }
    if (texts.empty()) {
        std::fprintf(stderr, "%s: no texts\n", tablePath);
        return 1;
    }
    std::sort(texts.begin(), texts.end(), [](const Text &a, const Text &b) { return a.id < b.id; });
    if (source) {
        if (!writeEnglishSource(output, texts)) {
            std::fprintf(stderr, "%s: cannot write\n", output.c_str());
            return 1;
        }
        return 0;
    }
    const std::string &folder = output;
    if (!writeFile(folder + "/english", texts, true) ||
        !writeFile(folder + "/chinese", texts, false)) {
        std::fprintf(stderr, "%s: cannot write the language files\n", folder.c_str());
        return 1;
    }
    return 0;
}
