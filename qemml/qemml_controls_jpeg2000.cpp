// The JPEG 2000 and KDM controls (class 0xf300000): KDM content keys for the
// security device and the JPEG 2000 boards, the path's JPEG 2000 encoder
// parameter block (set on the live block, committed by the validate
// control, read back from the committed copy), the encoder speed control
// and the JPEG 2000 options of the buffer planning.
//
// Key bytes pass from the host's buffer straight to the driver layer, which
// wipes its request record after use; nothing here copies or logs them.
#include "qemml/base/ml_values.h"
#include "qemml/base/qemml_log.h"
#include "qemml/base/qemml_path.h"
#include "qemml/qemml_controls.h"
#include "qemml/qemml_renderapi.h"
#include "platform/sv/sv.h"
#include "platform/sv/sv_errors.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* kFile = "qemml_jpeg2000";

// A refused value: logged with the place, status 6.
int Refused(qemml_path* path, int line)
{
    qemml_log_error(path, "Program Error %s:%d\n", kFile, line);
    return ML_STATUS_INVALID_PARAMETER;
}

#define REFUSE() Refused(path, __LINE__)
// A block operation's result: 0 when it took the value, else refused.
#define BLOCK(call) ((call) ? ML_STATUS_NO_ERROR : REFUSE())

int Log2(int value)
{
    int n = 0;
    while (value > 1) {
        value >>= 1;
        ++n;
    }
    return n;
}

int CodeBlockCode(int width, int height)
{
    static const int kSizes[5][2] = {{128, 32}, {64, 32}, {32, 32}, {64, 64}, {32, 64}};
    for (int code = 0; code < 5; ++code) {
        if (kSizes[code][0] == width && kSizes[code][1] == height)
            return code;
    }
    return -1;
}

void Answer(MLpv* pv, std::int32_t value)
{
    pv->value.int32 = value;
    pv->length = 1;
}

// Loads the KDM key of the host's buffer into the security device and, on
// boards of generation 2, into every JPEG 2000 board.
int LoadKey(qemml_path* path, qemml_jp2kstate* state, const MLpv* pv)
{
    const int flags = state->kdmform ? 0x25 : 0x12;
    const void* key = pv->value.pByte;
    const int length = pv->length;
    int status = ML_STATUS_NO_ERROR;
    if (path->security) {
        const int r = sv_kdmkey_load(path->security, state->kdmindex, key, length, flags);
        if (r != SV_OK) {
            qemml_log_warning(path, "ML_JPEG2000_KDM_POINTER: sv_kdmkey_load() returned %d '%s'", r,
                              sv_errortext(r));
            status = ML_STATUS_INVALID_PARAMETER;
        }
    } else {
        qemml_log_warning(path, "ML_JPEG2000_KDM_POINTER: no security device");
        status = ML_STATUS_DEVICE_ERROR;
    }
    if (path->boardgeneration == 2) {
        for (int i = path->jpeg2kfirst; i < path->jpeg2kfirst + path->jpeg2kcount && i < QEMML_RENDERDEVICES; ++i) {
            sv_handle* sv = path->renderdev[i].sv;
            if (!sv) {
                qemml_log_warning(path, "ML_JPEG2000_KDM_POINTER: no jpeg device %d", i);
                status = ML_STATUS_DEVICE_ERROR;
                continue;
            }
            const int r = sv_kdmkey_load(sv, state->kdmindex, key, length, flags);
            if (r != SV_OK) {
                qemml_log_warning(path, "ML_JPEG2000_KDM_POINTER: sv_kdmkey_load(jpeg device %d) returned %d '%s'", i,
                                  r, sv_errortext(r));
                status = ML_STATUS_DEVICE_ERROR;
            }
        }
    }
    return status;
}

// The validate control: validates the live block and commits it.
int Commit(qemml_path* path, qemml_jp2kstate* state, std::int32_t value)
{
    int checks = 0;
    if (path->coprocount > 0 || (path->jp2kencodeoptions & 0x1) || (path->processingflags & 0x2))
        checks |= 1;
    int complete = 0;
    const int result = qemrender_jpeg2000_codestream_param_validate(&state->live, checks | value, &complete);
    if (result != 1 || complete != 1)
        return REFUSE();
    state->committed = state->live;
    path->jpeg2000param = &state->committed;
    path->jpeg2000is422 = state->committed.subsampling != 0 ? 1 : 0;
    path->jpeg2000interlace = state->committed.interlaced;
    const int n = path->coprocount;
    if (n > 0) {
        if (path->output) {
            state->nominalspeed.store(1.0);
            state->renderspeed.store(1.0);
            state->lowestspeed.store(0.5);
            state->intermediatespeed.store(0.75);
        } else {
            state->lowestspeed.store(0.6);
            state->intermediatespeed.store(0.675);
            state->nominalspeed.store(0.75);
            state->renderspeed.store(0.75);
        }
        state->upperlimit.store(n * 150);
        state->middlelimit.store(n * 50);
        for (std::atomic<std::int32_t>& flag : state->sent)
            flag.store(0);
    }
    state->transcodecounter.store(0);
    return ML_STATUS_NO_ERROR;
}

}  // namespace

int qemml_setcontrols_jpeg2000(qemml_path* path, MLpv* pv)
{
    qemml_jp2kstate* state = qemml_jp2k(path);
    if (!state)
        return ML_STATUS_OUT_OF_MEMORY;
    qemrender_jpeg2000_codestream_param* block = &state->live;
    const std::int32_t v = pv->value.int32;
    switch (static_cast<std::uint32_t>(pv->param)) {
    case 0xf300012:
        state->kdmindex = v;
        state->kdmform = 0;
        return ML_STATUS_NO_ERROR;
    case 0xf301012: state->kdmform = v; return ML_STATUS_NO_ERROR;
    case 0xf302021: return LoadKey(path, state, pv);
    case 0xf332012: return BLOCK(qemrender_jpeg2000_codestream_param_set_progression(block, v));
    case 0xf333012: return BLOCK(qemrender_jpeg2000_codestream_param_set_wavelet(block, v));
    case 0xf334012: return BLOCK(qemrender_jpeg2000_codestream_param_set_codeblocksize(block, v));
    case 0xf336012: return BLOCK(qemrender_jpeg2000_codestream_param_set_slope(block, v));
    case 0xf337012: return BLOCK(qemrender_jpeg2000_codestream_param_set_bitdepth(block, v));
    case 0xf338012: return BLOCK(qemrender_jpeg2000_codestream_param_set_levels(block, v));
    case 0xf339012: state->selector = v; return ML_STATUS_NO_ERROR;
    case 0xf33c042:
        if (state->selector >= 0 || pv->length <= 0 || !pv->value.pInt32)
            return REFUSE();
        return BLOCK(qemrender_jpeg2000_codestream_param_set_stepsizes(block, pv->value.pInt32, pv->length));
    case 0xf33d046:
        if (state->selector < 0 || state->selector > 2 || pv->length < 1 || !pv->value.pReal64)
            return REFUSE();
        return BLOCK(qemrender_jpeg2000_codestream_param_set_visualfactors(block, state->selector, pv->value.pReal64,
                                                                             pv->length));
    case 0xf340016: {
        const double speed = pv->value.real64;
        if (!(speed >= 0.5 && speed <= 1.0))
            return REFUSE();
        state->nominalspeed.store(speed);
        for (std::atomic<std::int32_t>& flag : state->sent)
            flag.store(0);
        return ML_STATUS_NO_ERROR;
    }
    case 0xf345012: return BLOCK(qemrender_jpeg2000_codestream_param_set_mctransform(block, v ? 1 : 0));
    case 0xf346012: return BLOCK(qemrender_jpeg2000_codestream_param_set_codestreamsize(block, v));
    case 0xf347042:
        if (pv->length < 3 || !pv->value.pInt32)
            return REFUSE();
        return BLOCK(qemrender_jpeg2000_codestream_param_set_componentsize(block, pv->value.pInt32));
    case 0xf34a012: return BLOCK(qemrender_jpeg2000_codestream_param_set_lossless(block, v));
    case 0xf34b012: return BLOCK(qemrender_jpeg2000_codestream_param_set_interlaced(block, v));
    case 0xf34e012: return BLOCK(qemrender_jpeg2000_codestream_param_set_profile(block, v));
    case 0xf34f012: return BLOCK(qemrender_jpeg2000_codestream_param_set_orgflags(block, v));
    case 0xf352012: path->jp2kreduction = std::max(v, 0); return ML_STATUS_NO_ERROR;
    case 0xf354012: path->jp2kraw8bit = v; return ML_STATUS_NO_ERROR;
    case 0xf355012: state->stored355 = v; return ML_STATUS_NO_ERROR;
    case 0xf356012: state->stored356 = v; return ML_STATUS_NO_ERROR;
    case 0xf357012: path->jp2koptions = v; return ML_STATUS_NO_ERROR;
    case 0xf380012:
        state->selector = -1;
        qemrender_jpeg2000_codestream_param_init(block, -1);
        if (v != -1)
            qemrender_jpeg2000_codestream_param_set_profile(block, v);
        return ML_STATUS_NO_ERROR;
    case 0xf381012: return Commit(path, state, v);
    case 0xf382012: return REFUSE();
    case 0xf383012: path->jp2kencodeoptions = v; return ML_STATUS_NO_ERROR;
    case 0xf384012: return BLOCK(qemrender_jpeg2000_codestream_param_set_xsize(block, v));
    case 0xf385012: return BLOCK(qemrender_jpeg2000_codestream_param_set_ysize(block, v));
    case 0xf386012: return BLOCK(qemrender_jpeg2000_codestream_param_set_xtiles(block, v));
    case 0xf387012: return BLOCK(qemrender_jpeg2000_codestream_param_set_ytiles(block, v));
    case 0xf388012: return BLOCK(qemrender_jpeg2000_codestream_param_set_subsampling(block, v));
    case 0xf389012: return BLOCK(qemrender_jpeg2000_codestream_param_set_useprecincts(block, v));
    case 0xf38a042:
        if (pv->length < 1 || !pv->value.pInt32)
            return REFUSE();
        return BLOCK(qemrender_jpeg2000_codestream_param_set_precincts(block, pv->value.pInt32, pv->length));
    case 0xf38b012: return BLOCK(qemrender_jpeg2000_codestream_param_set_framerate(block, v));
    case 0xf38c041: {
        if (pv->length < 1 || !pv->value.pByte)
            return REFUSE();
        // The host's text need not end with a zero: at most 64 characters
        // are taken, a longer text is refused by the block.
        char text[sizeof block->comment + 1] = {};
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(pv->length), sizeof text - 1);
        std::memcpy(text, pv->value.pByte, n);
        if (static_cast<std::size_t>(pv->length) > n)
            text[sizeof text - 1] = 'x';  // too long: the block refuses it
        return BLOCK(qemrender_jpeg2000_codestream_param_set_comment(block, text));
    }
    case 0xf38d012: return BLOCK(qemrender_jpeg2000_codestream_param_set_legacymodeflags(block, v));
    default: return ML_STATUS_INVALID_PARAMETER;
    }
}

int qemml_getcontrols_jpeg2000(qemml_path* path, MLpv* pv)
{
    qemml_jp2kstate* state = qemml_jp2k(path);
    if (!state)
        return ML_STATUS_OUT_OF_MEMORY;
    const qemrender_jpeg2000_codestream_param& c = state->committed;
    switch (static_cast<std::uint32_t>(pv->param)) {
    case 0xf300012: Answer(pv, state->kdmindex); return ML_STATUS_NO_ERROR;
    case 0xf303021: {
        std::int32_t length = std::min(pv->length, 138);
        length = std::min(length, pv->maxLength);
        pv->length = std::max(length, 0);
        if (!path->security) {
            qemml_log_warning(path, "ML_JPEG2000_KDM_KEYINFO_POINTER: no security device");
            return ML_STATUS_NO_ERROR;
        }
        int index = 0;
        const int r = sv_kdmkey_readback(path->security, &index, pv->value.pByte, pv->value.pByte ? pv->length : 0);
        if (r != SV_OK) {
            qemml_log_warning(path, "ML_JPEG2000_KDM_KEYINFO_POINTER: sv_kdmkey_readback() returned %d '%s'", r,
                              sv_errortext(r));
            pv->length = 0;
            return ML_STATUS_NO_ERROR;
        }
        state->kdmindex = index;
        return ML_STATUS_NO_ERROR;
    }
    case 0xf332012: Answer(pv, c.progression); return ML_STATUS_NO_ERROR;
    case 0xf333012: Answer(pv, c.wavelet); return ML_STATUS_NO_ERROR;
    case 0xf334012: {
        const int code = CodeBlockCode(c.cblk_width, c.cblk_height);
        Answer(pv, code);
        if (code < 0)
            Refused(path, __LINE__);
        return ML_STATUS_NO_ERROR;
    }
    case 0xf337012: Answer(pv, c.bitdepth); return ML_STATUS_NO_ERROR;
    case 0xf338012: Answer(pv, c.levels); return ML_STATUS_NO_ERROR;
    case 0xf339012: Answer(pv, state->selector); return ML_STATUS_NO_ERROR;
    case 0xf33c042: {
        const int count = std::min(c.stepsize_count, 19);
        if (pv->length < count || pv->maxLength < count || (count > 0 && !pv->value.pInt32))
            return REFUSE();
        for (int i = 0; i < count; ++i)
            pv->value.pInt32[i] = c.stepsizes[i];
        pv->length = count;
        return ML_STATUS_NO_ERROR;
    }
    case 0xf340016:
        pv->value.real64 = state->renderspeed.load();
        pv->length = 1;
        return ML_STATUS_NO_ERROR;
    case 0xf345012: Answer(pv, c.mctransform ? 1 : 0); return ML_STATUS_NO_ERROR;
    case 0xf346012: Answer(pv, c.codestreamsize); return ML_STATUS_NO_ERROR;
    case 0xf347042:
        if (pv->maxLength < 3 || !pv->value.pInt32)
            return REFUSE();
        for (int i = 0; i < 3; ++i)
            pv->value.pInt32[i] = c.componentsize[i];
        pv->length = 3;
        return ML_STATUS_NO_ERROR;
    case 0xf34a012: Answer(pv, c.lossless); return ML_STATUS_NO_ERROR;
    case 0xf34b012: Answer(pv, c.interlaced); return ML_STATUS_NO_ERROR;
    case 0xf34e012: Answer(pv, c.profile); return ML_STATUS_NO_ERROR;
    case 0xf34f012: Answer(pv, c.orgflags); return ML_STATUS_NO_ERROR;
    case 0xf352012: Answer(pv, path->jp2kreduction); return ML_STATUS_NO_ERROR;
    case 0xf354012: Answer(pv, path->jp2kraw8bit); return ML_STATUS_NO_ERROR;
    case 0xf355012: Answer(pv, state->stored355); return ML_STATUS_NO_ERROR;
    case 0xf356012: Answer(pv, state->stored356); return ML_STATUS_NO_ERROR;
    case 0xf357012: Answer(pv, path->jp2koptions); return ML_STATUS_NO_ERROR;
    case 0xf383012: Answer(pv, path->jp2kencodeoptions); return ML_STATUS_NO_ERROR;
    case 0xf380012:
    case 0xf381012: return REFUSE();
    case 0xf382012: {
        int status = 0;
        qemrender_jpeg2000_codestream_param_get_status(&state->live, &status);
        Answer(pv, status);
        return ML_STATUS_NO_ERROR;
    }
    case 0xf384012: Answer(pv, c.width); return ML_STATUS_NO_ERROR;
    case 0xf385012: Answer(pv, c.height); return ML_STATUS_NO_ERROR;
    case 0xf386012: Answer(pv, c.xtiles); return ML_STATUS_NO_ERROR;
    case 0xf387012: Answer(pv, c.ytiles); return ML_STATUS_NO_ERROR;
    case 0xf388012: Answer(pv, c.subsampling); return ML_STATUS_NO_ERROR;
    case 0xf389012: Answer(pv, c.useprecincts); return ML_STATUS_NO_ERROR;
    case 0xf38a042: {
        const int count = c.levels + 1;
        if (pv->length < count || count > 7 || count < 1 || pv->maxLength < count || !pv->value.pInt32)
            return REFUSE();
        if (!c.useprecincts) {
            pv->value.pInt32[0] = -1;
            pv->length = 1;
            return ML_STATUS_NO_ERROR;
        }
        for (int i = 0; i < count; ++i)
            pv->value.pInt32[i] = (Log2(c.precinct_width[i]) << 4) | Log2(c.precinct_height[i]);
        pv->length = count;
        return ML_STATUS_NO_ERROR;
    }
    case 0xf38b012: Answer(pv, static_cast<std::int32_t>(c.framerate)); return ML_STATUS_NO_ERROR;
    case 0xf38c041: {
        // Bounded by the record's length and by the room of its buffer.
        const std::int32_t n = std::min({pv->length, pv->maxLength, static_cast<std::int32_t>(sizeof c.comment)});
        if (n < 1 || !pv->value.pByte) {
            pv->length = 0;
            return ML_STATUS_NO_ERROR;
        }
        std::memcpy(pv->value.pByte, c.comment, static_cast<std::size_t>(n));
        pv->value.pByte[n - 1] = 0;
        pv->length = n;
        return ML_STATUS_NO_ERROR;
    }
    case 0xf38d012: Answer(pv, c.legacymodeflags); return ML_STATUS_NO_ERROR;
    default:
        qemml_log_error(path, "qemml_getcontrols_jpeg2000: Unknown command %08x", static_cast<unsigned>(pv->param));
        return ML_STATUS_INVALID_PARAMETER;
    }
}
