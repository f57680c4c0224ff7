// The conversion's side-data text record ("00tx" chunks of a copied AVI file): any side-data
// frame a reader hands out, with any time stamp, becomes a 432-byte record whose sentence is a
// zero-terminated text within its place, a well-formed "$GPRMC" sentence with a right checksum
// when there is one, and whose closing mark stands where the reader looks for it.
//
// Input: i64le time stamp, then the side-data frame.

#include "ByteCursor.h"
#include "side_data_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void finding(const char *text)
{
    std::fprintf(stderr, "==tsr-fuzz== side-data text: %s\n", text);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    tsr::ByteCursor cursor(data, size);
    const std::int64_t stampUs = cursor.s64le();
    // A copy of exactly the frame's length, so a read past it shows.
    const std::vector<std::uint8_t> frame(cursor.current(), cursor.current() + cursor.remaining());
    const tsr::SideDataText record =
            tsr::buildSideDataText(frame.data(), static_cast<int>(frame.size()), stampUs);

    const void *zero = std::memchr(record.data(), 0, tsr::kSentenceBytes);
    if (zero == nullptr) {
        finding("the sentence has no terminating zero within its place");
    }
    const std::string_view sentence(reinterpret_cast<const char *>(record.data()),
                                    static_cast<const std::uint8_t *>(zero) - record.data());
    if (!sentence.empty()) {
        if (sentence.substr(0, 7) != "$GPRMC," || sentence.size() < 12 ||
            sentence.substr(sentence.size() - 2) != "\r\n" ||
            sentence[sentence.size() - 5] != '*') {
            finding("a sentence that is not a $GPRMC sentence");
        }
        unsigned checksum = 0;
        for (std::size_t i = 1; i < sentence.size() - 5; ++i) {
            checksum ^= static_cast<unsigned char>(sentence[i]);
        }
        char expected[3];
        std::snprintf(expected, sizeof expected, "%02X", checksum);
        if (sentence.substr(sentence.size() - 4, 2) != std::string_view(expected, 2)) {
            finding("a sentence with a wrong checksum");
        }
    }
    if (std::memcmp(record.data() + 416, "text end", 8) != 0) {
        finding("the closing mark is missing");
    }
    // Passing a negative length must read nothing.
    tsr::buildSideDataText(frame.data(), -static_cast<int>(frame.size()) - 1, stampUs);
    return 0;
}
