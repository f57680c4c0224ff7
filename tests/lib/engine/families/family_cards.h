// Recording cards of every recorder family, laid out on disk as the family's recorders write
// them (folders, names, channels, index files), with numbered pictures, real sound and GPS side
// data, and what the player must make of them: the group the search reports, the pictures'
// numbers and times, the tone of each channel and the fixes the side data carries.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tsr::test::families {

// Every card records 2015-01-09 10:49:29 for kSeconds; picture i of a channel recorded as
// channel c shows the number 1000 c + i and is stamped begin + i x kFrameMs.
inline constexpr int kFrameMs = 40;
inline constexpr int kGop = 25; // a key frame every second
inline constexpr int kSeconds = 4;
inline constexpr int kFrames = kSeconds * 1000 / kFrameMs;
inline constexpr int kNumberStep = 1000;
inline constexpr int kWidth = 176;
inline constexpr int kHeight = 144;

// A GPS fix as the player must hand it to the side-data callback.
struct ExpectedFix {
    int valid = 1;
    int speedUnit = 0;
    int speed = 0; // x 100
    int course = 0;
    double longitude = 0.0;
    double latitude = 0.0;
};

struct Card {
    std::string family;
    std::string plugin;           // the library file name the folder check names
    std::filesystem::path folder; // what the user opens
    // The group the search must report, slot by slot.
    std::vector<std::string> paths;
    std::vector<int> channels;
    int durationMs = 0;
    std::int64_t beginUs = 0; // time stamp of every channel's first picture
    // Sound: the tone of each slot's recording (empty: the family records none) and the rate
    // it plays at.
    std::vector<double> toneHz;
    int sampleRate = 8000;
    // The GPS fixes the recording carries, by the time stamp the reader gives them.
    std::map<std::uint64_t, ExpectedFix> fixes;
};

// The families: "ferro", "talus", "talus-index" (the data file with the recorder's block index),
// "nyssa", "orlix", "brisca".
std::vector<std::string> familyNames();

// Writes the card of a family below root (root/<family>/...) and answers what it holds.
Card writeCard(const std::string &family, const std::filesystem::path &root);

} // namespace tsr::test::families
