// Writes a demo recording card: two days of four-channel ".grec" recordings (numbered pictures,
// sound and a GPS route), one of them an alarm recording, in day folders.
//
//   tsr_democard FOLDER
#include "GrecWriter.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
namespace grec = tsr::test::brisca;

namespace {

struct Recording {
    int day;
    int hour;
    int minute;
    char type; // '0' normal, '2' alarm
};

void writeGroup(const fs::path &card, const Recording &r)
{
    char dayName[16];
    std::snprintf(dayName, sizeof dayName, "2015-01-%02d", r.day);
    const fs::path folder = card / dayName;
    fs::create_directories(folder);
    for (int channel = 0; channel < 4; ++channel) {
        grec::RecordingOptions o;
        o.video = tsr::test::H264Options{176, 144, 25, 25, 250};
        o.channel = static_cast<std::uint8_t>(channel);
        o.header.day = r.day;
        o.header.hour = r.hour;
        o.header.minute = r.minute;
        o.header.second = 0;
        grec::GrecName name;
        name.day = r.day;
        name.hour = r.hour;
        name.minute = r.minute;
        name.second = 0;
        name.recordType = r.type;
        name.channelDigit = static_cast<char>('1' + channel);
        grec::writeGrec(folder / grec::grecFileName(name), grec::makeRecording(o));
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: tsr_democard FOLDER\n");
        return 2;
    }
    try {
        const fs::path card = argv[1];
        for (const Recording &r : {Recording{9, 8, 15, '0'}, Recording{9, 10, 30, '2'},
                                   Recording{9, 14, 5, '0'}, Recording{10, 9, 0, '0'}}) {
            writeGroup(card, r);
        }
        std::printf("%s\n", card.string().c_str());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tsr_democard: %s\n", e.what());
        return 1;
    }
    return 0;
}
