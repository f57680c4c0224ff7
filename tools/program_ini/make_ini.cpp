// Writes an INI file of the program folder from its table.
//
//   tsr_make_ini <table.tsv> <output.ini>
//
// Table: UTF-8, one key a line: section, key, value, separated by tabs (the value may be empty).
// Blank lines and lines starting with '#' are skipped. Sections are written in the order they
// first appear, each key under its section in table order. A key given twice in a section
// (letter case aside, as the profile functions compare them), or a value the profile reader
// would not give back unchanged, stops the build with a message naming the line.
#include <cctype>
#include <cstdio>
#include <fstream>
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
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read\n", argv[1]);
        return 1;
    }
    std::vector<Section> sections;
    std::string line;
    int lineNumber = 0;
    bool failed = false;
    const auto fail = [&](const std::string &why) {
        std::fprintf(stderr, "%s:%d: %s\n", argv[1], lineNumber, why.c_str());
        failed = true;
    };
    while (std::getline(in, line)) {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const std::size_t tab1 = line.find('\t');
        const std::size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
        if (tab2 == std::string::npos || line.find('\t', tab2 + 1) != std::string::npos) {
            fail("expected 3 tab-separated fields (section, key, value)");
            continue;
        }
        const std::string section = line.substr(0, tab1);
        const std::string key = line.substr(tab1 + 1, tab2 - tab1 - 1);
        const std::string value = line.substr(tab2 + 1);
        if (!plainName(section) || !plainName(key)) {
            fail("section or key name with a blank or one of =[];#");
            continue;
        }
        if (const std::string why = valueFault(value); !why.empty()) {
            fail(why);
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
            fail("key " + key + " appears twice in section " + section);
            continue;
        }
        target->keys.emplace_back(key, value);
    }
    if (failed) {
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
    const std::string path = argv[2];
    const std::string temp = path + ".new";
    {
        std::ofstream file(temp, std::ios::binary | std::ios::trunc);
        file << out.str();
        if (!file.flush()) {
            std::fprintf(stderr, "%s: cannot write\n", temp.c_str());
            return 1;
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "%s: cannot write\n", path.c_str());
        return 1;
    }
    return 0;
}
