// The block index file that the recorders keep beside their data files: a 44-byte header and
// one 44-byte record (the data-file header layout) per data file, the record of file number n
// at offset 44 + 44 n.
#pragma once

#include "talus_format.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tsr::talus {

class BlockIndex {
public:
    // Reads the folder's index file ("MEDIADDATABLOCKINFO", else "MEDIADATABLOCKINFO", names
    // found without regard to case); false, with the old contents kept, when there is none.
    // At most the records of the four-digit file numbers are kept.
    bool load(const std::string &folder);
    void clear();

    bool empty() const { return m_bytes.empty(); }

    // The record of a file number, when the index holds one.
    std::optional<HeaderFields> record(int fileNumber) const;
    // The record when it is complete: the 'R' mark and a start before the end, at most a day
    // before it.
    std::optional<HeaderFields> validRecord(int fileNumber) const;

private:
    std::vector<std::uint8_t> m_bytes;
};

} // namespace tsr::talus
