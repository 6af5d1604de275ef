// JPEG 2000 on the host: the codestream parameter block with its setters,
// validation and hardware-capability record, the records of the JPEG 2000
// works, and the entry points that create, queue and collect them.
//
// The parameter operations return 1 for success and 0 for failure and never
// log: a setter that rejects its value marks the block (the error mark stays
// until the next init). The works report through qemrender_message of their
// context.
#pragma once

#include "render/qemrender.h"

#include <stdint.h>

extern "C" {

// Profile codes: the codestream's Rsiz value.
enum {
    QEMRENDER_J2K_PROFILE_NONE = 0,
    QEMRENDER_J2K_PROFILE_PART1_0 = 1,
    QEMRENDER_J2K_PROFILE_PART1_1 = 2,
    QEMRENDER_J2K_PROFILE_CINEMA2K = 3,
    QEMRENDER_J2K_PROFILE_CINEMA4K = 4,
    // 0x0100 + level broadcast single tile, 0x0200 + level multi-tile,
    // 0x0300 + level multi-tile reversible; 0x0400 + sublevel x 16 +
    // mainlevel IMF 2K, 0x0500 4K, 0x0600 8K, 0x0700-0x0900 the reversible
    // IMF profiles.
};

// Bits of the hardware-capability record, words 11-13.
enum {
    QEMRENDER_J2K_HW_HOST = 0x1,   // added by the transfer engine
    QEMRENDER_J2K_HW_RAW = 0x2,    // coder class of "RAW2K", "RAW4K", "RAW422"
    QEMRENDER_J2K_HW_INTOP = 0x8,  // coder class of "INTOP", "INTOP422"
};

typedef struct qemrender_jpeg2000_codestream_param {
    int32_t valid;
    int32_t error;
    uint32_t hwcapable[14];
    char comment[64];
    uint32_t setmask_a;
    int32_t width;
    int32_t height;
    int32_t xtiles;
    int32_t ytiles;
    int32_t orgflags;  // 0x1 TLM, tile-parts by component; 0x2 4K POC; 0x4 PLT
    int32_t profile;
    int32_t bitdepth;
    int32_t components;
    int32_t subsampling;
    int32_t interlaced;  // 0, 12 or 21
    double framerate;    // frames per second x 1000
    uint32_t setmask_b;
    int32_t progression;  // 1 LRCP, 2 RLCP, 3 RPCL, 4 PCRL, else CPRL
    int32_t layers;
    int32_t mctransform;
    int32_t levels;
    int32_t cblk_width;
    int32_t cblk_height;
    int32_t wavelet;  // 0 irreversible 9/7, 2 reversible 5/3
    int32_t useprecincts;
    int32_t precinct_width[7];  // index 0 = lowest resolution
    int32_t precinct_height[7];
    int32_t precinct_count;
    uint32_t setmask_c;
    int32_t guardbits;
    int32_t stepsizes[19];  // exponent in bits 11-15, mantissa in bits 0-10
    int32_t stepsize_count;
    int32_t lossless;
    int32_t codestreamsize;
    int32_t componentsize[3];
    int32_t slope;
    double visualweights[3][19];
    int32_t visualweight_count[3];
    int32_t legacymodeflags;
} qemrender_jpeg2000_codestream_param;

int qemrender_jpeg2000_codestream_param_init(qemrender_jpeg2000_codestream_param* param, int profile);
int qemrender_jpeg2000_codestream_param_set_xsize(qemrender_jpeg2000_codestream_param* param, int value);
int qemrender_jpeg2000_codestream_param_set_ysize(qemrender_jpeg2000_codestream_param* param, int value);
int qemrender_jpeg2000_codestream_param_set_bitdepth(qemrender_jpeg2000_codestream_param* param, int value);
int qemrender_jpeg2000_codestream_param_set_interlaced(qemrender_jpeg2000_codestream_param* param, int value);
int qemrender_jpeg2000_codestream_param_set_subsampling(qemrender_jpeg2000_codestream_param* param, int value);
int qemrender_jpeg2000_codestream_param_set_xtiles(qemrender_jpeg2000_codestream_param* param, int value);
int qemrender_jpeg2000_codestream_param_set_ytiles(qemrender_jpeg2000_codestream_param* param, int value);
int qemrender_jpeg2000_codestream_param_set_orgflags(qemrender_jpeg2000_codestream_param* param, int value);
int qemrender_jpeg2000_codestream_param_set_framerate(qemrender_jpeg2000_codestream_param* param, int value);
int qemrender_jpeg2000_codestream_param_set_progression(qemrender_jpeg2000_codestream_param* param, int value);
int qemrender_jpeg2000_codestream_param_set_mctransform(qemrender_jpeg2000_codestream_param* param, int value);
int qemrender_jpeg2000_codestream_param_set_levels(qemrender_jpeg2000_codestream_param* param, int value);
int qemrender_jpeg2000_codestream_param_set_useprecincts(qemrender_jpeg2000_codestream_param* param, int value);
int qemrender_jpeg2000_codestream_param_set_lossless(qemrender_jpeg2000_codestream_param* param, int value);
int qemrender_jpeg2000_codestream_param_set_codestreamsize(qemrender_jpeg2000_codestream_param* param, int value);
int qemrender_jpeg2000_codestream_param_set_slope(qemrender_jpeg2000_codestream_param* param, int value);
int qemrender_jpeg2000_codestream_param_set_legacymodeflags(qemrender_jpeg2000_codestream_param* param,
                                                            int value);
int qemrender_jpeg2000_codestream_param_set_componentsize(qemrender_jpeg2000_codestream_param* param,
                                                          const int sizes[3]);
// 0 or 2 only.
int qemrender_jpeg2000_codestream_param_set_wavelet(qemrender_jpeg2000_codestream_param* param, int value);
// 0 = 128 x 32, 1 = 64 x 32, 2 = 32 x 32, 3 = 64 x 64, 4 = 32 x 64.
int qemrender_jpeg2000_codestream_param_set_codeblocksize(qemrender_jpeg2000_codestream_param* param,
                                                          int code);
// Entry i: width 1 << bits 4-7, height 1 << bits 0-3; 1 to 7 entries.
int qemrender_jpeg2000_codestream_param_set_precincts(qemrender_jpeg2000_codestream_param* param,
                                                      const int values[], int count);
int qemrender_jpeg2000_codestream_param_set_stepsizes(qemrender_jpeg2000_codestream_param* param,
                                                      const int values[], int count);
int qemrender_jpeg2000_codestream_param_set_visualfactors(qemrender_jpeg2000_codestream_param* param,
                                                          int component, const double values[], int count);
// 1 to 63 characters.
int qemrender_jpeg2000_codestream_param_set_comment(qemrender_jpeg2000_codestream_param* param,
                                                    const char* text);
int qemrender_jpeg2000_codestream_param_set_profile(qemrender_jpeg2000_codestream_param* param, int code);
// mode 1 skips the profile rules, 2 the rate rules.
int qemrender_jpeg2000_codestream_param_validate(qemrender_jpeg2000_codestream_param* param, int mode,
                                                 int* valid_out);
int qemrender_jpeg2000_codestream_param_get_status(const qemrender_jpeg2000_codestream_param* param,
                                                   int* status_out);
int qemrender_jpeg2000_codestream_param_get_hwcapable(const qemrender_jpeg2000_codestream_param* param,
                                                      uint32_t record_out[14]);

// --- work records

typedef struct qemrender_jpeg2000_encode_record {
    int32_t key;  // queue priority
    int32_t reserved;
    qemrender_jpeg2000_codestream_param param;
    int32_t total_size;   // out
    int32_t field0_size;  // out
    int32_t field1_size;  // out
    int32_t field_gap;    // in and out
} qemrender_jpeg2000_encode_record;

typedef struct qemrender_jpeg2000_decode_record {
    int32_t key;
    char mode[16];  // "i12", "i21" or "p"
    int32_t discard_levels;
    int32_t reserved;
    int32_t field0_size;
    int32_t field1_size;
    int32_t field_gap;
} qemrender_jpeg2000_decode_record;

typedef struct qemrender_jpeg2000_red_decode_record {
    int32_t key;
    uint8_t reserved[16];
    int32_t green_restore;
    int32_t square;
} qemrender_jpeg2000_red_decode_record;

typedef struct qemrender_jpeg2000_preproc_record {
    int32_t key;
    char mode[16];  // "MODE444" or "MODE422", optionally "/i12" or "/i21"
    int32_t total_size;   // out
    int32_t field0_size;  // in: stored; out: prepared
    int32_t field1_size;  // in: stored; out: prepared
    int32_t field_gap;    // in: stored; out: 0
} qemrender_jpeg2000_preproc_record;

typedef struct qemrender_jpeg2000_transcode_record {
    int32_t key;
    int32_t total_size;  // as stored
    int32_t field0_size;
    int32_t field1_size;
    int32_t field_gap;
    int32_t reserved;
    qemrender_jpeg2000_codestream_param param;  // only interlaced is read
    int32_t out_total_size;
    int32_t out_field0_size;
    int32_t out_field1_size;
    int32_t out_field_gap;  // preset to the stored gap by the caller
} qemrender_jpeg2000_transcode_record;

typedef struct qemrender_jpeg2000_ratecontrol_record {
    int32_t key;
    int32_t reserved;
    const void* stream[24];
    int32_t stream_size[24];
    int32_t stream_count;
    char mode[20];  // "INTOP", "INTOP422", "RAW2K", "RAW4K", "RAW422", optionally "/..."
    qemrender_jpeg2000_codestream_param param;
    int32_t total_size;   // out
    int32_t field0_size;  // out
    int32_t field1_size;  // out
    int32_t field_gap;    // in and out
} qemrender_jpeg2000_ratecontrol_record;

// --- works: created and queued (run inline without threads), polled and
// collected. The record is copied. Null when the work cannot be allocated.

typedef struct qemrender_jpeg2000_work qemrender_jpeg2000_work;

qemrender_jpeg2000_work* qemrender_jpeg2000_kakadu_encode(QemRenderContext* context, void* destination,
                                                          int capacity, const void* source, int source_size,
                                                          int width, int height,
                                                          const qemrender_jpeg2000_encode_record* record,
                                                          qemrender_event* event);
qemrender_jpeg2000_work* qemrender_jpeg2000_kakadu_decode(QemRenderContext* context, void* destination,
                                                          int capacity, const void* source, int source_size,
                                                          const qemrender_jpeg2000_decode_record* record,
                                                          qemrender_event* event);
qemrender_jpeg2000_work* qemrender_jpeg2000_kakadu_red_decode(QemRenderContext* context, void* destination,
                                                              int capacity, const void* source,
                                                              int source_size,
                                                              const qemrender_jpeg2000_red_decode_record* record,
                                                              qemrender_event* event);
qemrender_jpeg2000_work* qemrender_jpeg2000_kakadu_preproc(QemRenderContext* context, void* destination,
                                                           int capacity, const void* source, int source_size,
                                                           int width, int height,
                                                           const qemrender_jpeg2000_preproc_record* record,
                                                           qemrender_event* event);
qemrender_jpeg2000_work* qemrender_jpeg2000_kakadu_transcode(QemRenderContext* context, void* destination,
                                                             int capacity, const void* source,
                                                             int source_size, int width, int height,
                                                             const qemrender_jpeg2000_transcode_record* record,
                                                             qemrender_event* event);
qemrender_jpeg2000_work* qemrender_jpeg2000_ratecontrol(QemRenderContext* context, void* destination,
                                                        int capacity, int width, int height,
                                                        const qemrender_jpeg2000_ratecontrol_record* record,
                                                        qemrender_event* event);

// 1 when the work has finished; never waits.
int qemrender_jpeg2000_job_ready(QemRenderContext* context, qemrender_jpeg2000_work* work);

// Wait for the work, copy its outputs, write its result (1 success, 0
// failure) to status and delete the work. out: four ints (total, first,
// second, gap) or, for the decodes, one int (decoded bytes). The return
// value is the work's result.
int qemrender_jpeg2000_kakadu_encode_ready(QemRenderContext* context, qemrender_jpeg2000_work* work, int* out,
                                           int* status);
int qemrender_jpeg2000_kakadu_preproc_ready(QemRenderContext* context, qemrender_jpeg2000_work* work,
                                            int* out, int* status);
int qemrender_jpeg2000_kakadu_transcode_ready(QemRenderContext* context, qemrender_jpeg2000_work* work,
                                              int* out, int* status);
int qemrender_jpeg2000_ratecontrol_ready(QemRenderContext* context, qemrender_jpeg2000_work* work, int* out,
                                         int* status);
int qemrender_jpeg2000_kakadu_decode_ready(QemRenderContext* context, qemrender_jpeg2000_work* work, int* out,
                                           int* status);
int qemrender_jpeg2000_kakadu_red_decode_ready(QemRenderContext* context, qemrender_jpeg2000_work* work,
                                               int* out, int* status);

}  // extern "C"
