/*
 * Helpers for conversion tests: they write recordings built from generated H.264 units, in the
 * ombra layout with optional sound and side data or in the grec layout with given stamps, and read
 * outputs back through ffprobe and ffmpeg. The probe helpers run the tool, throw runtime_error on
 * a nonzero exit and parse its text into maps, flags or stream ends. FileSizeLimit lowers the
 * process file-size limit for one scope, and the byte helpers read little-endian numbers and tags
 * from a file image.
 */
#include "convert_test_support.h"

#include "GrecWriter.h"
#include "file_io.h"
#include "run_tool.h"
#include "sound_tone.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace convert_test {

using namespace tsr::test;

std::string programFolder()
{
    // Three folders above the plugin path, with a slash: "/a/b/c/d/plugin.so" gives "/a/b/".
    return fs::path(OMBRA_PLUGIN).parent_path().parent_path().parent_path().string() + "/";
}

std::string ombraPlugin()
{
    return OMBRA_PLUGIN;
}

OmbraSource writeOmbraSource(const fs::path &folder, const std::string &name,
                             const SourceOptions &o)
{
    H264Options video;
    video.width = o.width;
    video.height = o.height;
    video.frameCount = o.frames;
    video.gopFrames = o.gop;
    video.firstFrameNumber = o.firstFrameNumber;

    OmbraSource source;
    source.path = folder / name;
    source.units = generateH264(video);

    ombra::Recording r;
    r.width = o.width;
    r.height = o.height;
    r.header.startSeconds = o.startSeconds;
    // Without a duration, frames at 25 a second rounded up to whole seconds: 40 frames give (40 +
    // 24) / 25 = 2.
    r.header.stopSeconds =
            o.startSeconds + (o.durationSeconds > 0 ? o.durationSeconds : (o.frames + 24) / 25);
    ombra::GprmcFix fix;
    fix.latitude = -22.5;
    fix.longitude = 114.25;
    fix.knots = 19.4;
    fix.course = 271;
    const std::vector<ombra::Acceleration> samples = {{12, -34, 1024}, {-7, 8, 1000}};
    ToneSpec tone;
    std::uint64_t sample = 0;
    for (std::size_t i = 0; i < source.units.size(); ++i) {
        r.chunks.push_back(ombra::videoChunk(source.units[i].bytes, source.units[i].key));
        // A sound chunk follows the first video chunk and every audioEvery-th after it, 320
        // samples each; sample carries on, so the tone continues across chunks.
        if (o.audioEvery > 0 && i % static_cast<std::size_t>(o.audioEvery) == 0) {
            std::vector<std::uint8_t> pcm = pcmBytes(sineTone(tone, 320, sample));
            sample += 320;
            if (o.oddAudio) {
                // Drops one byte to make a chunk of odd length.
                pcm.pop_back();
            }
            source.audio.push_back(pcm);
            r.chunks.push_back(ombra::audioChunk(pcm));
        }
        if (o.sideEvery > 0 && i % static_cast<std::size_t>(o.sideEvery) == 0) {
            // The second follows the frame index at 25 a second, wrapping at 60; the course
            // changes with the index, so each payload differs.
            fix.second = static_cast<int>(i / 25) % 60;
            fix.course = static_cast<int>(i) % 360;
            const std::vector<std::uint8_t> payload =
                    ombra::sideDataPayload(ombra::gprmcSentence(fix), samples, 432);
            source.sideData.push_back(payload);
            r.chunks.push_back(ombra::sideDataChunk(payload));
        }
    }
    // Counts every chunk written: video, sound and side data.
    source.records = r.chunks.size();
    ombra::writeRecording(source.path, r);
    return source;
}

fs::path writeGrecSource(const fs::path &folder, char channelDigit,
                         const std::vector<H264AccessUnit> &units,
                         const std::vector<std::int64_t> &stampsUs)
{
    brisca::GrecRecording recording;
    for (std::size_t i = 0; i < units.size(); ++i) {
        brisca::GrecChunk chunk;
        chunk.kind = units[i].key ? brisca::ChunkKind::Key : brisca::ChunkKind::Video;
        // at() throws out_of_range when there are fewer stamps than units.
        chunk.stampUs = stampsUs.at(i);
        chunk.payload = units[i].bytes;
        chunk.frameNumber = units[i].frameNumber;
        recording.chunks.push_back(std::move(chunk));
    }
    brisca::GrecName name;
    name.channelDigit = channelDigit;
    name.frameRateDigit = '0'; // no rate in the name: the reader's 25 frames a second
    const fs::path path = folder / brisca::grecFileName(name);
    brisca::writeGrec(path, recording);
    return path;
}

namespace {

// Keeps each "key=value" line, splitting at the first '='; lines without one are skipped, and for
// a repeated key emplace keeps the first value.
std::map<std::string, std::string> probeSection(const std::vector<std::string> &args)
{
    const ToolResult result = runTool(args);
    if (result.exitCode != 0) {
        throw std::runtime_error("ffprobe failed: " + result.err);
    }
    std::map<std::string, std::string> fields;
    std::istringstream in(result.outText());
    for (std::string line; std::getline(in, line);) {
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos) {
            fields.emplace(line.substr(0, eq), line.substr(eq + 1));
        }
    }
    return fields;
}

} // namespace

std::map<std::string, std::string> probeVideo(const fs::path &file)
{
    // -count_frames makes ffprobe decode the stream to fill nb_read_frames.
    return probeSection({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                         "-show_entries",
                         "stream=codec_name,codec_tag_string,width,height,nb_frames,"
                         "nb_read_frames,duration,r_frame_rate",
                         "-of", "default=noprint_wrappers=1", file.string()});
}

std::map<std::string, std::string> probeFormat(const fs::path &file)
{
    return probeSection({"ffprobe", "-v", "error", "-show_entries",
                         "format=format_name,duration,nb_streams", "-of",
                         "default=noprint_wrappers=1", file.string()});
}

// One entry per packet line, true when its flags contain K.
std::vector<bool> probeKeyFlags(const fs::path &file)
{
    const ToolResult result =
            runTool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                     "packet=pos,flags", "-of", "csv=p=0", file.string()});
    if (result.exitCode != 0) {
        throw std::runtime_error("ffprobe failed: " + result.err);
    }
    std::vector<bool> keys;
    std::istringstream in(result.outText());
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            keys.push_back(line.find('K') != std::string::npos);
        }
    }
    return keys;
}

// Each packet ends at its pts, or its dts when pts is missing, plus its duration; a packet with
// neither stamp still counts but ends at 0. E.g. pts 1.96 and duration 0.04 end at 2.0, and the
// largest end of each type is kept.
StreamEnds probeStreamEnds(const fs::path &file)
{
    const ToolResult result = runTool({"ffprobe", "-v", "error", "-show_entries",
                                       "packet=codec_type,pts_time,dts_time,duration_time", "-of",
                                       "csv=p=0", file.string()});
    if (result.exitCode != 0) {
        throw std::runtime_error("ffprobe failed: " + result.err);
    }
    const auto seconds = [](const std::string &text) {
        // Empty and "N/A" fields give no value instead of throwing in stod.
        return text.empty() || text == "N/A" ? std::optional<double>{} : std::stod(text);
    };
    StreamEnds ends;
    std::istringstream in(result.outText());
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string type;
        std::string pts;
        std::string dts;
        std::string duration;
        std::getline(fields, type, ',');
        std::getline(fields, pts, ',');
        std::getline(fields, dts, ',');
        std::getline(fields, duration, ',');
        // AVI pictures carry their decoding time only.
        const std::optional<double> at = seconds(pts) ? seconds(pts) : seconds(dts);
        const double end = at ? *at + seconds(duration).value_or(0.0) : 0.0;
        if (type == "video") {
            ++ends.picturePackets;
            ends.pictureEnd = std::max(ends.pictureEnd, end);
        } else if (type == "audio") {
            ++ends.soundPackets;
            ends.soundEnd = std::max(ends.soundEnd, end);
        }
    }
    return ends;
}

std::string ffmpegErrors(const fs::path &file, int *exitCode)
{
    // Decodes the whole file into the null muxer and returns what ffmpeg wrote to stderr; exitCode
    // is optional.
    const ToolResult result =
            runTool({"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-f", "null", "-"});
    if (exitCode != nullptr) {
        *exitCode = result.exitCode;
    }
    return result.err;
}

FileSizeLimit::FileSizeLimit(rlim_t bytes)
{
    // SIGXFSZ is ignored first, so a write past the limit fails instead of ending the process;
    // only the soft limit changes.
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &m_old);
    rlimit limit = m_old;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    // Restores the limit and then the handler, the reverse of the constructor.
    setrlimit(RLIMIT_FSIZE, &m_old);
    std::signal(SIGXFSZ, m_oldHandler);
}

double psnr(const std::uint8_t *a, int aStride, const std::uint8_t *b, int bStride, int width,
            int height)
{
    double sum = 0.0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double d = static_cast<double>(a[y * aStride + x]) - b[y * bStride + x];
            sum += d * d;
        }
    }
    // Mean squared error over width*height samples; identical planes give 99 instead of an
    // infinite value. An error of 1 gives about 48.1 dB.
    const double mse = sum / (static_cast<double>(width) * height);
    return mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

std::vector<std::uint8_t> fileBytes(const fs::path &file)
{
    return readFile(file);
}

std::uint32_t u32At(const std::vector<std::uint8_t> &bytes, std::size_t offset)
{
    // Throws out_of_range unless four bytes lie at offset; the bytes are read little-endian.
    if (offset + 4 > bytes.size()) {
        throw std::out_of_range("offset past the file");
    }
    return static_cast<std::uint32_t>(bytes[offset]) |
           static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

std::string fourccAt(const std::vector<std::uint8_t> &bytes, std::size_t offset)
{
    // The four bytes at offset as a string, with the same bounds check.
    if (offset + 4 > bytes.size()) {
        throw std::out_of_range("offset past the file");
    }
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                       bytes.begin() + static_cast<std::ptrdiff_t>(offset) + 4);
}

} // namespace convert_test
