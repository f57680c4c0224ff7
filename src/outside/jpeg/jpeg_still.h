// Writes still pictures as baseline JPEG files, on libjpeg-turbo. Three steps: initialise a
// properties record, describe the picture in it and write the whole picture to a file, free the
// record. Every function answers 0 on success.
#pragma once

#include <cstdint>

#define JPEG_STILL_OK 0
#define JPEG_STILL_ERROR 1

// Pixel orders of the source picture.
#define JPEG_STILL_BGR 0
#define JPEG_STILL_RGB 1

struct JPEG_STILL_PROPS {
    // The source picture, described by the caller after JPEG_StillInit.
    const std::uint8_t *pixels; // width x height pixels of channels bytes
    int width;
    int height;
    int channels;   // 3: 24-bit pixels
    int colorOrder; // JPEG_STILL_BGR or JPEG_STILL_RGB
    int rowBytes;   // bytes from one row to the next, padding included (at least width x 3)
    int topDown;    // 1: the first row is the top row; 0: the bottom row comes first

    // The file: its size must be the picture's (no scaling), and quality runs from 1 to 100.
    const char *fileName;
    int jpegWidth;
    int jpegHeight;
    int quality;

    void *internal; // the coder's state, owned between init and free
};

// Zeroes the record, sets the defaults (3 channels, BGR, top row first, quality 90) and makes
// the coder's state.
int JPEG_StillInit(JPEG_STILL_PROPS *props);

// Writes the picture to fileName, replacing the file. A description the coder cannot take or a
// file that cannot be written answers JPEG_STILL_ERROR (a partly written file is removed).
int JPEG_StillWrite(JPEG_STILL_PROPS *props);

// Frees the coder's state; the record can be initialised again.
int JPEG_StillFree(JPEG_STILL_PROPS *props);
