/*
 * Reads tab-separated tables entry by entry for the build-time generators, counting lines so fail
 * can name the line at fault. It replaces output files through a temporary name and a rename.
 */
#include "table_tool.h"

#include <cstdio>

namespace tsr::tools {

TsvTable::TsvTable(const std::string &path)
    : m_path(path)
    , m_in(path, std::ios::binary)
{}

bool TsvTable::next(std::vector<std::string> *fields)
{
    std::string line;
    // Every line read is counted, skipped ones too, so fail names the line's place in the file.
    while (std::getline(m_in, line)) {
        ++m_lineNumber;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        fields->clear();
        std::size_t start = 0;
        for (;;) {
            const std::size_t tab = line.find('\t', start);
            // With no tab left, npos as the count takes the rest of the line. A trailing tab gives
            // an empty last field: "a\tb\t" yields "a", "b", "".
            fields->push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
            if (tab == std::string::npos) {
                return true;
            }
            start = tab + 1;
        }
    }
    return false;
}

void TsvTable::fail(const std::string &why)
{
    std::fprintf(stderr, "%s:%d: %s\n", m_path.c_str(), m_lineNumber, why.c_str());
    m_failed = true;
}

std::string replaceFile(const std::string &path, const std::string &text)
{
    const std::string temp = path + ".new";
    {
        std::ofstream file(temp, std::ios::binary | std::ios::trunc);
        file << text;
        // A failed write answers the temporary name and leaves path as it was; a failed rename
        // answers path.
        if (!file.flush()) {
            return temp;
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        return path;
    }
    return {};
}

} // namespace tsr::tools
