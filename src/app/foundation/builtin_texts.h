// The English texts of the language files, built into the program from the same table: they stand
// in for every text that the language file in use cannot give.
#pragma once

#include <cstddef>

namespace tsr {

struct BuiltinText {
    int id;
    // UTF-8.
    const char *text;
};

// Sorted by id (written at build time).
extern const BuiltinText kBuiltinEnglishTexts[];
extern const std::size_t kBuiltinEnglishTextCount;

} // namespace tsr
