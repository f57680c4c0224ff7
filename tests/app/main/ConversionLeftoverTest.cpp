// The hidden files of conversions that never ended (the program was killed part-way) are removed
// at the next start: only files of the conversion's own name pattern, written before the start
// and not held by a conversion that still runs; nothing else in the output folder.
#include "CAVConvertor.h"
#include "TempDir.h"

#include <QString>
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Last written a minute before start.
void makeOld(const fs::path &path, std::time_t start)
{
    const timespec times[2] = {{start - 60, 0}, {start - 60, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(ConversionLeftovers, OnlyTheOwnPartsOfEarlierRunsGo)
{
    tsr::test::TempDir dir;
    const fs::path output = dir.path() / "Output";
    fs::create_directories(output);
    const QString folder = QString::fromStdString(output.string()) + QLatin1Char('/');
    const std::time_t start = std::time(nullptr);

    // Parts made as a conversion makes them, whose runs ended hard: the lock went with them.
    auto part = [&](const QString &base, bool keepOpen, int *fd = nullptr) {
        QByteArray path;
        const int made = tsr::MakeConversionPart(folder, base, &path);
        EXPECT_GE(made, 0);
        EXPECT_EQ(::write(made, "RIFF", 4), 4);
        if (keepOpen) {
            *fd = made;
        } else {
            ::close(made);
        }
        return fs::path(path.toStdString());
    };
    const fs::path killed = part(QStringLiteral("GR_20150109-110000_0"), false);
    const fs::path killedLong = part(QString(300, u'x'), false);
    EXPECT_EQ(killedLong.filename().string().size(), std::string(".tessaro-part.").size() + 6);
    int runningFd = -1;
    // A conversion of another instance, still running.
    const fs::path running = part(QStringLiteral("GR_20150109-120000_0"), true, &runningFd);
    // Written since this start.
    const fs::path fresh = part(QStringLiteral("GR_20150109-130000_0"), false);
    for (const fs::path &p : {killed, killedLong, running}) {
        makeOld(p, start);
    }

    // Everything else stays, however alike.
    const fs::path outside = dir.path() / "outside.avi";
    std::ofstream(outside) << "RIFF";
    const fs::path others[] = {
            output / "GR_20150109-110000_0.avi",     // a finished conversion
            output / ".GR_20150109-110000_0.Ab12Cd", // another program's hidden file
            output / ".tessaro-part.short.Ab12C",    // not the pattern's unique part
            output / ".tessaro-part.bad.Ab-2Cd",     // nor this
            output / "tessaro-part.x.Ab12Cd",        // not hidden
    };
    for (const fs::path &p : others) {
        std::ofstream(p) << "RIFF";
        makeOld(p, start);
    }
    const fs::path link = output / ".tessaro-part.link.Ab12Cd";
    fs::create_symlink(outside, link);
    makeOld(link, start);
    makeOld(outside, start);
    const fs::path folderLike = output / ".tessaro-part.dir.Ab12Cd";
    fs::create_directory(folderLike);
    makeOld(folderLike, start);

    EXPECT_EQ(tsr::RemoveConversionLeftovers(folder, start), 2);
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_FALSE(fs::exists(killedLong));
    EXPECT_TRUE(fs::exists(running));
    EXPECT_TRUE(fs::exists(fresh));
    for (const fs::path &p : others) {
        EXPECT_TRUE(fs::exists(p)) << p;
    }
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::is_directory(folderLike));

    // Once its run ended, the other instance's part is a leftover too.
    ::close(runningFd);
    EXPECT_EQ(tsr::RemoveConversionLeftovers(folder, start), 1);
    EXPECT_FALSE(fs::exists(running));
    // A folder that is not there is no failure.
    EXPECT_EQ(tsr::RemoveConversionLeftovers(folder + QStringLiteral("gone/"), start), 0);
}

} // namespace
