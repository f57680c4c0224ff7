// Every group of the demo card converted through libcorvane's exports, copied and re-encoded, the
// way the conversion dialog asks for the whole group: the file must last as long as the
// recording (ffprobe), whatever frame rate the family's names or headers claim.

#include "DemoCard.h"
#include "PluginHarness.h"
#include "SharedDemoCard.h"
#include "TempDir.h"
#include "convert_test_support.h"
#include "corvane.h"
#include "file_io.h"
#include "play_session.h"
#include "run_tool.h"
#include "sound_tone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace demo = tsr::democard;
using tsr::test::PluginHarness;
using tsr::test::sharedDemoCard;
using tsr::test::SharedDemoCard;
using tsr::test::TempDir;
using tsr::test::playback::collectDay;
using tsr::test::playback::collectGroup;
using tsr::test::playback::Found;

constexpr int kSeconds = 4;
constexpr double kFrameSeconds = 0.040; // the card records 25 pictures a second

class EngineEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(CORVANE_Initialize(), 0); }

    void TearDown() override { CORVANE_UnInitialize(); }
};

const auto *const g_environment = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

// The groups of a family's folder as the program finds them: the folder check, the day search,
// and the group search of every day (of the folder itself when it has no day folders).
Found searchFamily(const fs::path &folder)
{
    Found found;
    QUILLON_TERMINALINFO terminal{};
    QUILLON_IONAME io{};
    const std::string card = folder.string() + "/";
    EXPECT_EQ(CORVANE_CheckFolder(card.c_str(), nullptr, 0, 0, found.plugin, &terminal, &io), 0);
    CORVANE_SearchDay(card.c_str(), found.plugin, &found, collectDay);
    if (found.days.empty()) {
        CORVANE_SearchFile(card.c_str(), found.plugin, &found, collectGroup);
    }
    for (const QUILLON_DAYINFO &day : found.days) {
        CORVANE_SearchFile(day.szPath, found.plugin, &found, collectGroup);
    }
    return found;
}

// The end of a conversion as its callback told it.
struct EndLog {
    std::mutex lock;
    std::condition_variable changed;
    int endType = -1;
    int pictures = -1;
    int shortOfRange = -1;
    std::vector<std::pair<int, int>> notices; // (type, source index)

    static int STDCALL onConvert(int type, int value, void *user)
    {
        auto *log = static_cast<EndLog *>(user);
        std::lock_guard<std::mutex> hold(log->lock);
        if (type == CORVANE_CONVERT_PICTURES) {
            log->pictures = value;
        } else if (type == CORVANE_CONVERT_SHORT_OF_RANGE) {
            log->shortOfRange = value;
        } else if (type == CORVANE_CONVERT_SOURCE_MISSING || type == CORVANE_CONVERT_SOURCE_SHORT) {
            log->notices.emplace_back(type, value);
        } else if (type == CORVANE_CONVERT_FINISHED || type == CORVANE_CONVERT_FAILED) {
            log->endType = type;
        }
        log->changed.notify_all();
        return 0;
    }

    bool waitEnd()
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::minutes(5), [&] { return endType >= 0; });
    }
};

// What a conversion asks beyond the group: its range (end -1: the group's end) and the sound
// channel's index among the converted ones (-1: none).
struct Ask {
    int startMs = 0;
    int endMs = -1;
    int soundIndex = 0;
};

// Converts the whole group (its first channel when copying) into path; the end type.
int convertGroup(const Found &found, const QUILLON_FILEGROUP &group, bool encode,
                 const fs::path &path, int *pictures,
                 std::vector<std::pair<int, int>> *notices = nullptr, const Ask &ask = {})
{
    const int count = encode ? std::min(group.nCount, 10) : 1;
    int widths[16] = {};
    int heights[16] = {};
    CAVConvert *job = nullptr;
    const int opened =
            CORVANE_OpenConvert(found.plugin, group.szPath, group.nChannel, count, encode ? 1 : 0,
                                ask.soundIndex, nullptr, 0, widths, heights, &job);
    if (opened != 0) {
        ADD_FAILURE() << "open " << opened;
        return -1;
    }
    EndLog log;
    CORVANE_SetConvertCallBack(job, &log, &EndLog::onConvert);
    EXPECT_EQ(CORVANE_StartConvert(job, ask.startMs, ask.endMs < 0 ? group.nDuration : ask.endMs,
                                   path.c_str(), 0),
              0);
    EXPECT_TRUE(log.waitEnd());
    EXPECT_EQ(CORVANE_StopConvert(job), log.endType == CORVANE_CONVERT_FINISHED ? 0 : 1);
    CORVANE_CloseConvert(job);
    *pictures = log.pictures;
    if (notices != nullptr) {
        *notices = log.notices;
    }
    if (log.shortOfRange >= 0) {
        EXPECT_EQ(log.shortOfRange, log.pictures);
        EXPECT_EQ(log.endType, CORVANE_CONVERT_FAILED);
    }
    return log.endType;
}

// A card of chosen families holds their folders and groups only; a family the writer does not
// know is refused before anything is written.
TEST(DemoCardWriter, WritesOnlyTheFamiliesAskedFor)
{
    TempDir dir;
    demo::Options options;
    options.seconds = 2;
    options.width = 64;
    options.height = 48;
    options.families = {"talus", "nyssa"};
    const demo::Card card = demo::writeCard(dir.path() / "card", options);
    std::set<std::string> folders;
    for (const auto &entry : fs::directory_iterator(dir.path() / "card")) {
        folders.insert(entry.path().filename().string());
    }
    const std::set<std::string> asked = {"nyssa", "talus"};
    EXPECT_EQ(folders, asked);
    std::set<std::string> families;
    for (const demo::Group &g : card.groups) {
        families.insert(g.family);
    }
    EXPECT_EQ(families, asked);
    EXPECT_EQ(card.groups.size(), 3u); // nyssa's two groups and talus's one

    options.families = {"ombra", "nosuch"};
    EXPECT_THROW(demo::writeCard(dir.path() / "other", options), std::invalid_argument);
    EXPECT_FALSE(fs::exists(dir.path() / "other"));
}

TEST(ConvertDemoCard, EveryFamilyCopiedAndReEncodedLastsAsLongAsTheRecording)
{
    const SharedDemoCard &shared = sharedDemoCard(kSeconds);
    TempDir out;
    int converted = 0;
    for (const std::string &family : demo::familyNames()) {
        const Found found = searchFamily(shared.card.folder / family);
        ASSERT_FALSE(found.groups.empty()) << family;
        for (const QUILLON_FILEGROUP &group : found.groups) {
            if (family == "ombra" && group.stStart.wDay == 15) {
                continue; // enciphered: its pictures decode only with the recorders' key
            }
            for (const bool encode : {false, true}) {
                const std::string name = family + "-" + std::to_string(group.stStart.wHour) +
                                         std::to_string(group.stStart.wMinute) +
                                         (encode ? "-encode" : "-copy");
                SCOPED_TRACE(name + " " + group.szPath[0]);
                const fs::path path = out.path() / (name + ".avi");
                int pictures = -1;
                EXPECT_EQ(convertGroup(found, group, encode, path, &pictures),
                          CORVANE_CONVERT_FINISHED);
                const auto video = convert_test::probeVideo(path);
                ASSERT_EQ(video.count("duration"), 1u);
                EXPECT_NEAR(std::atof(video.at("duration").c_str()), kSeconds, kFrameSeconds)
                        << "r_frame_rate " << video.at("r_frame_rate") << ", "
                        << video.at("nb_read_frames") << " pictures";
                EXPECT_EQ(std::to_string(pictures), video.at("nb_read_frames"));
                ++converted;
            }
        }
    }
    EXPECT_GE(converted, 2 * 10);
}

// The sound stream of a file as a player hears it: ffprobe's description and ffmpeg's decoding.
struct Heard {
    std::string codec; // empty: no sound stream
    int sampleRate = 0;
    int channels = 0;
    double headerSeconds = 0.0;        // the end of its last packet, as the header times them
    std::vector<std::int16_t> samples; // interleaved

    double seconds() const
    {
        return sampleRate > 0 && channels > 0
                       ? static_cast<double>(samples.size()) / channels / sampleRate
                       : 0.0;
    }
};

Heard hear(const fs::path &file)
{
    const tsr::test::ToolResult probe = tsr::test::runTool(
            {"ffprobe", "-v", "error", "-select_streams", "a", "-show_entries",
             "stream=codec_name,sample_rate,channels", "-of", "csv=p=0", file.string()});
    EXPECT_EQ(probe.exitCode, 0) << probe.err;
    Heard heard;
    const std::string text = probe.outText();
    if (text.find_first_not_of(" \n") == std::string::npos) {
        return heard;
    }
    char codec[64] = {};
    EXPECT_EQ(std::sscanf(text.c_str(), "%63[^,],%d,%d", codec, &heard.sampleRate, &heard.channels),
              3)
            << text;
    // Where the last sound packet ends by the times the header gives the packets.
    const tsr::test::ToolResult packets =
            tsr::test::runTool({"ffprobe", "-v", "error", "-select_streams", "a", "-show_entries",
                                "packet=pts_time,duration_time", "-of", "csv=p=0", file.string()});
    EXPECT_EQ(packets.exitCode, 0) << packets.err;
    std::istringstream lines(packets.outText());
    std::string line;
    while (std::getline(lines, line)) {
        double pts = 0.0;
        double duration = 0.0;
        if (std::sscanf(line.c_str(), "%lf,%lf", &pts, &duration) == 2) {
            heard.headerSeconds = pts + duration;
        }
    }
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "one sound stream: " << text;
    heard.codec = codec;
    heard.samples = tsr::test::ffmpegDecodeSound({}, file);
    return heard;
}

// The tone each family's demo recordings carry on a camera (the first, and the ombra card's
// second).
double cameraToneHz(const std::string &family, int camera)
{
    if (family == "ombra" && camera == 1) {
        return 554.0;
    }
    const std::map<std::string, double> tones = {{"brisca", 1000.0}, {"ferro", 1000.0},
                                                 {"nyssa", 500.0},   {"ombra", 440.0},
                                                 {"orlix", 500.0},   {"talus", 500.0}};
    return tones.at(family);
}

// The copied channel and the re-encoded mosaic carry the chosen channel's sound as their header
// says: every player hears the recording's tone, as long as the pictures last (a range too);
// without a sound channel the file has no sound stream.
TEST(ConvertDemoCard, TheSoundIsTheRecordingsToneAsLongAsThePictures)
{
    const SharedDemoCard &shared = sharedDemoCard(kSeconds);
    TempDir out;

    struct Case {
        std::string family;
        bool encode;
        Ask ask;
    };

    std::vector<Case> cases;
    for (const std::string &family : demo::familyNames()) {
        cases.push_back({family, false, Ask{}});
        cases.push_back({family, true, Ask{}});
    }
    cases.push_back({"ombra", false, Ask{1000, 3000, 0}});
    cases.push_back({"ombra", true, Ask{1000, 3000, 0}});
    // The sound of a channel other than the one whose clock leads the mosaic.
    cases.push_back({"ombra", true, Ask{0, -1, 1}});
    cases.push_back({"ombra", false, Ask{0, -1, -1}});
    cases.push_back({"ombra", true, Ask{0, -1, -1}});

    std::map<std::string, Found> searched;
    int n = 0;
    for (const Case &c : cases) {
        const std::string name = c.family + (c.encode ? " re-encoded" : " copied") + " " +
                                 std::to_string(c.ask.startMs) + "-" + std::to_string(c.ask.endMs) +
                                 " ms, sound index " + std::to_string(c.ask.soundIndex);
        SCOPED_TRACE(name);
        if (searched.count(c.family) == 0) {
            searched[c.family] = searchFamily(shared.card.folder / c.family);
        }
        const Found &found = searched[c.family];
        // The ombra card's alarm group of 11:05, the first of any other.
        const QUILLON_FILEGROUP *group = found.groups.empty() ? nullptr : &found.groups[0];
        for (const QUILLON_FILEGROUP &g : found.groups) {
            if (c.family == "ombra" && g.stStart.wHour == 11 && g.stStart.wMinute == 5) {
                group = &g;
            }
        }
        ASSERT_NE(group, nullptr);
        const fs::path path = out.path() / ("sound-" + std::to_string(n++) + ".avi");
        int pictures = -1;
        ASSERT_EQ(convertGroup(found, *group, c.encode, path, &pictures, nullptr, c.ask),
                  CORVANE_CONVERT_FINISHED);
        const double pictureSeconds =
                std::atof(convert_test::probeVideo(path).at("duration").c_str());
        const Heard heard = hear(path);
        if (c.ask.soundIndex < 0) {
            EXPECT_EQ(heard.codec, "");
            // The pictures, and a copy's side data in a stream of its own.
            const bool side = !c.encode && c.family == "ombra";
            EXPECT_EQ(convert_test::probeFormat(path).at("nb_streams"), side ? "2" : "1");
            continue;
        }
        ASSERT_EQ(heard.codec, "pcm_s16le");
        ASSERT_GT(heard.channels, 0);
        const std::vector<std::int16_t> left =
                tsr::test::channelOf(heard.samples, heard.channels, 0);
        const double expectedHz = cameraToneHz(c.family, c.ask.soundIndex);
        EXPECT_NEAR(tsr::test::measureToneHz(left, heard.sampleRate), expectedHz,
                    expectedHz * 0.02);
        // A tone at its level, not full-scale noise.
        EXPECT_GT(tsr::test::peakOf(left), 32767 / 10);
        EXPECT_LT(tsr::test::peakOf(left), 32767 * 3 / 4);
        EXPECT_NEAR(heard.seconds(), pictureSeconds, 0.25)
                << heard.samples.size() << " samples at " << heard.sampleRate << " Hz";
        // Players time the sound by its header: it says what the stream holds.
        EXPECT_NEAR(heard.headerSeconds, heard.seconds(), 0.01);
        if (!c.encode) {
            // A copy's side data is no picture to a player: the pictures decode without a
            // complaint, and the recorders' AVI copies, whose sound lasts as long as their
            // pictures, end their last picture with the sound, within one picture.
            EXPECT_EQ(convert_test::ffmpegErrors(path), "");
            const convert_test::StreamEnds ends = convert_test::probeStreamEnds(path);
            EXPECT_EQ(ends.picturePackets, pictures);
            if (c.family == "ombra") {
                EXPECT_NEAR(ends.pictureEnd, ends.soundEnd, kFrameSeconds);
            }
        }

        // The program's readers of its converted files (those named as the two AVI families
        // name theirs) hand the same sound on, with the picture channel, to be played as stored.
        // The recorders' AVI reader opens no re-encoded copy: the player decodes no MPEG-4.
        if (c.family == "ombra" || c.family == "orlix") {
            PluginHarness reader(convert_test::programFolder() + "plugin/quillon_" + c.family +
                                 "/libquillon_" + c.family + ".so");
            ASSERT_TRUE(reader.ok()) << reader.error();
            auto file = reader.open(path.string(), 0);
            if (c.family == "ombra" && c.encode) {
                EXPECT_FALSE(file);
                continue;
            }
            ASSERT_TRUE(file);
            tsr::test::WaveDescription wave;
            ASSERT_EQ(file->waveFormat(&wave), 0);
            EXPECT_EQ(wave.audioType, QUILLON_AUDIO_PCM);
            EXPECT_EQ(wave.format.wFormatTag, 1);
            EXPECT_EQ(wave.format.nChannels, heard.channels);
            EXPECT_EQ(static_cast<int>(wave.format.nSamplesPerSec), heard.sampleRate);
            EXPECT_EQ(wave.format.wBitsPerSample, 16);
            std::vector<std::uint8_t> bytes;
            std::size_t pictureFrames = 0;
            for (const tsr::test::CopiedFrame &f : file->readAll()) {
                if (f.kind == QUILLON_FRAME_AUDIO) {
                    bytes.insert(bytes.end(), f.payload.begin(), f.payload.end());
                }
                pictureFrames += f.kind == QUILLON_FRAME_KEY || f.kind == QUILLON_FRAME_VIDEO;
            }
            EXPECT_EQ(pictureFrames, static_cast<std::size_t>(pictures));
            EXPECT_TRUE(tsr::test::pcmSamples(bytes) == heard.samples);
        }
    }
}

// A damaged channel file cuts neither its group nor the conversion: the group lasts as long as
// its longest channel, the mosaic of every channel runs to that end, and the damaged channel is
// named in the result. A damaged header does not stretch the group.
TEST(ConvertDemoCard, ADamagedChannelCutsNeitherTheGroupNorTheConversion)
{
    const SharedDemoCard &shared = sharedDemoCard(kSeconds, {"brisca", "ferro"});

    struct Case {
        const char *name;
        const char *family;
        const char *file; // the first channel's file, below the family folder
        std::uintmax_t keepBytes;
        bool zeroHead; // the first 4096 bytes zeroed instead
    };

    const Case cases[] = {
            {"grec channel 1 cut to half", "brisca",
             "2025-03-14/GR773100-250314-081500-000000-00500100.grec", 0, false},
            {"grec channel 1 cut to 4096 bytes", "brisca",
             "2025-03-14/GR773100-250314-081500-000000-00500100.grec", 4096, false},
            {"hdt channel 1 cut to half", "ferro", "Channel001/PREC250314_074000_00P.hdt", 0,
             false},
            {"hdt channel 1 cut to 4096 bytes", "ferro", "Channel001/PREC250314_074000_00P.hdt",
             4096, false},
            {"hdt channel 1 with its first 4096 bytes zeroed", "ferro",
             "Channel001/PREC250314_074000_00P.hdt", 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path folder = dir.path() / c.family;
        fs::copy(shared.card.folder / c.family, folder, fs::copy_options::recursive);
        const fs::path damaged = folder / c.file;
        ASSERT_TRUE(fs::exists(damaged));
        if (c.zeroHead) {
            std::vector<std::uint8_t> bytes = tsr::test::readFile(damaged);
            std::fill(bytes.begin(), bytes.begin() + 4096, 0);
            tsr::test::writeFile(damaged, bytes);
        } else {
            fs::resize_file(damaged, c.keepBytes != 0 ? c.keepBytes : fs::file_size(damaged) / 2);
        }

        const Found found = searchFamily(folder);
        const QUILLON_FILEGROUP *group = nullptr;
        for (const QUILLON_FILEGROUP &g : found.groups) {
            for (int i = 0; i < g.nCount; ++i) {
                if (std::strstr(g.szPath[i], "081500") || std::strstr(g.szPath[i], "074000")) {
                    group = &g;
                }
            }
        }
        ASSERT_NE(group, nullptr);
        // The group keeps its start and the length of its undamaged channels.
        EXPECT_GE(group->nDuration, (kSeconds - 1) * 1000);
        EXPECT_LE(group->nDuration, kSeconds * 1000);
        EXPECT_EQ(group->stStart.wMinute, c.family == std::string("ferro") ? 40 : 15);
        EXPECT_EQ(group->stStart.wSecond, 0);

        int pictures = -1;
        std::vector<std::pair<int, int>> notices;
        const fs::path out = dir.path() / "mosaic.avi";
        EXPECT_EQ(convertGroup(found, *group, true, out, &pictures, &notices),
                  CORVANE_CONVERT_FINISHED);
        const auto video = convert_test::probeVideo(out);
        EXPECT_NEAR(std::atof(video.at("duration").c_str()), kSeconds, kFrameSeconds);
        EXPECT_EQ(std::to_string(pictures), video.at("nb_read_frames"));
        const bool damagedListed = std::string(group->szPath[0]) == damaged.string();
        if (c.zeroHead) {
            EXPECT_TRUE(notices.empty());
        } else if (damagedListed) {
            // The damaged channel is the group's first: it is named, and nothing else.
            ASSERT_EQ(notices.size(), 1u);
            EXPECT_EQ(notices[0].second, 0);
        } else {
            // A file that does not open at all is left out of the group by the search.
            EXPECT_TRUE(notices.empty());
        }
    }
}

// A data file whose header claims more than its pictures hold (cut after its header was
// written) lasts as long as its whole pictures: it is listed with their length and converted
// to its last whole picture, a finished conversion.
TEST(ConvertDemoCard, AFileShortOfItsHeadersLengthConvertsItsPictures)
{
    const SharedDemoCard &shared = sharedDemoCard(kSeconds, {"talus"});
    TempDir dir;
    const fs::path folder = dir.path() / "talus";
    fs::copy(shared.card.folder / "talus", folder, fs::copy_options::recursive);
    const fs::path data = folder / "MEDIADATA" / "DVSMEDIADATA0000.H264";
    fs::resize_file(data, fs::file_size(data) / 3);
    const Found found = searchFamily(folder);
    ASSERT_EQ(found.groups.size(), 1u);
    const QUILLON_FILEGROUP &group = found.groups[0];
    EXPECT_GT(group.nDuration, 0);
    EXPECT_LT(group.nDuration, kSeconds * 1000 / 2);
    for (const bool encode : {false, true}) {
        SCOPED_TRACE(encode ? "encode" : "copy");
        int pictures = -1;
        const fs::path out = dir.path() / (encode ? "encode.avi" : "copy.avi");
        EXPECT_EQ(convertGroup(found, group, encode, out, &pictures), CORVANE_CONVERT_FINISHED);
        EXPECT_NEAR(pictures, group.nDuration / 40.0, 2); // the range offered, 25 a second
    }
}

// Recordings cut short are listed, never dropped in silence: an AVI recording whose power was
// cut (no index) and a ".264" whose summary names more than it holds as long as their whole
// pictures, and converted over the range offered; a recording cut before its picture data as
// damaged, without a length it does not have.
TEST(ConvertDemoCard, CutRecordingsAreListedForWhatTheyHold)
{
    const SharedDemoCard &shared = sharedDemoCard(kSeconds, {"ombra", "nyssa"});

    struct Case {
        const char *name;
        const char *family;
        const char *day;
        const char *time; // of the group, in its file names
        std::function<std::uintmax_t(std::uintmax_t)> keep;
        double held; // the share of the recording's time left
        bool damaged;
    };

    constexpr std::uintmax_t kMdvFrames = 0x401000; // where a ".264" file's pictures start
    const Case cases[] = {
            {"AVI recording cut at half, all channels", "ombra", "20250314", "110000",
             [](std::uintmax_t size) { return size / 2; }, 0.5, false},
            {".264 of four channels cut at 40 % of its data", "nyssa", "2025-03-14", "132000",
             [](std::uintmax_t size) { return kMdvFrames + (size - kMdvFrames) * 2 / 5; }, 0.4,
             false},
            {".264 cut before its picture data", "nyssa", "2025-03-14", "132500",
             [](std::uintmax_t) { return kMdvFrames; }, 0.0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path folder = dir.path() / c.family;
        fs::copy(shared.card.folder / c.family, folder, fs::copy_options::recursive);
        for (const auto &entry : fs::directory_iterator(folder / c.day)) {
            if (entry.path().filename().string().find(c.time) != std::string::npos) {
                fs::resize_file(entry.path(), c.keep(fs::file_size(entry.path())));
            }
        }
        const Found found = searchFamily(folder);
        const QUILLON_FILEGROUP *group = nullptr;
        for (const QUILLON_FILEGROUP &g : found.groups) {
            if (std::strstr(g.szPath[0], c.time) != nullptr) {
                group = &g;
            }
        }
        ASSERT_NE(group, nullptr) << "the cut recording is not listed";
        if (c.damaged) {
            EXPECT_EQ(group->nDuration, QUILLON_DURATION_DAMAGED);
            continue;
        }
        EXPECT_EQ(group->nCount, 4);
        const double heldMs = kSeconds * 1000 * c.held;
        EXPECT_GT(group->nDuration, heldMs - 1000);
        EXPECT_LT(group->nDuration, heldMs + 1000);
        // Its intact part converts to the last whole picture.
        int pictures = -1;
        const fs::path out = dir.path() / "cut.avi";
        EXPECT_EQ(convertGroup(found, *group, false, out, &pictures), CORVANE_CONVERT_FINISHED);
        EXPECT_NEAR(pictures, kSeconds * 25 * c.held, 2);
        EXPECT_NEAR(pictures, group->nDuration / 40.0, 2); // the range offered, 25 a second
        EXPECT_EQ(std::to_string(pictures), convert_test::probeVideo(out).at("nb_read_frames"));
    }
}

} // namespace
