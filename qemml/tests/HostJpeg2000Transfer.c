/* A host program of the ML API in plain C that codes 1080i pictures to
   JPEG 2000 and back on the simulated boards: it uses only the exported
   header and the shared library, over the simulated board of
   QEM_BOARD_PROFILE (a video board with two Pelka or two Pelka3 JPEG 2000
   boards), with OpenJPEG as the reference decoder.

   Encode: a 1920 x 1080 picture of 8-bit 4:2:2 is sent on the output path
   with a render step and a render buffer that asks for JPEG 2000 (the
   path's encoder parameters: 8 bits, 4:2:2, two fields, the first on the
   even lines); a JPEG 2000 board codes it (the log names the board's
   encode job, not the host's coder) and the reply names the two field codestreams
   in the render buffer. Each must decode through OpenJPEG to its field of
   the picture, close to it.

   With the argument "decode" the codestreams then go back as a JPEG 2000
   output buffer with a render step and an uncompressed render buffer; a
   Pelka board decodes them (the log names its decode job) and renders the
   picture into a 12-bit render buffer, which must be close to the picture
   put in and to OpenJPEG's decode of the same codestreams.

   With the argument "decode8" the decode goes to a render buffer described
   as 8-bit instead: the board's render during the transfer does not convert
   the 12-bit picture, so the buffer must come back failed, with the reason
   logged, before any board decode job, and the render buffer untouched.

   With the argument "capture" the input path captures a 1080i picture into
   a JPEG 2000 buffer: the program first plays its picture on the output
   path, which the board's input takes back (its profile loops the output
   back), and the capture goes to a JPEG 2000 board to be coded. The board
   keeps its own record of the picture it captured in the file that
   QEM_BOARD_CAPTURE names; both field codestreams must decode, through
   OpenJPEG and through the ffmpeg program, close to that record.

   With "capture-noparams" the same capture is sent without the path's
   encoder parameters: the buffer must come back failed, with an
   error-level reason that names the parameter block.

   With "capture-plain" the same capture runs on paths opened without any
   memory option: the library's render memory then comes from the process
   heap, and the capture must code and decode as with the host's memory
   manager, with no error logged.

   Exit status 0 when every step answered as expected. */
#define _POSIX_C_SOURCE 200809L
#include "HostCommon.h"

#include <openjpeg.h>

#include <math.h>

enum { kCodestreamBytes = 8 << 20, kFields = 2 };

/* The picture: smooth ramps under a fine texture, so that every band of
   the wavelet carries detail. c: 0 luma, 1 Cb, 2 Cr (x counts chroma
   samples). */
static int Sample(int x, int y, int c)
{
    const double texture = 18.0 * sin(0.9 * x + 0.4 * c) * cos(0.7 * y);
    double v;
    switch (c) {
    case 0: v = 40.0 + 150.0 * x / kWidth + 30.0 * y / kHeight; break;
    case 1: v = 90.0 + 60.0 * y / kHeight; break;
    default: v = 170.0 - 80.0 * x / (kWidth / 2); break;
    }
    v += texture;
    return v < 16.0 ? 16 : v > 235.0 ? 235 : (int)v;
}

/* Cb Y Cr Y, one pair of pixels in four bytes. */
static void FillPicture(uint8_t* picture)
{
    int y, x;
    for (y = 0; y < kHeight; ++y) {
        uint8_t* line = picture + (size_t)y * kPitch;
        for (x = 0; x < kWidth / 2; ++x) {
            line[4 * x] = (uint8_t)Sample(x, y, 1);
            line[4 * x + 1] = (uint8_t)Sample(2 * x, y, 0);
            line[4 * x + 2] = (uint8_t)Sample(x, y, 2);
            line[4 * x + 3] = (uint8_t)Sample(2 * x + 1, y, 0);
        }
    }
}

/* Sample c at (x, y) of a Cb Y Cr Y picture. */
static int PictureSample(const uint8_t* picture, int x, int y, int c)
{
    const uint8_t* line = picture + (size_t)y * kPitch;
    return c == 0 ? line[2 * x + 1] : line[4 * x + (c == 1 ? 0 : 2)];
}

/* The board jobs named in the library's log: the encode and decode jobs
   issued to the Pelka or Pelka3 boards (the host's coder is named KAKADU). */
static int boardEncodes = 0;
static int boardDecodes = 0;
static int layoutRefusals = 0;
/* Error-level lines that name the missing encoder parameter block. */
static int blockRefusals = 0;

static int Log(int level, const char* text)
{
    if (level == 1 && strstr(text, "no encoder parameter block")) {
        __atomic_fetch_add(&blockRefusals, 1, __ATOMIC_RELAXED);
        return 0;
    }
    if (__atomic_load_n(&blockRefusals, __ATOMIC_RELAXED) &&
        (strstr(text, "Program Error qemml_prepare") || strstr(text, "IssueThread() prepare pbufferinfo failed")))
        return 0;
    if (strstr(text, "renderapi_issue(OPERATION_COPRO_PELKA") && strstr(text, "_ENCODE_JP2K"))
        __atomic_fetch_add(&boardEncodes, 1, __ATOMIC_RELAXED);
    if (strstr(text, "renderapi_issue(OPERATION_COPRO_PELKA") && strstr(text, "_DECODE_JP2K"))
        __atomic_fetch_add(&boardDecodes, 1, __ATOMIC_RELAXED);
    if (strstr(text, "does not convert the decoded picture")) {
        __atomic_fetch_add(&layoutRefusals, 1, __ATOMIC_RELAXED);
        return 0;
    }
    if (strstr(text, "IssueThread() prepare pbufferinfo failed") && __atomic_load_n(&layoutRefusals, __ATOMIC_RELAXED))
        return 0;
    return HostLog(level, text);
}

/* Set for paths opened without any memory option. */
static int plainMemory = 0;

/* A path of the jack with the host's memory manager (the coder's working
   pictures come from it), or with no open options at all when plainMemory
   is set, and this program's log. */
static MLopenid OpenJack(const char* jack)
{
    MLpv log[2];
    MLopenid handle = 0;
    if (plainMemory)
        CHECK(mlOpenByName("qemvideo", jack, NULL, &handle) == ML_STATUS_NO_ERROR);
    else
        handle = OpenWithHostMemory(jack);
    if (!handle)
        return 0;
    memset(log, 0, sizeof log);
    log[0].param = ML_QEM_LOG_CALLBACK_POINTER;
    log[0].value.pByte = (MLbyte*)(void*)&Log;
    CHECK(mlSetControls(handle, log) == ML_STATUS_NO_ERROR);
    return handle;
}

static MLopenid Open(void)
{
    return OpenJack("VideoOut");
}

/* The path's JPEG 2000 encoder parameters: 1920 x 1080 in two fields, the
   first on the even lines, 8 bits, 4:2:2 without the colour transform, the
   default five levels, steps and precincts; committed by the validate
   control without the profile and rate rules. */
static void SetEncoder(MLopenid handle)
{
    MLpv set[10];
    MLpv get[2];
    set[0] = Entry(0xf380012, -1);
    set[1] = Entry(0xf384012, kWidth);
    set[2] = Entry(0xf385012, kHeight);
    set[3] = Entry(0xf337012, 8);
    set[4] = Entry(0xf34b012, 12);
    set[5] = Entry(0xf388012, 1);
    set[6] = Entry(0xf345012, 0);
    set[7] = Entry(0xf383012, 0);
    set[8] = Entry(0xf381012, 3);
    set[9] = End();
    CHECK(mlSetControls(handle, set) == ML_STATUS_NO_ERROR);
    get[0] = Entry(0xf382012, 0);
    get[1] = End();
    CHECK(mlGetControls(handle, get) == ML_STATUS_NO_ERROR);
    CHECK(get[0].value.int32 == 1);
}

/* A growing memory buffer for OpenJPEG's streams. */
struct Memory {
    const uint8_t* data;
    size_t size;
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

static void Quiet(const char* text, void* user)
{
    (void)text;
    (void)user;
}

/* OpenJPEG's decode of one codestream, or NULL. */
static opj_image_t* Decode(const uint8_t* data, size_t size)
{
    struct Memory in;
    opj_dparameters_t p;
    opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
    opj_stream_t* stream = opj_stream_create(1 << 16, OPJ_TRUE);
    opj_image_t* image = NULL;
    int ok;
    in.data = data;
    in.size = size;
    in.position = 0;
    opj_set_info_handler(codec, Quiet, NULL);
    opj_set_warning_handler(codec, Quiet, NULL);
    opj_set_error_handler(codec, Quiet, NULL);
    opj_set_default_decoder_parameters(&p);
    opj_stream_set_user_data(stream, &in, NULL);
    opj_stream_set_user_data_length(stream, size);
    opj_stream_set_read_function(stream, MemoryRead);
    opj_stream_set_skip_function(stream, MemorySkip);
    opj_stream_set_seek_function(stream, MemorySeek);
    ok = opj_setup_decoder(codec, &p) && opj_read_header(stream, codec, &image) && opj_decode(codec, stream, image) &&
         opj_end_decompress(codec, stream);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    if (!ok && image) {
        opj_image_destroy(image);
        image = NULL;
    }
    return image;
}

/* One field as three planes, Y then Cb then Cr, 8 bits a sample: the
   layout of ffmpeg's yuv422p. */
enum { kFieldLines = kHeight / kFields, kFieldBytes = kWidth * kFieldLines * 2 };

/* Squared differences of the samples of field f of a picture against the
   field's planes, added to *error and counted in *count. */
static void ComparePlanes(const uint8_t* planes, const uint8_t* picture, int field, double* error, long* count)
{
    int c, x, y;
    for (c = 0; c < 3; ++c) {
        const int width = c == 0 ? kWidth : kWidth / 2;
        const uint8_t* plane =
            planes + (c == 0 ? 0 : (size_t)kWidth * kFieldLines + (c - 1) * (size_t)width * kFieldLines);
        for (y = 0; y < kFieldLines; ++y) {
            for (x = 0; x < width; ++x) {
                const double d = plane[(size_t)y * width + x] - PictureSample(picture, x, kFields * y + field, c);
                *error += d * d;
                ++*count;
            }
        }
    }
}

/* An OpenJPEG decode of a field (components Y, Cb, Cr) compared as
   ComparePlanes does; 0 when the decode's layout is not the field's. */
static int CompareField(const opj_image_t* image, const uint8_t* picture, int field, double* error, long* count)
{
    uint8_t* planes;
    uint8_t* to;
    int c;
    size_t i;
    if (!image || image->numcomps != 3)
        return 0;
    for (c = 0; c < 3; ++c) {
        if ((int)image->comps[c].w != (c == 0 ? kWidth : kWidth / 2) || (int)image->comps[c].h != kFieldLines ||
            image->comps[c].prec != 8)
            return 0;
    }
    planes = (uint8_t*)malloc(kFieldBytes);
    if (!planes)
        return 0;
    to = planes;
    for (c = 0; c < 3; ++c) {
        const size_t n = (size_t)image->comps[c].w * kFieldLines;
        for (i = 0; i < n; ++i) {
            const OPJ_INT32 v = image->comps[c].data[i];
            *to++ = (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
    ComparePlanes(planes, picture, field, error, count);
    free(planes);
    return 1;
}

static double Psnr(double error, long count)
{
    return 10.0 * log10(255.0 * 255.0 / (error / (count > 0 ? count : 1) + 1e-9));
}

/* A 12-bit 4:2:2 picture (two samples in three bytes, the most significant
   bits first) as 8-bit samples: the upper 8 bits of each. */
enum { kPitch12 = kPitch * 3 / 2, kBytes12 = kPitch12 * kHeight };
static void To8Bits(const uint8_t* from, uint8_t* to)
{
    int y, i;
    for (y = 0; y < kHeight; ++y) {
        const uint8_t* in = from + (size_t)y * kPitch12;
        uint8_t* out = to + (size_t)y * kPitch;
        for (i = 0; i < kPitch; i += 2) {
            const uint8_t* o = in + 3 * (i / 2);
            out[i] = o[0];
            out[i + 1] = (uint8_t)((o[1] & 0xf) << 4 | o[2] >> 4);
        }
    }
}

/* PSNR of picture b against picture a, every sample. */
static double PicturePsnr(const uint8_t* a, const uint8_t* b)
{
    double error = 0.0;
    long count = 0;
    size_t i;
    for (i = 0; i < (size_t)kBytes; ++i) {
        const double d = (double)a[i] - b[i];
        error += d * d;
        ++count;
    }
    return Psnr(error, count);
}

/* The luma samples (every second byte of Cb Y Cr Y) that differ. */
static long LumaMismatches(const uint8_t* a, const uint8_t* b)
{
    long n = 0;
    size_t i;
    for (i = 1; i < (size_t)kBytes; i += 2)
        n += a[i] != b[i];
    return n;
}

/* One buffer on the path and its reply: the reply's type. */
static MLint32 Transfer(MLopenid handle, MLpv* list, MLpv** reply)
{
    MLint32 type = 0;
    CHECK(mlSendBuffers(handle, list) == ML_STATUS_NO_ERROR);
    CHECK(mlBeginTransfer(handle) == ML_STATUS_NO_ERROR);
    if (Receive(handle, &type, reply) != ML_STATUS_NO_ERROR) {
        fprintf(stderr, "no reply\n");
        ++failures;
        *reply = NULL;
    }
    return type;
}

/* The whole of a file, or NULL; its size in *size. */
static uint8_t* ReadAll(const char* path, size_t* size)
{
    FILE* in = fopen(path, "rb");
    uint8_t* data = NULL;
    long n;
    *size = 0;
    if (!in)
        return NULL;
    if (fseek(in, 0, SEEK_END) == 0 && (n = ftell(in)) > 0 && fseek(in, 0, SEEK_SET) == 0) {
        data = (uint8_t*)malloc((size_t)n);
        if (data && fread(data, 1, (size_t)n, in) == (size_t)n) {
            *size = (size_t)n;
        } else {
            free(data);
            data = NULL;
        }
    }
    fclose(in);
    return data;
}

/* The ffmpeg program's decode of one field codestream into its planes
   (yuv422p); 1 when it gave a whole field. The codestream and the decode
   pass through files named from stem. */
static int FfmpegField(const uint8_t* data, size_t size, const char* stem, int field, uint8_t* planes)
{
    char in[4096], out[4096], command[8448];
    FILE* file;
    uint8_t* decoded;
    size_t n = 0;
    int ok;
    snprintf(in, sizeof in, "%s.field%d.j2c", stem, field);
    snprintf(out, sizeof out, "%s.field%d.yuv", stem, field);
    file = fopen(in, "wb");
    if (!file)
        return 0;
    ok = fwrite(data, 1, size, file) == size;
    if (fclose(file) != 0 || !ok)
        return 0;
    snprintf(command, sizeof command,
             "ffmpeg -nostdin -v error -y -f j2k_pipe -i '%s' -f rawvideo -pix_fmt yuv422p '%s'", in, out);
    if (system(command) != 0) {
        fprintf(stderr, "failed: %s\n", command);
        return 0;
    }
    decoded = ReadAll(out, &n);
    ok = decoded && n == (size_t)kFieldBytes;
    if (ok)
        memcpy(planes, decoded, n);
    else
        fprintf(stderr, "ffmpeg gave %lu bytes for field %d, not %d\n", (unsigned long)n, field, kFieldBytes);
    free(decoded);
    remove(in);
    remove(out);
    return ok;
}

/* A capture from the input path into a JPEG 2000 buffer, coded on a board:
   with the path's encoder parameters both field codestreams decode close to
   the board's record of the captured picture; without them the buffer fails
   with an error-level reason that names the parameter block. */
static int Capture(int withParameters)
{
    const char* record = getenv("QEM_BOARD_CAPTURE");
    uint8_t* picture = (uint8_t*)malloc(kBytes);
    uint8_t* codestream = (uint8_t*)malloc(kCodestreamBytes);
    uint8_t* planes = (uint8_t*)malloc(kFieldBytes);
    uint8_t* captured = NULL;
    size_t capturedBytes = 0;
    MLint32 total = 0, type = 0;
    MLopenid out, in;
    MLpv list[16];
    MLpv* pv;
    MLpv* reply = NULL;
    const MLpv* found;
    if (!record || !*record) {
        fprintf(stderr, "QEM_BOARD_CAPTURE names no file\n");
        return 1;
    }
    if (!picture || !codestream || !planes)
        return 1;
    FillPicture(picture);
    memset(codestream, 0, kCodestreamBytes);
    remove(record);

    out = OpenJack("VideoOut");
    in = OpenJack("VideoIn");
    SetFormat(out, ML_TIMING_1125_1920x1080_50i, 1);
    SetFormat(in, ML_TIMING_1125_1920x1080_50i, 1);
    if (withParameters)
        SetEncoder(in);
    CHECK(mlBeginTransfer(out) == ML_STATUS_NO_ERROR);
    CHECK(mlBeginTransfer(in) == ML_STATUS_NO_ERROR);
    /* The picture plays out; the board's input takes back what it played. */
    pv = list;
    *pv++ = Pointer(ML_IMAGE_BUFFER_POINTER, picture, kBytes);
    pv = Describe(pv);
    *pv = End();
    CHECK(mlSendBuffers(out, list) == ML_STATUS_NO_ERROR);
    CHECK(Receive(out, &type, &reply) == ML_STATUS_NO_ERROR);
    CHECK(type == ML_BUFFERS_COMPLETE);
    /* The capture, coded into the JPEG 2000 buffer. */
    pv = list;
    *pv++ = Pointer(ML_IMAGE_BUFFER_POINTER, codestream, kCodestreamBytes);
    pv = Describe(pv);
    *pv++ = Entry(ML_IMAGE_COMPRESSION_INT32, 0x400103);
    *pv = End();
    CHECK(mlSendBuffers(in, list) == ML_STATUS_NO_ERROR);
    type = 0;
    if (Receive(in, &type, &reply) != ML_STATUS_NO_ERROR) {
        fprintf(stderr, "capture: no reply\n");
        ++failures;
        reply = NULL;
    }
    found = reply ? Find(reply, ML_IMAGE_BUFFER_POINTER) : NULL;
    total = found ? found->length : 0;
    CHECK(mlEndTransfer(in) == ML_STATUS_NO_ERROR);
    CHECK(mlEndTransfer(out) == ML_STATUS_NO_ERROR);
    CHECK(mlClose(in) == ML_STATUS_NO_ERROR);
    CHECK(mlClose(out) == ML_STATUS_NO_ERROR);
    printf("capture: reply type 0x%x, %d bytes, board encodes logged %d, parameter block refusals logged %d\n",
           (unsigned)type, (int)total, boardEncodes, blockRefusals);

    if (!withParameters) {
        CHECK(type == ML_BUFFERS_FAILED);
        CHECK(blockRefusals >= 1);
        CHECK(boardEncodes == 0);
    } else {
        double opjError = 0.0, ffError = 0.0;
        long opjCount = 0, ffCount = 0;
        size_t at = 0, first = 0;
        int field;
        CHECK(type == ML_BUFFERS_COMPLETE);
        CHECK(boardEncodes > 0);
        CHECK(total > 1000 && total < kCodestreamBytes);
        captured = ReadAll(record, &capturedBytes);
        CHECK(captured != NULL && capturedBytes == (size_t)kBytes);
        /* The board captured the picture it played. */
        CHECK(captured != NULL && capturedBytes == (size_t)kBytes && memcmp(captured, picture, kBytes) == 0);
        /* Two field codestreams, one after the other: the first ends with
           its EOC marker where the second's SOC follows. */
        for (at = 2; total > 0 && at + 4 <= (size_t)total; ++at) {
            if (codestream[at] == 0xff && codestream[at + 1] == 0xd9 && codestream[at + 2] == 0xff &&
                codestream[at + 3] == 0x4f) {
                first = at + 2;
                break;
            }
        }
        CHECK(first > 0);
        for (field = 0; field < kFields && first > 0 && captured && capturedBytes == (size_t)kBytes; ++field) {
            const uint8_t* data = codestream + (field == 0 ? 0 : first);
            const size_t size = field == 0 ? first : (size_t)total - first;
            opj_image_t* image = Decode(data, size);
            CHECK(image != NULL);
            CHECK(CompareField(image, captured, field, &opjError, &opjCount));
            if (image)
                opj_image_destroy(image);
            CHECK(FfmpegField(data, size, record, field, planes));
            ComparePlanes(planes, captured, field, &ffError, &ffCount);
        }
        printf("capture: fields of %d and %d bytes; PSNR against the board's record: OpenJPEG %.1f dB, ffmpeg "
               "%.1f dB\n",
               (int)first, (int)(total - (MLint32)first), Psnr(opjError, opjCount), Psnr(ffError, ffCount));
        CHECK(Psnr(opjError, opjCount) > 35.0);
        CHECK(Psnr(ffError, ffCount) > 35.0);
    }
    CHECK(__atomic_load_n(&logErrors, __ATOMIC_RELAXED) == 0);
    free(picture);
    free(codestream);
    free(planes);
    free(captured);
    if (failures == 0)
        printf(withParameters ? (plainMemory ? "host jpeg2000 transfer: a 1080i capture coded on the board, "
                                               "paths opened without memory options\n"
                                             : "host jpeg2000 transfer: a 1080i capture coded on the board\n")
                              : "host jpeg2000 transfer: the capture without encoder parameters refused\n");
    return failures == 0 ? 0 : 1;
}

static int EncodeAndDecode(int argc, char** argv)
{
    const int decode8 = argc > 1 && strcmp(argv[1], "decode8") == 0;
    const int decode = decode8 || (argc > 1 && strcmp(argv[1], "decode") == 0);
    uint8_t* picture = (uint8_t*)malloc(kBytes);
    uint8_t* codestream = (uint8_t*)malloc(kCodestreamBytes);
    uint8_t* decoded = (uint8_t*)malloc(kBytes);
    uint8_t* reference = (uint8_t*)malloc(kBytes);
    uint8_t* decoded12 = decode ? (uint8_t*)malloc(kBytes12) : NULL;
    MLint32 length[kFields] = {0, 0}, gap = 0, total = 0;
    MLopenid handle;
    MLpv list[32];
    MLpv* reply = NULL;
    MLpv* pv;
    const MLpv* found;
    MLint32 type;
    int field;
    if (!picture || !codestream || !decoded || !reference || (decode && !decoded12))
        return 1;

    FillPicture(picture);
    memset(codestream, 0, kCodestreamBytes);
    memset(decoded, 0, kBytes);

    /* Encode. */
    handle = Open();
    SetFormat(handle, ML_TIMING_1125_1920x1080_50i, 1);
    SetEncoder(handle);
    pv = list;
    *pv++ = Pointer(ML_IMAGE_BUFFER_POINTER, picture, kBytes);
    pv = Describe(pv);
    *pv++ = Entry(0xfd07012, 0); /* a render step: the final picture */
    *pv++ = Pointer(0x4f8021, codestream, kCodestreamBytes);
    pv = Describe(pv);
    *pv++ = Entry(ML_IMAGE_COMPRESSION_INT32, 0x400103);
    *pv++ = Entry(0xf370012, 0);
    *pv++ = Entry(0xf371012, 0);
    *pv++ = Entry(0xf372012, 0);
    *pv = End();
    type = Transfer(handle, list, &reply);
    if (type != ML_BUFFERS_COMPLETE)
        fprintf(stderr, "encode: reply type 0x%x\n", (unsigned)type);
    CHECK(type == ML_BUFFERS_COMPLETE);
    if (reply) {
        found = Find(reply, 0x4f8021);
        total = found ? found->length : 0;
        found = Find(reply, 0xf370012);
        length[0] = found ? found->value.int32 : 0;
        found = Find(reply, 0xf371012);
        length[1] = found ? found->value.int32 : 0;
        found = Find(reply, 0xf372012);
        gap = found ? found->value.int32 : 0;
    }
    CHECK(mlEndTransfer(handle) == ML_STATUS_NO_ERROR);
    CHECK(mlClose(handle) == ML_STATUS_NO_ERROR);
    printf("encode: %d bytes, fields of %d and %d bytes %d apart, board encodes logged %d\n", (int)total,
           (int)length[0], (int)length[1], (int)gap, boardEncodes);
    CHECK(boardEncodes > 0);
    CHECK(length[0] > 100 && length[1] > 100 && gap >= 0);
    CHECK(length[0] + gap + length[1] <= total && total <= kCodestreamBytes);
    if (failures)
        return 1;

    /* OpenJPEG decodes each field codestream close to its field. */
    {
        double error = 0.0;
        long count = 0;
        for (field = 0; field < kFields; ++field) {
            const size_t at = field == 0 ? 0 : (size_t)(length[0] + gap);
            opj_image_t* image = Decode(codestream + at, (size_t)length[field]);
            CHECK(image != NULL);
            CHECK(CompareField(image, picture, field, &error, &count));
            if (image) {
                /* The reference picture of the board decode. */
                int c, x, y;
                for (y = 0; y < kHeight / kFields && image->numcomps == 3; ++y) {
                    uint8_t* line = reference + (size_t)(kFields * y + field) * kPitch;
                    for (x = 0; x < kWidth / 2; ++x) {
                        const OPJ_INT32 s[4] = {image->comps[1].data[(size_t)y * (kWidth / 2) + x],
                                                image->comps[0].data[(size_t)y * kWidth + 2 * x],
                                                image->comps[2].data[(size_t)y * (kWidth / 2) + x],
                                                image->comps[0].data[(size_t)y * kWidth + 2 * x + 1]};
                        for (c = 0; c < 4; ++c)
                            line[4 * x + c] = (uint8_t)(s[c] < 0 ? 0 : s[c] > 255 ? 255 : s[c]);
                    }
                }
                opj_image_destroy(image);
            }
        }
        printf("OpenJPEG decode of the board's codestreams: PSNR %.1f dB\n", Psnr(error, count));
        CHECK(Psnr(error, count) > 35.0);
    }

    if (!decode) {
        free(picture);
        free(codestream);
        free(decoded);
        free(reference);
        CHECK(__atomic_load_n(&logErrors, __ATOMIC_RELAXED) == 0);
        if (failures == 0)
            printf("host jpeg2000 transfer: 1080i coded on the board\n");
        return failures == 0 ? 0 : 1;
    }

    /* Decode on the board into an uncompressed render buffer. */
    if (decode8) {
        size_t i;
        long touched = 0;
        handle = Open();
        SetFormat(handle, ML_TIMING_1125_1920x1080_50i, 1);
        pv = list;
        *pv++ = Pointer(ML_IMAGE_BUFFER_POINTER, codestream, total);
        *pv++ = Entry(ML_IMAGE_COMPRESSION_INT32, 0x400103);
        *pv++ = Entry(0xf370012, length[0]);
        *pv++ = Entry(0xf371012, length[1]);
        *pv++ = Entry(0xf372012, gap);
        *pv++ = Entry(ML_IMAGE_FRAMETYPE, 12);
        *pv++ = Entry(ML_IMAGE_PACKING_INT32, ML_PACKING_8);
        *pv++ = Entry(ML_IMAGE_SAMPLING_INT32, ML_SAMPLING_422);
        *pv++ = Entry(ML_IMAGE_COLORSPACE_INT32, ML_COLORSPACE_CBYCR_709_HEAD);
        *pv++ = Entry(0xfd07012, 0);
        *pv++ = Pointer(0x4f8021, decoded, kBytes);
        pv = Describe(pv);
        *pv = End();
        type = Transfer(handle, list, &reply);
        CHECK(mlEndTransfer(handle) == ML_STATUS_NO_ERROR);
        CHECK(mlClose(handle) == ML_STATUS_NO_ERROR);
        for (i = 0; i < (size_t)kBytes; ++i)
            touched += decoded[i] != 0;
        printf("8-bit render buffer: reply type 0x%x, refusals logged %d, board decodes logged %d, %ld bytes "
               "written\n",
               (unsigned)type, layoutRefusals, boardDecodes, touched);
        CHECK(type == ML_BUFFERS_FAILED);
        CHECK(layoutRefusals == 1);
        CHECK(boardDecodes == 0);
        CHECK(touched == 0);
        CHECK(__atomic_load_n(&logErrors, __ATOMIC_RELAXED) == 0);
        free(picture);
        free(codestream);
        free(decoded);
        free(decoded12);
        free(reference);
        if (failures == 0)
            printf("host jpeg2000 transfer: the 8-bit render buffer of a 12-bit board decode refused\n");
        return failures == 0 ? 0 : 1;
    }
    handle = Open();
    SetFormat(handle, ML_TIMING_1125_1920x1080_50i, 1);
    pv = list;
    *pv++ = Pointer(ML_IMAGE_BUFFER_POINTER, codestream, total);
    *pv++ = Entry(ML_IMAGE_COMPRESSION_INT32, 0x400103);
    *pv++ = Entry(0xf370012, length[0]);
    *pv++ = Entry(0xf371012, length[1]);
    *pv++ = Entry(0xf372012, gap);
    /* Two fields, the first one first. */
    *pv++ = Entry(ML_IMAGE_FRAMETYPE, 12);
    *pv++ = Entry(ML_IMAGE_PACKING_INT32, ML_PACKING_8);
    *pv++ = Entry(ML_IMAGE_SAMPLING_INT32, ML_SAMPLING_422);
    *pv++ = Entry(ML_IMAGE_COLORSPACE_INT32, ML_COLORSPACE_CBYCR_709_HEAD);
    *pv++ = Entry(0xfd07012, 0);
    /* The board's JPEG 2000 decoder gives 12-bit samples: the render buffer
       takes them as they come, two samples in three bytes. */
    *pv++ = Pointer(0x4f8021, decoded12, kBytes12);
    *pv++ = Entry(ML_IMAGE_WIDTH_INT32, kWidth);
    *pv++ = Entry(ML_IMAGE_HEIGHT_1_INT32, kHeight);
    *pv++ = Entry(ML_IMAGE_QEM_PITCH_INT32, kPitch12);
    *pv++ = Entry(ML_IMAGE_PACKING_INT32, ML_PACKING_12);
    *pv++ = Entry(ML_IMAGE_SAMPLING_INT32, ML_SAMPLING_422);
    *pv++ = Entry(ML_IMAGE_COLORSPACE_INT32, ML_COLORSPACE_CBYCR_709_HEAD);
    *pv++ = Entry(ML_IMAGE_INTERLEAVE_MODE_INT32, 0);
    *pv = End();
    type = Transfer(handle, list, &reply);
    if (type != ML_BUFFERS_COMPLETE)
        fprintf(stderr, "decode: reply type 0x%x\n", (unsigned)type);
    CHECK(type == ML_BUFFERS_COMPLETE);
    CHECK(mlEndTransfer(handle) == ML_STATUS_NO_ERROR);
    CHECK(mlClose(handle) == ML_STATUS_NO_ERROR);
    To8Bits(decoded12, decoded);
    printf("board decode: PSNR %.1f dB against the picture, %.1f dB against OpenJPEG, board decodes logged %d\n",
           PicturePsnr(picture, decoded), PicturePsnr(reference, decoded), boardDecodes);
    CHECK(boardDecodes > 0);
    CHECK(PicturePsnr(picture, decoded) > 35.0);
    /* The luma is OpenJPEG's to the sample. The board decodes the chroma of
       each field as prepared for it, a plane coded with room for itself
       twice side by side: the last columns' wavelet synthesis sees that
       room, not the plane's mirrored edge, and differs a little there. */
    CHECK(LumaMismatches(reference, decoded) == 0);
    CHECK(PicturePsnr(reference, decoded) > 38.0);
    CHECK(__atomic_load_n(&logErrors, __ATOMIC_RELAXED) == 0);
    free(picture);
    free(codestream);
    free(decoded);
    free(decoded12);
    free(reference);
    if (failures == 0)
        printf("host jpeg2000 transfer: 1080i coded and decoded on the board\n");
    return failures == 0 ? 0 : 1;
}

int main(int argc, char** argv)
{
    if (argc > 1 && strncmp(argv[1], "capture", 7) == 0) {
        plainMemory = strcmp(argv[1], "capture-plain") == 0;
        return Capture(strcmp(argv[1], "capture-noparams") != 0);
    }
    return EncodeAndDecode(argc, argv);
}
