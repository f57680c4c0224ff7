/*
 * Builds the inputs the ombra plug-in tests share: the test DES key, a private installed copy of
 * the plug-in with its ini file, recording file names, GPS side-data payloads and generated
 * recordings. makeMediaRecording keeps the sound payloads, side payloads and the frame each side
 * chunk follows alongside the chunks it writes, so tests can compare what the plug-in reads
 * against them. smallRecording makes short fake-picture recordings for the searches.
 * calendarSeconds turns a calendar time into the seconds these recordings' headers hold.
 */
#include "ombra_test_support.h"

#include "file_io.h"

#include <stdexcept>

namespace ombra_test {

using namespace tsr::test;
using namespace tsr::test::ombra;

// Byte i is parsed from hexadecimal characters 2i and 2i+1 of kTestKeyText. A text shorter than
// twice the key size makes substr or stoi throw.
DesKey testKey()
{
    DesKey key{};
    const std::string text = kTestKeyText;
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(std::stoi(text.substr(2 * i, 2), nullptr, 16));
    }
    return key;
}

std::string builtPlugin()
{
    // Answers the path held in the OMBRA_PLUGIN macro.
    return OMBRA_PLUGIN;
}

std::string installPlugin(const fs::path &folder, const std::string &iniText)
{
    const fs::path dir = folder / "plugin" / "quillon_ombra";
    // overwrite_existing lets a test install into a folder that already holds an earlier copy.
    fs::create_directories(dir);
    const fs::path copy = dir / "libquillon_ombra.so";
    fs::copy_file(builtPlugin(), copy, fs::copy_options::overwrite_existing);
    if (!iniText.empty()) {
        writeFile(dir / "ombra.ini", iniText);
    }
    return copy.string();
}

std::string keyIni(const std::string &keyText)
{
    // Writes CRLF lines: a comment line, a [DES] section, and KEY= followed by the key text.
    return "; test key\r\n[DES]\r\nKEY=" + keyText + "\r\n";
}

std::string recordingName(int channelDigit, const std::string &date, const std::string &time,
                          int recordType, int frameRate)
{
    char text[64];
    // For example channel 3, date "20150109", time "104929", type 0 and rate 30 give
    // "3_20150109-104929_1030h.avi". The "1" before the type is literal and the rate is padded to
    // two digits.
    std::snprintf(text, sizeof text, "%d_%s-%s_1%d%02dh.avi", channelDigit, date.c_str(),
                  time.c_str(), recordType, frameRate);
    return text;
}

GprmcFix testFix()
{
    GprmcFix fix;
    fix.latitude = 22.5 + 1.5 / 60.0;      // 2231.5000 N
    fix.longitude = -(114.0 + 15.25 / 60); // 11415.2500 W
    fix.knots = 10.5;
    fix.course = 271;
    return fix;
}

std::vector<Acceleration> testSamples()
{
    std::vector<Acceleration> samples;
    // Each axis changes with the index, so all ten samples differ from one another.
    for (int i = 0; i < 10; ++i) {
        samples.push_back({static_cast<std::int16_t>(100 + i), static_cast<std::int16_t>(-200 - i),
                           static_cast<std::int16_t>(1024 + i)});
    }
    return samples;
}

std::vector<std::uint8_t> sideRecord416()
{
    // Long enough to reach every sample slot but one byte short of a record with samples.
    return sideDataPayload(gprmcSentence(testFix()), testSamples(), 416);
}

std::vector<std::uint8_t> sideRecord417()
{
    return sideDataPayload(gprmcSentence(testFix()), testSamples(), 417);
}

std::vector<std::uint8_t> sideRecordNoFix417()
{
    GprmcFix fix = testFix();
    fix.valid = false;
    return sideDataPayload(gprmcSentence(fix), testSamples(), 417);
}

// For each frame the chunks go in this order: video, then side data if due, then stream 2 sound
// after frame 0 only, then stream 1 sound if due. With the defaults of 50 frames, sideEvery 25 and
// audioEvery 5, side chunks follow frames 0 and 25 (a 416-byte and a 417-byte record). Stream 1
// chunks follow frames 4, 9, … 49, ten in all.
MediaRecording makeMediaRecording(const MediaOptions &options)
{
    MediaRecording out;
    H264Options h;
    h.frameCount = options.frames;
    h.gopFrames = options.gop;
    h.accessUnitDelimiters = options.accessUnitDelimiters;
    out.units = generateH264(h);

    Recording &r = out.recording;
    r.header.startSeconds = options.startSeconds;
    r.header.stopSeconds = options.startSeconds + options.durationSeconds;
    r.header.channel = 2;
    r.header.alarm = 1;
    int side = 0;
    for (int i = 0; i < options.frames; ++i) {
        const H264AccessUnit &unit = out.units[static_cast<std::size_t>(i)];
        r.chunks.push_back(videoChunk(unit.bytes, unit.key));
        if (options.sideEvery > 0 && i % options.sideEvery == 0) {
            std::vector<std::uint8_t> payload = side % 3 == 0   ? sideRecord416()
                                                : side % 3 == 1 ? sideRecord417()
                                                                : sideRecordNoFix417();
            ++side;
            out.sideData.push_back(payload);
            out.sideAfterFrame.push_back(i);
            r.chunks.push_back(sideDataChunk(payload));
        }
        if (i == 0 && options.audioEvery > 0) {
            r.chunks.push_back(audioChunk(std::vector<std::uint8_t>(64, 0xEE), 2));
        }
        if (options.audioEvery > 0 && i % options.audioEvery == options.audioEvery - 1) {
            // The size 320 + i and the bytes k*7 + i make each sound payload differ, e.g. 324
            // bytes after frame 4.
            std::vector<std::uint8_t> payload(320 + static_cast<std::size_t>(i));
            for (std::size_t k = 0; k < payload.size(); ++k) {
                payload[k] = static_cast<std::uint8_t>(k * 7 + static_cast<std::size_t>(i));
            }
            out.audio.push_back(payload);
            r.chunks.push_back(audioChunk(payload, 1));
        }
    }
    return out;
}

Recording smallRecording(std::int32_t startSeconds, int durationSeconds, int frames)
{
    Recording r;
    r.header.startSeconds = startSeconds;
    r.header.stopSeconds = startSeconds + durationSeconds;
    for (int i = 0; i < frames; ++i) {
        // Not real H.264: searches look only at the start of a picture (a start code and a
        // picture unit's header) to tell a picture from noise.
        const bool key = i % 4 == 0;
        std::vector<std::uint8_t> payload(40 + static_cast<std::size_t>(i), 0x11);
        payload[0] = 0;
        payload[1] = 0;
        payload[2] = 0;
        payload[3] = 1;
        payload[4] = key ? 0x65 : 0x41;
        payload[5] = static_cast<std::uint8_t>(i);
        r.chunks.push_back(videoChunk(payload, key));
    }
    return r;
}

// Counts days with March as the first month of the year, so a leap day falls at the year's end.
// For 2015-01-09 10:49:29: y 2014, era 5, yoe 14, mp 10, doy 314, doe 5427, days 16444.
// 16444*86400 + 38969 = 1420800569.
std::int32_t calendarSeconds(int year, int month, int day, int hour, int minute, int second)
{
    // Days from 1970-01-01 of a proleptic Gregorian date.
    const int y = month <= 2 ? year - 1 : year;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int mp = (month + 9) % 12;
    const int doy = (153 * mp + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const std::int64_t days = std::int64_t{era} * 146097 + doe - 719468;
    return static_cast<std::int32_t>(days * 86400 + hour * 3600 + minute * 60 + second);
}

} // namespace ombra_test
