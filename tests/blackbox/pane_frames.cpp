// Reads the frame numbers of numbered test pictures off a screenshot of the program.
//
//   tsr_blackbox_frames SHOT.ppm X Y W H [X Y W H ...]
//
// SHOT.ppm is a binary PPM (P6, 8 bits) of the screen; each X Y W H is a video pane's area on it.
// A pane shows its picture stretched or fitted inside the area, so the whole area is read first
// and then a few likely picture rectangles, each a little inset; the first shape that reads
// decides, by the number most of its insets read. One line per
// area: the frame number, or -1 when no rectangle holds a readable number.
#include "frame_number_picture.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

// The next header token of a PPM file, past white space and comments.
bool nextToken(std::istream &in, std::string *token)
{
    token->clear();
    int c = in.get();
    while (c != EOF) {
        if (c == '#') {
            while (c != EOF && c != '\n') {
                c = in.get();
            }
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            c = in.get();
        } else {
            break;
        }
    }
    while (c != EOF && c != ' ' && c != '\t' && c != '\n' && c != '\r') {
        token->push_back(static_cast<char>(c));
        c = in.get();
    }
    return !token->empty();
}

std::optional<int> parseCount(const std::string &text, int limit)
{
    if (text.empty() || text.size() > 6 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    const int value = std::atoi(text.c_str());
    if (value <= 0 || value > limit) {
        return std::nullopt;
    }
    return value;
}

std::optional<Image> readPpm(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    std::string w;
    std::string h;
    std::string maxValue;
    if (!nextToken(in, &magic) || magic != "P6" || !nextToken(in, &w) || !nextToken(in, &h) ||
        !nextToken(in, &maxValue) || maxValue != "255") {
        return std::nullopt;
    }
    const auto width = parseCount(w, 16384);
    const auto height = parseCount(h, 16384);
    if (!width || !height) {
        return std::nullopt;
    }
    Image image;
    image.width = *width;
    image.height = *height;
    image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
    in.read(reinterpret_cast<char *>(image.rgb.data()),
            static_cast<std::streamsize>(image.rgb.size()));
    if (in.gcount() != static_cast<std::streamsize>(image.rgb.size())) {
        return std::nullopt;
    }
    return image;
}

struct Rect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};

// The number in one rectangle of the screenshot (clipped to it), if any.
std::optional<int> readRect(const Image &image, Rect r)
{
    const int x0 = std::max(r.x, 0);
    const int y0 = std::max(r.y, 0);
    const int x1 = std::min(r.x + r.w, image.width);
    const int y1 = std::min(r.y + r.h, image.height);
    const int w = (x1 - x0) & ~1;
    const int h = (y1 - y0) & ~1;
    if (w < tsr::test::kMinNumberedPictureWidth || h < tsr::test::kMinNumberedPictureHeight) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> luma(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t *p =
                image.rgb.data() + (static_cast<std::size_t>(y0 + y) * image.width + x0) * 3;
        for (int x = 0; x < w; ++x, p += 3) {
            luma[static_cast<std::size_t>(y) * w + x] =
                    static_cast<std::uint8_t>((299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000);
        }
    }
    return tsr::test::readFrameNumber(luma.data(), w, w, h);
}

// A rectangle of the picture's proportions, centred in the area.
Rect fitted(const Rect &area, int pictureWidth, int pictureHeight)
{
    Rect r = area;
    if (static_cast<long>(area.w) * pictureHeight > static_cast<long>(area.h) * pictureWidth) {
        r.w = static_cast<int>(static_cast<long>(area.h) * pictureWidth / pictureHeight);
    } else {
        r.h = static_cast<int>(static_cast<long>(area.w) * pictureHeight / pictureWidth);
    }
    r.x = area.x + (area.w - r.w) / 2;
    r.y = area.y + (area.h - r.h) / 2;
    return r;
}

int readArea(const Image &image, const Rect &area)
{
    // The whole area first (the panes fill it), then pictures of other proportions fitted in:
    // a fitted rectangle of the wrong shape cuts the cells and may read a wrong number, so the
    // first shape that reads at all decides, by the most of its insets.
    const Rect shapes[] = {area, fitted(area, 176, 144), fitted(area, 4, 3), fitted(area, 16, 9),
                           fitted(area, 704, 576)};
    for (const Rect &shape : shapes) {
        std::map<int, int> votes;
        for (int inset : {0, 2, 4}) {
            const Rect r{shape.x + inset, shape.y + inset, shape.w - 2 * inset,
                         shape.h - 2 * inset};
            if (const auto number = readRect(image, r)) {
                ++votes[*number];
            }
        }
        int best = -1;
        int bestVotes = 0;
        for (const auto &[number, count] : votes) {
            if (count > bestVotes) {
                best = number;
                bestVotes = count;
            }
        }
        if (best >= 0) {
            return best;
        }
    }
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 6 || (argc - 2) % 4 != 0) {
        std::fprintf(stderr, "usage: tsr_blackbox_frames SHOT.ppm X Y W H [X Y W H ...]\n");
        return 2;
    }
    const auto image = readPpm(argv[1]);
    if (!image) {
        std::fprintf(stderr, "tsr_blackbox_frames: %s is not a readable 8-bit P6 picture\n",
                     argv[1]);
        return 1;
    }
    for (int i = 2; i + 3 < argc; i += 4) {
        int values[4] = {};
        for (int k = 0; k < 4; ++k) {
            char *end = nullptr;
            const long v = std::strtol(argv[i + k], &end, 10);
            if (end == argv[i + k] || *end != '\0' || v < -100000 || v > 100000) {
                std::fprintf(stderr, "tsr_blackbox_frames: bad number %s\n", argv[i + k]);
                return 2;
            }
            values[k] = static_cast<int>(v);
        }
        std::printf("%d\n", readArea(*image, Rect{values[0], values[1], values[2], values[3]}));
    }
    return 0;
}
