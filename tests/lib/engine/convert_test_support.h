// Shared pieces of the conversion tests: source recordings with real H.264, sound and side data,
// the built reader plug-ins, and checks of AVI files with ffprobe and ffmpeg.
#pragma once

#include "H264Generator.h"
#include "OmbraRecordingWriter.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace convert_test {

namespace fs = std::filesystem;

// The built plug-ins: the program folder (ending with '/') below which plugin/ lies, and the
// recorders' AVI reader itself.
std::string programFolder();
std::string ombraPlugin();
inline constexpr char kOmbraName[] = "libquillon_ombra.so";
inline constexpr char kBriscaName[] = "libquillon_brisca.so";

struct SourceOptions {
    int width = 176;
    int height = 144;
    int frames = 50;
    int gop = 25;
    int firstFrameNumber = 0;
    std::int32_t startSeconds = 1420800569; // 2015-01-09 10:49:29
    // The stop second; by default start + frames / 25 (rounded up).
    std::int32_t durationSeconds = 0;
    // A sound chunk (40 ms of a 16-bit tone; odd length when oddAudio) after every audioEvery-th
    // video frame (0: none).
    int audioEvery = 1;
    bool oddAudio = false;
    // A side-data chunk after every sideEvery-th video frame (0: none).
    int sideEvery = 5;
};

// A recording of the recorders' AVI family, as written: its access units, sound and side-data
// payloads in file order.
struct OmbraSource {
    fs::path path;
    std::vector<tsr::test::H264AccessUnit> units;
    std::vector<std::vector<std::uint8_t>> audio;
    std::vector<std::vector<std::uint8_t>> sideData;
    std::size_t records = 0; // chunks in the movi list
};

OmbraSource writeOmbraSource(const fs::path &folder, const std::string &name,
                             const SourceOptions &options);

// A ".grec" recording of the pictures at the given time stamps (microseconds), for sources whose
// clock jumps or whose picture size changes.
fs::path writeGrecSource(const fs::path &folder, char channelDigit,
                         const std::vector<tsr::test::H264AccessUnit> &units,
                         const std::vector<std::int64_t> &stampsUs);

// The first video stream as ffprobe sees it ("codec_name", "width", "nb_frames",
// "nb_read_frames", "duration"...; frames are counted by decoding).
std::map<std::string, std::string> probeVideo(const fs::path &file);
// The container's format fields ("format_name", "duration"...).
std::map<std::string, std::string> probeFormat(const fs::path &file);
// The key flags of the video packets in order (ffprobe).
std::vector<bool> probeKeyFlags(const fs::path &file);

// The packets of a file's picture and sound streams as a player demultiplexes them (ffprobe):
// how many, and where each stream ends in seconds (the last packet's time plus its length).
struct StreamEnds {
    int picturePackets = 0;
    int soundPackets = 0;
    double pictureEnd = 0.0;
    double soundEnd = 0.0;
};

StreamEnds probeStreamEnds(const fs::path &file);
// What `ffmpeg -v error -i file -f null -` prints (empty when it is content); its exit code in
// *exitCode.
std::string ffmpegErrors(const fs::path &file, int *exitCode = nullptr);

// Lets writes past a file size limit fail with EFBIG instead of ending the process; the limit
// holds for the whole process until the end of the scope.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();

    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

// Peak signal-to-noise ratio of two planes of equal size, in dB (99 when equal).
double psnr(const std::uint8_t *a, int aStride, const std::uint8_t *b, int bStride, int width,
            int height);

// The bytes of a file.
std::vector<std::uint8_t> fileBytes(const fs::path &file);
std::uint32_t u32At(const std::vector<std::uint8_t> &bytes, std::size_t offset);
std::string fourccAt(const std::vector<std::uint8_t> &bytes, std::size_t offset);

} // namespace convert_test
