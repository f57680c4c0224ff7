// The conversion to AVI against ffmpeg on the same streams, in the same run:
//  - copy mode: one 704 x 576 channel of 10 minutes (sound every picture, side data every
//    second), with and without the rests the conversion takes, against `ffmpeg -i SOURCE -c copy
//    -f avi` of the same AVI source;
//  - encode mode: a mosaic of four 704 x 576 channels re-encoded as MPEG-4 (Xvid, quantiser 3)
//    against ffmpeg's xstack filter and libxvid at the same quantiser, both on one thread.
// ffmpeg's times are its own -benchmark figures (rtime), without the program's start and the open
// of its inputs; the engine's are timed over the same span, from the start of the conversion
// (after the open) to the complete file.
// Prints the times and the ratios (engine time / ffmpeg time; below 1 the engine is faster).
//
// Usage: convert_bench [copy minutes, default 10] [encode seconds, default 60; 0: copy only]

#include "AviWriter.h"
#include "CAVConvert.h"
#include "CQuillonMgr.h"
#include "CSrcData.h"
#include "bench_support.h"
#include "side_data_text.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tsr::bench::AccessUnit;

constexpr std::int32_t kStartSeconds = 1420800569; // 2015-01-09 10:49:29

// A recording of the recorders' AVI layout (the one the conversion also writes, which their
// reader takes): the stream's pictures with 40 ms of sound each and side data every second.
bool writeRecording(const std::string &path, const std::vector<AccessUnit> &units)
{
    auto writer = tsr::AviWriter::Open(path.c_str());
    if (!writer) {
        return false;
    }
    const auto seconds = static_cast<std::int32_t>((units.size() + 24) / 25);
    writer->SetRange(kStartSeconds, kStartSeconds + seconds);
    writer->SetVideo(704, 576, 25.0, "h264");
    writer->SetAudio(1, 8000, 16, 1, 128, 2000, 5, 3);
    const std::vector<BYTE> sound(640, 0x11);
    QUILLON_SIDEDATA side{};
    side.wFlags = QUILLON_SIDE_GPS;
    QUILLON_GPSINFO gps{};
    gps.nValid = 1;
    gps.dLatitude = 22.5;
    gps.dLongitude = 114.25;
    gps.wSpeed = 3600;
    std::memcpy(side.data, &gps, sizeof gps);
    for (std::size_t i = 0; i < units.size(); ++i) {
        const AccessUnit &u = units[i];
        if (writer->WriteFrame(u.bytes.data(), static_cast<int>(u.bytes.size()), u.key) != 0 ||
            writer->WriteAudio(sound.data(), static_cast<int>(sound.size())) != 0) {
            return false;
        }
        if (i % 25 == 0) {
            const std::int64_t stamp =
                    (kStartSeconds + static_cast<std::int64_t>(i) / 25) * 1000000LL;
            const tsr::SideDataText text = tsr::buildSideDataText(
                    reinterpret_cast<const std::uint8_t *>(&side), 48, stamp);
            if (writer->WriteText(text.data(), tsr::kSideDataTextBytes) != 0) {
                return false;
            }
        }
    }
    return writer->Close() == 0;
}

struct Ending {
    std::mutex lock;
    std::condition_variable done;
    int type = -1;
};

int STDCALL onProgress(int type, int, void *user)
{
    auto *ending = static_cast<Ending *>(user);
    if (type != CORVANE_CONVERT_PROGRESS) {
        std::lock_guard<std::mutex> hold(ending->lock);
        ending->type = type;
        ending->done.notify_all();
    }
    return 0;
}

// Opens, converts the whole set and closes; the seconds from the start of the conversion to the
// complete file. The open is left out, as ffmpeg's figure leaves out the open of its inputs.
double engineSeconds(const std::vector<std::string> &files, int encode, int durationMs,
                     const std::string &out, bool rests = true)
{
    char names[10][MAX_PATH] = {};
    int channels[10] = {};
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::snprintf(names[i], MAX_PATH, "%s", files[i].c_str());
        channels[i] = static_cast<int>(i);
    }
    CAVConvert job;
    int widths[16] = {};
    int heights[16] = {};
    if (job.Open("libquillon_ombra.so", names, channels, static_cast<int>(files.size()), encode, 0,
                 nullptr, 0, widths, heights) != 0) {
        std::fprintf(stderr, "the conversion could not be opened\n");
        std::exit(1);
    }
    Ending ending;
    job.SetCallBack(&ending, onProgress);
    job.SetRests(rests);
    const auto start = Clock::now();
    if (job.Start(0, durationMs, out.c_str(), 0) != 0) {
        std::fprintf(stderr, "the conversion could not be started\n");
        std::exit(1);
    }
    {
        std::unique_lock<std::mutex> hold(ending.lock);
        ending.done.wait(hold, [&] { return ending.type >= 0; });
    }
    if (ending.type != CORVANE_CONVERT_FINISHED || job.Stop() != 0) {
        std::fprintf(stderr, "the conversion failed\n");
        std::exit(1);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv)
{
    const int copyMinutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int encodeSeconds = argc > 2 ? std::max(0, std::atoi(argv[2])) : 60;
    char folderTemplate[] = "/tmp/convertbenchXXXXXX";
    if (mkdtemp(folderTemplate) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path folder = folderTemplate;
    GetQuillonMgr()->LoadPlugins(TSR_PROGRAM_FOLDER);

    // ---- Copy mode ----
    const std::string copyStream = (folder / "copy.h264").string();
    const std::string copySource = (folder / "1_20150109-104929_0025h.avi").string();
    if (!tsr::bench::makeRecorderStream(copyStream, copyMinutes * 60)) {
        std::fprintf(stderr, "could not make the stream with ffmpeg\n");
        return 1;
    }
    const std::vector<AccessUnit> copyUnits =
            tsr::bench::splitAccessUnits(tsr::bench::readFileBytes(copyStream));
    if (!writeRecording(copySource, copyUnits)) {
        std::fprintf(stderr, "could not write the recording\n");
        return 1;
    }
    const int copyMs = static_cast<int>((copyUnits.size() + 24) / 25) * 1000;
    double engineCopy = 1e9;
    double engineCopyNoRests = 1e9;
    double ffmpegCopy = 1e9;
    for (int round = 0; round < 3; ++round) {
        engineCopy = std::min(engineCopy, engineSeconds({copySource}, 0, copyMs,
                                                        (folder / "engine-copy.avi").string()));
        engineCopyNoRests = std::min(engineCopyNoRests,
                                     engineSeconds({copySource}, 0, copyMs,
                                                   (folder / "engine-copy.avi").string(), false));
        // The same AVI source, every stream ffmpeg finds in it.
        tsr::bench::FfmpegTimes times;
        if (!tsr::bench::ffmpegBenchmark({"-y", "-i", copySource, "-map", "0", "-c", "copy", "-f",
                                          "avi", (folder / "ffmpeg-copy.avi").string()},
                                         &times)) {
            std::fprintf(stderr, "ffmpeg -c copy failed\n");
            return 1;
        }
        ffmpegCopy = std::min(ffmpegCopy, times.realSeconds);
    }
    std::printf("copy: %zu pictures of 704x576 (%d min), sound every picture, side data every "
                "second\n",
                copyUnits.size(), copyMinutes);
    std::printf("  %-30s %10s %10s %8s\n", "", "engine s", "ffmpeg s", "ratio");
    std::printf("  %-30s %10.3f %10.3f %8.2f\n", "with the rests (5 ms / 200)", engineCopy,
                ffmpegCopy, engineCopy / ffmpegCopy);
    std::printf("  %-30s %10.3f %10.3f %8.2f\n", "without the rests", engineCopyNoRests, ffmpegCopy,
                engineCopyNoRests / ffmpegCopy);
    std::printf("  (engine: from the start of the conversion to the complete file, without the "
                "open; ffmpeg: -c copy of the same AVI source, its -benchmark rtime, without its "
                "start and the open of its input)\n");

    if (encodeSeconds < 2) {
        fs::remove_all(folder);
        return 0;
    }

    // ---- Encode mode, four channels ----
    const std::string encodeStream = (folder / "encode.h264").string();
    const std::string encodeSource = (folder / "2_20150109-104929_0025h.avi").string();
    if (!tsr::bench::makeRecorderStream(encodeStream, encodeSeconds)) {
        std::fprintf(stderr, "could not make the stream with ffmpeg\n");
        return 1;
    }
    const std::vector<AccessUnit> encodeUnits =
            tsr::bench::splitAccessUnits(tsr::bench::readFileBytes(encodeStream));
    if (!writeRecording(encodeSource, encodeUnits)) {
        std::fprintf(stderr, "could not write the recording\n");
        return 1;
    }
    const int encodeMs = static_cast<int>((encodeUnits.size() + 24) / 25) * 1000;
    const std::vector<std::string> four(4, encodeSource);
    std::vector<std::string> ffmpegEncode = {"-y", "-threads", "1"};
    for (int i = 0; i < 4; ++i) {
        ffmpegEncode.insert(ffmpegEncode.end(), {"-threads", "1", "-i", encodeStream});
    }
    ffmpegEncode.insert(ffmpegEncode.end(),
                        {"-filter_complex",
                         "[0:v][1:v][2:v][3:v]xstack=inputs=4:layout=0_0|w0_0|0_h0|w0_h0",
                         "-filter_complex_threads", "1", "-c:v", "libxvid", "-threads", "1",
                         "-qscale:v", "3", "-g", "250", "-bf", "0", "-me_quality", "4", "-f", "avi",
                         (folder / "ffmpeg-mosaic.avi").string()});
    double engineEncode = 1e9;
    double ffmpegEncodeTime = 1e9;
    for (int round = 0; round < 2; ++round) {
        engineEncode =
                std::min(engineEncode,
                         engineSeconds(four, 1, encodeMs, (folder / "engine-mosaic.avi").string()));
        tsr::bench::FfmpegTimes times;
        if (!tsr::bench::ffmpegBenchmark(ffmpegEncode, &times)) {
            std::fprintf(stderr, "ffmpeg xstack + libxvid failed\n");
            return 1;
        }
        ffmpegEncodeTime = std::min(ffmpegEncodeTime, times.realSeconds);
    }
    std::printf("encode: four channels of %zu pictures of 704x576 (%d s) into a 1408x1152 "
                "MPEG-4 mosaic, quantiser 3, one thread each\n",
                encodeUnits.size(), encodeSeconds);
    std::printf("  %-30s %10s %10s %8s\n", "", "engine s", "ffmpeg s", "ratio");
    std::printf("  %-30s %10.3f %10.3f %8.2f\n", "xstack + libxvid -qscale:v 3", engineEncode,
                ffmpegEncodeTime, engineEncode / ffmpegEncodeTime);

    fs::remove_all(folder);
    return 0;
}
