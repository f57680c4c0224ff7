// The demo recording card: recordings of all six recorder families, one sub-folder per family
// laid out as that family's recorders write their cards, with numbered pictures, sound, alarms,
// G-sensor and input/output data, and GPS that drives a vehicle round Vienna's Ringstrasse.
//
//   FOLDER/brisca/2025-03-14/   ".grec", one file per camera: 9 cameras 08:15:00, 1 camera
//                               10:30:00 (alarm)
//   FOLDER/brisca/2025-03-15/   4 cameras 09:00:00
//   FOLDER/ferro/Channel001..4/ ".hdt", one folder per camera: 4 cameras 07:40:00 and 07:45:00
//   FOLDER/nyssa/2025-03-14/    ".264", one file holds 4 cameras 13:20:00, one file 1 camera
//                               13:25:00
//   FOLDER/ombra/20250314/      ".avi" with the recorder header: 4 cameras 11:00:00, 4 cameras
//                               11:05:00 (alarm)
//   FOLDER/ombra/20250315/      1 camera 12:00:00, enciphered (its pictures decode only with
//                               the recorders' key beside the plug-in)
//   FOLDER/orlix/2025-03-14/    "F*.avi", one file holds 8 cameras 15:00:00 with input/output
//                               states and the ignition
//   FOLDER/talus/MEDIADATA/     "DVSMEDIADATA0000.H264", 4 cameras 16:10:00
//
// Each family folder is a card of its own: open FOLDER/<family> in the program.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tsr::democard {

struct Options {
    int seconds = 60; // of every group
    int width = 352;
    int height = 288;
    int frameRate = 25;
    int threads = 0; // 0: one per processor
    std::vector<std::string> families; // the families written (familyNames()); empty: all six
    // The AVI recorders' sound is silent but for one sound frame of tone at each whole second
    // (a 40 ms burst at 25 pictures a second), and their key frames come every two seconds:
    // a card to measure the sound against the pictures with.
    bool marks = false;
};

// One recording group as the program lists it.
struct Group {
    std::string family;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int channels = 0;
    bool alarm = false;
    bool gps = false;
    bool sensor = false; // G-sensor samples
    bool io = false;     // input/output states
    bool enciphered = false;
    int firstNumber = 0; // the number drawn into camera c's first picture is firstNumber + 1000 c
    std::vector<std::filesystem::path> files;
};

struct Card {
    std::filesystem::path folder;
    std::vector<Group> groups;
};

// "brisca", "ferro", "nyssa", "ombra", "orlix", "talus": the sub-folders of the card.
std::vector<std::string> familyNames();

// Writes the card into folder (made when missing); throws std::runtime_error when a file cannot
// be written.
Card writeCard(const std::filesystem::path &folder, const Options &options = {});

// The enciphered recording's password and the recorders' key of its family.
inline constexpr char kPassword[] = "demo";
inline constexpr char kKeyText[] = "3B7E15A2C94D0F68";
std::array<std::uint8_t, 8> demoKey();

// The key file the reader plug-in of the enciphered family reads from its own folder.
inline constexpr char kKeyPluginFolder[] = "quillon_ombra";
inline constexpr char kKeyFileName[] = "ombra.ini";
std::string keyFileText();

// The plug-in's folder of a copy of the program folder: where may name the copy, its plugin/
// folder or the plug-in's own folder; that folder must hold the plug-in already. Throws
// std::runtime_error (with the reason) when the folder is not one.
std::filesystem::path keyFileFolder(const std::filesystem::path &where);
// Writes the key file into keyFileFolder(where) and answers the file written.
std::filesystem::path writeKeyFile(const std::filesystem::path &where);

// Degrees and course of the vehicle t seconds after midnight, and its speed in km/h.
struct Position {
    double latitude = 0.0;
    double longitude = 0.0;
    double course = 0.0;
    double speedKmh = 0.0;
};

Position routeAt(double secondsOfDay);

} // namespace tsr::democard
