// A card of the AVI recorder's groups, as the main window's tests search and play it.
#pragma once

#include "playback_support.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace tsr::test {

// Groups of `channels` channels and `seconds` seconds in the day folder 20150109 of the card,
// one per start time ("hhmmss"), each file named "<channel>_20150109-<time>_1025h.avi"; with
// sound, each channel sounds its own tone (playback::toneHz). Answers the files of each group in
// channel order.
inline std::vector<std::vector<std::filesystem::path>>
writeAviCard(const std::filesystem::path &card, const std::vector<std::string> &times,
             int seconds = 6, int channels = 4, bool sound = false)
{
    namespace fs = std::filesystem;
    playback::GroupOptions options;
    options.channels = channels;
    options.seconds = seconds;
    options.sound = sound;
    const fs::path scratch = card.parent_path() / (card.filename().string() + "_scratch");
    const std::vector<std::string> paths = playback::writeGroup(scratch, options);
    fs::create_directories(card / "20150109");
    std::vector<std::vector<fs::path>> groups;
    for (const std::string &time : times) {
        groups.emplace_back();
        for (std::size_t c = 0; c < paths.size(); ++c) {
            const fs::path file = card / "20150109" /
                                  (std::to_string(c + 1) + "_20150109-" + time + "_1025h.avi");
            fs::copy_file(paths[c], file);
            groups.back().push_back(file);
        }
    }
    fs::remove_all(scratch);
    return groups;
}

} // namespace tsr::test
