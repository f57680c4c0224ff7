/*
 * Builds a demo card folder of recordings from several recorder families. Each family method of
 * Writer creates its folders and records a Group at once, but only queues a Task that encodes the
 * pictures and writes the file. run then works through those tasks on a thread pool, longest
 * first, and rethrows the first failure once every thread has stopped. All side data (GPS fixes
 * and G-sensor samples) comes from routeAt and sensorAt evaluated at the time of day, so files of
 * different families recorded at the same moment agree. writeCard checks the options, queues the
 * fixed set of recordings for the wanted families, runs the tasks and returns the groups.
 */
#include "DemoCard.h"

#include "FerroRecordingWriter.h"
#include "G711Generator.h"
#include "GrecWriter.h"
#include "H264Generator.h"
#include "NyssaRecordingWriter.h"
#include "OmbraRecordingWriter.h"
#include "OrlixRecordingWriter.h"
#include "TalusRecordingWriter.h"
#include "file_io.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <exception>
#include <functional>
#include <mutex>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace tsr::democard {

namespace grec = tsr::test::brisca;
namespace hdt = tsr::test::ferro;
namespace mdv = tsr::test::nyssa;
namespace oavi = tsr::test::ombra;
namespace favi = tsr::test::orlix;
namespace dvs = tsr::test::talus;
using tsr::test::G711Generator;
using tsr::test::G711Options;
using tsr::test::generateH264;
using tsr::test::H264AccessUnit;
using tsr::test::H264Options;

namespace {

// Passed as firstFrameNumber by video() and by ferro's options, so camera 2's first picture is
// numbered 2000.
constexpr int kNumberStep = 1000; // camera c's pictures count from 1000 c

// ---- The route -------------------------------------------------------------------------------

struct LatLon {
    // Degrees, as written in kRing.
    double lat;
    double lon;
};

// Vienna's Ringstrasse and Franz-Josefs-Kai, driven clockwise from Schottentor.
constexpr LatLon kRing[] = {
        {48.21460, 16.36180}, {48.21270, 16.35910}, {48.21050, 16.35870}, {48.20820, 16.35850},
        {48.20600, 16.35960}, {48.20400, 16.36320}, {48.20250, 16.36900}, {48.20100, 16.37450},
        {48.20280, 16.37750}, {48.20450, 16.38000}, {48.20750, 16.38050}, {48.21000, 16.38300},
        {48.21200, 16.38450}, {48.21170, 16.37800}, {48.21400, 16.37200}, {48.21600, 16.36650},
};
// The ring is closed: segmentMetres joins the last point back to the first by taking the index
// modulo this count.
constexpr std::size_t kRingPoints = std::size(kRing);

// Mean Earth radius, used to turn degree differences into metres.
constexpr double kEarthMetres = 6371000.0;

double radians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}

// Metres east and north from a to b (flat over a few kilometres).
void offsetMetres(const LatLon &a, const LatLon &b, double *east, double *north)
{
    *east = radians(b.lon - a.lon) * kEarthMetres * std::cos(radians(a.lat));
    *north = radians(b.lat - a.lat) * kEarthMetres;
}

// Length of the segment from point i to the next one, with the last segment wrapping to point 0.
// It uses the flat east/north offset, which shrinks longitude differences by the cosine of the
// start latitude.
double segmentMetres(std::size_t i)
{
    double east = 0.0, north = 0.0;
    offsetMetres(kRing[i], kRing[(i + 1) % kRingPoints], &east, &north);
    return std::hypot(east, north);
}

// Sums all kRingPoints segments, the closing one included; routeAt computes it once into a static.
double ringMetres()
{
    double total = 0.0;
    for (std::size_t i = 0; i < kRingPoints; ++i) {
        total += segmentMetres(i);
    }
    return total;
}

// City traffic: between 26 and 50 km/h, a cycle every 90 seconds.
constexpr double kMeanKmh = 38.0;
// The speed is kMeanKmh + kSwingKmh * sin(2 pi t / kCycleSeconds), so with 38 and 12 it swings
// between 26 and 50 km/h.
constexpr double kSwingKmh = 12.0;
constexpr double kCycleSeconds = 90.0;

// ---- Small helpers ---------------------------------------------------------------------------

struct Dms {
    // Whole degrees of the magnitude only; the sign is dropped by dms.
    int degrees = 0;
    int minutes = 0;
    // Seconds carried as an integer of ten-millionths, e.g. 42.48 s is stored as 424800000.
    std::int64_t seconds1e7 = 0; // seconds x 10,000,000
};

// Splits the absolute value into whole degrees, whole minutes and the rest in seconds. For
// example, 16.3618 gives 16 degrees; 0.3618 * 60 = 21.708 gives 21 minutes; 0.708 * 60 = 42.48 s
// gives about 424800000.
Dms dms(double value)
{
    value = std::fabs(value);
    Dms out;
    out.degrees = static_cast<int>(value);
    const double minutes = (value - out.degrees) * 60.0;
    out.minutes = static_cast<int>(minutes);
    out.seconds1e7 = std::llround((minutes - out.minutes) * 60.0 * 1e7);
    // Rounding can reach exactly 60 seconds, which is not a valid seconds field. It is held just
    // below 60 instead of being carried into the minutes.
    if (out.seconds1e7 >= 600000000) {
        out.seconds1e7 = 599999999;
    }
    return out;
}

// Seconds since 1970 of a calendar time (the recorders' wall clock, no time zone).
std::int64_t epochSeconds(int year, int month, int day, int hour, int minute, int second)
{
    // Shifts the calendar so each year starts in March. January and February count as months 10
    // and 11 of the previous year, which puts February's leap day at the end of the shifted year.
    const int y = month <= 2 ? year - 1 : year;
    // Floors the division for negative years, so every 400-year era of 146097 days is counted
    // whole.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int mp = (month + 9) % 12;
    // Day of the shifted year: (153 * mp + 2) / 5 gives the days before month mp. With mp = 1
    // (April) that is 155 / 5 = 31, the length of March.
    const int doy = (153 * mp + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Days from the start of era 0 minus the days up to 1970, so the epoch itself becomes day 0.
    const std::int64_t days = std::int64_t{era} * 146097 + doe - 719468;
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

// A different tone per camera, repeating after nine channels: channel 9 plays 440 Hz again, like
// channel 0.
double tone(int channel)
{
    static constexpr double kTones[] = {440.0, 554.0, 659.0, 880.0, 330.0,
                                        392.0, 494.0, 587.0, 740.0};
    return kTones[static_cast<std::size_t>(channel) % std::size(kTones)];
}

// The G-sensor: a gentle sway with a braking jolt every 40 seconds, in counts of which scale
// make one g (the formats count 100 or 1024 per g).
void sensorAt(double t, int scale, int *x, int *y, int *z)
{
    // Position within the 40-second cycle. The jolt is a half sine of at most -0.45 g over the
    // first 1.5 seconds, e.g. -0.45 g at phase 0.75 s. Gravity keeps z near one g, so at scale
    // 1024 z stays close to 1024 counts.
    const double phase = std::fmod(t, 40.0);
    const double jolt = phase < 1.5 ? -0.45 * std::sin(phase / 1.5 * std::numbers::pi) : 0.0;
    *x = static_cast<int>(std::lround((jolt + 0.04 * std::sin(t * 0.7)) * scale));
    *y = static_cast<int>(std::lround(0.12 * std::sin(t * 0.31) * scale));
    *z = static_cast<int>(std::lround((1.0 + 0.025 * std::sin(t * 2.3)) * scale));
}

// A recording's wall-clock start. secondOfDay feeds routeAt, so the route position depends only on
// the time of day, not on the date.
struct Start {
    int year, month, day, hour, minute, second;

    std::int64_t epoch() const { return epochSeconds(year, month, day, hour, minute, second); }

    double secondOfDay() const { return hour * 3600.0 + minute * 60.0 + second; }
};

// Copies the start and channel count into a Group; each family method adds its own flags and file
// list.
Group makeGroup(const std::string &family, const Start &s, int channels)
{
    Group g;
    g.family = family;
    g.year = s.year;
    g.month = s.month;
    g.day = s.day;
    g.hour = s.hour;
    g.minute = s.minute;
    g.second = s.second;
    g.channels = channels;
    return g;
}

// Creates every missing parent and returns the path so it can be joined at once. The overload
// without an error code throws on failure.
fs::path makeFolder(const fs::path &path)
{
    fs::create_directories(path);
    return path;
}

// yyyy-mm-dd, the day folder of brisca, nyssa and orlix.
std::string dashedDay(const Start &s)
{
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", s.year, s.month, s.day);
    return text;
}

// yyyymmdd, the day folder and file-name part of ombra.
std::string compactDay(const Start &s)
{
    char text[48];
    std::snprintf(text, sizeof text, "%04d%02d%02d", s.year, s.month, s.day);
    return text;
}

// A file to write, and how many pictures it encodes (the longest start first).
struct Task {
    // Used only by run, to start the largest encodings first; a file holding several cameras
    // counts frames() once per camera.
    int pictures = 0;
    // Runs later on a pool thread, so each closure captures its start, channel and path by value
    // and reaches the options through the Writer.
    std::function<void()> run;
};

// The family methods run on the calling thread and only create folders, groups and tasks; the
// encoding happens in run. The tasks capture this, so run must be called while the Writer is
// alive, as writeCard does before returning the card.
class Writer {
public:
    Writer(const fs::path &card, const Options &options)
        : m_card(card)
        , m_o(options)
    {}

    void brisca(const Start &s, int channels, bool alarm);
    void ferro(const std::vector<Start> &starts);
    void nyssa(const Start &s, int channels);
    void ombra(const Start &s, int channels, bool alarm, bool enciphered);
    void orlix(const Start &s, int channels);
    void talus(const Start &s);

    void run();

    Card card() const { return Card{m_card, m_groups}; }

private:
    // Pictures per camera, e.g. 2 seconds at 25 frames per second is 50.
    int frames() const { return m_o.seconds * m_o.frameRate; }

    std::int64_t frameUs() const { return 1000000 / m_o.frameRate; }

    // Encoder settings for one camera: a key frame every frameRate pictures, that is once a
    // second, with picture numbers starting at channel * kNumberStep.
    H264Options video(int channel) const
    {
        H264Options h;
        h.width = m_o.width;
        h.height = m_o.height;
        h.frameRate = m_o.frameRate;
        h.gopFrames = m_o.frameRate;
        h.frameCount = frames();
        h.firstFrameNumber = channel * kNumberStep;
        return h;
    }

    // What the plans of the families that mux all channels into one file share: channels
    // 0..channels-1, the card's pictures with a key frame a second, side data once a second.
    template <class Plan>
    void planChannels(Plan &plan, int channels) const
    {
        // Cleared first, so channels are listed exactly 0..channels-1 whatever the plan held.
        plan.channels.clear();
        for (int c = 0; c < channels; ++c) {
            plan.channels.push_back(c);
        }
        plan.frames = frames();
        plan.gopFrames = m_o.frameRate;
        plan.frameRate = m_o.frameRate;
        plan.width = m_o.width;
        plan.height = m_o.height;
        plan.sideDataEvery = m_o.frameRate;
    }

    fs::path m_card;
    Options m_o;
    std::vector<Group> m_groups;
    std::vector<Task> m_tasks;
};

// ".grec": one file per camera in the day folder, AAC sound, and a GPS and a G-sensor record
// every second.
void Writer::brisca(const Start &s, int channels, bool alarm)
{
    Group g = makeGroup("brisca", s, channels);
    g.alarm = alarm;
    g.gps = true;
    g.sensor = true;
    const fs::path folder = makeFolder(m_card / "brisca" / dashedDay(s));
    for (int c = 0; c < channels; ++c) {
        grec::GrecName name;
        name.year = s.year;
        name.month = s.month;
        name.day = s.day;
        name.hour = s.hour;
        name.minute = s.minute;
        name.second = s.second;
        // Record type '2' marks an alarm recording and '0' a normal one. The channel digit counts
        // from '1', so camera 0 is '1'.
        name.recordType = alarm ? '2' : '0';
        name.channelDigit = static_cast<char>('1' + c);
        const fs::path path = folder / grec::grecFileName(name);
        g.files.push_back(path);
        m_tasks.push_back(
                {frames(), [this, s, c, path] {
                     grec::RecordingOptions o;
                     o.video = video(c);
                     o.channel = static_cast<std::uint8_t>(c);
                     o.header.year = s.year;
                     o.header.month = s.month;
                     o.header.day = s.day;
                     o.header.hour = s.hour;
                     o.header.minute = s.minute;
                     o.header.second = s.second;
                     o.header.vehicle = "W-4711 TX";
                     o.header.driver = "Lena Hofer";
                     // Microseconds since the epoch of the wall-clock start; the chunk stamps that
                     // makeRecording produces are compared with it below.
                     o.firstStampUs = s.epoch() * 1000000;
                     // One side-data record every frameRate pictures, that is every second.
                     o.sideEvery = m_o.frameRate;
                     grec::GrecRecording r = grec::makeRecording(o);
                     // The vehicle's own track and sensor in place of the writer's test values. The
                     // player takes one side-data record per moment, so each G-sensor record moves
                     // behind the next picture, away from its GPS record.
                     std::vector<grec::GrecChunk> chunks;
                     chunks.reserve(r.chunks.size());
                     // Holds a G-sensor record until the next picture has been copied. For
                     // example, Key, GPS, G-sensor, Video becomes Key, GPS, Video, G-sensor, so
                     // each moment carries only one side-data record.
                     std::optional<grec::GrecChunk> held;
                     for (grec::GrecChunk &chunk : r.chunks) {
                         const bool picture = chunk.kind == grec::ChunkKind::Key ||
                                              chunk.kind == grec::ChunkKind::Video;
                         if (chunk.kind == grec::ChunkKind::SideData && chunk.acceleration) {
                             held = std::move(chunk);
                             continue;
                         }
                         chunks.push_back(std::move(chunk));
                         if (picture && held) {
                             chunks.push_back(std::move(*held));
                             held.reset();
                         }
                     }
                     // A G-sensor record with no picture after it goes at the end rather than
                     // being lost.
                     if (held) {
                         chunks.push_back(std::move(*held));
                     }
                     r.chunks = std::move(chunks);
                     // Side-data records take the stamp of the last picture before them, because
                     // their own stamp is not used here.
                     std::int64_t stamp = o.firstStampUs;
                     for (grec::GrecChunk &chunk : r.chunks) {
                         if (chunk.kind == grec::ChunkKind::Key ||
                             chunk.kind == grec::ChunkKind::Video) {
                             stamp = chunk.stampUs;
                         }
                         if (chunk.kind != grec::ChunkKind::SideData) {
                             continue;
                         }
                         // Time of day of the record: the start's second of the day plus the
                         // microseconds elapsed, turned into seconds.
                         const double t = s.secondOfDay() + double(stamp - o.firstStampUs) / 1e6;
                         if (chunk.gps) {
                             const Position p = routeAt(t);
                             const Dms lat = dms(p.latitude);
                             const Dms lon = dms(p.longitude);
                             grec::GpsSample gps;
                             gps.unit = 0;
                             // Hundredths of km/h, e.g. 38.0 km/h becomes 3800.
                             gps.speed100 =
                                     static_cast<std::uint16_t>(std::lround(p.speedKmh * 100));
                             gps.latDegrees = static_cast<std::uint8_t>(lat.degrees);
                             gps.latMinutes = static_cast<std::int8_t>(lat.minutes);
                             gps.latSeconds1e7 = static_cast<std::int32_t>(lat.seconds1e7);
                             gps.lonDegrees = static_cast<std::uint8_t>(lon.degrees);
                             gps.lonMinutes = static_cast<std::int8_t>(lon.minutes);
                             gps.lonSeconds1e7 = static_cast<std::int32_t>(lon.seconds1e7);
                             // The modulo maps a course that rounds to 360 back to 0.
                             gps.course = static_cast<std::uint16_t>(std::lround(p.course) % 360);
                             chunk.gps = gps;
                             chunk.payload = grec::recordTypeGpsPayload(gps);
                         } else if (chunk.acceleration) {
                             int x = 0, y = 0, z = 0;
                             // This format counts 100 per g, so a 1 g vertical reads about 100.
                             sensorAt(t, 100, &x, &y, &z);
                             chunk.acceleration = grec::AccelerationSample{
                                     static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                                     static_cast<std::int16_t>(z)};
                             chunk.payload =
                                     grec::recordTypeAccelerationPayload(*chunk.acceleration);
                         }
                     }
                     grec::writeGrec(path, r);
                 }});
    }
    m_groups.push_back(std::move(g));
}

// ".hdt": one folder per camera (Channel001 ..), G.711 sound, a GPS text with every picture.
void Writer::ferro(const std::vector<Start> &starts)
{
    // Each start gets four cameras. The channel folders are shared across starts, so both starts'
    // files sit in Channel001 to Channel004.
    constexpr int kChannels = 4;
    for (const Start &s : starts) {
        Group g = makeGroup("ferro", s, kChannels);
        g.gps = true;
        for (int c = 0; c < kChannels; ++c) {
            char channelFolder[32];
            // Camera c goes into the folder numbered c + 1, e.g. camera 0 into Channel001.
            std::snprintf(channelFolder, sizeof channelFolder, "Channel%03d", c + 1);
            const fs::path folder = makeFolder(m_card / "ferro" / channelFolder);
            const fs::path path = folder / hdt::recordingName(s.year, s.month, s.day, s.hour,
                                                              s.minute, s.second, 'P');
            g.files.push_back(path);
            m_tasks.push_back({frames(), [this, s, c, path] {
                                   hdt::RecordingOptions o;
                                   // Milliseconds since midnight; a full day of 86400000 fits in
                                   // 32 bits.
                                   o.startMs = static_cast<std::uint32_t>(s.secondOfDay() * 1000);
                                   o.frameRate = m_o.frameRate;
                                   o.videoFrames = frames();
                                   o.gopFrames = m_o.frameRate;
                                   o.width = m_o.width;
                                   o.height = m_o.height;
                                   o.firstFrameNumber = c * kNumberStep;
                                   const double start = s.secondOfDay();
                                   const int rate = m_o.frameRate;
                                   // Called with the picture index. At 25 pictures a second,
                                   // picture 50 gets the route position two seconds after the
                                   // start.
                                   o.texts = [start, rate](int i) {
                                       const Position p = routeAt(start + double(i) / rate);
                                       hdt::GpsFix fix;
                                       fix.latitude = p.latitude;
                                       fix.longitude = p.longitude;
                                       // Rounded to one decimal, e.g. 38.27 km/h becomes 38.3.
                                       fix.speedKmh = std::round(p.speedKmh * 10) / 10;
                                       fix.course = static_cast<int>(std::lround(p.course)) % 360;
                                       return std::vector<std::string>{hdt::gpsText(fix)};
                                   };
                                   hdt::writeRecording(path, hdt::makeRecording(o));
                               }});
        }
        m_groups.push_back(std::move(g));
    }
}

// ".264": one file holds the cameras of the channel mask; G.726 sound, GPS every second.
void Writer::nyssa(const Start &s, int channels)
{
    Group g = makeGroup("nyssa", s, channels);
    g.gps = true;
    const fs::path folder = makeFolder(m_card / "nyssa" / dashedDay(s));
    // One bit per camera from bit 0 up, e.g. 4 cameras gives 0xF and 1 camera gives 0x1.
    const unsigned mask = (1u << channels) - 1u;
    const fs::path path = folder / mdv::fileName(s.year, s.month, s.day, s.hour, s.minute, s.second,
                                                 'N', m_o.frameRate, mask);
    // All cameras share one file, but the group still lists the path once per camera.
    for (int c = 0; c < channels; ++c) {
        g.files.push_back(path);
    }
    m_tasks.push_back(
            {frames() * channels, [this, s, channels, path] {
                 mdv::Plan plan;
                 planChannels(plan, channels);
                 plan.startSeconds = static_cast<std::uint64_t>(s.epoch());
                 mdv::PlannedRecording planned = mdv::makeRecording(plan);
                 const std::uint64_t startUs = plan.startSeconds * 1000000u;
                 for (mdv::Frame &frame : planned.recording.frames) {
                     // Only frames tagged "b..b" carry side data; their payload is replaced by the
                     // route's fix.
                     if (frame.tag != "b..b") {
                         continue;
                     }
                     const Position p =
                             routeAt(s.secondOfDay() + double(frame.stampUs - startUs) / 1e6);
                     const Dms lat = dms(p.latitude);
                     const Dms lon = dms(p.longitude);
                     mdv::SidePayload side;
                     side.flags = 1;
                     side.gps.speedUnit = 1;
                     side.gps.speed = static_cast<std::uint16_t>(std::lround(p.speedKmh * 100));
                     side.gps.latDegrees = static_cast<std::int8_t>(lat.degrees);
                     side.gps.latMinutes = static_cast<std::int8_t>(lat.minutes);
                     side.gps.latSeconds = static_cast<std::int32_t>(lat.seconds1e7);
                     side.gps.lonDegrees = static_cast<std::uint8_t>(lon.degrees);
                     side.gps.lonMinutes = static_cast<std::int8_t>(lon.minutes);
                     side.gps.lonSeconds = static_cast<std::int32_t>(lon.seconds1e7);
                     side.gps.course = static_cast<std::uint16_t>(std::lround(p.course) % 360);
                     frame.payload = mdv::sidePayloadBytes(side);
                 }
                 mdv::writeRecording(path, planned.recording);
             }});
    m_groups.push_back(std::move(g));
}

// AVI with the recorder header: one file per camera (the name's first digit) in the day folder,
// G.711 sound, a GPRMC sentence with ten G-sensor samples every second.
void Writer::ombra(const Start &s, int channels, bool alarm, bool enciphered)
{
    Group g = makeGroup("ombra", s, channels);
    g.alarm = alarm;
    g.gps = true;
    g.sensor = true;
    g.enciphered = enciphered;
    const fs::path folder = makeFolder(m_card / "ombra" / compactDay(s));
    for (int c = 0; c < channels; ++c) {
        char name[64];
        // Camera number, compact day, start time, then "_1", the alarm digit and the frame rate.
        // For example, camera 0 at 11:00:00 without alarm at 25 fps gives
        // "1_yyyymmdd-110000_1025h.avi".
        std::snprintf(name, sizeof name, "%d_%s-%02d%02d%02d_1%d%02dh.avi", c + 1,
                      compactDay(s).c_str(), s.hour, s.minute, s.second, alarm ? 1 : 0,
                      m_o.frameRate);
        const fs::path path = folder / name;
        g.files.push_back(path);
        m_tasks.push_back({frames(), [this, s, c, path, alarm, enciphered] {
                               H264Options pictures = video(c);
                               // With marks set, a key frame comes every two seconds instead of
                               // every second.
                               if (m_o.marks) {
                                   pictures.gopFrames = 2 * m_o.frameRate;
                               }
                               const std::vector<H264AccessUnit> units = generateH264(pictures);
                               G711Options voice;
                               voice.tone.frequencyHz = tone(c);
                               voice.tone.amplitude = 0.3;
                               // G.711 runs at 8000 samples a second, so at 25 fps each picture
                               // gets 320 samples.
                               voice.samplesPerFrame = 8000 / m_o.frameRate;
                               G711Generator sound(voice);

                               oavi::Recording r;
                               r.width = m_o.width;
                               r.height = m_o.height;
                               r.frameRate = m_o.frameRate;
                               r.header.channel = static_cast<std::int8_t>(c);
                               r.header.alarm = alarm ? 1 : 0;
                               r.header.frameRate = static_cast<std::uint8_t>(m_o.frameRate);
                               r.header.startSeconds = static_cast<std::int32_t>(s.epoch());
                               r.header.stopSeconds =
                                       static_cast<std::int32_t>(s.epoch() + m_o.seconds);
                               r.texts.licence = "ID :W-4711 TX";
                               if (enciphered) {
                                   r.header.encryption = 0x10;
                                   // The password is stored in its derived form and the key is the
                                   // one demoKey parses, so reading this file needs the key file.
                                   r.password = oavi::makeStoredPassword(kPassword);
                                   r.pluginKey = demoKey();
                               }
                               // Per picture: a video chunk, then its sound chunk, then on every
                               // whole second a side-data chunk.
                               for (int i = 0; i < frames(); ++i) {
                                   const H264AccessUnit &unit = units[static_cast<std::size_t>(i)];
                                   r.chunks.push_back(oavi::videoChunk(unit.bytes, unit.key));
                                   std::vector<std::uint8_t> voiceBytes = sound.next().bytes;
                                   // With marks set, only the first picture of each second keeps
                                   // its tone, so the sound comes in bursts once a second.
                                   if (m_o.marks && i % m_o.frameRate != 0) {
                                       // u-law silence between the bursts
                                       std::fill(voiceBytes.begin(), voiceBytes.end(), 0xFF);
                                   }
                                   r.chunks.push_back(oavi::audioChunk(std::move(voiceBytes), 1));
                                   // Side data only when i is a multiple of the frame rate, i.e.
                                   // once per second of recording.
                                   if (i % m_o.frameRate != 0) {
                                       continue;
                                   }
                                   const double t = s.secondOfDay() + double(i) / m_o.frameRate;
                                   const Position p = routeAt(t);
                                   oavi::GprmcFix fix;
                                   fix.latitude = p.latitude;
                                   fix.longitude = p.longitude;
                                   fix.knots = std::round(p.speedKmh / 1.852 * 10) / 10;
                                   fix.course = static_cast<int>(std::lround(p.course)) % 360;
                                   fix.year = s.year;
                                   fix.month = s.month;
                                   fix.day = s.day;
                                   // Whole second of the day; the modulo on the hour keeps a time
                                   // past midnight within 0..23.
                                   const int second = static_cast<int>(t);
                                   fix.hour = second / 3600 % 24;
                                   fix.minute = second / 60 % 60;
                                   fix.second = second % 60;
                                   std::vector<oavi::Acceleration> samples;
                                   // Ten samples 0.1 s apart cover the second that follows the
                                   // fix.
                                   for (int k = 0; k < 10; ++k) {
                                       int x = 0, y = 0, z = 0;
                                       sensorAt(t + k * 0.1, 1024, &x, &y, &z);
                                       samples.push_back({static_cast<std::int16_t>(x),
                                                          static_cast<std::int16_t>(y),
                                                          static_cast<std::int16_t>(z)});
                                   }
                                   r.chunks.push_back(oavi::sideDataChunk(oavi::sideDataPayload(
                                           oavi::gprmcSentence(fix), samples, 417)));
                               }
                               oavi::writeRecording(path, r);
                           }});
    }
    m_groups.push_back(std::move(g));
}

// "F*.avi": one file holds the cameras; G.726 sound, and every second each camera's record with
// GPS, G-sensor, the alarm inputs, the state and the ignition.
void Writer::orlix(const Start &s, int channels)
{
    Group g = makeGroup("orlix", s, channels);
    g.gps = true;
    g.sensor = true;
    g.io = true;
    const fs::path folder = makeFolder(m_card / "orlix" / dashedDay(s));
    const fs::path path = folder / favi::fileName('F', s.year, s.month, s.day, s.hour, s.minute,
                                                  s.second, 'N', m_o.frameRate);
    for (int c = 0; c < channels; ++c) {
        g.files.push_back(path);
    }
    m_tasks.push_back(
            {frames() * channels, [this, s, channels, path] {
                 favi::Plan plan;
                 planChannels(plan, channels);
                 plan.words.startSeconds = static_cast<std::uint32_t>(s.epoch());
                 plan.words.endSeconds = static_cast<std::uint32_t>(s.epoch() + m_o.seconds);
                 plan.words.frameRate = static_cast<std::uint32_t>(m_o.frameRate);
                 favi::PlannedRecording planned = favi::makeRecording(plan);
                 // Counts each camera's side records. The n-th record of a camera is taken as
                 // second n after the start, since the plan asks for one each second.
                 std::vector<int> seen(static_cast<std::size_t>(channels), 0);
                 for (favi::Chunk &chunk : planned.recording.chunks) {
                     // Only ids of four characters ending in "tx" are side records. Their second
                     // character is the camera digit, e.g. "05tx" belongs to camera 5.
                     if (chunk.id.size() != 4 || chunk.id.substr(2) != "tx") {
                         continue;
                     }
                     const int c = chunk.id[1] - '0';
                     // A digit outside the planned cameras leaves the chunk as the plan made it.
                     if (c < 0 || c >= channels) {
                         continue;
                     }
                     const int second = seen[static_cast<std::size_t>(c)]++;
                     const double t = s.secondOfDay() + second;
                     const Position p = routeAt(t);
                     const Dms lat = dms(p.latitude);
                     const Dms lon = dms(p.longitude);
                     int x = 0, y = 0, z = 0;
                     sensorAt(t, 1024, &x, &y, &z);
                     favi::SideRecord side;
                     // Negative counts wrap when converted to the unsigned field, e.g. -45 is
                     // stored as 65491.
                     side.accelX = static_cast<std::uint16_t>(x);
                     side.accelY = static_cast<std::uint16_t>(y);
                     // The recorder stores the vertical axis upside down.
                     side.accelZ = static_cast<std::uint16_t>(-z);
                     side.accelScale = 1024;
                     // Input 1 (a door) opens for five seconds out of every twenty; input 3 (the
                     // brake) follows the braking jolts.
                     side.alarmInputs = static_cast<std::uint8_t>(
                             (second % 20 < 5 ? 0x01 : 0) | (std::fmod(t, 40.0) < 2 ? 0x04 : 0));
                     side.state = 0;
                     side.ignition = 1;
                     side.speedUnit = 1;
                     // Hundredths of km/h, less the 10 km/h the recorders' players add back.
                     side.speed = static_cast<std::uint16_t>(
                             std::max(0L, std::lround(p.speedKmh * 100) - 1000));
                     side.latDegrees = static_cast<std::int8_t>(lat.degrees);
                     side.latMinutes = static_cast<std::int8_t>(lat.minutes);
                     side.latSeconds = static_cast<std::int32_t>(lat.seconds1e7);
                     side.lonDegrees = static_cast<std::uint8_t>(lon.degrees);
                     side.lonMinutes = static_cast<std::int8_t>(lon.minutes);
                     side.lonSeconds = static_cast<std::int32_t>(lon.seconds1e7);
                     side.course = static_cast<std::uint16_t>(std::lround(p.course) % 360);
                     chunk.payload = favi::sideRecordBytes(side);
                 }
                 favi::writeRecording(path, planned.recording);
             }});
    m_groups.push_back(std::move(g));
}

// "DVSMEDIADATA" data file in MEDIADATA: the four cameras in one file, IMA ADPCM sound, a GPS
// record every second.
void Writer::talus(const Start &s)
{
    // This family always records four cameras.
    Group g = makeGroup("talus", s, 4);
    g.gps = true;
    const fs::path folder = makeFolder(m_card / "talus" / "MEDIADATA");
    // The card gets the data file of index 0 only.
    const fs::path path = folder / dvs::dataFileName(0);
    for (int c = 0; c < 4; ++c) {
        g.files.push_back(path);
    }
    m_tasks.push_back({frames() * 4, [this, s, path] {
                           dvs::DataFileOptions o;
                           o.channels = 4;
                           o.startSeconds = static_cast<std::uint32_t>(s.epoch());
                           o.seconds = m_o.seconds;
                           o.frameRate = m_o.frameRate;
                           o.gopFrames = m_o.frameRate;
                           o.width = m_o.width;
                           o.height = m_o.height;
                           o.vehicle = "W-4711 TX";
                           dvs::DataFile file = dvs::makeDataFile(o);
                           const std::uint64_t startUs = std::uint64_t(o.startSeconds) * 1000000u;
                           for (dvs::Record &record : file.records) {
                               // Only GPS records are rewritten; pictures and sound stay as
                               // makeDataFile made them.
                               if (record.stream != dvs::kStreamGps) {
                                   continue;
                               }
                               const Position p = routeAt(s.secondOfDay() +
                                                          double(record.stamp - startUs) / 1e6);
                               const Dms lat = dms(p.latitude);
                               const Dms lon = dms(p.longitude);
                               dvs::GpsFix fix;
                               fix.stampUs = record.stamp;
                               fix.latitudeDegrees = static_cast<std::int16_t>(lat.degrees);
                               fix.latitudeMinutes = static_cast<std::uint16_t>(lat.minutes);
                               fix.latitudeSeconds = static_cast<std::uint32_t>(lat.seconds1e7);
                               fix.longitudeDegrees = static_cast<std::int16_t>(lon.degrees);
                               fix.longitudeMinutes = static_cast<std::uint16_t>(lon.minutes);
                               fix.longitudeSeconds = static_cast<std::uint32_t>(lon.seconds1e7);
                               // Tenths of km/h split into whole and fraction, e.g. 38.27 becomes
                               // 383, giving 38 and 3.
                               const long speed10 = std::lround(p.speedKmh * 10);
                               fix.speedWhole = static_cast<std::int16_t>(speed10 / 10);
                               fix.speedFraction = static_cast<std::int16_t>(speed10 % 10);
                               fix.courseWhole =
                                       static_cast<std::int16_t>(std::lround(p.course) % 360);
                               fix.courseFraction = 0;
                               record.payload = dvs::gpsPayload(fix);
                           }
                           dvs::writeDataFile(path, file);
                       }});
    m_groups.push_back(std::move(g));
}

void Writer::run()
{
    // Every file is written by a task of its own; the encoder runs on one thread per file.
    int threads =
            m_o.threads > 0 ? m_o.threads : static_cast<int>(std::thread::hardware_concurrency());
    // hardware_concurrency may answer 0, so the count is kept between 1 and 16.
    threads = std::clamp(threads, 1, 16);
    // Largest tasks first, so the multi-camera files do not start last and leave one thread
    // working alone at the end. The stable sort keeps the queued order among equal sizes.
    std::stable_sort(m_tasks.begin(), m_tasks.end(),
                     [](const Task &a, const Task &b) { return a.pictures > b.pictures; });
    // Each increment hands one task index to exactly one thread.
    std::atomic<std::size_t> next{0};
    std::mutex lock;
    std::exception_ptr failure;
    auto work = [&] {
        for (;;) {
            const std::size_t i = next++;
            if (i >= m_tasks.size()) {
                return;
            }
            {
                std::lock_guard guard(lock);
                // Once a task has failed, no thread starts another task. Tasks already running
                // still finish before join returns.
                if (failure) {
                    return;
                }
            }
            try {
                m_tasks[i].run();
            } catch (...) {
                std::lock_guard guard(lock);
                // Only the first failure is kept; later ones are dropped.
                if (!failure) {
                    failure = std::current_exception();
                }
            }
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back(work);
    }
    for (std::thread &t : pool) {
        t.join();
    }
    // The tasks capture this and are dropped once done, so a second run writes nothing again.
    m_tasks.clear();
    if (failure) {
        // The failure surfaces on the calling thread only after every pool thread has been joined.
        std::rethrow_exception(failure);
    }
}

} // namespace

// The families writeCard accepts in options.families, which is also its writing order.
std::vector<std::string> familyNames()
{
    return {"brisca", "ferro", "nyssa", "ombra", "orlix", "talus"};
}

Position routeAt(double secondsOfDay)
{
    // Computed once on first use; the initialisation of a function-local static is thread-safe,
    // which the pool threads rely on.
    static const double total = ringMetres();
    const double t = secondsOfDay;
    const double w = 2.0 * std::numbers::pi / kCycleSeconds;
    // The distance driven since midnight: the integral of the speed.
    const double metres = (kMeanKmh * t + kSwingKmh * (1.0 - std::cos(w * t)) / w) / 3.6;
    // Wraps the distance onto the closed ring; fmod keeps the sign of a negative time, hence the
    // correction below.
    double along = std::fmod(metres, total);
    if (along < 0) {
        along += total;
    }
    Position p;
    p.speedKmh = kMeanKmh + kSwingKmh * std::sin(w * t);
    for (std::size_t i = 0; i < kRingPoints; ++i) {
        const double length = segmentMetres(i);
        // Walks segment by segment. The last segment takes whatever remains, so rounding excess
        // beyond the ring's length still ends on a point.
        if (along > length && i + 1 < kRingPoints) {
            along -= length;
            continue;
        }
        const LatLon &a = kRing[i];
        const LatLon &b = kRing[(i + 1) % kRingPoints];
        // A zero-length segment gives its start point instead of dividing by zero.
        const double f = length > 0 ? std::clamp(along / length, 0.0, 1.0) : 0.0;
        p.latitude = a.lat + (b.lat - a.lat) * f;
        p.longitude = a.lon + (b.lon - a.lon) * f;
        double east = 0.0, north = 0.0;
        offsetMetres(a, b, &east, &north);
        // atan2(east, north) measures clockwise from north, so a segment heading due east gives 90
        // and due west gives -90, turned into 270 below.
        double course = std::atan2(east, north) * 180.0 / std::numbers::pi;
        if (course < 0) {
            course += 360.0;
        }
        p.course = course;
        break;
    }
    return p;
}

// Parses kKeyText two hex digits per byte into eight bytes; std::stoi throws if a pair is not hex.
std::array<std::uint8_t, 8> demoKey()
{
    std::array<std::uint8_t, 8> key{};
    const std::string text = kKeyText;
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(std::stoi(text.substr(2 * i, 2), nullptr, 16));
    }
    return key;
}

// An INI-style text: a comment line, a [DES] section and the key as hex under KEY.
std::string keyFileText()
{
    return std::string("; the demo card's recorder key\n[DES]\nKEY=") + kKeyText + "\n";
}

// The folder is made canonical when that works, and otherwise used as given. A
// plugin/kKeyPluginFolder below it is preferred, then kKeyPluginFolder directly below it, else the
// folder itself. Whichever is chosen must hold libquillon_ombra.so, or it throws.
fs::path keyFileFolder(const fs::path &where)
{
    std::error_code error;
    fs::path folder = fs::weakly_canonical(where, error);
    if (error) {
        folder = where;
    }
    if (fs::is_directory(folder / "plugin" / kKeyPluginFolder)) {
        folder = folder / "plugin" / kKeyPluginFolder;
    } else if (fs::is_directory(folder / kKeyPluginFolder)) {
        folder = folder / kKeyPluginFolder;
    }
    if (!fs::is_regular_file(folder / "libquillon_ombra.so")) {
        throw std::runtime_error(where.string() +
                                 " is not a program folder copy (no plugin/quillon_ombra/"
                                 "libquillon_ombra.so)");
    }
    return folder;
}

// Answers the full path of the key file it wrote.
fs::path writeKeyFile(const fs::path &where)
{
    const fs::path file = keyFileFolder(where) / kKeyFileName;
    test::writeFile(file, keyFileText());
    return file;
}

Card writeCard(const fs::path &folder, const Options &options)
{
    // Accepted ranges: 2 to 600 seconds, 1 to 30 frames a second, and even sizes of at least 64 by
    // 48.
    if (options.seconds < 2 || options.seconds > 600 || options.frameRate < 1 ||
        options.frameRate > 30 || options.width < 64 || options.height < 48 ||
        options.width % 2 != 0 || options.height % 2 != 0) {
        throw std::invalid_argument("demo card: unusable picture or length settings");
    }
    const std::vector<std::string> all = familyNames();
    // Every family name is checked before anything is created, so an unknown name leaves the
    // folder untouched.
    for (const std::string &family : options.families) {
        if (std::find(all.begin(), all.end(), family) == all.end()) {
            throw std::invalid_argument("demo card: no recorder family " + family);
        }
    }
    // An empty family list means all of them.
    const auto wanted = [&](const char *family) {
        return options.families.empty() ||
               std::find(options.families.begin(), options.families.end(), family) !=
                       options.families.end();
    };
    fs::create_directories(folder);
    Writer w(folder, options);
    // Fixed recordings: the start, the camera count and, where the family has them, alarm and
    // enciphering flags. The card's groups follow this call order.
    if (wanted("brisca")) {
        w.brisca({2025, 3, 14, 8, 15, 0}, 9, false);
        w.brisca({2025, 3, 14, 10, 30, 0}, 1, true);
        w.brisca({2025, 3, 15, 9, 0, 0}, 4, false);
    }
    if (wanted("ferro")) {
        w.ferro({{2025, 3, 14, 7, 40, 0}, {2025, 3, 14, 7, 45, 0}});
    }
    if (wanted("nyssa")) {
        w.nyssa({2025, 3, 14, 13, 20, 0}, 4);
        w.nyssa({2025, 3, 14, 13, 25, 0}, 1);
    }
    if (wanted("ombra")) {
        w.ombra({2025, 3, 14, 11, 0, 0}, 4, false, false);
        w.ombra({2025, 3, 14, 11, 5, 0}, 4, true, false);
        w.ombra({2025, 3, 15, 12, 0, 0}, 1, false, true);
    }
    if (wanted("orlix")) {
        w.orlix({2025, 3, 14, 15, 0, 0}, 8);
    }
    if (wanted("talus")) {
        w.talus({2025, 3, 14, 16, 10, 0});
    }
    // All files are written here; a failure in any task propagates from writeCard after the pool
    // has stopped.
    w.run();
    return w.card();
}

} // namespace tsr::democard
