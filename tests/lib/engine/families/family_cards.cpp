#include "family_cards.h"

#include "FerroRecordingWriter.h"
#include "GrecWriter.h"
#include "NyssaRecordingWriter.h"
#include "OrlixRecordingWriter.h"
#include "TalusRecordingWriter.h"

#include <stdexcept>

namespace fs = std::filesystem;

namespace tsr::test::families {

namespace {

constexpr int kYear = 2015;
constexpr int kMonth = 1;
constexpr int kDay = 9;
constexpr int kHour = 10;
constexpr int kMinute = 49;
constexpr int kSecond = 29;
constexpr std::uint32_t kStartSeconds = 1420800569; // 2015-01-09 10:49:29 UTC
constexpr std::uint64_t kStartUs = std::uint64_t{kStartSeconds} * 1000000u;

// Position from degrees, minutes and seconds x 10,000,000, signed by the hemisphere.
double degrees(int whole, int minutes, std::int64_t seconds1e7, bool negative)
{
    const double value = whole + minutes / 60.0 + static_cast<double>(seconds1e7) / 1e7 / 3600.0;
    return negative ? -value : value;
}

fs::path makeFolder(const fs::path &path)
{
    fs::create_directories(path);
    return path;
}

// ".hdt": one file per camera in the sub-folders Channel001 .. Channel004; every picture
// carries the vehicle's GPS text, the sound comes in 200 ms frames.
Card ferroCard(const fs::path &root)
{
    Card card;
    card.family = "ferro";
    card.plugin = "libquillon_ferro.so";
    card.folder = makeFolder(root / "ferro");
    const std::uint32_t startMs = (kHour * 3600 + kMinute * 60 + kSecond) * 1000;
    for (int c = 0; c < 4; ++c) {
        ferro::RecordingOptions options;
        options.startMs = startMs;
        options.videoFrames = kFrames;
        options.gopFrames = kGop;
        options.width = kWidth;
        options.height = kHeight;
        options.firstFrameNumber = c * kNumberStep;
        options.audioEvery = 5;
        // One GPS receiver: every camera's file carries the same fix for the same moment.
        options.texts = [](int i) {
            ferro::GpsFix fix;
            fix.longitude = 113.923456 + i * 0.0001;
            fix.latitude = -(22.5 + i * 0.00002);
            fix.speedKmh = 45.5;
            fix.course = (i * 7) % 360;
            return std::vector<std::string>{ferro::gpsText(fix)};
        };
        const fs::path folder = makeFolder(card.folder / ("Channel00" + std::to_string(c + 1)));
        const fs::path path =
                folder / ferro::recordingName(kYear, kMonth, kDay, kHour, kMinute, kSecond, 'P');
        ferro::writeRecording(path, ferro::makeRecording(options));
        card.paths.push_back(path.string());
        card.channels.push_back(c);
        card.toneHz.push_back(1000.0);
    }
    // The recorder's day time line: milliseconds since midnight.
    card.beginUs = std::int64_t{startMs} * 1000;
    // The recording lasts to the end of its last picture.
    card.durationMs = kSeconds * 1000;
    for (int i = 0; i < kFrames; ++i) {
        ExpectedFix fix;
        fix.speedUnit = 1;
        fix.speed = 4550;
        fix.course = (i * 7) % 360;
        fix.longitude = 113.923456 + i * 0.0001;
        fix.latitude = -(22.5 + i * 0.00002);
        card.fixes[static_cast<std::uint64_t>(card.beginUs) + std::uint64_t(i) * kFrameMs * 1000] =
                fix;
    }
    return card;
}

// "DVSMEDIADATA" data files: one file holds the four cameras, in the folder MEDIADATA; a GPS
// record starts every second. With the block index the recorder keeps beside the data files,
// the search reports the file once, as its last channel.
Card talusCard(const fs::path &root, bool withBlockIndex)
{
    Card card;
    card.family = withBlockIndex ? "talus-index" : "talus";
    card.plugin = "libquillon_talus.so";
    card.folder = makeFolder(root / card.family);
    talus::DataFileOptions options;
    options.channels = 4;
    options.startSeconds = kStartSeconds;
    options.seconds = kSeconds;
    options.gopFrames = kGop;
    options.width = kWidth;
    options.height = kHeight;
    options.audioEvery = 5;
    talus::DataFile file = talus::makeDataFile(options);
    for (talus::Record &record : file.records) {
        if (record.stream != talus::kStreamGps) {
            continue;
        }
        const int second = static_cast<int>((record.stamp - kStartUs) / 1000000u);
        talus::GpsFix fix;
        fix.stampUs = record.stamp;
        fix.northSouth = 'S';
        fix.eastWest = 'W';
        fix.latitudeDegrees = 33;
        fix.latitudeMinutes = static_cast<std::uint16_t>(10 + second);
        fix.latitudeSeconds = 123456789;
        fix.longitudeDegrees = 70;
        fix.longitudeMinutes = 40;
        fix.longitudeSeconds = static_cast<std::uint32_t>(50000000 + second * 1000000);
        fix.speedWhole = static_cast<std::int16_t>(60 + second);
        fix.speedFraction = 25;
        fix.courseWhole = static_cast<std::int16_t>(90 * second);
        fix.courseFraction = 5;
        record.payload = talus::gpsPayload(fix);
        ExpectedFix expected;
        expected.speedUnit = 0;
        expected.speed = (60 + second) * 100 + 25;
        expected.course = 90 * second;
        expected.longitude = degrees(70, 40, 50000000 + second * 1000000, true);
        expected.latitude = degrees(33, 10 + second, 123456789, true);
        card.fixes[record.stamp] = expected;
    }
    const fs::path folder = makeFolder(card.folder / "MEDIADATA");
    const fs::path path = folder / talus::dataFileName(0);
    talus::writeDataFile(path, file);
    if (withBlockIndex) {
        talus::BlockIndex index;
        index.header.vehicle = "";
        index.records = {file.header};
        talus::writeBlockIndex(folder / "MEDIADDATABLOCKINFO", index);
        card.paths = {path.string()};
        card.channels = {3};
    } else {
        for (int c = 0; c < 4; ++c) {
            card.paths.push_back(path.string());
            card.channels.push_back(c);
        }
    }
    for (int c : card.channels) {
        card.toneHz.push_back(500.0 + 100.0 * c);
    }
    card.beginUs = static_cast<std::int64_t>(kStartUs);
    card.durationMs = kSeconds * 1000;
    return card;
}

// ".264": one file with the four cameras (channel mask 0F) in the day folder; a side-data frame
// after every fifth picture of the first camera, with the picture number as its speed.
Card nyssaCard(const fs::path &root)
{
    Card card;
    card.family = "nyssa";
    card.plugin = "libquillon_nyssa.so";
    card.folder = makeFolder(root / "nyssa");
    nyssa::Plan plan;
    plan.channels = {0, 1, 2, 3};
    plan.frames = kFrames;
    plan.gopFrames = kGop;
    plan.width = kWidth;
    plan.height = kHeight;
    plan.startSeconds = kStartSeconds;
    plan.sideDataEvery = 5;
    nyssa::GpsRecord &gps = plan.side.gps;
    gps.speedUnit = 2;
    gps.latDegrees = 48;
    gps.latMinutes = 8;
    gps.latSeconds = 345678901;
    gps.lonDegrees = 11;
    gps.lonMinutes = 34;
    gps.lonSeconds = 212345678;
    gps.course = 271;
    gps.northSouth = 'N';
    gps.eastWest = 'E';
    const nyssa::PlannedRecording planned = nyssa::makeRecording(plan);
    const fs::path folder = makeFolder(card.folder / "2015-01-09");
    const fs::path path =
            folder / nyssa::fileName(kYear, kMonth, kDay, kHour, kMinute, kSecond, 'N', 25, 0x0F);
    nyssa::writeRecording(path, planned.recording);
    for (int c = 0; c < 4; ++c) {
        card.paths.push_back(path.string());
        card.channels.push_back(c);
        card.toneHz.push_back(500.0 + 100.0 * c);
    }
    card.beginUs = static_cast<std::int64_t>(kStartUs);
    card.durationMs = kSeconds * 1000;
    for (std::size_t k = 0; k < planned.sideStamps.size(); ++k) {
        ExpectedFix fix;
        fix.speedUnit = 2;
        fix.speed = static_cast<int>(k) * plan.sideDataEvery;
        fix.course = 271;
        fix.longitude = degrees(11, 34, 212345678, false);
        fix.latitude = degrees(48, 8, 345678901, false);
        card.fixes[planned.sideStamps[k]] = fix;
    }
    return card;
}

// "f*.avi": one file with the recorder's eight cameras in the day folder; each camera's
// 92-byte side-data record every fifth picture, with the picture number as its speed value.
Card orlixCard(const fs::path &root)
{
    Card card;
    card.family = "orlix";
    card.plugin = "libquillon_orlix.so";
    card.folder = makeFolder(root / "orlix");
    orlix::Plan plan;
    plan.channels = {0, 1, 2, 3, 4, 5, 6, 7};
    plan.frames = kFrames;
    plan.gopFrames = kGop;
    plan.width = kWidth;
    plan.height = kHeight;
    plan.sideDataEvery = 5;
    plan.words.startSeconds = kStartSeconds;
    plan.words.endSeconds = kStartSeconds + kSeconds;
    orlix::SideRecord &side = plan.side;
    side.speedUnit = 1;
    side.latDegrees = 22;
    side.latMinutes = 32;
    side.latSeconds = 98765432;
    side.lonDegrees = 113;
    side.lonMinutes = 55;
    side.lonSeconds = 123456789;
    side.course = 45;
    side.northSouth = 'N';
    side.eastWest = 'E';
    const orlix::PlannedRecording planned = orlix::makeRecording(plan);
    const fs::path folder = makeFolder(card.folder / "2015-01-09");
    const fs::path path =
            folder / orlix::fileName('F', kYear, kMonth, kDay, kHour, kMinute, kSecond, 'N', 25);
    orlix::writeRecording(path, planned.recording);
    for (int c = 0; c < 8; ++c) {
        card.paths.push_back(path.string());
        card.channels.push_back(c);
        card.toneHz.push_back(500.0 + 100.0 * c);
    }
    card.beginUs = static_cast<std::int64_t>(kStartUs);
    card.durationMs = kSeconds * 1000;
    for (int f = 0; f < kFrames; f += plan.sideDataEvery) {
        ExpectedFix fix;
        fix.speedUnit = 1;
        // The recorder's speed value is shown with an offset of 1000.
        fix.speed = f + 1000;
        fix.course = 45;
        fix.longitude = degrees(113, 55, 123456789, false);
        fix.latitude = degrees(22, 32, 98765432, false);
        card.fixes[kStartUs + std::uint64_t(f) * kFrameMs * 1000] = fix;
    }
    return card;
}

// ".grec": one file per camera (the channel digit of the name) in the day folder, each with its
// key-frame index, AAC sound and side data in the record-type layout.
Card briscaCard(const fs::path &root)
{
    Card card;
    card.family = "brisca";
    card.plugin = "libquillon_brisca.so";
    card.folder = makeFolder(root / "brisca");
    const fs::path folder = makeFolder(card.folder / "2015-01-09");
    for (int c = 0; c < 4; ++c) {
        brisca::RecordingOptions options;
        options.video = H264Options{kWidth, kHeight, 25, kGop, kFrames};
        options.video.firstFrameNumber = c * kNumberStep;
        options.firstStampUs = static_cast<std::int64_t>(kStartUs);
        options.channel = static_cast<std::uint8_t>(c);
        options.sideEvery = 5;
        const brisca::GrecRecording recording = brisca::makeRecording(options);
        brisca::GrecName name;
        name.channelDigit = static_cast<char>('1' + c);
        const fs::path path = folder / brisca::grecFileName(name);
        brisca::writeGrec(path, recording);
        card.paths.push_back(path.string());
        card.channels.push_back(c);
        card.toneHz.push_back(1000.0);
        card.sampleRate = static_cast<int>(recording.header.audioRate);
        // Side data is stamped with the time of the picture or sound chunk before it.
        std::int64_t current = options.firstStampUs;
        for (const brisca::GrecChunk &chunk : recording.chunks) {
            if (chunk.kind == brisca::ChunkKind::Key || chunk.kind == brisca::ChunkKind::Video ||
                chunk.kind == brisca::ChunkKind::Audio) {
                current = chunk.stampUs;
            } else if (chunk.kind == brisca::ChunkKind::SideData && chunk.gps) {
                const brisca::GpsSample &g = *chunk.gps;
                ExpectedFix fix;
                fix.speedUnit = g.unit;
                fix.speed = g.speed100;
                fix.course = g.course;
                fix.longitude =
                        degrees(g.lonDegrees, g.lonMinutes, g.lonSeconds1e7, g.eastWest != 'E');
                fix.latitude =
                        degrees(g.latDegrees, g.latMinutes, g.latSeconds1e7, g.northSouth != 'N');
                card.fixes.emplace(static_cast<std::uint64_t>(current), fix);
            }
        }
    }
    card.beginUs = static_cast<std::int64_t>(kStartUs);
    // From the first picture to the end of the last.
    card.durationMs = kSeconds * 1000;
    return card;
}

} // namespace

std::vector<std::string> familyNames()
{
    return {"ferro", "talus", "talus-index", "nyssa", "orlix", "brisca"};
}

Card writeCard(const std::string &family, const fs::path &root)
{
    if (family == "ferro") {
        return ferroCard(root);
    }
    if (family == "talus" || family == "talus-index") {
        return talusCard(root, family == "talus-index");
    }
    if (family == "nyssa") {
        return nyssaCard(root);
    }
    if (family == "orlix") {
        return orlixCard(root);
    }
    if (family == "brisca") {
        return briscaCard(root);
    }
    throw std::invalid_argument("no card for " + family);
}

} // namespace tsr::test::families
