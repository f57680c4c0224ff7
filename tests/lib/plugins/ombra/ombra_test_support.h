// Shared pieces of the tests of libquillon_ombra: the plug-in's path, a private plug-in folder
// with the test DES key, and generated recordings with real H.264.
#pragma once

#include "H264Generator.h"
#include "OmbraRecordingWriter.h"
#include "PluginHarness.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ombra_test {

namespace fs = std::filesystem;
using tsr::test::ombra::DesKey;
using tsr::test::ombra::Recording;

// The key the tests' recordings encipher their passwords with. It exists only in the tests'
// temporary plug-in folders; the built plug-in carries none.
inline constexpr char kTestKeyText[] = "5A3C96E10F2D7B48";
DesKey testKey();

// The plug-in as built.
std::string builtPlugin();
// Copies the plug-in into folder/plugin/quillon_ombra/ with an "ombra.ini" holding iniText
// (none when empty); answers the copy's path.
std::string installPlugin(const fs::path &folder, const std::string &iniText);
std::string keyIni(const std::string &keyText = kTestKeyText);

// "3_20150109-104929_1030h.avi": channel digit, date, time, type digit, frame rate.
std::string recordingName(int channelDigit, const std::string &date, const std::string &time,
                          int recordType = 0, int frameRate = 30);

struct MediaOptions {
    int frames = 50;
    int gop = 10;
    bool accessUnitDelimiters = false;
    std::int32_t startSeconds = 1420800569; // 2015-01-09 10:49:29
    std::int32_t durationSeconds = 2;
    // A side-data chunk after every sideEvery-th video frame (0: none), cycling through a
    // 416-byte valid fix, a 417-byte valid fix with samples and a 417-byte "V" record.
    int sideEvery = 25;
    // A sound chunk of stream 1 after every audioEvery-th video frame (0: none), and one of
    // stream 2 after the first video frame.
    int audioEvery = 5;
};

struct MediaRecording {
    Recording recording;
    std::vector<tsr::test::H264AccessUnit> units;
    std::vector<std::vector<std::uint8_t>> audio;    // stream 1 payloads in order
    std::vector<std::vector<std::uint8_t>> sideData; // "tx" payloads in order
    std::vector<int> sideAfterFrame; // index of the video frame each side chunk follows
};

MediaRecording makeMediaRecording(const MediaOptions &options = {});

// The side-data records the fixture cycles through.
std::vector<std::uint8_t> sideRecord416();
std::vector<std::uint8_t> sideRecord417();
std::vector<std::uint8_t> sideRecordNoFix417();
tsr::test::ombra::GprmcFix testFix();
std::vector<tsr::test::ombra::Acceleration> testSamples();

// A small recording for searches and header tests: frames key frames of fake payload bytes.
Recording smallRecording(std::int32_t startSeconds, int durationSeconds = 4, int frames = 8);

// Seconds since 1970 of a calendar time (no time zone).
std::int32_t calendarSeconds(int year, int month, int day, int hour, int minute, int second);

} // namespace ombra_test
