/*
 * Decodes the recorders' voice-coded audio through the VOICE_ layer. OpenDecoder closes any
 * earlier state and picks a codec with CodecFor from the type and sub-type. It keeps a new decoder
 * state only if resetting that state to the codec succeeds. DecoderFrame hands each frame to that
 * state, and CloseDecoder destroys it.
 */
#include "CADECHis.h"

#include "voice_codec.h"

CADECHis::~CADECHis()
{
    CloseDecoder();
}

int CADECHis::CodecFor(int family, int subType)
{
    // Sub-types 2, 4 and 5 take first, first + 1 and first + 2, and any other sub-type takes first
    // + 3. So family 2 with sub-type 7 gives VOICE_CODEC_G726_16K + 3.
    auto bySubType = [subType](int first) {
        switch (subType) {
        case 2:
            return first;
        case 4:
            return first + 1;
        case 5:
            return first + 2;
        default:
            return first + 3;
        }
    };
    switch (family) {
    case 0:
        return VOICE_CODEC_G726_40K;
    case 1:
        return VOICE_CODEC_IMA_ADPCM;
    case 2:
        return bySubType(VOICE_CODEC_G726_16K);
    case 3:
        return bySubType(VOICE_CODEC_G726_16K_MSB);
    case 7:
        return VOICE_CODEC_G711_ALAW;
    case 8:
        return VOICE_CODEC_G711_ULAW;
    case 9:
        return VOICE_CODEC_IMA_ADPCM_ALT;
    default:
        return 0;
    }
}

int CADECHis::OpenDecoder()
{
    CloseDecoder();
    const int codec = CodecFor(m_nType, m_nSubType);
    if (codec == 0) {
        return 0;
    }
    VOICE_DECODER *state = VOICE_DecCreate();
    if (state == nullptr || VOICE_DecReset(state, codec) != VOICE_OK) {
        VOICE_DecDestroy(state);
        return 0;
    }
    m_pState = state;
    return 1;
}

int CADECHis::CloseDecoder()
{
    VOICE_DecDestroy(m_pState);
    m_pState = nullptr;
    return 1;
}

int CADECHis::DecoderFrame(const std::uint8_t *input, int length, std::int16_t *output,
                           std::uint16_t *count)
{
    if (count == nullptr) {
        return 0;
    }
    // The room in bytes becomes a count of samples, so 1600 bytes give 800.
    std::uint16_t samples = static_cast<std::uint16_t>(*count / 2);
    *count = 0;
    if (m_pState == nullptr) {
        return 0;
    }
    // On failure *count stays at the 0 set just above.
    if (VOICE_DecodeFrame(m_pState, input, length, output, &samples) != VOICE_OK) {
        return 0;
    }
    *count = samples;
    return 1;
}
