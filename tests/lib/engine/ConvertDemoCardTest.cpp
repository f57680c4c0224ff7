// Every group of the demo card converted through libcorvane's exports, copied and re-encoded, the
// way the conversion dialog asks for the whole group: the file must last as long as the
// recording (ffprobe), whatever frame rate the family's names or headers claim.

#include "DemoCard.h"
#include "SharedDemoCard.h"
#include "TempDir.h"
#include "convert_test_support.h"
#include "corvane.h"
#include "file_io.h"
#include "play_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace demo = tsr::democard;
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

// Converts the whole group (its first channel when copying) into path; the end type.
int convertGroup(const Found &found, const QUILLON_FILEGROUP &group, bool encode,
                 const fs::path &path, int *pictures,
                 std::vector<std::pair<int, int>> *notices = nullptr)
{
    const int count = encode ? std::min(group.nCount, 10) : 1;
    int widths[16] = {};
    int heights[16] = {};
    CAVConvert *job = nullptr;
    const int opened = CORVANE_OpenConvert(found.plugin, group.szPath, group.nChannel, count,
                                           encode ? 1 : 0, 0, nullptr, 0, widths, heights, &job);
    if (opened != 0) {
        ADD_FAILURE() << "open " << opened;
        return -1;
    }
    EndLog log;
    CORVANE_SetConvertCallBack(job, &log, &EndLog::onConvert);
    EXPECT_EQ(CORVANE_StartConvert(job, 0, group.nDuration, path.c_str(), 0), 0);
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

// A recording whose header claims more than its pictures hold (cut after its header was
// written) is converted as far as it goes, and that is a failure with the number of pictures,
// never a finished conversion.
TEST(ConvertDemoCard, AFileShortOfItsHeadersLengthFails)
{
    const SharedDemoCard &shared = sharedDemoCard(kSeconds, {"talus"});
    TempDir dir;
    const fs::path folder = dir.path() / "talus";
    fs::copy(shared.card.folder / "talus", folder, fs::copy_options::recursive);
    const fs::path data = folder / "MEDIADATA" / "DVSMEDIADATA0000.H264";
    fs::resize_file(data, fs::file_size(data) / 3);
    const Found found = searchFamily(folder);
    ASSERT_EQ(found.groups.size(), 1u);
    for (const bool encode : {false, true}) {
        SCOPED_TRACE(encode ? "encode" : "copy");
        int pictures = -1;
        const fs::path out = dir.path() / (encode ? "encode.avi" : "copy.avi");
        EXPECT_EQ(convertGroup(found, found.groups[0], encode, out, &pictures),
                  CORVANE_CONVERT_FAILED);
        EXPECT_GT(pictures, 0);
        EXPECT_LT(pictures, kSeconds * 25 / 2);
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
