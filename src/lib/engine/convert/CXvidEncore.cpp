/*
 * Wraps one xvidcore encoder handle with settings fixed at compile time. Create runs the
 * once-per-process GlobalInit and then builds the encoder for one picture size. Encode turns one
 * I420 picture into one bitstream frame using preset 4's flags. Destroy frees the handle, and the
 * destructor calls it. Encode answers 0 until Create has succeeded.
 */
#include "CXvidEncore.h"

#include "CLogWriter.h"

#include <xvid.h>

#include <cmath>
#include <mutex>

namespace {

// The engine's quality presets, lowest to highest: motion search and frame (VOP) flags. Preset 4
// searches with advanced diamonds in 16x16 and 8x8 blocks, refines to half pixels in both and
// uses the chroma planes; its frames use half-pixel motion and four vectors per macroblock.
constexpr int kMotionPresets[7] = {
        0,
        XVID_ME_ADVANCEDDIAMOND16,
        XVID_ME_ADVANCEDDIAMOND16 | XVID_ME_HALFPELREFINE16,
        XVID_ME_ADVANCEDDIAMOND16 | XVID_ME_HALFPELREFINE16 | XVID_ME_ADVANCEDDIAMOND8 |
                XVID_ME_HALFPELREFINE8,
        XVID_ME_ADVANCEDDIAMOND16 | XVID_ME_HALFPELREFINE16 | XVID_ME_ADVANCEDDIAMOND8 |
                XVID_ME_HALFPELREFINE8 | XVID_ME_CHROMA_PVOP | XVID_ME_CHROMA_BVOP,
        XVID_ME_ADVANCEDDIAMOND16 | XVID_ME_HALFPELREFINE16 | XVID_ME_ADVANCEDDIAMOND8 |
                XVID_ME_HALFPELREFINE8 | XVID_ME_CHROMA_PVOP | XVID_ME_CHROMA_BVOP,
        XVID_ME_ADVANCEDDIAMOND16 | XVID_ME_HALFPELREFINE16 | XVID_ME_ADVANCEDDIAMOND8 |
                XVID_ME_HALFPELREFINE8 | XVID_ME_CHROMA_PVOP | XVID_ME_CHROMA_BVOP |
                XVID_ME_EXTSEARCH16 | XVID_ME_EXTSEARCH8,
};
// Each frame preset adds flags to the one before it, except that presets 3 and 4 are the same; in
// the motion table, presets 4 and 5 are the same.
constexpr int kFramePresets[7] = {
        0,
        0,
        XVID_VOP_HALFPEL,
        XVID_VOP_HALFPEL | XVID_VOP_INTER4V,
        XVID_VOP_HALFPEL | XVID_VOP_INTER4V,
        XVID_VOP_HALFPEL | XVID_VOP_INTER4V | XVID_VOP_TRELLISQUANT,
        XVID_VOP_HALFPEL | XVID_VOP_INTER4V | XVID_VOP_TRELLISQUANT | XVID_VOP_HQACPRED,
};
// This index chooses from both tables, so changing it changes the search and frame flags of every
// encoded file.
constexpr int kQualityPreset = 4;

// The build stops if the library's flags do not combine to these numbers, which keeps each
// preset's values fixed.
static_assert(kMotionPresets[1] == 0x1 && kMotionPresets[2] == 0x11 && kMotionPresets[3] == 0x53 &&
              kMotionPresets[4] == 0x3053 && kMotionPresets[5] == 0x3053 &&
              kMotionPresets[6] == 0x3c53);
static_assert(kFramePresets[2] == 0x2 && kFramePresets[3] == 0x6 && kFramePresets[4] == 0x6 &&
              kFramePresets[5] == 0xe && kFramePresets[6] == 0x8e);
static_assert(XVID_KEYFRAME == 2);

// Simple profile, level 3.
constexpr int kProfile = 3;

// One flag is shared by every encoder in the process; call_once makes a concurrent first caller
// wait until the set-up has finished.
std::once_flag g_globalOnce;

} // namespace

CXvidEncore::~CXvidEncore()
{
    Destroy();
}

void CXvidEncore::GlobalInit()
{
    std::call_once(g_globalOnce, [] {
        xvid_gbl_init_t init{};
        init.version = kXvidVersion;
        init.cpu_flags = 0;
        init.debug = 0;
        xvid_global(nullptr, XVID_GBL_INIT, &init, nullptr);
    });
}

int CXvidEncore::MotionFlags()
{
    return kMotionPresets[kQualityPreset];
}

int CXvidEncore::FrameFlags()
{
    return kFramePresets[kQualityPreset];
}

int CXvidEncore::Create(int width, int height)
{
    // An existing encoder is kept, and the answer is 0, the same as for a refusal.
    if (m_hEncoder != nullptr) {
        return 0;
    }
    GlobalInit();
    xvid_enc_create_t create{};
    create.version = kXvidVersion;
    create.profile = kProfile;
    create.width = width;
    create.height = height;
    create.num_zones = 0;
    create.zones = nullptr;
    create.num_plugins = 0;
    create.plugins = nullptr;
    create.num_threads = 0;
    create.max_bframes = 0;
    create.global = 0;
    // xvidcore takes the rate as fbase/fincr. A whole rate of 25.0 gives 1 and 25; 29.97 would
    // give 1001 and 29999 after truncation, about 29.969.
    if (kFrameRate == std::floor(kFrameRate)) {
        create.fincr = 1;
        create.fbase = static_cast<int>(kFrameRate);
    } else {
        create.fincr = 1001;
        create.fbase = static_cast<int>(kFrameRate * 1001);
    }
    create.max_key_interval =
            kMaxKeyInterval > 0 ? kMaxKeyInterval : static_cast<int>(kFrameRate * 10);
    create.frame_drop_ratio = 0;
    create.bquant_ratio = 150;
    create.bquant_offset = 100;
    // The library puts the new handle into create.handle; a negative answer or a null handle
    // leaves m_hEncoder null.
    const int result = xvid_encore(nullptr, XVID_ENC_CREATE, &create, nullptr);
    if (result < 0 || create.handle == nullptr) {
        GetLogWriter()->WriteLog(2, "CXvidEncore: encoder for %d x %d refused (%d)", width, height,
                                 result);
        return 0;
    }
    m_hEncoder = create.handle;
    return 1;
}

int CXvidEncore::Encode(const BYTE *plane, int stride, BYTE *output, int outputBytes, int *key,
                        int *length)
{
    if (m_hEncoder == nullptr) {
        return 0;
    }
    xvid_enc_frame_t frame{};
    frame.version = kXvidVersion;
    frame.vol_flags = 0;
    frame.quant_intra_matrix = nullptr;
    frame.quant_inter_matrix = nullptr;
    frame.vop_flags = FrameFlags();
    frame.motion = MotionFlags();
    // Only the first plane and stride are given, with the chroma planes following Y as I420 lays
    // them out; a null plane passes XVID_CSP_NULL, a frame carrying no picture.
    if (plane != nullptr) {
        frame.input.csp = XVID_CSP_I420;
        frame.input.plane[0] = const_cast<BYTE *>(plane);
        frame.input.stride[0] = stride;
    } else {
        frame.input.csp = XVID_CSP_NULL;
    }
    frame.type = XVID_TYPE_AUTO;
    frame.quant = kQuantiser;
    frame.bitstream = output;
    frame.length = outputBytes;
    // A non-negative answer is the number of bytes written into output, and it may be 0; the call
    // still returns 1 in that case.
    const int written = xvid_encore(m_hEncoder, XVID_ENC_ENCODE, &frame, nullptr);
    if (written < 0) {
        return -1;
    }
    if (key != nullptr) {
        *key = (frame.out_flags & XVID_KEYFRAME) ? 1 : 0;
    }
    if (length != nullptr) {
        *length = written;
    }
    return 1;
}

int CXvidEncore::Destroy()
{
    if (m_hEncoder == nullptr) {
        return 0;
    }
    const int result = xvid_encore(m_hEncoder, XVID_ENC_DESTROY, nullptr, nullptr);
    // The handle is cleared even when the library reports a failure, so the destructor's later
    // call does not release it again.
    m_hEncoder = nullptr;
    return result == 0 ? 1 : 0;
}
