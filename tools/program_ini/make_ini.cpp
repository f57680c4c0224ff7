// Writes an INI file of the program folder from its table.
//
//   tsr_make_ini <table.tsv> <output.ini>
//
// Table: UTF-8, one key a line: section, key, value, separated by tabs (the value may be empty).
// Blank lines and lines starting with '#' are skipped. Sections are written in the order they
// first appear, each key under its section in table order. A key given twice in a section
// (letter case aside, as the profile functions compare them), or a value the profile reader
// would not give back unchanged, stops the build with a message naming the line.
#include "table_tool.h"

#include <cctype>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string lower(std::string s)
{
    for (char &c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

bool plainName(const std::string &name)
{
    if (name.empty()) {
        return false;
    }
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x21 || u == 0x7F || c == '=' || c == '[' || c == ']' || c == ';' || c == '#') {
            return false;
        }
    }
    return true;
}

std::string valueFault(const std::string &value)
{
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            return "control character in the value";
        }
    }
    if (!value.empty() && (value.front() == ' ' || value.back() == ' ')) {
        return "leading or trailing blank in the value";
    }
    if (value.size() >= 2 && value.front() == value.back() &&
        (value.front() == '"' || value.front() == '\'')) {
        return "value enclosed in quotes";
    }
    return {};
}

struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> keys;
    std::set<std::string> seen;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <table.tsv> <output.ini>\n", argv[0]);
        return 2;
    }
    tsr::tools::TsvTable table(argv[1]);
    if (!table.isOpen()) {
        std::fprintf(stderr, "%s: cannot read\n", argv[1]);
        return 1;
    }
    std::vector<Section> sections;
    std::vector<std::string> fields;
    while (table.next(&fields)) {
        if (fields.size() != 3) {
            table.fail("expected 3 tab-separated fields (section, key, value)");
            continue;
        }
        const std::string &section = fields[0];
        const std::string &key = fields[1];
        const std::string &value = fields[2];
        if (!plainName(section) || !plainName(key)) {
            table.fail("section or key name with a blank or one of =[];#");
            continue;
        }
        if (const std::string why = valueFault(value); !why.empty()) {
            table.fail(why);
            continue;
        }
        Section *target = nullptr;
        for (Section &s : sections) {
            if (lower(s.name) == lower(section)) {
                target = &s;
            }
        }
        if (target == nullptr) {
            sections.push_back(Section{section, {}, {}});
            target = &sections.back();
        }
        if (!target->seen.insert(lower(key)).second) {
            table.fail("key " + key + " appears twice in section " + section);
            continue;
        }
        target->keys.emplace_back(key, value);
    }
    if (table.failed()) {
        return 1;
    }
    std::ostringstream out;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (i > 0) {
            out << '\n';
        }
        out << '[' << sections[i].name << "]\n";
        for (const auto &[key, value] : sections[i].keys) {
            out << key << '=' << value << '\n';
        }
    }
    if (const std::string unwritten = tsr::tools::replaceFile(argv[2], out.str());
        !unwritten.empty()) {
        std::fprintf(stderr, "%s: cannot write\n", unwritten.c_str());
        return 1;
    }
    return 0;
}
