// Cards of the AVI recorder with groups that cannot play as a whole, and what the play area's
// panes show of them, for the main window's tests.
#pragma once

#include "CDlgVideo.h"
#include "CWndVideo.h"

#include <QImage>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace tsr::test::unplayable {

enum class Spoil {
    // Every picture's bytes zeroed, the chunks kept: the search finds no picture in the file.
    ZeroPictures,
    // Every picture a lone coded slice that refers to parameter sets the file never gives: the
    // file looks like one with pictures, but none decodes.
    UndecodablePictures,
};

// Spoils the pictures of an AVI recording in place: every video chunk ("##dc") of its data list
// keeps its place and length.
inline void spoilPictures(const std::filesystem::path &file, Spoil how)
{
    std::string bytes;
    {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    auto u32 = [&](std::size_t at) {
        return std::uint32_t{static_cast<std::uint8_t>(bytes[at])} |
               std::uint32_t{static_cast<std::uint8_t>(bytes[at + 1])} << 8 |
               std::uint32_t{static_cast<std::uint8_t>(bytes[at + 2])} << 16 |
               std::uint32_t{static_cast<std::uint8_t>(bytes[at + 3])} << 24;
    };
    auto chunkId = [&](std::size_t at) {
        for (std::size_t i = at; i < at + 4; ++i) {
            const auto c = static_cast<unsigned char>(bytes[i]);
            if (!std::isalnum(c) && c != ' ') {
                return false;
            }
        }
        return true;
    };
    const std::size_t movi = bytes.find("movi");
    if (movi == std::string::npos || movi < 4) {
        throw std::runtime_error("no data list in " + file.string());
    }
    const std::size_t end = std::min<std::size_t>(bytes.size(), movi + u32(movi - 4));
    int spoiled = 0;
    for (std::size_t at = movi + 4; at + 8 <= end;) {
        const std::size_t size = u32(at + 4);
        if (size > end - at - 8) {
            break;
        }
        if (bytes.compare(at + 2, 2, "dc") == 0) {
            std::string payload(size, '\0');
            if (how == Spoil::UndecodablePictures && size >= 5) {
                payload.replace(0, 5, std::string("\0\0\0\1\x65", 5));
            }
            bytes.replace(at + 8, size, payload);
            ++spoiled;
        }
        // The recorders write chunks back to back, without the pad byte of an odd length that
        // other writers put in; either way the next chunk starts with a four-letter id.
        at += 8 + size;
        if ((size & 1) != 0 && at + 4 <= end && !chunkId(at)) {
            ++at;
        }
    }
    if (spoiled == 0) {
        throw std::runtime_error("no picture in " + file.string());
    }
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// The panes of the play area that show a picture.
inline int panesShowingPictures(CDlgVideo &video)
{
    int showing = 0;
    for (int i = 0; i < CDlgVideo::kPaneCount; ++i) {
        showing += video.GetVideoWnd(i)->GetView()->hasPresentedPicture() ? 1 : 0;
    }
    return showing;
}

// What the pane's view shows, as rendered.
inline QImage paneLook(CDlgVideo &video, int pane)
{
    return video.GetVideoWnd(pane)->GetView()->grab().toImage();
}

} // namespace tsr::test::unplayable
