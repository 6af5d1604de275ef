/*
 * Decodes PNG data from memory and reports the outcome as a status in the caller's QemPngResult.
 * Each entry point clears the result, lets Create install the handlers with that result as their
 * error pointer, and sets its jump target before it reads. ReadData then supplies the bytes from a
 * Reader on the entry point's stack, and Fill copies the header values. Nothing is kept between
 * calls.
 */
#include "omek/image/PngFrame.h"

#include <png.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* libpng holds a pointer to this, so it must live until the read structure is destroyed. position
   never exceeds size. */
struct Reader {
    const unsigned char* data;
    size_t size;
    uint64_t position;
};

/* libpng expects exactly n bytes or no return at all; png_error does not return, so each test ends
   the read. */
static void ReadData(png_structp png, png_bytep out, png_size_t n)
{
    struct Reader* io = (struct Reader*)png_get_io_ptr(png);
    if (!io)
        png_error(png, "Read Error: !p_io");
    if (!io->data)
        png_error(png, "Read Error: no input buffer");
    if (io->position >= io->size)
        png_error(png, "Read Error: past EOF");
    /* Compared by subtraction, which can't wrap because position is below size here. With size 100
       and position 96, 4 bytes pass and 5 fail. */
    if (n > io->size - io->position)
        png_error(png, "Read Error: truncated data");
    memcpy(out, io->data + io->position, n);
    io->position += n;
}

/* Must not return to libpng. The text is copied before the jump, cut to 199 characters if longer,
   and the jump lands in the setjmp of the running entry point. */
static void OnError(png_structp png, png_const_charp text)
{
    struct QemPngResult* result = (struct QemPngResult*)png_get_error_ptr(png);
    if (result)
        snprintf(result->error, sizeof result->error, "%s", text ? text : "");
    png_longjmp(png, 1);
}

static void OnWarning(png_structp png, png_const_charp text)
{
    struct QemPngResult* result = (struct QemPngResult*)png_get_error_ptr(png);
    if (result)
        snprintf(result->warning, sizeof result->warning, "%s", text ? text : "");
}

/* Creates the structures; 0 when both exist. */
static int Create(png_structp* png, png_infop* info, struct QemPngResult* result)
{
    *png = png_create_read_struct(PNG_LIBPNG_VER_STRING, result, OnError, OnWarning);
    if (!*png) {
        result->status = QemPngNoReadStruct;
        return 1;
    }
    *info = png_create_info_struct(*png);
    /* Frees the read structure here, so a caller that gets 1 has nothing to release. */
    if (!*info) {
        png_destroy_read_struct(png, NULL, NULL);
        result->status = QemPngNoInfoStruct;
        return 1;
    }
    return 0;
}

/* Sets status only on failure; success is the zero left by memset. QemPngDecode calls this after
   the transforms, so depth and colour type there describe the delivered rows, while the other two
   functions report those of the file. */
static void Fill(png_structp png, png_infop info, struct QemPngResult* result)
{
    png_uint_32 width = 0, height = 0;
    int depth = 0, type = 0;
    if (!png_get_IHDR(png, info, &width, &height, &depth, &type, NULL, NULL, NULL)) {
        result->status = QemPngNoHeader;
        return;
    }
    result->width = width;
    result->height = height;
    result->bitDepth = depth;
    result->colorType = type;
    result->hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) ? 1 : 0;
}

void QemPngReadInfo(const unsigned char* data, size_t size, struct QemPngResult* result)
{
    png_structp png = NULL;
    png_infop info = NULL;
    struct Reader reader = { data, size, 0 };
    memset(result, 0, sizeof *result);
    if (Create(&png, &info, result))
        return;
    /* png and info are set before this point and not changed after it, so their values are still
       defined when the jump arrives. */
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, NULL);
        result->status = QemPngLongjmp;
        return;
    }
    png_set_read_fn(png, &reader, ReadData);
    png_read_info(png, info);
    Fill(png, info, result);
    png_destroy_read_struct(&png, &info, NULL);
}

void QemPngDecode(const unsigned char* data, size_t size, int transforms, unsigned width, unsigned height,
                  int (*row)(void* context, unsigned index, const unsigned char* bytes, size_t rowBytes),
                  void* context, struct QemPngResult* result)
{
    png_structp png = NULL;
    png_infop info = NULL;
    struct Reader reader = { data, size, 0 };
    png_bytepp rows;
    unsigned y;
    memset(result, 0, sizeof *result);
    if (Create(&png, &info, result))
        return;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, NULL);
        result->status = QemPngLongjmp;
        return;
    }
    png_set_read_fn(png, &reader, ReadData);
    png_set_sig_bytes(png, 0);
    /* The rows belong to libpng and go away with the read structure, so the callback must copy
       what it wants to keep. */
    png_read_png(png, info, transforms, NULL);
    Fill(png, info, result);
    if (result->status == QemPngOk) {
        result->rowBytes = png_get_rowbytes(png, info);
        rows = png_get_rows(png, info);
        if (result->width != width || result->height != height) {
            result->status = QemPngWrongSize;
        } else if (!rows) {
            result->status = QemPngNoRows;
        } else {
            for (y = 0; y < height; ++y)
                if (!row(context, y, rows[y], result->rowBytes)) {
                    result->status = QemPngRowRefused;
                    break;
                }
        }
    }
    png_destroy_read_struct(&png, &info, NULL);
}

void QemPngDecodeInto(const unsigned char* data, size_t size, unsigned width, unsigned height, unsigned char* out,
                      size_t outSize, struct QemPngResult* result)
{
    png_structp png = NULL;
    png_infop info = NULL;
    struct Reader reader = { data, size, 0 };
    png_bytepp rows;
    unsigned y;
    memset(result, 0, sizeof *result);
    /* A zero height must stop here, because outSize is divided by height below. */
    if (!out || height == 0) {
        result->status = QemPngRowRefused;
        return;
    }
    if (Create(&png, &info, result))
        return;
    /* Allocated before setjmp, so the error path can free it: a local changed after setjmp has no
       defined value after the jump. */
    rows = (png_bytepp)malloc(height * sizeof(png_bytep));
    if (!rows) {
        png_destroy_read_struct(&png, &info, NULL);
        result->status = QemPngNoRows;
        return;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, NULL);
        free(rows);
        result->status = QemPngLongjmp;
        return;
    }
    png_set_read_fn(png, &reader, ReadData);
    png_set_sig_bytes(png, 0);
    png_read_info(png, info);
    Fill(png, info, result);
    /* Tested before any pixels are read, because the row table has only height entries and
       png_read_image fills as many rows as the image has. */
    if (result->status == QemPngOk && (result->width != width || result->height != height))
        result->status = QemPngWrongSize;
    if (result->status == QemPngOk) {
        /* The transforms of png_read_png's flags expand, packing, swap
           endian and grey to RGB, in its order. */
        png_set_expand(png);
        png_set_packing(png);
        png_set_swap(png);
        png_set_gray_to_rgb(png);
        /* Has to precede png_read_update_info, which fixes the row set-up. png_read_image runs the
           passes of an interlaced image itself. */
        png_set_interlace_handling(png);
        /* Makes the row length count the transforms: 100 pixels of 8-bit grey without tRNS go from
           100 to 300 bytes. */
        png_read_update_info(png, info);
        result->rowBytes = png_get_rowbytes(png, info);
        /* Dividing avoids an overflow in rowBytes * height. For 1080 rows of 5760 bytes, 6220800
           bytes are enough and 6220799 are refused. */
        if (result->rowBytes == 0 || result->rowBytes > outSize / height) {
            result->status = QemPngRowRefused;
        } else {
            for (y = 0; y < height; ++y)
                rows[y] = out + (size_t)y * result->rowBytes;
            png_read_image(png, rows);
            /* Reads on to the end of the file, so data cut off after the pixels still end in
               QemPngLongjmp, with out already written. */
            png_read_end(png, info);
        }
    }
    png_destroy_read_struct(&png, &info, NULL);
    free(rows);
}
