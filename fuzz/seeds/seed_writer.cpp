// Writes the seed corpus of one fuzz target: valid recordings of every variant a format has,
// made by the fixture writers of the tests, encoded as the target's inputs (fuzz_input.h).
//
//   tsr_fuzz_seeds <target> <folder>     e.g. tsr_fuzz_seeds ombra_reader corpus/ombra_reader
//
// The folder is emptied first; each seed is one file. The same build writes the same bytes.

#include "FerroRecordingWriter.h"
#include "G711Generator.h"
#include "G726Generator.h"
#include "GrecWriter.h"
#include "H264Generator.h"
#include "ImaAdpcmGenerator.h"
#include "NyssaRecordingWriter.h"
#include "OmbraRecordingWriter.h"
#include "OrlixRecordingWriter.h"
#include "TalusRecordingWriter.h"
#include "TempDir.h"
#include "families.h"
#include "file_io.h"
#include "fuzz_input.h"
#include "quillon_driver.h"
#include "side_data.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using namespace tsr::fuzz;

namespace {

// Seeds stay small: few, small pictures at a coarse quantiser.
tsr::test::H264Options smallVideo(int frames, int gop, bool delimiters = false)
{
    // Only the picture size, frame count, GOP length, quantiser and delimiter flag are set; every
    // other H264Options field keeps its default, so every seed built through this helper shares
    // one 64 by 48 picture size.
    tsr::test::H264Options options;
    options.width = 64;
    options.height = 48;
    options.frameCount = frames;
    options.gopFrames = gop;
    options.quantiser = 40;
    options.accessUnitDelimiters = delimiters;
    return options;
}

// Owns the output folder of one run. The constructor empties and recreates it, and add writes each
// seed as its own file. reader and folder wrap add with the two encodings of fuzz_input.h.
class SeedFolder {
public:
    explicit SeedFolder(fs::path folder)
        : m_folder(std::move(folder))
    {
        // Without an error_code argument, both filesystem calls throw on failure. main catches
        // that and returns 1 before any job runs.
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }

    void add(const std::string &name, const Bytes &bytes)
    {
        // The file name is the seed name after the prefix "seed-", so the seed "recorder" lands in
        // seed-recorder. Names must therefore differ within one job to give distinct files.
        tsr::test::writeFile(m_folder / ("seed-" + name), bytes);
    }

    // A reader input: the options byte and the file image.
    void reader(const std::string &name, std::uint8_t options, const Bytes &file, bool sparse)
    {
        // The options byte comes first and the image follows it. For example, options 2 and a
        // 100-byte raw file make a 101-byte seed. When sparse is set, the image is the
        // encodeSparse form rather than the file itself.
        Bytes input{options};
        const Bytes image = sparse ? encodeSparse(file) : file;
        input.insert(input.end(), image.begin(), image.end());
        add(name, input);
    }

    void folder(const std::string &name, const FolderImage &image)
    {
        // The whole folder image becomes a single seed file; each entry's payload is already in
        // its final form from fileEntry, folderEntry or linkEntry.
        add(name, encodeFolder(image));
    }

private:
    fs::path m_folder;
};

// One flag picks both the entry kind and the payload's encoding, so a SparseFile entry always
// carries encodeSparse output and a RawFile entry carries the bytes unchanged.
FolderEntry fileEntry(const std::string &name, const Bytes &bytes, bool sparse = false)
{
    return {sparse ? EntryKind::SparseFile : EntryKind::RawFile, name,
            sparse ? encodeSparse(bytes) : bytes};
}

// A folder entry has a name and no payload, as with the empty Channel008 in the ferro folder seed.
FolderEntry folderEntry(const std::string &name)
{
    return {EntryKind::Folder, name, {}};
}

// The link target is stored as its characters, with no terminator; ".." becomes two bytes.
FolderEntry linkEntry(const std::string &name, const std::string &target)
{
    return {EntryKind::Link, name, Bytes(target.begin(), target.end())};
}

// ---- ombra: AVI with the recorder header -------------------------------------------------------

namespace om = tsr::test::ombra;

// Each key byte is read from two hex characters of kSeedPluginKeyText: byte i comes from
// characters 2i and 2i+1, in base 16. A text shorter than twice key.size() makes substr or stoi
// throw, and main reports that as a failure.
om::DesKey seedKey()
{
    om::DesKey key{};
    const std::string text = kSeedPluginKeyText;
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(std::stoi(text.substr(2 * i, 2), nullptr, 16));
    }
    return key;
}

// Builds one chunk list in frame order. Each frame gets its video chunk, then a side-data chunk on
// every third frame, then an audio chunk every audioEvery frames when audioEvery is positive. The
// stop time is always two seconds after the start.
om::Recording ombraRecording(int frames, bool delimiters, int audioEvery)
{
    om::Recording r;
    r.header.startSeconds = 1420800569;
    r.header.stopSeconds = 1420800569 + 2;
    r.header.channel = 2;
    // units is indexed once per frame below, so the generator must yield at least frames units for
    // the given frame count.
    const auto units = tsr::test::generateH264(smallVideo(frames, 4, delimiters));
    om::GprmcFix fix;
    fix.latitude = 22.525;
    fix.longitude = -114.254;
    fix.knots = 10.5;
    fix.course = 271;
    const std::vector<om::Acceleration> samples(10, om::Acceleration{100, -200, 1024});
    for (int i = 0; i < frames; ++i) {
        r.chunks.push_back(om::videoChunk(units[static_cast<std::size_t>(i)].bytes,
                                          units[static_cast<std::size_t>(i)].key));
        // Traced for 12 frames: frames 0, 3, 6 and 9 get side data. Frames 0 and 6 are even,
        // giving a valid fix with ten samples and the value 417. Frames 3 and 9 give an invalid
        // fix with no samples and 120.
        if (i % 3 == 0) {
            fix.valid = i % 2 == 0;
            // A record with the samples, and a short one without them.
            const bool full = i % 2 == 0;
            r.chunks.push_back(om::sideDataChunk(om::sideDataPayload(
                    om::gprmcSentence(fix), full ? samples : std::vector<om::Acceleration>{},
                    full ? 417 : 120)));
        }
        if (audioEvery > 0 && i % audioEvery == 0) {
            // The 160-byte payload repeats the frame index as a byte, and the second argument
            // cycles 1, 2, 3. With audioEvery 2, frames 0, 2, 4 and so on carry audio.
            r.chunks.push_back(om::audioChunk(Bytes(160, static_cast<std::uint8_t>(i)), 1 + i % 3));
        }
    }
    return r;
}

void ombraReader(SeedFolder &out)
{
    // These two seeds are the same file image and differ only in the options byte, so the
    // kSideDataRequests path starts from a recording that is known to parse.
    out.reader("recorder", 0, om::buildRecording(ombraRecording(12, false, 2)).bytes, false);
    out.reader("side-requests", kSideDataRequests,
               om::buildRecording(ombraRecording(12, false, 2)).bytes, false);

    // Encryption flag, stored password and plug-in key are set together from the families.h
    // constants. The resulting ciphertext is sent once with kCheckPassword and once with options
    // 0.
    om::Recording enciphered = ombraRecording(12, true, 3);
    enciphered.header.encryption = 0x10;
    enciphered.password = om::makeStoredPassword(kSeedPassword);
    enciphered.pluginKey = seedKey();
    const Bytes cipher = om::buildRecording(enciphered).bytes;
    out.reader("enciphered", kCheckPassword, cipher, false);
    out.reader("enciphered-nocheck", 0, cipher, false);

    // The converted layout replaces the whole header with convertedHeader and resets audio to a
    // default AudioStream, while keeping the frames of ombraRecording.
    om::Recording converted = ombraRecording(10, false, 2);
    converted.layout = om::HeaderLayout::Converted;
    converted.header = om::convertedHeader(25, 1420800569, 1420800569 + 2);
    converted.audio = om::AudioStream{};
    out.reader("converted", 0, om::buildRecording(converted).bytes, false);

    // Without audio and without an index, paired with kStepsBeforeRead; the next seed instead sets
    // avihSize to 56 and the info block to 200 bytes.
    om::Recording bare = ombraRecording(8, false, 0);
    bare.writeIndex = false;
    out.reader("no-index", kStepsBeforeRead, om::buildRecording(bare).bytes, false);
    om::Recording shortHeader = ombraRecording(8, false, 0);
    shortHeader.avihSize = 56;
    shortHeader.infoBlockBytes = 200;
    out.reader("short-avih", 0, om::buildRecording(shortHeader).bytes, false);
}

void ombraFolder(SeedFolder &out)
{
    // Each file has four frames and no audio. Only the start second and the channel byte vary, and
    // the byte is narrowed to int8_t.
    auto small = [](std::int32_t start, int channelByte) {
        om::Recording r = ombraRecording(4, false, 0);
        r.header.startSeconds = start;
        r.header.stopSeconds = start + 2;
        r.header.channel = static_cast<std::int8_t>(channelByte);
        return om::buildRecording(r).bytes;
    };
    FolderImage image;
    // The leading number of each name is one more than the channel byte given to small. The files
    // sit at the root and in three different subfolders, so the folder target walks more than one
    // layout.
    image.entries = {fileEntry("1_20150109-104929_1030h.avi", small(1420800569, 0)),
                     fileEntry("2_20150109-104931_1030h.avi", small(1420800571, 1)),
                     fileEntry("20150109/3_20150109-104929_1130h.avi", small(1420800569, 2)),
                     fileEntry("video/1_20150110-080000_1025h.avi", small(1420876800, 0)),
                     fileEntry("alarm/4_20150109-104929_1130h.avi", small(1420800569, 3))};
    out.folder("tree", image);

    om::Recording enciphered = ombraRecording(4, false, 0);
    enciphered.header.encryption = 0x10;
    enciphered.password = om::makeStoredPassword(kSeedPassword);
    enciphered.pluginKey = seedKey();
    FolderImage locked;
    // The password flag is combined with bit 2 by bitwise or. The "loop" link points to its own
    // parent, so a walk that follows links would reach the same folder again.
    locked.options = kFolderPassword | (1u << 2);
    locked.entries = {
            fileEntry("20150109/1_20150109-104929_1030h.avi", om::buildRecording(enciphered).bytes),
            linkEntry("20150109/loop", "..")};
    out.folder("enciphered", locked);
}

// ---- ferro: ".hdt" ------------------------------------------------------------------------------

namespace fe = tsr::test::ferro;

// The fixture writer only writes to a path, so the recording goes through a file in a temporary
// folder and is read back as bytes.
Bytes ferroBytes(const fe::Recording &recording)
{
    tsr::test::TempDir dir;
    const fs::path path = dir.file("seed.hdt");
    fe::writeRecording(path, recording);
    return tsr::test::readFile(path);
}

fe::Recording ferroRecording(int frames, int audioEvery)
{
    fe::RecordingOptions options;
    options.videoFrames = frames;
    options.gopFrames = 4;
    options.width = 64;
    options.height = 48;
    options.audioEvery = audioEvery;
    return fe::makeRecording(options);
}

void ferroReader(SeedFolder &out)
{
    // Both ferro seeds pass sparse as true, like the nyssa seeds, matching the sparse flag
    // families.h gives these two families.
    out.reader("standard", 0, ferroBytes(ferroRecording(12, 3)), true);

    fe::RecordingOptions options;
    options.videoFrames = 9;
    options.gopFrames = 3;
    options.width = 64;
    options.height = 48;
    options.audioEvery = 0;
    // Texts per frame, traced: frame 0 gets a valid fix plus a default GpsFix text, making two.
    // Frames 1 and 5 are cleared to none. Frame 2 gets one valid text, and frame 3 gets an invalid
    // one plus the default.
    options.texts = [](int i) -> std::vector<std::string> {
        fe::GpsFix fix;
        fix.valid = i % 2 == 0;
        fix.longitude = -71.5 - i;
        fix.latitude = -33.25;
        std::vector<std::string> texts{fe::gpsText(fix)};
        if (i % 3 == 0) {
            texts.push_back(fe::gpsText(fe::GpsFix{}));
        }
        if (i % 4 == 1) {
            texts.clear();
        }
        return texts;
    };
    out.reader("texts", kStepsBeforeRead, ferroBytes(fe::makeRecording(options)), true);
}

void ferroFolder(SeedFolder &out)
{
    // One four-frame image is reused for all three files. The subfolder names differ in letter
    // case, and Channel008 is an empty folder.
    const Bytes a = ferroBytes(ferroRecording(4, 0));
    FolderImage image;
    image.entries = {fileEntry(fe::recordingName(2015, 1, 9, 10, 49, 29), a, true),
                     fileEntry("Channel002/" + fe::recordingName(2015, 1, 9, 10, 49, 30), a, true),
                     fileEntry("channel003/" + fe::recordingName(2015, 1, 9, 10, 49, 31), a, true),
                     folderEntry("Channel008")};
    out.folder("channels", image);
}

// ---- talus: "DVSMEDIADATA" ----------------------------------------------------------------------

namespace ta = tsr::test::talus;

// Every talus seed shares two seconds at frame rate 4, GOP 2, 64 by 48, and audio every 2. Only
// the channel count and the unfinished flag vary.
ta::DataFile talusFile(int channels, bool unfinished)
{
    ta::DataFileOptions options;
    options.channels = channels;
    options.seconds = 2;
    options.frameRate = 4;
    options.gopFrames = 2;
    options.width = 64;
    options.height = 48;
    options.audioEvery = 2;
    options.unfinished = unfinished;
    return ta::makeDataFile(options);
}

Bytes talusBytes(const ta::DataFile &file)
{
    return ta::buildDataFile(file, nullptr);
}

void talusReader(SeedFolder &out)
{
    // Seeds of one file differ only in the options byte, for example 0 and 2 for the four-channel
    // file. The eight-channel file is sent with 5.
    out.reader("four", 0, talusBytes(talusFile(4, false)), false);
    out.reader("four-channel-2", 2, talusBytes(talusFile(4, false)), false);
    out.reader("eight", 5, talusBytes(talusFile(8, false)), false);
    out.reader("unfinished", 0, talusBytes(talusFile(4, true)), false);
    ta::DataFile old = talusFile(4, false);
    // Only the magic string is replaced; the rest of the header and the data stay as makeDataFile
    // built them.
    old.header.magic = "DVSMEDIADATAV1.0";
    out.reader("v1", kStepsBeforeRead, talusBytes(old), false);
}

void talusFolder(SeedFolder &out)
{
    tsr::test::TempDir dir;
    const ta::DataFile file = talusFile(4, false);
    // The index copies the data file's header, and its records put an empty slot between two
    // copies of that header. It is written to a temporary file and read back as bytes.
    ta::BlockIndex index;
    index.header = file.header;
    index.records = {file.header, std::nullopt, file.header};
    writeBlockIndex(dir.file("index"), index);
    const Bytes indexBytes = tsr::test::readFile(dir.file("index"));

    FolderImage indexed;
    // Data files 0 and 2 sit beside the index in one subfolder, while an unfinished eight-channel
    // file 1 sits at the root.
    indexed.entries = {fileEntry("MEDIADATA/" + ta::dataFileName(0), talusBytes(file)),
                       fileEntry("MEDIADATA/" + ta::dataFileName(2), talusBytes(file)),
                       fileEntry("MEDIADATA/MEDIADDATABLOCKINFO", indexBytes),
                       fileEntry(ta::dataFileName(1), talusBytes(talusFile(8, true)))};
    out.folder("indexed", indexed);

    FolderImage plain;
    plain.entries = {fileEntry("RECFILE/" + ta::dataFileName(7), talusBytes(file)),
                     fileEntry("MEDIADATABLOCKINFO", indexBytes)};
    out.folder("plain", plain);

    FolderImage sibling;
    // A 64-byte all-zero file with a .h264 name and no talus data, under a folder of its own.
    sibling.entries = {fileEntry("MEDIA/qv_cam1_00000.h264", Bytes(64, 0))};
    out.folder("hand-over", sibling);
}

// ---- nyssa: ".264" ------------------------------------------------------------------------------

namespace ny = tsr::test::nyssa;

Bytes nyssaBytes(const ny::Recording &recording)
{
    tsr::test::TempDir dir;
    const fs::path path = dir.file("seed.264");
    ny::writeRecording(path, recording);
    return tsr::test::readFile(path);
}

// Each nyssa plan shares GOP 4, 64 by 48 and side data every third frame. Callers choose the
// channel list and the frame count.
ny::Plan nyssaPlan(std::vector<int> channels, int frames)
{
    ny::Plan plan;
    plan.channels = std::move(channels);
    plan.frames = frames;
    plan.gopFrames = 4;
    plan.width = 64;
    plan.height = 48;
    plan.sideDataEvery = 3;
    return plan;
}

void nyssaReader(SeedFolder &out)
{
    // The same recording is built twice and sent with options 0 and 1.
    out.reader("two", 0, nyssaBytes(ny::makeRecording(nyssaPlan({0, 1}, 10)).recording), true);
    out.reader("two-channel-1", 1, nyssaBytes(ny::makeRecording(nyssaPlan({0, 1}, 10)).recording),
               true);

    ny::Plan later = nyssaPlan({0, 3}, 8);
    // The delays pair with the channels by position: channel 0 starts 400000 µs (0.4 s) late and
    // channel 3 without delay.
    later.channelDelayUs = {400000, 0};
    later.side.flags = 3;
    later.side.gps.latDegrees = -33;
    later.side.gps.northSouth = 'S';
    later.side.accelX = 12;
    later.side.accelZ = 300;
    out.reader("delayed", 3, nyssaBytes(ny::makeRecording(later).recording), true);

    ny::Plan accel = nyssaPlan({2}, 8);
    accel.side.flags = 2;
    accel.sound = false;
    // Duration and index count are zeroed after makeRecording has filled them in, so the file's
    // info block no longer matches its frames. The options byte ORs 2 with kStepsBeforeRead.
    ny::Recording repair = ny::makeRecording(accel).recording;
    repair.info.durationSeconds = 0;
    repair.info.indexCount = 0;
    out.reader("repair", 2 | kStepsBeforeRead, nyssaBytes(repair), true);
}

void nyssaFolder(SeedFolder &out)
{
    const Bytes file = nyssaBytes(ny::makeRecording(nyssaPlan({0, 2}, 4)).recording);
    FolderImage image;
    // All three names share one file image and differ in the letter, the number and the final byte
    // passed to fileName. The folder "2051-01-01" holds nothing.
    image.entries = {fileEntry("2015-01-09/" + ny::fileName(2015, 1, 9, 10, 49, 29, 'N', 25, 0x05),
                               file, true),
                     fileEntry("2015-01-09/" + ny::fileName(2015, 1, 9, 10, 49, 29, 'A', 25, 0x02),
                               file, true),
                     fileEntry("2015-01-10_x/" + ny::fileName(2015, 1, 10, 8, 0, 0, 'N', 45, 0x81),
                               file, true),
                     folderEntry("2051-01-01")};
    out.folder("days", image);
}

// ---- brisca: ".grec" ----------------------------------------------------------------------------

namespace br = tsr::test::brisca;

// Every brisca seed uses ten frames with GOP 4 and side data every third frame. The side layout
// and the header's device type vary.
br::RecordingOptions briscaOptions(br::SideLayout layout, std::uint32_t deviceType)
{
    br::RecordingOptions options;
    options.video = smallVideo(10, 4);
    options.header.deviceType = deviceType;
    options.sideLayout = layout;
    options.sideEvery = 3;
    return options;
}

Bytes briscaBytes(const br::RecordingOptions &options)
{
    // The recording goes straight from makeRecording into buildGrec, with no temporary file.
    return br::buildGrec(br::makeRecording(options)).bytes;
}

void briscaReader(SeedFolder &out)
{
    // Four seeds cover the three side layouts, two of them without an index. The flag seed sets an
    // hour of 99, outside 0 to 23, and moves dataStart to 100.
    out.reader("record-type", 0, briscaBytes(briscaOptions(br::SideLayout::RecordType, 12)), false);
    br::RecordingOptions offset = briscaOptions(br::SideLayout::Offset, 3);
    offset.writeIndex = false;
    offset.soundAsWb = true;
    out.reader("offset-no-index", kStepsBeforeRead, briscaBytes(offset), false);
    br::RecordingOptions flag = briscaOptions(br::SideLayout::Flag, 10);
    flag.flagLayoutBits = 0x7;
    flag.header.hour = 99;
    flag.header.dataStart = 100;
    out.reader("flag-layout", 0, briscaBytes(flag), false);
    br::RecordingOptions flagNoIndex = briscaOptions(br::SideLayout::Flag, 17);
    flagNoIndex.writeIndex = false;
    out.reader("flag-no-index", 0, briscaBytes(flagNoIndex), false);
}

void briscaFolder(SeedFolder &out)
{
    br::RecordingOptions options = briscaOptions(br::SideLayout::RecordType, 12);
    options.video = smallVideo(4, 2);
    const Bytes file = briscaBytes(options);
    // Each GrecName starts from its defaults with one or two fields changed; {} gives the default
    // name.
    br::GrecName second;
    second.channelDigit = '2';
    br::GrecName alarm;
    alarm.recordType = '5';
    alarm.second = 33;
    FolderImage image;
    image.entries = {fileEntry("2015-01-09/" + br::grecFileName({}), file),
                     fileEntry("2015-01-09/" + br::grecFileName(second), file),
                     fileEntry("2015-01-09/" + br::grecFileName(alarm), file)};
    out.folder("day", image);
}

// ---- orlix: AVI through avilib ------------------------------------------------------------------

namespace orx = tsr::test::orlix;

// The side data carries an acceleration scale of 1024, X of 10 and alarm inputs of 5. The
// "no-index" seed later sets the scale to 0.
orx::Plan orlixPlan(std::vector<int> channels, int frames)
{
    orx::Plan plan;
    plan.channels = std::move(channels);
    plan.frames = frames;
    plan.gopFrames = 4;
    plan.width = 64;
    plan.height = 48;
    plan.sideDataEvery = 3;
    plan.side.accelScale = 1024;
    plan.side.accelX = 10;
    plan.side.alarmInputs = 5;
    return plan;
}

Bytes orlixBytes(const orx::Recording &recording)
{
    return orx::buildRecording(recording).bytes;
}

void orlixReader(SeedFolder &out)
{
    // The options byte differs with the channel list: 0 for one channel, 2 for three, and 1 ORed
    // with kStepsBeforeRead for two.
    out.reader("one", 0, orlixBytes(orx::makeRecording(orlixPlan({0}, 10)).recording), false);
    out.reader("three-channel-2", 2,
               orlixBytes(orx::makeRecording(orlixPlan({0, 1, 2}, 8)).recording), false);
    orx::Plan plain = orlixPlan({0, 1}, 8);
    plain.side.accelScale = 0;
    orx::Recording noIndex = orx::makeRecording(plain).recording;
    noIndex.writeIndex = false;
    out.reader("no-index", 1 | kStepsBeforeRead, orlixBytes(noIndex), false);
    // Absolute offsets, unpadded chunks and two frames at the stream start are set on the
    // recording after makeRecording, changing only how buildRecording lays it out.
    orx::Recording absolute = orx::makeRecording(orlixPlan({0}, 8)).recording;
    absolute.absoluteOffsets = true;
    absolute.padChunks = false;
    absolute.streamStartFrames = 2;
    out.reader("absolute", 0, orlixBytes(absolute), false);
    orx::Recording foreign = orx::makeRecording(orlixPlan({0}, 6)).recording;
    // The optional words are emptied, so buildRecording writes the file without them.
    foreign.words.reset();
    out.reader("no-words", 0, orlixBytes(foreign), false);
}

void orlixFolder(SeedFolder &out)
{
    // The names differ in the leading letter's case, the letter after the time, and the last
    // number. The third file sits at the root.
    const Bytes file = orlixBytes(orx::makeRecording(orlixPlan({0, 1}, 4)).recording);
    FolderImage image;
    image.entries = {
            fileEntry("2015-01-09/" + orx::fileName('f', 2015, 1, 9, 10, 49, 29, 'N', 25), file),
            fileEntry("2015-01-09/" + orx::fileName('F', 2015, 1, 9, 11, 0, 0, 'A', 30), file),
            fileEntry(orx::fileName('f', 2015, 1, 10, 8, 0, 0, 'N', 25), file)};
    out.folder("day", image);
}

// ---- Record parsers ---------------------------------------------------------------------------

// Side-data records of every layout the readers hand out.
std::vector<std::pair<std::string, Bytes>> sideRecords()
{
    // Six records built from one GPS fix, one sensor sample and one IO block, in the combinations
    // the builder can produce, including one built from no blocks.
    std::vector<std::pair<std::string, Bytes>> records;
    QUILLON_GPSINFO gps{};
    gps.nValid = 1;
    gps.wCourse = 271;
    gps.wSpeed = 4550;
    gps.dLongitude = 113.9;
    gps.dLatitude = -22.5;
    QUILLON_SENSORINFO sensor{};
    sensor.nX = 100;
    sensor.nY = -200;
    sensor.nZ = 1024;
    sensor.nScale = 1024;
    QUILLON_IOINFO io{};
    io.bAcc = 1;
    io.bAlarmIn = 5;
    io.nValue1 = 7;
    // The builder's bytes are copied into the list, so each record stays valid after its builder
    // goes out of scope.
    auto emit = [&](const std::string &name, tsr::SideDataBuilder &builder) {
        records.emplace_back(name, Bytes(builder.data(), builder.data() + builder.size()));
    };
    tsr::SideDataBuilder empty;
    emit("empty", empty);
    tsr::SideDataBuilder gpsOnly;
    gpsOnly.addGps(gps);
    // Only the GPS record sets a second word, 48; the others keep the builder's default.
    gpsOnly.setSecondWord(48);
    emit("gps", gpsOnly);
    tsr::SideDataBuilder tenSensors;
    tenSensors.addGps(gps);
    for (int i = 0; i < 10; ++i) {
        tenSensors.addSensor(sensor);
    }
    emit("gps-ten-sensors", tenSensors);
    tsr::SideDataBuilder all;
    all.addGps(gps);
    all.addSensor(sensor);
    all.addIo(io);
    emit("gps-sensor-io", all);
    tsr::SideDataBuilder sensorIo;
    sensorIo.addSensor(sensor);
    sensorIo.addIo(io);
    emit("sensor-io", sensorIo);
    tsr::SideDataBuilder ioOnly;
    ioOnly.addIo(io);
    emit("io", ioOnly);
    return records;
}

void sideDataSeeds(SeedFolder &out)
{
    // Each record is a seed as it stands, named as in sideRecords.
    for (const auto &[name, record] : sideRecords()) {
        out.add(name, record);
    }
}

// The time stamp, then the record.
void sideDataTextSeeds(SeedFolder &out)
{
    for (const auto &[name, record] : sideRecords()) {
        Bytes input;
        // 1420800569 seconds times 1000000, plus 250000 µs. The low 32 bits go first and then the
        // high 32 bits, the order of the target's i64le stamp.
        const std::uint64_t stampUs = 1420800569ull * 1000000ull + 250000;
        putU32(&input, static_cast<std::uint32_t>(stampUs));
        putU32(&input, static_cast<std::uint32_t>(stampUs >> 32));
        input.insert(input.end(), record.begin(), record.end());
        out.add(name, input);
    }
}

// A conversion's description and chunks (avi_writer_fuzzer.cpp).
void aviWriterSeeds(SeedFolder &out)
{
    // The 16-bit audio fields (channels, bits, tag) are written as a low byte followed by 0, so
    // only values below 256 come through unchanged; for example, tag 0xff stays 0xff.
    auto describe = [](std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                       std::uint16_t tag, std::int32_t frameBytes, std::int32_t type,
                       std::int32_t subType) {
        Bytes input;
        putU32(&input, 1420800569);
        putU32(&input, 1420800569 + 4);
        putU32(&input, 64);
        putU32(&input, 48);
        putU32(&input, 25);
        input.push_back(127);
        input.insert(input.end(), {'H', '2', '6', '4'});
        input.insert(input.end(), {static_cast<std::uint8_t>(channels), 0});
        putU32(&input, rate);
        input.insert(input.end(),
                     {static_cast<std::uint8_t>(bits), 0, static_cast<std::uint8_t>(tag), 0});
        putU32(&input, static_cast<std::uint32_t>(frameBytes));
        putU32(&input, static_cast<std::uint32_t>(type));
        putU32(&input, static_cast<std::uint32_t>(subType));
        return input;
    };
    // The length is stored in two bytes, low byte first, so payloads must stay under 65536 bytes.
    // A 321-byte payload gives 0x41, 0x01.
    auto chunk = [](Bytes *input, std::uint8_t kind, const Bytes &payload) {
        input->push_back(kind);
        input->push_back(static_cast<std::uint8_t>(payload.size()));
        input->push_back(static_cast<std::uint8_t>(payload.size() >> 8));
        input->insert(input->end(), payload.begin(), payload.end());
    };
    const auto units = tsr::test::generateH264(smallVideo(6, 3));
    const auto records = sideRecords();
    Bytes copy = describe(1, 8000, 16, 1, 2000, 5, 3);
    for (std::size_t i = 0; i < units.size(); ++i) {
        // Per unit: kind 0 for a key unit and 1 otherwise, then a 321-byte kind-2 chunk. Even
        // units add a kind-3 chunk of 432 bytes, the side-data text record's size, and an empty
        // kind 5 closes the input.
        chunk(&copy, units[i].key ? 0 : 1, units[i].bytes);
        chunk(&copy, 2, Bytes(321, static_cast<std::uint8_t>(i)));
        if (i % 2 == 0) {
            chunk(&copy, 3, Bytes(432, 0x20));
        }
    }
    chunk(&copy, 5, {});
    out.add("copy", copy);

    // The second conversion has two channels and a tag of 0xff, and runs the chunk kinds out of
    // that order. The kind-3 chunk carries records.back(), the IO-only record.
    Bytes tracks = describe(2, 44100, 16, 0xff, 8192, 4, 2);
    chunk(&tracks, 0, units[0].bytes);
    chunk(&tracks, 4, {});
    chunk(&tracks, 2, Bytes(17, 1));
    chunk(&tracks, 2, {});
    chunk(&tracks, 3, records.back().second);
    out.add("tracks", tracks);
}

// A voice frame as the recorders store it: 00 01, the payload length in words, 00.
Bytes voiceFrame(const Bytes &payload)
{
    // The third byte is the payload length in 16-bit words, truncated to 8 bits. A 160-byte
    // payload gives 80; any payload over 510 bytes would not fit.
    Bytes frame{0x00, 0x01, static_cast<std::uint8_t>(payload.size() / 2), 0x00};
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

void voiceFrameSeeds(SeedFolder &out)
{
    // Input: audio type, sub-type, output room selector, then the payload.
    auto emit = [&](const std::string &name, std::uint8_t type, std::uint8_t subType,
                    std::vector<tsr::test::SoundFrame> frames) {
        // Every voice seed uses 0xff as its output room selector; the raw seed below uses 0x40.
        Bytes input{type, subType, 0xff};
        for (const auto &frame : frames) {
            const Bytes voice = voiceFrame(frame.bytes);
            input.insert(input.end(), voice.begin(), voice.end());
        }
        out.add(name, input);
    };
    tsr::test::G711Options alaw;
    alaw.law = tsr::test::G711Law::ALaw;
    alaw.samplesPerFrame = 160;
    emit("g711a", 7, 0, tsr::test::G711Generator(alaw).frames(3));
    tsr::test::G711Options ulaw;
    ulaw.samplesPerFrame = 80;
    emit("g711u", 8, 0, tsr::test::G711Generator(ulaw).frames(3));
    tsr::test::ImaAdpcmOptions ima;
    ima.layout = tsr::test::ImaLayout::StateHeader;
    ima.samplesPerFrame = 160;
    emit("ima", 1, 1, tsr::test::ImaAdpcmGenerator(ima).frames(3));
    emit("ima-alt", 9, 0, tsr::test::ImaAdpcmGenerator(ima).frames(2));
    // The sub-type is the bit rate divided by 8000, giving 2, 3, 4 and 5. The lsb seed is emitted
    // before packing is set, so it uses G726Options' default packing, while the msb seed uses
    // MsbFirst with type 3.
    for (int rate : {16000, 24000, 32000, 40000}) {
        tsr::test::G726Options g726;
        g726.bitRate = rate;
        g726.samplesPerFrame = 160;
        emit("g726-lsb-" + std::to_string(rate), 2, static_cast<std::uint8_t>(rate / 8000),
             tsr::test::G726Generator(g726).frames(2));
        g726.packing = tsr::test::G726Packing::MsbFirst;
        emit("g726-msb-" + std::to_string(rate), 3, static_cast<std::uint8_t>(rate / 8000),
             tsr::test::G726Generator(g726).frames(2));
    }
    // Raw G.711 of the engine's own decoder (types 5 and 6), without voice headers.
    Bytes raw{5, 0, 0x40};
    // The ulaw options from above are reused, and joinFrames puts the coded frames one after
    // another without the four-byte voice header.
    const Bytes coded = tsr::test::joinFrames(tsr::test::G711Generator(ulaw).frames(2));
    raw.insert(raw.end(), coded.begin(), coded.end());
    out.add("g711-raw", raw);
}

} // namespace

int main(int argc, char **argv)
{
    // Exit code 2 is kept for usage errors: a wrong argument count here and an unknown target
    // below.
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <target> <folder>\n", argv[0]);
        return 2;
    }
    // Each key is the name of a fuzz target, and each value fills that target's folder with its
    // seeds.
    const std::map<std::string, std::function<void(SeedFolder &)>> jobs{
            {"ombra_reader", ombraReader},         {"ombra_folder", ombraFolder},
            {"ferro_reader", ferroReader},         {"ferro_folder", ferroFolder},
            {"talus_reader", talusReader},         {"talus_folder", talusFolder},
            {"nyssa_reader", nyssaReader},         {"nyssa_folder", nyssaFolder},
            {"brisca_reader", briscaReader},       {"brisca_folder", briscaFolder},
            {"orlix_reader", orlixReader},         {"orlix_folder", orlixFolder},
            {"side_data", sideDataSeeds},          {"voice_frames", voiceFrameSeeds},
            {"side_data_text", sideDataTextSeeds}, {"avi_writer", aviWriterSeeds},
    };
    // An unknown target fails before SeedFolder is made, so the named folder is not emptied.
    const auto job = jobs.find(argv[1]);
    if (job == jobs.end()) {
        std::fprintf(stderr, "%s: no seeds for %s\n", argv[0], argv[1]);
        return 2;
    }
    // The folder is emptied before the job runs. A job that throws midway leaves only the seeds
    // written so far and returns 1.
    try {
        SeedFolder out(argv[2]);
        job->second(out);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s %s: %s\n", argv[0], argv[1], e.what());
        return 1;
    }
    return 0;
}
