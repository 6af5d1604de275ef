/* libpng behind a C-only frame: libpng reports errors by longjmp, which
   must not cross a C++ frame with objects to destroy. These functions run
   every libpng call in C; the C++ side only sees results and rows.

   Input is a PNG file in memory. Reading past its end is a libpng error
   ("Read Error: past EOF", "Read Error: truncated data"). Warnings and the
   error text are collected in the result for the caller to log. */
#ifndef QEM_OMEK_IMAGE_PNGFRAME_H
#define QEM_OMEK_IMAGE_PNGFRAME_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum QemPngStatus {
    QemPngOk = 0,
    QemPngLongjmp = 1,        /* libpng raised an error */
    QemPngNoReadStruct = 2,   /* png_create_read_struct() failed */
    QemPngNoInfoStruct = 3,   /* png_create_info_struct() failed */
    QemPngNoHeader = 4,       /* png_get_IHDR() failed */
    QemPngWrongSize = 5,      /* the image is not width x height */
    QemPngNoRows = 6,         /* png_get_rows() failed */
    QemPngRowRefused = 7      /* the row callback refused a row */
};

struct QemPngResult {
    int status;
    unsigned width;
    unsigned height;
    int bitDepth;
    int colorType;
    int hasTrns;
    size_t rowBytes;
    char error[200];   /* libpng's error text, if any */
    char warning[200]; /* libpng's last warning text, if any */
};

/* Reads the chunks before the image data: size, depth, colour type, tRNS. */
void QemPngReadInfo(const unsigned char* data, size_t size, struct QemPngResult* result);

/* Decodes the whole image with the png_read_png transforms given and hands
   every row to row(context, index, bytes, rowBytes) in image order; the
   image must be width x height. row returns 0 to refuse (the decode then
   ends with QemPngRowRefused). row must not throw. */
void QemPngDecode(const unsigned char* data, size_t size, int transforms, unsigned width, unsigned height,
                  int (*row)(void* context, unsigned index, const unsigned char* bytes, size_t rowBytes),
                  void* context, struct QemPngResult* result);

/* Decodes the whole image straight into out (outSize bytes), its rows one
   after the other, with the transforms of png_read_png's flags expand,
   packing, swap endian and grey to RGB; the image must be width x height and
   its rows must fit (else QemPngRowRefused). result->rowBytes gives the row
   length. */
void QemPngDecodeInto(const unsigned char* data, size_t size, unsigned width, unsigned height, unsigned char* out,
                      size_t outSize, struct QemPngResult* result);

#ifdef __cplusplus
}
#endif

#endif
