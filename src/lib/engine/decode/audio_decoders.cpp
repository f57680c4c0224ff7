/*
 * Picks an audio decoder and opens it before the caller takes ownership. The choice comes from the
 * audio type and sub-type alone, or, for some types, also from the size given in a first frame's
 * header.
 */
#include "audio_decoders.h"

#include "CADECFaad.h"
#include "CADECG711.h"
#include "CADECHis.h"
#include "CADECPcm.h"
#include "quillon.h"

namespace tsr {

namespace {

// The answer of OpenDecoder is not looked at, so a decoder that failed to open is still returned.
CADEC *opened(CADEC *decoder)
{
    decoder->OpenDecoder();
    return decoder;
}

} // namespace

CADEC *createAudioDecoder(int audioType, int audioSubType)
{
    switch (audioType) {
    case 4:
        return opened(new CADECFaad(audioType, audioSubType));
    case 5:
    case 6:
        return opened(new CADECG711(audioType, audioSubType));
    case QUILLON_AUDIO_PCM:
        return opened(new CADECPcm(audioType, audioSubType));
    default:
        return opened(new CADECHis(audioType, audioSubType));
    }
}

CADEC *createAudioDecoderFromFrame(int audioType, const std::uint8_t *frame, int length)
{
    // A frame too short for a header has no size that any row below names.
    const int frameSize = frame != nullptr && length > 2 ? frame[2] * 2 + 4 : 0;
    // Types 0 and 1 pick by frame size: frame[2] = 42 gives 42 x 2 + 4 = 88 and CADECHis(1, 1),
    // while a size of 0 from a short frame falls through to CADECFaad.
    switch (audioType) {
    case 0:
    case 1:
        if (frameSize == 88 || frameSize == 168) {
            return opened(new CADECHis(1, 1));
        }
        if (frameSize == 104 || frameSize == 204) {
            return opened(new CADECHis(2, 1));
        }
        return opened(new CADECFaad(audioType, 0));
    case 2:
        return opened(frameSize == 104 ? new CADECHis(1, 1) : new CADECHis(1, 2));
    case 3:
        return opened(new CADECHis(3, 1));
    case 4:
        return opened(new CADECFaad(audioType, 0));
    case QUILLON_AUDIO_PCM:
        return opened(new CADECPcm(audioType, 0));
    default:
        return nullptr;
    }
}

} // namespace tsr
