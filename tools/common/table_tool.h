// What the build-time generators that write the program folder's files from a table share:
// reading the table's lines with faults reported by line, and replacing an output file whole.
#pragma once

#include <fstream>
#include <string>
#include <vector>

namespace tsr::tools {

// A table: UTF-8, one entry a line, fields separated by tabs. Blank lines and lines starting
// with '#' are skipped, and a carriage return before the line end is dropped.
class TsvTable {
public:
    explicit TsvTable(const std::string &path);

    bool isOpen() const { return m_in.is_open(); }

    // The fields of the next entry; false at the end of the table.
    bool next(std::vector<std::string> *fields);
    // Reports a fault of the current entry on stderr as "table:line: why"; the table has failed
    // from then on.
    void fail(const std::string &why);

    bool failed() const { return m_failed; }

private:
    std::string m_path;
    std::ifstream m_in;
    int m_lineNumber = 0;
    bool m_failed = false;
};

// Writes the text to path + ".new" and renames that to path, so that no build step sees half a
// file. Answers an empty text, or the name of the file that could not be written.
std::string replaceFile(const std::string &path, const std::string &text);

} // namespace tsr::tools
