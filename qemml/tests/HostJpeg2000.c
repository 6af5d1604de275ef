/* A host program of the ML API in plain C that plays JPEG 2000 pictures: it
   uses only the exported header and the shared library, over the simulated
   board of QEM_BOARD_PROFILE (a video board with two Pelka JPEG 2000
   boards). OpenJPEG makes a 2K cinema codestream and a 4K cinema codestream;
   each is sent as an output buffer (ML_IMAGE_COMPRESSION_INT32 JPEG 2000).

   The 2K picture is decoded by a Pelka board and played: the board appends
   a line per played picture to the file named by QEM_BOARD_PLAYOUT, whose
   first bytes must be OpenJPEG's decode of the codestream in the buffer's
   layout (12-bit RGB samples, pixel by pixel). The 4K picture is decoded by
   a Pelka board at 2K (one resolution level discarded); its scale back to
   4K needs the processing framework stage, which the library does not have
   yet, so only its reply is awaited.

   Exit status 0 when every step answered as expected. */
#include "qemml/ml.h"

#include <openjpeg.h>

#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures = 0;

#define CHECK(condition)                                                             \
    do {                                                                             \
        if (!(condition)) {                                                          \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                              \
        }                                                                            \
    } while (0)

static MLpv Entry(MLint64 param, MLint32 value)
{
    MLpv pv;
    memset(&pv, 0, sizeof pv);
    pv.param = param;
    pv.value.int32 = value;
    pv.length = 1;
    return pv;
}

static MLpv End(void)
{
    MLpv pv;
    memset(&pv, 0, sizeof pv);
    return pv;
}

/* A growing memory buffer for OpenJPEG's streams. */
struct Memory {
    uint8_t* data;
    size_t size;
    size_t capacity;
    size_t position;
};

static OPJ_SIZE_T MemoryRead(void* buffer, OPJ_SIZE_T bytes, void* user)
{
    struct Memory* m = (struct Memory*)user;
    size_t n;
    if (m->position >= m->size)
        return (OPJ_SIZE_T)-1;
    n = m->size - m->position < bytes ? m->size - m->position : bytes;
    memcpy(buffer, m->data + m->position, n);
    m->position += n;
    return n;
}

static OPJ_SIZE_T MemoryWrite(void* buffer, OPJ_SIZE_T bytes, void* user)
{
    struct Memory* m = (struct Memory*)user;
    if (m->position + bytes > m->capacity) {
        size_t capacity = m->capacity ? m->capacity : 65536;
        uint8_t* grown;
        while (capacity < m->position + bytes)
            capacity *= 2;
        grown = (uint8_t*)realloc(m->data, capacity);
        if (!grown)
            return (OPJ_SIZE_T)-1;
        m->data = grown;
        m->capacity = capacity;
    }
    memcpy(m->data + m->position, buffer, bytes);
    m->position += bytes;
    if (m->position > m->size)
        m->size = m->position;
    return bytes;
}

static OPJ_OFF_T MemorySkip(OPJ_OFF_T bytes, void* user)
{
    struct Memory* m = (struct Memory*)user;
    m->position += (size_t)bytes;
    return bytes;
}

static OPJ_BOOL MemorySeek(OPJ_OFF_T position, void* user)
{
    ((struct Memory*)user)->position = (size_t)position;
    return OPJ_TRUE;
}

static opj_stream_t* Stream(struct Memory* m, int input)
{
    opj_stream_t* s = opj_stream_create(1 << 16, input ? OPJ_TRUE : OPJ_FALSE);
    opj_stream_set_user_data(s, m, NULL);
    if (input) {
        opj_stream_set_read_function(s, MemoryRead);
        opj_stream_set_user_data_length(s, m->size);
    } else {
        opj_stream_set_write_function(s, MemoryWrite);
    }
    opj_stream_set_skip_function(s, MemorySkip);
    opj_stream_set_seek_function(s, MemorySeek);
    return s;
}

static void Quiet(const char* text, void* user)
{
    (void)text;
    (void)user;
}

/* A cinema codestream of a smooth 12-bit picture: 2K with one tile-part
   per component, 4K with OpenJPEG's 4K cinema layout. */
static int Encode(int width, int height, int fourk, struct Memory* out)
{
    opj_cparameters_t p;
    opj_image_cmptparm_t parms[3];
    opj_image_t* image;
    opj_codec_t* codec;
    opj_stream_t* stream;
    int c, i, ok;
    const int resolutions = fourk ? 7 : 6;
    opj_set_default_encoder_parameters(&p);
    p.tcp_numlayers = 1;
    p.tcp_rates[0] = 0;
    p.cp_disto_alloc = 1;
    p.irreversible = 1;
    p.numresolution = resolutions;
    p.cblockw_init = 32;
    p.cblockh_init = 32;
    p.prog_order = OPJ_CPRL;
    p.tcp_mct = 1;
    p.csty |= 0x01;
    p.res_spec = resolutions;
    for (i = 0; i < resolutions; ++i) {
        p.prcw_init[i] = i == resolutions - 1 ? 128 : 256;
        p.prch_init[i] = p.prcw_init[i];
    }
    if (fourk) {
        p.rsiz = OPJ_PROFILE_CINEMA_4K;
    } else {
        p.tp_on = 1;
        p.tp_flag = 'C';
    }
    memset(parms, 0, sizeof parms);
    for (c = 0; c < 3; ++c) {
        parms[c].dx = 1;
        parms[c].dy = 1;
        parms[c].w = (OPJ_UINT32)width;
        parms[c].h = (OPJ_UINT32)height;
        parms[c].prec = 12;
        parms[c].sgnd = 0;
    }
    image = opj_image_create(3, parms, OPJ_CLRSPC_SRGB);
    if (!image)
        return 0;
    image->x1 = (OPJ_UINT32)width;
    image->y1 = (OPJ_UINT32)height;
    for (c = 0; c < 3; ++c) {
        for (i = 0; i < width * height; ++i)
            image->comps[c].data[i] = (OPJ_INT32)(((i % width) * 3 + (i / width) * 2 + c * 700) % 4096);
    }
    codec = opj_create_compress(OPJ_CODEC_J2K);
    opj_set_info_handler(codec, Quiet, NULL);
    opj_set_warning_handler(codec, Quiet, NULL);
    opj_set_error_handler(codec, Quiet, NULL);
    stream = Stream(out, 0);
    ok = opj_setup_encoder(codec, &p, image) && opj_start_compress(codec, image, stream) &&
         opj_encode(codec, stream) && opj_end_compress(codec, stream);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    return ok;
}

/* The first 16 bytes of OpenJPEG's decode as the board writes it into the
   buffer's 12-bit RGB layout. */
static int DecodeStart(const struct Memory* codestream, uint8_t first[16])
{
    struct Memory in = *codestream;
    opj_dparameters_t p;
    opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
    opj_stream_t* stream;
    opj_image_t* image = NULL;
    int ok, k;
    in.position = 0;
    opj_set_info_handler(codec, Quiet, NULL);
    opj_set_warning_handler(codec, Quiet, NULL);
    opj_set_error_handler(codec, Quiet, NULL);
    opj_set_default_decoder_parameters(&p);
    stream = Stream(&in, 1);
    ok = opj_setup_decoder(codec, &p) && opj_read_header(stream, codec, &image) && opj_decode(codec, stream, image) &&
         opj_end_decompress(codec, stream);
    if (ok) {
        /* 12-bit RGB, pixel by pixel: samples 2j and 2j + 1 in bytes 3j to
           3j + 2, most significant bit first. */
        uint8_t bytes[18];
        for (k = 0; k < 6; ++k) {
            const OPJ_INT32 a = image->comps[(2 * k) % 3].data[(2 * k) / 3];
            const OPJ_INT32 b = image->comps[(2 * k + 1) % 3].data[(2 * k + 1) / 3];
            bytes[3 * k] = (uint8_t)(a >> 4);
            bytes[3 * k + 1] = (uint8_t)(((a & 0xf) << 4) | (b >> 8));
            bytes[3 * k + 2] = (uint8_t)b;
        }
        memcpy(first, bytes, 16);
    }
    if (image)
        opj_image_destroy(image);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    return ok;
}

/* Waits up to two minutes for the next reply: far longer than a reply takes,
   so that a loaded machine does not fail the program. */
static MLstatus Receive(MLopenid handle, MLint32* type, MLpv** reply)
{
    MLwaitable waitable = -1;
    struct pollfd p;
    int ready;
    if (mlGetReceiveWaitHandle(handle, &waitable) != ML_STATUS_NO_ERROR)
        return ML_STATUS_INTERNAL_ERROR;
    p.fd = waitable;
    p.events = POLLIN;
    do {
        p.revents = 0;
        ready = poll(&p, 1, 120000);
    } while (ready < 0 && errno == EINTR);
    if (ready != 1)
        return ML_STATUS_RECEIVE_QUEUE_EMPTY;
    return mlReceiveMessage(handle, type, reply);
}

/* Sends the codestream as one output buffer: the reply type. */
static MLint32 Play(const struct Memory* codestream, int reduction)
{
    MLopenid handle = 0;
    MLint32 type = 0;
    MLpv* reply = NULL;
    MLpv controls[2];
    MLpv buffer[4];
    CHECK(mlOpenByName("qemvideo", "VideoOut", NULL, &handle) == ML_STATUS_NO_ERROR);
    controls[0] = Entry(0xf352012, reduction); /* resolution levels to discard */
    controls[1] = End();
    CHECK(mlSetControls(handle, controls) == ML_STATUS_NO_ERROR);
    CHECK(mlBeginTransfer(handle) == ML_STATUS_NO_ERROR);
    buffer[0] = Entry(ML_IMAGE_BUFFER_POINTER, 0);
    buffer[0].value.pByte = codestream->data;
    buffer[0].length = (MLint32)codestream->size;
    buffer[0].maxLength = (MLint32)codestream->size;
    buffer[1] = Entry(ML_IMAGE_COMPRESSION_INT32, 0x400103);
    buffer[2] = Entry(ML_VIDEO_MSC_INT64, 0);
    buffer[2].value.int64 = 0;
    buffer[3] = End();
    CHECK(mlSendBuffers(handle, buffer) == ML_STATUS_NO_ERROR);
    CHECK(Receive(handle, &type, &reply) == ML_STATUS_NO_ERROR);
    CHECK(mlEndTransfer(handle) == ML_STATUS_NO_ERROR);
    CHECK(mlClose(handle) == ML_STATUS_NO_ERROR);
    return type;
}

/* The first played picture of the video output queue in the play-out file
   matches the expected bytes. */
static void CheckPlayout(const char* file, const uint8_t expected[16])
{
    FILE* in = fopen(file, "r");
    char device[64];
    char bytes[40];
    int queue = 0, lines = 0, k;
    unsigned long long msc = 0;
    CHECK(in != NULL);
    if (!in)
        return;
    while (fscanf(in, "%63s %d %llu %39s", device, &queue, &msc, bytes) == 4) {
        if (queue != 0)
            continue;
        if (lines++ == 0) {
            for (k = 0; k < 16 && bytes[2 * k]; ++k) {
                unsigned int b = 0;
                sscanf(bytes + 2 * k, "%2x", &b);
                CHECK(b == expected[k]);
            }
            CHECK(k == 16);
        }
    }
    fclose(in);
    CHECK(lines >= 1);
    printf("play-out: %d pictures\n", lines);
}

int main(void)
{
    const char* playout = getenv("QEM_BOARD_PLAYOUT");
    struct Memory twok, fourk;
    uint8_t expected[16];
    FILE* clear;
    MLint32 type;
    if (!playout) {
        fprintf(stderr, "QEM_BOARD_PLAYOUT is not set\n");
        return 1;
    }
    memset(&twok, 0, sizeof twok);
    memset(&fourk, 0, sizeof fourk);
    CHECK(Encode(2048, 1080, 0, &twok));
    CHECK(Encode(4096, 2160, 1, &fourk));
    CHECK(DecodeStart(&twok, expected));
    if (failures)
        return 1;

    clear = fopen(playout, "w");
    CHECK(clear != NULL);
    if (clear)
        fclose(clear);
    type = Play(&twok, 0);
    CHECK(type == ML_BUFFERS_COMPLETE);
    CheckPlayout(playout, expected);

    /* 4K: the board decode at 2K is answered; the scale back to 4K waits
       for the processing framework stage. */
    type = Play(&fourk, 1);
    CHECK(type == ML_BUFFERS_COMPLETE || type == ML_BUFFERS_FAILED);

    free(twok.data);
    free(fourk.data);
    printf("%s\n", failures ? "FAILED" : "OK");
    return failures ? 1 : 0;
}
