// Every group of the demo card converted through libcorvane's exports, copied and re-encoded, the
// way the conversion dialog asks for the whole group: the file must last as long as the
// recording (ffprobe), whatever frame rate the family's names or headers claim.

#include "DemoCard.h"
#include "TempDir.h"
#include "convert_test_support.h"
#include "corvane.h"
#include "play_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace demo = tsr::democard;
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

// The card, written once per process.
struct SharedCard {
    TempDir dir;
    demo::Card card;
};

SharedCard &sharedCard()
{
    static SharedCard *shared = [] {
        auto *s = new SharedCard;
        demo::Options options;
        options.seconds = kSeconds;
        options.width = 176;
        options.height = 144;
        s->card = demo::writeCard(s->dir.path() / "card", options);
        return s;
    }();
    return *shared;
}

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

    static int STDCALL onConvert(int type, int value, void *user)
    {
        auto *log = static_cast<EndLog *>(user);
        std::lock_guard<std::mutex> hold(log->lock);
        if (type == CORVANE_CONVERT_PICTURES) {
            log->pictures = value;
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
                 const fs::path &path, int *pictures)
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
    return log.endType;
}

TEST(ConvertDemoCard, EveryFamilyCopiedAndReEncodedLastsAsLongAsTheRecording)
{
    const SharedCard &shared = sharedCard();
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

} // namespace
