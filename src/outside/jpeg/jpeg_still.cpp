#include "jpeg_still.h"

#include "file_replacement.h"
#include "winport.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

#include <unistd.h>

// jpeglib.h uses size_t and FILE without including their headers.
// clang-format off
#include <jpeglib.h>
// clang-format on

#ifndef JCS_EXTENSIONS
#error "libjpeg-turbo with its colour-space extensions is needed (pixels in BGR order)"
#endif

namespace {

// libjpeg reports a fatal error through error_exit, which must not return: we jump back to the
// call that started the work. Only trivially destructible objects live between the jump points.
struct ErrorJump {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

struct StillCoder {
    jpeg_compress_struct cinfo;
    ErrorJump error;
    bool created;
};

void errorExit(j_common_ptr cinfo)
{
    auto *error = reinterpret_cast<ErrorJump *>(cinfo->err);
    std::longjmp(error->jump, 1);
}

// Warnings and traces of the coder have no reader here.
void outputMessage(j_common_ptr)
{}

bool describedWell(const JPEG_STILL_PROPS &p)
{
    if (p.pixels == nullptr || p.fileName == nullptr || p.fileName[0] == '\0') {
        return false;
    }
    if (p.width <= 0 || p.height <= 0 || p.width > JPEG_MAX_DIMENSION ||
        p.height > JPEG_MAX_DIMENSION) {
        return false;
    }
    if (p.channels != 3 || (p.colorOrder != JPEG_STILL_BGR && p.colorOrder != JPEG_STILL_RGB)) {
        return false;
    }
    if (p.rowBytes / 3 < p.width) {
        return false;
    }
    if (p.jpegWidth != p.width || p.jpegHeight != p.height) {
        return false;
    }
    return p.quality >= 1 && p.quality <= 100;
}

// The coder's work on an open file; false after any error of the coder.
bool compress(StillCoder *coder, const JPEG_STILL_PROPS *p, std::FILE *file)
{
    jpeg_compress_struct *cinfo = &coder->cinfo;
    if (setjmp(coder->error.jump) != 0) {
        jpeg_abort_compress(cinfo);
        return false;
    }
    jpeg_stdio_dest(cinfo, file);
    cinfo->image_width = static_cast<JDIMENSION>(p->width);
    cinfo->image_height = static_cast<JDIMENSION>(p->height);
    cinfo->input_components = 3;
    cinfo->in_color_space = p->colorOrder == JPEG_STILL_BGR ? JCS_EXT_BGR : JCS_EXT_RGB;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, p->quality, TRUE);
    jpeg_start_compress(cinfo, TRUE);
    while (cinfo->next_scanline < cinfo->image_height) {
        const JDIMENSION line = cinfo->next_scanline;
        const JDIMENSION stored = p->topDown ? line : cinfo->image_height - 1 - line;
        JSAMPROW row = const_cast<JSAMPROW>(p->pixels) +
                       static_cast<std::size_t>(stored) * static_cast<std::size_t>(p->rowBytes);
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

} // namespace

int JPEG_StillInit(JPEG_STILL_PROPS *props)
{
    if (props == nullptr) {
        return JPEG_STILL_ERROR;
    }
    std::memset(props, 0, sizeof *props);
    props->channels = 3;
    props->colorOrder = JPEG_STILL_BGR;
    props->topDown = 1;
    props->quality = 90;

    auto *coder = new (std::nothrow) StillCoder{};
    if (coder == nullptr) {
        return JPEG_STILL_ERROR;
    }
    coder->cinfo.err = jpeg_std_error(&coder->error.manager);
    coder->error.manager.error_exit = errorExit;
    coder->error.manager.output_message = outputMessage;
    if (setjmp(coder->error.jump) != 0) {
        delete coder;
        return JPEG_STILL_ERROR;
    }
    jpeg_create_compress(&coder->cinfo);
    coder->created = true;
    props->internal = coder;
    return JPEG_STILL_OK;
}

int JPEG_StillWrite(JPEG_STILL_PROPS *props)
{
    if (props == nullptr || props->internal == nullptr || !describedWell(*props)) {
        return JPEG_STILL_ERROR;
    }
    // Never through a link or into a pipe standing under the name, and an earlier picture of
    // that name is replaced only by a whole one.
    winport::FileReplacement replacement(props->fileName, 0666);
    std::FILE *file = replacement.stream();
    if (file == nullptr) {
        return JPEG_STILL_ERROR;
    }
    if (!compress(static_cast<StillCoder *>(props->internal), props, file)) {
        return JPEG_STILL_ERROR; // the replacement goes, the earlier picture stays
    }
    return replacement.commit() ? JPEG_STILL_OK : JPEG_STILL_ERROR;
}

int JPEG_StillFree(JPEG_STILL_PROPS *props)
{
    if (props == nullptr) {
        return JPEG_STILL_ERROR;
    }
    auto *coder = static_cast<StillCoder *>(props->internal);
    if (coder != nullptr) {
        if (coder->created) {
            jpeg_destroy_compress(&coder->cinfo);
        }
        delete coder;
    }
    props->internal = nullptr;
    return JPEG_STILL_OK;
}
