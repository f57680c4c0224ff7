// The engine's voice-frame splitter and the voice decoders it feeds: an audio payload from a
// reader is cut into voice frames (each a 4-byte header announcing its length) and each frame
// is decoded into a buffer of the caller's room. Nothing may be read past the payload or
// written past the room.
//
// Input: u8 audio type, u8 sub-type, u8 room (in 16-sample steps), then the payload.

#include "CADECG711.h"
#include "CADECHis.h"
#include "audio_decoders.h"
#include "voice_frames.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

[[noreturn]] void finding(const char *text)
{
    std::fprintf(stderr, "==tsr-fuzz== voice frames: %s\n", text);
    std::abort();
}

void decodeAll(CADEC *decoder, const std::vector<std::uint8_t> &payload, std::size_t roomBytes)
{
    // Exactly the room, so a write past it shows.
    std::vector<std::int16_t> out(roomBytes / 2);
    auto decodeOne = [&](const std::uint8_t *frame, std::size_t size) {
        if (frame < payload.data() || size > payload.size() ||
            frame > payload.data() + (payload.size() - size)) {
            finding("a frame handed on lies outside the payload");
        }
        std::uint16_t count = static_cast<std::uint16_t>(roomBytes);
        decoder->DecoderFrame(frame, static_cast<int>(size), out.data(), &count);
        if (std::size_t{count} * 2 > roomBytes) {
            finding("more samples reported than the room holds");
        }
    };
    if (tsr::isVoicePayload(payload.data(), payload.size())) {
        tsr::forEachVoiceFrame(payload.data(), payload.size(), decodeOne);
    } else {
        decodeOne(payload.data(), payload.size());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 3) {
        return 0;
    }
    const int type = data[0] % 10;
    const int subType = data[1] % 8;
    const std::size_t roomBytes = (std::size_t{data[2]} + 1) * 32;
    // A copy of exactly the payload's length, so a read past it shows.
    const std::vector<std::uint8_t> payload(data + 3, data + size);

    // The decoders of our own code (AAC goes to faad2 and is not fuzzed here).
    std::unique_ptr<CADEC> decoder;
    if (type == 5 || type == 6) {
        decoder = std::make_unique<CADECG711>(type, subType);
    } else if (type != 4) {
        decoder = std::make_unique<CADECHis>(type, subType);
    }
    if (decoder) {
        decoder->OpenDecoder();
        decodeAll(decoder.get(), payload, roomBytes);
    }
    // The choice the engine makes from a first frame, for the types that lead to voice codecs.
    if (type == 2 || type == 3) {
        std::unique_ptr<CADEC> chosen(tsr::createAudioDecoderFromFrame(
                type, payload.data(), static_cast<int>(payload.size())));
        if (chosen) {
            decodeAll(chosen.get(), payload, roomBytes);
        }
    }
    return 0;
}
