// A reader that hands out a picture stamped far past its group's end (a damaged time): the
// playback handle shows it in its turn and goes on with the pictures after it, the group ends on
// time, and the log tells of it once. Played on a simulated tick, with the frames handed out
// exactly as a test wrote them.

#include "CLogWriter.h"
#include "CMulPlay.h"
#include "CPlayer.h"
#include "CQuillonMgr.h"
#include "H264Generator.h"
#include "TempDir.h"
#include "playback_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace pb = tsr::test::playback;
using namespace std::chrono_literals;

constexpr int kChannels = 2;
constexpr int kFrames = 50; // two seconds
constexpr std::int64_t kFrameUs = 40000;
constexpr std::int64_t kBeginUs = std::int64_t{pb::kStartSeconds} * 1000000;
constexpr std::int64_t kDayUs = 86400LL * 1000000;
// The picture of channel 1 a damaged time puts a day on.
constexpr int kFarPicture = 30;

int pictureNumber(int c, int i)
{
    return c * 100 + i;
}

template <typename T>
void put(std::ofstream &out, T value)
{
    out.write(reinterpret_cast<const char *>(&value), sizeof value);
}

int STDCALL noteEnd(int, void *user)
{
    static_cast<std::atomic<bool> *>(user)->store(true);
    return 0;
}

class FarPicture : public ::testing::Test {
protected:
    void SetUp() override
    {
        const fs::path plugins = m_dir.path() / "plugin" / "quillon_frames";
        fs::create_directories(plugins);
        fs::copy_file(FRAMES_PLUGIN, plugins / "libquillon_frames.so");
        GetLogWriter()->SetBaseFolder((m_dir.path().string() + "/").c_str());
        GetQuillonMgr()->LoadPlugins(m_dir.path().string() + "/");
        for (int c = 0; c < kChannels; ++c) {
            m_windows.push_back(std::make_unique<pb::TestWindow>());
            m_names.push_back(write(c));
        }
    }

    void TearDown() override
    {
        if (m_play != nullptr) {
            m_play->Stop();
            m_play->Close();
            m_play.reset();
        }
        ReleaseQuillonMgr();
        ReleaseLogWriter();
    }

    std::string write(int c)
    {
        tsr::test::H264Options h;
        h.gopFrames = 25;
        h.frameCount = kFrames;
        h.firstFrameNumber = pictureNumber(c, 0);
        const auto units = tsr::test::generateH264(h);
        const fs::path path = m_dir.path() / ("channel" + std::to_string(c) + ".frames");
        std::ofstream out(path, std::ios::binary);
        out.write("TFRM", 4);
        put<std::int64_t>(out, kBeginUs);
        put<std::int32_t>(out, static_cast<std::int32_t>(kFrames * kFrameUs / 1000));
        for (int i = 0; i < kFrames; ++i) {
            const auto &unit = units[static_cast<std::size_t>(i)];
            std::int64_t stamp = kBeginUs + i * kFrameUs;
            if (c == 1 && i == kFarPicture) {
                stamp += kDayUs;
            }
            put<std::int64_t>(out, stamp);
            put<std::int32_t>(out, unit.key ? QUILLON_FRAME_KEY : QUILLON_FRAME_VIDEO);
            put<std::int32_t>(out, static_cast<std::int32_t>(unit.bytes.size()));
            out.write(reinterpret_cast<const char *>(unit.bytes.data()),
                      static_cast<std::streamsize>(unit.bytes.size()));
        }
        return path.string();
    }

    int latestIndex(int c) const
    {
        const pb::Presented latest = m_windows[static_cast<std::size_t>(c)]->latest();
        return latest.number < 0 ? -1 : latest.number - pictureNumber(c, 0);
    }

    std::string logs() const
    {
        std::string text;
        const fs::path folder = m_dir.path() / "Log";
        if (!fs::exists(folder)) {
            return text;
        }
        for (const auto &entry : fs::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file()) {
                std::ifstream in(entry.path());
                std::ostringstream all;
                all << in.rdbuf();
                text += all.str();
            }
        }
        return text;
    }

    tsr::test::TempDir m_dir;
    std::vector<std::unique_ptr<pb::TestWindow>> m_windows;
    std::vector<std::string> m_names;
    std::unique_ptr<CMulPlay> m_play;
    std::atomic<DWORD> m_tick{100000};
    std::atomic<bool> m_ended{false};
};

TEST_F(FarPicture, IsShownInItsTurnAndTheGroupEndsOnTime)
{
    m_play = std::make_unique<CMulPlay>();
    m_play->SetTickSource([this] { return m_tick.load(); });
    char names[kChannels][MAX_PATH] = {};
    int channels[kChannels] = {};
    HWND windows[kChannels] = {};
    for (int c = 0; c < kChannels; ++c) {
        std::strcpy(names[c], m_names[static_cast<std::size_t>(c)].c_str());
        channels[c] = c;
        windows[c] = m_windows[static_cast<std::size_t>(c)]->hwnd();
    }
    ASSERT_EQ(m_play->Open("libquillon_frames.so", names, channels, windows, kChannels, nullptr, 0,
                           0),
              0);
    ASSERT_EQ(m_play->GetEnd() - m_play->GetBegin(),
              static_cast<std::uint64_t>(kFrames * kFrameUs));
    m_play->SetEndCallBack(&m_ended, noteEnd);
    ASSERT_EQ(m_play->Play(), 0);

    // Simulated time, a millisecond at a time: each picture the clock makes due is waited for
    // (in real time, generously), so a busy machine only makes the test slower.
    const std::int64_t lengthUs = kFrames * kFrameUs;
    // When (simulated ms) each of channel 1's pictures came on the screen.
    std::vector<int> onAt(kFrames, -1);
    std::size_t seen = 0;
    for (int ms = 0; ms < 3000 && !m_ended.load(); ++ms) {
        m_tick += 1;
        m_play->Wake();
        const std::int64_t stands =
                static_cast<std::int64_t>(m_play->GetClock() - m_play->GetBegin()) +
                CPlayer::kDueWithinUs;
        const int due = static_cast<int>(std::min<std::int64_t>(stands / kFrameUs, kFrames - 1));
        const bool shown = pb::PresentSignal::instance().waitUntil(
                [&] {
                    for (int c = 0; c < kChannels; ++c) {
                        if (latestIndex(c) < due) {
                            return false;
                        }
                    }
                    return true;
                },
                10s);
        ASSERT_TRUE(shown) << "picture " << due << " not shown: channel 0 shows " << latestIndex(0)
                           << ", channel 1 " << latestIndex(1);
        const std::vector<pb::Presented> history = m_windows[1]->history();
        for (; seen < history.size(); ++seen) {
            const int index = history[seen].number - pictureNumber(1, 0);
            if (index >= 0 && index < kFrames && onAt[static_cast<std::size_t>(index)] < 0) {
                onAt[static_cast<std::size_t>(index)] = ms;
            }
        }
        std::this_thread::sleep_for(1ms);
    }

    // Both channels showed their last picture, the picture far on among them in its turn.
    EXPECT_EQ(latestIndex(0), kFrames - 1);
    EXPECT_EQ(latestIndex(1), kFrames - 1);
    // The picture far on came in its turn: after the one before it had its time on the screen,
    // and kept the screen for its own time.
    const int far = onAt[kFarPicture];
    const int before = onAt[kFarPicture - 1];
    const int after = onAt[kFarPicture + 1];
    ASSERT_GE(far, 0) << "the picture far on was never shown";
    EXPECT_GE(far - before, 30) << "shown at " << far << " ms, the one before at " << before;
    EXPECT_GE(after - far, 30) << "shown at " << far << " ms, the one after at " << after;
    // The group ended, the clock not past its end.
    EXPECT_TRUE(m_ended.load());
    EXPECT_LE(static_cast<std::int64_t>(m_play->GetClock() - m_play->GetBegin()), lengthUs);

    m_play->Stop();
    m_play->Close();
    m_play.reset();
    const std::string text = logs();
    std::size_t told = 0;
    for (std::size_t at = text.find("past the group's end"); at != std::string::npos;
         at = text.find("past the group's end", at + 1)) {
        ++told;
    }
    EXPECT_EQ(told, 1u) << text;
}

} // namespace
