// Writes the demo recording card: recordings of all six recorder families, one sub-folder per
// family (see DemoCard.h and the usage text), to open in the program.
#include "DemoCard.h"

extern "C" {
#include <libavutil/log.h>
}

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// Printed to stdout for --help and to stderr, with exit code 2, for an unknown or incomplete
// argument or a missing FOLDER.
const char kUsage[] =
        "usage: tsr_democard FOLDER [--with-key PROGRAM_FOLDER_COPY] [--seconds N] [--family "
        "NAME]...\n"
        "       [--marks]\n"
        "\n"
        "Writes a demo card of all six recorder families into FOLDER, one sub-folder per\n"
        "family; open one of them in the program (Tessaro FOLDER/ombra):\n"
        "  brisca/2025-03-14/   .grec: 9 cameras 08:15, 1 camera 10:30 (alarm); GPS, G-sensor\n"
        "  brisca/2025-03-15/   .grec: 4 cameras 09:00\n"
        "  ferro/Channel00N/    .hdt: 4 cameras 07:40 and 07:45; GPS\n"
        "  nyssa/2025-03-14/    .264: 4 cameras 13:20, 1 camera 13:25; GPS\n"
        "  ombra/20250314/      .avi: 4 cameras 11:00 and 4 cameras 11:05 (alarm); GPS,\n"
        "                       G-sensor\n"
        "  ombra/20250315/      .avi: 1 camera 12:00, enciphered\n"
        "  orlix/2025-03-14/    F*.avi: 8 cameras 15:00; GPS, G-sensor, inputs, ignition\n"
        "  talus/MEDIADATA/     DVSMEDIADATA0000.H264: 4 cameras 16:10; GPS\n"
        "Every group is N seconds long (default 60) and has sound; the GPS drives a vehicle\n"
        "round Vienna's Ringstrasse.\n"
        "\n"
        "--family NAME writes only that family's folder (brisca, ferro, nyssa, ombra, orlix or\n"
        "talus); given more than once, those families'.\n"
        "\n"
        "--marks makes the AVI recorders' sound silent but for a 40 ms burst at each whole\n"
        "second, with a key frame every two seconds (to measure the sound against the\n"
        "pictures).\n"
        "\n"
        "--with-key writes the recorders' key of the enciphered recording into\n"
        "plugin/quillon_ombra/ombra.ini of a COPY of the program folder (never the built one);\n"
        "start the copy's Tessaro: with the key the enciphered pictures decode.\n";

// The program folder built beside this tool (build/tools -> build/bin) must stay without a key.
bool isBuiltProgramFolder(const fs::path &where)
{
    // Every failure answers false, so an unresolvable path never blocks --with-key; the later
    // keyFileFolder check still applies.
    std::error_code error;
    // Resolves this executable through the Linux /proc link. For example,
    // /w/build/tools/tsr_democard gives /w/build/bin below.
    const fs::path self = fs::canonical("/proc/self/exe", error);
    if (error) {
        return false;
    }
    // weakly_canonical lets the paths compare even when their tail does not exist yet.
    const fs::path built = fs::weakly_canonical(self.parent_path().parent_path() / "bin", error);
    if (error) {
        return false;
    }
    const fs::path asked = fs::weakly_canonical(where, error);
    if (error) {
        return false;
    }
    // These are the three forms that keyFileFolder accepts: the program folder, its plugin folder,
    // or the plug-in's own folder.
    for (const fs::path &p : {built, built / "plugin", built / "plugin" / "quillon_ombra"}) {
        if (asked == p) {
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    fs::path card;
    fs::path keyFolder;
    tsr::democard::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // An option that takes a value counts only when a value follows it. A trailing
        // "--with-key" starts with '-' and so falls through to the usage error.
        if (arg == "--with-key" && i + 1 < argc) {
            keyFolder = argv[++i];
        } else if (arg == "--seconds" && i + 1 < argc) {
            char *end = nullptr;
            const long seconds = std::strtol(argv[++i], &end, 10);
            // end must reach the terminator, so "30s" is rejected. An empty value parses as 0 and
            // fails the 2 to 600 range.
            if (end == nullptr || *end != '\0' || seconds < 2 || seconds > 600) {
                std::fprintf(stderr, "tsr_democard: --seconds takes 2 to 600\n");
                return 2;
            }
            options.seconds = static_cast<int>(seconds);
        } else if (arg == "--marks") {
            options.marks = true;
        } else if (arg == "--family" && i + 1 < argc) {
            // Names accumulate across repeats and are not checked here; writeCard receives them as
            // given.
            options.families.push_back(argv[++i]);
        } else if (!arg.empty() && arg[0] != '-' && card.empty()) {
            card = arg;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (card.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // The encoders' statistics are of no interest here.
    av_log_set_level(AV_LOG_ERROR);
    try {
        // Refuses before anything is written, with the usage exit code 2 rather than 1.
        if (!keyFolder.empty() && isBuiltProgramFolder(keyFolder)) {
            std::fprintf(stderr,
                         "tsr_democard: the key goes into a copy of the program folder, not "
                         "into the built one (%s)\n",
                         keyFolder.string().c_str());
            return 2;
        }
        if (!keyFolder.empty()) {
            // keyFileFolder throws std::runtime_error for a folder without the plug-in. The answer
            // is discarded: the call only validates the folder, and the catch below turns a
            // failure into exit code 1.
            tsr::democard::keyFileFolder(keyFolder); // before minutes of writing, not after
        }
        // Only writeCard is timed; the key file and the printing are outside the measurement.
        const auto begin = std::chrono::steady_clock::now();
        const tsr::democard::Card written = tsr::democard::writeCard(card, options);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - begin)
                                .count();
        for (const tsr::democard::Group &g : written.groups) {
            // Prints one line per group, for example "brisca 2025-03-14 08:15:00  9 cameras, GPS,
            // G-sensor  brisca/2025-03-14". The last column is the folder of the group's first
            // file, relative to the card folder.
            std::printf("%-6s %04d-%02d-%02d %02d:%02d:%02d  %d camera%s%s%s%s%s%s  %s\n",
                        g.family.c_str(), g.year, g.month, g.day, g.hour, g.minute, g.second,
                        g.channels, g.channels == 1 ? "" : "s", g.alarm ? ", alarm" : "",
                        g.gps ? ", GPS" : "", g.sensor ? ", G-sensor" : "", g.io ? ", inputs" : "",
                        g.enciphered ? ", enciphered" : "",
                        fs::relative(g.files.front().parent_path(), card).string().c_str());
        }
        if (!keyFolder.empty()) {
            // Written only after the whole card succeeded, so a failed card leaves no key behind.
            const fs::path key = tsr::democard::writeKeyFile(keyFolder);
            std::printf("key: %s\n", key.string().c_str());
        }
        std::printf("%s (%lld ms)\n", card.string().c_str(), static_cast<long long>(ms));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tsr_democard: %s\n", e.what());
        return 1;
    }
    return 0;
}
