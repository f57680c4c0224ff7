// The demo card's recordings with one damaged time or one damaged index entry, through the
// plug-in and its search. The pictures of these files carry no time of their own: their number
// at the file's rate tells how long they last, whatever the header says. Every picture is handed
// out, in order, inside the span the file reports; the search lists the group from its start and
// no longer than its pictures; a damaged index entry is passed over and costs no picture.
#include "DemoCard.h"
#include "PluginHarness.h"
#include "SharedDemoCard.h"
#include "TempDir.h"
#include "byte_fields.h"
#include "file_io.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace demo = tsr::democard;
using tsr::test::CopiedFrame;
using tsr::test::damagedTimeValues;
using tsr::test::getLe;
using tsr::test::PluginFile;
using tsr::test::PluginHarness;
using tsr::test::putLe;
using tsr::test::sharedDemoCard;
using tsr::test::TempDir;

namespace {

constexpr int kCardSeconds = 5;
constexpr std::int64_t kSecondUs = 1'000'000;

// The file offsets of the idx1 entries whose id starts with idStart, in index order.
std::vector<std::size_t> indexEntries(const std::vector<std::uint8_t> &b, const std::string &idStart)
{
    std::vector<std::size_t> out;
    std::size_t pos = 12;
    while (pos + 8 <= b.size()) {
        const std::uint32_t size = static_cast<std::uint32_t>(getLe(b, pos + 4, 4));
        if (std::string(b.begin() + pos, b.begin() + pos + 4) == "idx1") {
            for (std::size_t e = pos + 8; e + 16 <= pos + 8 + size && e + 16 <= b.size(); e += 16) {
                if (std::string(b.begin() + e, b.begin() + e + idStart.size()) == idStart) {
                    out.push_back(e);
                }
            }
            break;
        }
        pos += 8 + std::size_t{size};
    }
    return out;
}

const demo::Group &group1100(const demo::Card &card)
{
    for (const demo::Group &g : card.groups) {
        if (g.family == "ombra" && g.hour == 11 && g.minute == 0) {
            return g;
        }
    }
    throw std::runtime_error("no 11:00 ombra group");
}

struct Reading {
    QUILLON_FILEINFO info{};
    std::vector<CopiedFrame> pictures;
    std::size_t frames = 0;
};

Reading readWhole(PluginFile &file)
{
    Reading r;
    EXPECT_EQ(file.fileInfo(&r.info), 0);
    const std::vector<CopiedFrame> all = file.readAll();
    r.frames = all.size();
    for (const CopiedFrame &f : all) {
        // Sound and side data too lie inside the span the file reports.
        EXPECT_GE(f.stampUs, std::int64_t{r.info.llBegin}) << "a frame of kind " << f.kind;
        EXPECT_LE(f.stampUs, std::int64_t{r.info.llEnd}) << "a frame of kind " << f.kind;
        if (f.kind == QUILLON_FRAME_KEY || f.kind == QUILLON_FRAME_VIDEO) {
            r.pictures.push_back(f);
        }
    }
    return r;
}

class OmbraPictureTimes : public testing::Test {
protected:
    OmbraPictureTimes()
        : m_shared(sharedDemoCard(kCardSeconds, {"ombra"})),
          m_group(group1100(m_shared.card)),
          m_plugin(OMBRA_PLUGIN)
    {}

    // A copy of the group's day folder with one file changed; answers the changed file's path.
    fs::path copyWith(const fs::path &original, const std::vector<std::uint8_t> &bytes,
                      bool alone = false)
    {
        const fs::path folder = m_dir.path() / std::to_string(m_copies++);
        fs::create_directories(folder);
        if (!alone) {
            for (const fs::path &f : m_group.files) {
                fs::copy_file(f, folder / f.filename());
            }
        }
        const fs::path damaged = folder / original.filename();
        tsr::test::writeFile(damaged, bytes);
        return damaged;
    }

    // The group as the search lists it from the folder (nullopt when it is not listed).
    std::optional<QUILLON_FILEGROUP> listed(const fs::path &folder)
    {
        for (const QUILLON_FILEGROUP &g : m_plugin.searchFile(folder.string() + "/").groups) {
            if (g.stStart.wHour == 11 && g.stStart.wMinute == 0 && g.stStart.wSecond <= 1) {
                return g;
            }
        }
        return std::nullopt;
    }

    Reading undamaged(const fs::path &file)
    {
        auto opened = m_plugin.open(file.string(), 0);
        EXPECT_NE(opened, nullptr);
        return opened ? readWhole(*opened) : Reading{};
    }

    const tsr::test::SharedDemoCard &m_shared;
    const demo::Group &m_group;
    PluginHarness m_plugin;
    TempDir m_dir;
    int m_copies = 0;
};

// Every picture of the damaged file, in order and inside its span, and the span within 2 s of
// the undamaged file's.
void expectAllPictures(PluginFile &file, const Reading &good)
{
    const Reading r = readWhole(file);
    ASSERT_EQ(r.pictures.size(), good.pictures.size());
    EXPECT_EQ(r.frames, good.frames);
    for (std::size_t i = 0; i < r.pictures.size(); ++i) {
        const CopiedFrame &p = r.pictures[i];
        EXPECT_EQ(p.payload, good.pictures[i].payload) << "picture " << i;
        EXPECT_GE(p.stampUs, std::int64_t{r.info.llBegin}) << "picture " << i;
        EXPECT_LE(p.stampUs, std::int64_t{r.info.llEnd}) << "picture " << i;
        if (i > 0) {
            EXPECT_GT(p.stampUs, r.pictures[i - 1].stampUs) << "picture " << i;
        }
    }
    EXPECT_LE(std::llabs(r.info.llBegin - good.info.llBegin), 2 * kSecondUs);
    EXPECT_LE(std::llabs(r.info.llEnd - good.info.llEnd), 2 * kSecondUs);
}

TEST_F(OmbraPictureTimes, ADamagedHeaderTimeNeitherMovesNorStretchesThePictures)
{
    ASSERT_TRUE(m_plugin.ok()) << m_plugin.error();
    struct Field {
        const char *name;
        std::size_t at;
    };
    // The recorder header's start and stop (seconds since 1970).
    const Field fields[] = {{"start", 80}, {"stop", 84}};
    for (const fs::path &original : {m_group.files.front(), m_group.files.at(2)}) {
        const Reading good = undamaged(original);
        const std::vector<std::uint8_t> bytes = tsr::test::readFile(original);
        for (const Field &field : fields) {
            for (const auto &[name, damagedValue] :
                 damagedTimeValues(4, getLe(bytes, field.at, 4), 1000000, 3601)) {
                SCOPED_TRACE(original.filename().string() + " header " + field.name + " " + name);
                std::vector<std::uint8_t> damaged = bytes;
                putLe(damaged, field.at, 4, damagedValue);
                const fs::path path = copyWith(original, damaged);

                const std::optional<QUILLON_FILEGROUP> group = listed(path.parent_path());
                ASSERT_TRUE(group.has_value());
                EXPECT_LE(group->nDuration, kCardSeconds * 1000 + 40);
                EXPECT_GE(group->nDuration, kCardSeconds * 1000 - 40);

                auto file = m_plugin.open(path.string(), 0);
                ASSERT_NE(file, nullptr);
                expectAllPictures(*file, good);
                // A seek into the middle lands on a key picture inside the span.
                ASSERT_EQ(file->seekIFrame(good.info.llBegin + 3 * kSecondUs), 0);
                const tsr::test::FrameRead next = file->read();
                ASSERT_TRUE(next.frame.has_value());
                EXPECT_EQ(next.frame->kind, QUILLON_FRAME_KEY);
                EXPECT_LE(next.frame->stampUs, good.info.llBegin + 3 * kSecondUs);
                EXPECT_GE(next.frame->stampUs, good.info.llBegin + 2 * kSecondUs);
            }
        }
    }
}

TEST_F(OmbraPictureTimes, ADamagedIndexEntryIsPassedOverAndCostsNoPicture)
{
    ASSERT_TRUE(m_plugin.ok()) << m_plugin.error();
    const fs::path original = m_group.files.front();
    const Reading good = undamaged(original);
    const std::vector<std::uint8_t> bytes = tsr::test::readFile(original);
    const std::vector<std::size_t> video = indexEntries(bytes, "00dc");
    const std::vector<std::size_t> side = indexEntries(bytes, "00tx");
    ASSERT_EQ(video.size(), good.pictures.size());
    ASSERT_GE(side.size(), 2u);
    const std::size_t middle = video.size() / 2;
    std::size_t key = video.size() / 2 + 1;
    while (key < video.size() && getLe(bytes, video[key] + 4, 4) == 0) {
        ++key;
    }
    ASSERT_LT(key, video.size());

    struct Case {
        std::string name;
        std::size_t entry;   // file offset of the entry
        std::size_t field;   // 8 offset, 12 size
        std::uint32_t value;
    };
    const std::uint32_t far = 0xfffffff0u;
    const std::vector<Case> cases = {
            {"middle picture's offset", video[middle], 8, far},
            {"middle picture's size", video[middle], 12, far},
            {"first picture's offset", video[0], 8, far},
            {"key picture's offset", video[key], 8, far},
            {"key picture's size", video[key], 12, far},
            {"key picture at the picture before it", video[key], 8,
             static_cast<std::uint32_t>(getLe(bytes, video[key - 1] + 8, 4))},
            {"key picture inside its own chunk", video[key], 8,
             static_cast<std::uint32_t>(getLe(bytes, video[key] + 8, 4)) + 12},
            {"last picture's offset", video.back(), 8, far},
            {"side data's offset", side[1], 8, far},
            {"side data at a picture", side[1], 8,
             static_cast<std::uint32_t>(getLe(bytes, video[middle] + 8, 4))},
    };
    for (const Case &c : cases) {
        for (const bool alone : {false, true}) {
            SCOPED_TRACE(c.name + (alone ? ", one channel alone" : ", in its group"));
            std::vector<std::uint8_t> damaged = bytes;
            putLe(damaged, c.entry + c.field, 4, c.value);
            const fs::path path = copyWith(original, damaged, alone);

            // Listed, neither dropped nor damaged, as long as its pictures.
            const std::optional<QUILLON_FILEGROUP> group = listed(path.parent_path());
            ASSERT_TRUE(group.has_value());
            EXPECT_EQ(group->nCount, alone ? 1 : static_cast<int>(m_group.files.size()));
            EXPECT_EQ(group->nDuration, good.info.nDuration);
            if (alone) {
                continue;
            }

            int answer = -1;
            auto file = m_plugin.open(path.string(), 0, {}, 0, &answer);
            ASSERT_NE(file, nullptr) << "answer " << answer;
            expectAllPictures(*file, good);

            // Every seek lands on a key picture at or before the time asked for (the first one
            // only when none lies before it), and reading goes on from there.
            for (std::int64_t t = good.info.llBegin; t < good.info.llEnd; t += kSecondUs / 2) {
                SCOPED_TRACE(t - good.info.llBegin);
                ASSERT_EQ(file->seekIFrame(t), 0);
                const tsr::test::FrameRead next = file->read();
                ASSERT_TRUE(next.frame.has_value());
                EXPECT_EQ(next.frame->kind, QUILLON_FRAME_KEY);
                EXPECT_LE(next.frame->stampUs, std::max(t, good.pictures.front().stampUs));
                EXPECT_GE(next.frame->stampUs, t - 2 * kSecondUs);
            }
            // The key-picture steps pass the damaged entry by.
            ASSERT_EQ(file->seekBegin(), 0);
            std::vector<std::int64_t> steps;
            for (tsr::test::FrameRead f = file->stepForward(); f.answer == 0 && steps.size() < 100;
                 f = file->stepForward()) {
                ASSERT_TRUE(f.frame.has_value());
                EXPECT_EQ(f.frame->kind, QUILLON_FRAME_KEY);
                EXPECT_TRUE(steps.empty() || f.frame->stampUs > steps.back());
                steps.push_back(f.frame->stampUs);
            }
            EXPECT_GE(steps.size(), 2u);
            // The side data the index still finds.
            ASSERT_EQ(file->seekBegin(), 0);
            std::size_t sideRead = 0;
            while (sideRead < 1000 && file->read(QUILLON_REQ_SIDEDATA_ONLY).answer == 0) {
                ++sideRead;
            }
            EXPECT_GE(sideRead + 1, side.size());
            EXPECT_LE(sideRead, side.size());
        }
    }
}

} // namespace
