/*
 * Pulls JPEG data in chunks from the reader's callback and feeds it to libjpeg, for the header
 * alone or for the whole picture. Both decoding entries go through Decode, which differs by
 * whether the wide or the rgb output is given. Each call builds its own decompressor, error
 * manager and chunk source, so what outlasts it is the output and the reader's message. SetErrors
 * and setjmp come before the decompressor is created. A libjpeg error jumps back to that point,
 * where the decompressor is destroyed and 0 returned.
 */
#include "omek/io/OmekLibJpeg.h"

#include <setjmp.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <jpeglib.h>
#include <jerror.h>

enum { kChunk = 65536 };

/* pub has to stay the first member: libjpeg holds a pointer to it in cinfo->src, and the callbacks
   cast that pointer back to Source. */
struct Source {
    struct jpeg_source_mgr pub;
    struct JpegSourceReader* reader;
    int started;
};

/* Laid out like Source, with pub first, so that the error callbacks can reach the jump target and
   the reader through cinfo->err. */
struct Errors {
    struct jpeg_error_mgr pub;
    jmp_buf jump;
    struct JpegSourceReader* reader;
};

/* An end-of-image marker handed to libjpeg when the data runs out, so that a truncated picture
   ends like a complete one. */
static const JOCTET kFakeEoi[2] = { 0xFF, JPEG_EOI };

static void InitSource(j_decompress_ptr cinfo)
{
    (void)cinfo;
}

/* Returning TRUE with at least one byte in the buffer is the contract here; the source never
   suspends. That is why the decode loop can count on one line per jpeg_read_scanlines call. */
static boolean FillInputBuffer(j_decompress_ptr cinfo)
{
    struct Source* src = (struct Source*)cinfo->src;
    const unsigned char* chunk = NULL;
    const int n = src->reader->chunk(src->reader->state, &chunk, kChunk);
    if (n <= 0 || !chunk) {
        /* No data at all is an error and leaves through ErrorExit. Once a chunk has arrived, the
           end of the data is just a warning and the decoder gets the fake marker. */
        if (!src->started)
            ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->pub.next_input_byte = kFakeEoi;
        src->pub.bytes_in_buffer = 2;
    } else {
        src->pub.next_input_byte = chunk;
        src->pub.bytes_in_buffer = (size_t)n;
    }
    src->started = 1;
    return TRUE;
}

/* Skipping may run over several chunks: with count 100 and 30 bytes buffered, 70 remain after the
   first refill and are taken from the next chunk. Past the end of the data each refill supplies
   the two marker bytes, so the loop still ends. */
static void SkipInputData(j_decompress_ptr cinfo, long count)
{
    struct Source* src = (struct Source*)cinfo->src;
    if (count <= 0)
        return;
    while ((size_t)count > src->pub.bytes_in_buffer) {
        count -= (long)src->pub.bytes_in_buffer;
        FillInputBuffer(cinfo);
    }
    src->pub.next_input_byte += count;
    src->pub.bytes_in_buffer -= (size_t)count;
}

static void TermSource(j_decompress_ptr cinfo)
{
    (void)cinfo;
}

/* libjpeg requires that error_exit does not return, hence the jump. The text is formatted first,
   while the decompressor still exists. */
static void ErrorExit(j_common_ptr cinfo)
{
    struct Errors* errors = (struct Errors*)cinfo->err;
    (*cinfo->err->format_message)(cinfo, errors->reader->message);
    longjmp(errors->jump, 1);
}

static void OutputMessage(j_common_ptr cinfo)
{
    /* Replaces libjpeg's printing to stderr. format_message may write JMSG_LENGTH_MAX (200) bytes,
       so the reader's message array must not be smaller. A later message overwrites an earlier
       one. */
    struct Errors* errors = (struct Errors*)cinfo->err;
    (*cinfo->err->format_message)(cinfo, errors->reader->message);
}

/* The chunk source of the decompressor, in its permanent pool. */
static void InstallSource(j_decompress_ptr cinfo, struct JpegSourceReader* reader)
{
    /* Memory of the permanent pool is released by jpeg_destroy_decompress, on the error path too,
       so nobody frees the source separately. */
    struct Source* src =
        (struct Source*)(*cinfo->mem->alloc_small)((j_common_ptr)cinfo, JPOOL_PERMANENT, sizeof(struct Source));
    src->pub.init_source = InitSource;
    src->pub.fill_input_buffer = FillInputBuffer;
    src->pub.skip_input_data = SkipInputData;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = TermSource;
    /* An empty buffer makes libjpeg call FillInputBuffer for its very first byte. */
    src->pub.bytes_in_buffer = 0;
    src->pub.next_input_byte = NULL;
    src->reader = reader;
    src->started = 0;
    cinfo->src = &src->pub;
}

static void SetErrors(struct jpeg_decompress_struct* cinfo, struct Errors* errors, struct JpegSourceReader* reader)
{
    /* jpeg_std_error fills in the whole of pub, so the two handlers have to be replaced after it. */
    cinfo->err = jpeg_std_error(&errors->pub);
    errors->pub.error_exit = ErrorExit;
    errors->pub.output_message = OutputMessage;
    errors->reader = reader;
    reader->message[0] = 0;
}

int JpegReadHeader(struct JpegSourceReader* reader)
{
    struct jpeg_decompress_struct cinfo;
    struct Errors errors;
    if (!reader || !reader->chunk)
        return 0;
    SetErrors(&cinfo, &errors, reader);
    /* Set before jpeg_create_decompress because that call can fail as well. The function's frame
       must still be active when ErrorExit jumps, so setjmp cannot move into a helper. */
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return 0;
    }
    jpeg_create_decompress(&cinfo);
    InstallSource(&cinfo, reader);
    /* A tables-only stream is accepted: it reports a size of 0 x 0. */
    jpeg_read_header(&cinfo, FALSE);
    if (reader->size)
        reader->size(reader->clip, (int)cinfo.image_width, (int)cinfo.image_height);
    jpeg_destroy_decompress(&cinfo);
    return 1;
}

static void Black(unsigned short* p, size_t pixels)
{
    size_t i;
    for (i = 0; i < pixels; ++i, p += 4) {
        p[0] = p[1] = p[2] = 0;
        p[3] = 0xFFFF;
    }
}

/* Each byte v becomes v x 257 (both bytes v). */
static void Widen(unsigned short* restrict out, const unsigned char* restrict in, size_t count)
{
    /* The full range is kept: 0 stays 0, 0x80 becomes 0x8080 and 0xFF becomes 0xFFFF. */
    size_t i;
    for (i = 0; i < count; ++i)
        out[i] = (unsigned short)(in[i] << 8 | in[i]);
}

/* One line of the picture (y below height) into the internal image. */
static void WideLine(const struct jpeg_decompress_struct* cinfo, const JSAMPLE* s, unsigned short* d, int width)
{
    const size_t w = (size_t)width;
    const size_t n = cinfo->output_width < w ? cinfo->output_width : w;
    size_t x;
#ifdef JCS_EXTENSIONS
    /* Four bytes a pixel match the four output components, so the line widens in one pass and
       alpha comes from the filler byte. */
    if (cinfo->out_color_space == JCS_EXT_RGBX) {
        Widen(d, s, 4 * n);
        Black(d + 4 * n, w - n);
        return;
    }
#endif
    if (cinfo->output_components == 3) {
        for (x = 0; x < n; ++x, d += 4, s += 3) {
            d[0] = (unsigned short)(s[0] * 257u);
            d[1] = (unsigned short)(s[1] * 257u);
            d[2] = (unsigned short)(s[2] * 257u);
            d[3] = 0xFFFF;
        }
        Black(d, w - n);
    } else if (cinfo->output_components == 1) {
        for (x = 0; x < n; ++x, d += 4, ++s) {
            d[0] = d[1] = d[2] = (unsigned short)(s[0] * 257u);
            d[3] = 0xFFFF;
        }
        Black(d, w - n);
    } else {
        Black(d, w);
    }
}

/* The decode of both entries: into the internal image (wide) or into R, G,
   B bytes (rgb). */
static int Decode(struct JpegSourceReader* reader, unsigned short* wide, unsigned char* rgb, int width, int height)
{
    struct jpeg_decompress_struct cinfo;
    struct Errors errors;
    JSAMPARRAY line = NULL;
    /* Counted in elements of the output, not bytes: for width 100 it is 300 bytes of rgb or 400
       shorts of wide. */
    const size_t pitch = rgb ? (size_t)width * 3 : (size_t)width * 4;
    if (!reader || !reader->chunk || (!wide && !rgb) || width <= 0 || height <= 0)
        return 0;
    SetErrors(&cinfo, &errors, reader);
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return 0;
    }
    jpeg_create_decompress(&cinfo);
    InstallSource(&cinfo, reader);
    jpeg_read_header(&cinfo, TRUE);
    if (rgb) {
        /* Grey converted by libjpeg arrives with three components and can take the direct path
           below. */
        if (cinfo.out_color_space == JCS_GRAYSCALE)
            cinfo.out_color_space = JCS_RGB;
    }
#ifdef JCS_EXTENSIONS
    /* Colour as R, G, B and a filler of 0xFF: every byte then widens the same
       way, alpha included. */
    else if (cinfo.out_color_space == JCS_RGB)
        cinfo.out_color_space = JCS_EXT_RGBX;
#endif
    jpeg_start_decompress(&cinfo);
    /* R, G, B lines of the caller's width go straight into the output;
       others through a line of their own. */
    if (!rgb || cinfo.output_width != (JDIMENSION)width || cinfo.output_components != 3)
        line = (*cinfo.mem->alloc_sarray)((j_common_ptr)&cinfo, JPOOL_IMAGE,
                                          cinfo.output_width * (JDIMENSION)cinfo.output_components, 1);
    while (cinfo.output_scanline < cinfo.output_height) {
        /* Taken before reading, because jpeg_read_scanlines advances output_scanline. */
        const JDIMENSION y = cinfo.output_scanline;
        if (!line && (long)y < height) {
            JSAMPROW row = rgb + (size_t)y * pitch;
            jpeg_read_scanlines(&cinfo, &row, 1);
            continue;
        }
        if (!line) /* a line past the caller's height: decoded and dropped */
            line = (*cinfo.mem->alloc_sarray)((j_common_ptr)&cinfo, JPOOL_IMAGE,
                                              cinfo.output_width * (JDIMENSION)cinfo.output_components, 1);
        jpeg_read_scanlines(&cinfo, line, 1);
        /* Surplus lines are still read: jpeg_finish_decompress raises an error if lines are left
           over. */
        if ((long)y >= height)
            continue;
        if (!rgb) {
            WideLine(&cinfo, line[0], wide + (size_t)y * pitch, width);
        } else {
            unsigned char* d = rgb + (size_t)y * pitch;
            /* An 80-pixel line in a width of 100 copies 240 bytes and clears the remaining 60. */
            const size_t n = cinfo.output_width < (size_t)width ? cinfo.output_width : (size_t)width;
            if (cinfo.output_components == 3) {
                memcpy(d, line[0], 3 * n);
                memset(d + 3 * n, 0, pitch - 3 * n);
            } else {
                memset(d, 0, pitch);
            }
        }
    }
    /* Lines the picture does not reach stay black, not uninitialised. */
    if ((long)cinfo.output_height < height) {
        const size_t rest = (size_t)(height - (long)cinfo.output_height);
        if (rgb)
            memset(rgb + (size_t)cinfo.output_height * pitch, 0, rest * pitch);
        else
            Black(wide + (size_t)cinfo.output_height * pitch, rest * (size_t)width);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return 1;
}

/* On failure the output may already hold the lines decoded before the error. */
int JpegDecode(struct JpegSourceReader* reader, unsigned short* out, int width, int height)
{
    return out ? Decode(reader, out, NULL, width, height) : 0;
}

int JpegDecodeRgb8(struct JpegSourceReader* reader, unsigned char* out, int width, int height)
{
    return out ? Decode(reader, NULL, out, width, height) : 0;
}
