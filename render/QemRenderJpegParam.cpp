// The JPEG 2000 codestream parameter block: defaults, setters, validation
// against the profile and rate rules, the rate budget of the components and
// the hardware-capability record.
//
// Validation leaves the caller's settings as they were: the codestream size
// stays set and the component sizes carry the budget derived from it, so
// that validating a block twice gives the same block. Every setter clears
// the valid mark: a block changed after validation must be validated again.
#include "render/qemrender_jpeg2000.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

const int kDefaultSteps[19] = {0x7f34, 0x7eae, 0x7ff1, 0x7ff1, 0x76ae, 0x76f1, 0x76f1, 0x6fe0, 0x6f02, 0x6f02,
                               0x5867, 0x584d, 0x584d, 0x5044, 0x5003, 0x5003, 0x4845, 0x4803, 0x4803};
const int kDefaultPrecincts[7] = {128, 256, 256, 256, 256, 256, 0};

enum : std::uint32_t {
    kMaskWidth = 0x1,
    kMaskHeight = 0x2,
    kMaskBitdepth = 0x4,
    kMaskInterlaced = 0x8,
    kMaskSubsampling = 0x10,
    kMaskXtiles = 0x10000,
    kMaskYtiles = 0x20000,
    kMaskProfile = 0x40000,
    kMaskOrgflags = 0x80000,
    kMaskFramerate = 0x100000,
    kMaskProgression = 0x1,
    kMaskMctransform = 0x4,
    kMaskLevels = 0x10000,
    kMaskCodeblock = 0x20000,
    kMaskWavelet = 0x40000,
    kMaskUsePrecincts = 0x80000,
    kMaskPrecincts = 0x100000,
    kMaskSteps = 0x2,
};

using Param = qemrender_jpeg2000_codestream_param;

int Fail(Param* p)
{
    p->error = 1;
    return 0;
}

// Stores a setter's value: the block must be validated again.
int Store(Param* p, std::int32_t* field, int value, std::uint32_t* mask, std::uint32_t bit)
{
    *field = value;
    if (mask)
        *mask |= bit;
    p->valid = 0;
    return 1;
}

bool IsCprl(const Param* p)
{
    return p->progression < 1 || p->progression > 4;
}

bool IsBroadcast(int code)
{
    const int family = code & 0xfff8;
    return family == 0x100 || family == 0x200 || family == 0x300;
}

bool IsImf(int code)
{
    const int family = code & 0xff00;
    return family >= 0x400 && family <= 0x900;
}

// 128 x 128 for the lowest resolution, 256 x 256 for the others.
bool CinemaPrecincts(const Param* p, int resolutions)
{
    if (!p->useprecincts || resolutions < 1 || resolutions > 7)
        return false;
    if (p->precinct_width[0] != 128 || p->precinct_height[0] != 128)
        return false;
    for (int i = 1; i < resolutions; ++i)
        if (p->precinct_width[i] != 256 || p->precinct_height[i] != 256)
            return false;
    return true;
}

bool ProfileRules(const Param* p)
{
    const int code = p->profile;
    if (code == 3 || code == 4) {
        if (p->interlaced != 0 || p->subsampling != 0)
            return false;
        if (code == 3) {
            if (!((p->width == 2048 && p->height <= 1080) || (p->width < 2048 && p->height == 1080)))
                return false;
            if (p->levels < 0 || p->levels > 5 || (p->orgflags & 2))
                return false;
        } else {
            if (!((p->width == 4096 && p->height <= 2160) || (p->width < 4096 && p->height == 2160)))
                return false;
            if (p->levels < 1 || p->levels > 6 || !(p->orgflags & 2))
                return false;
        }
        return (p->orgflags & 1) && p->xtiles == 1 && p->ytiles == 1 && p->components == 3 && p->bitdepth == 12 &&
               p->layers == 1 && p->cblk_width == 32 && p->cblk_height == 32 && IsCprl(p) &&
               CinemaPrecincts(p, p->levels + 1) && p->wavelet == 0 && !p->lossless;
    }
    if (IsBroadcast(code)) {
        if (!((code >= 0x101 && code <= 0x105) || code == 0x205 || code == 0x306 || code == 0x307))
            return false;
        if ((code & 0xff00) == 0x100) {
            if (p->xtiles != 1 || p->ytiles != 1 || p->wavelet != 0)
                return false;
        } else {
            const int tiles = p->xtiles * p->ytiles;
            if (!(tiles == 1 || tiles == 4) || !(p->xtiles == 1 || p->xtiles == 2) ||
                !(p->ytiles == 1 || p->ytiles == 2 || p->ytiles == 4))
                return false;
            if (code == 0x205 && p->wavelet != 0)
                return false;
            if ((code == 0x306 || code == 0x307) && p->wavelet != 2)
                return false;
        }
        return !(p->orgflags & 2) && (p->orgflags & 1) && p->levels >= 0 && p->levels <= 5 && p->components == 3 &&
               p->bitdepth >= 8 && p->bitdepth <= 12 && p->layers == 1 && p->cblk_width >= 32 &&
               p->cblk_width <= 128 && p->cblk_height >= 32 && p->cblk_height <= 64 && IsCprl(p) &&
               CinemaPrecincts(p, p->levels + 1);
    }
    if (IsImf(code)) {
        const int family = (code >> 8) & 0xff;
        static const int kMaxWidth[] = {2048, 4096, 8192};
        static const int kMaxHeight[] = {1556, 3112, 6224};
        const int size = (family - 4) % 3;
        if (p->width > kMaxWidth[size] || p->height > kMaxHeight[size])
            return false;
        if (family <= 6) {
            if (p->xtiles != 1 || p->ytiles != 1 || p->wavelet != 0)
                return false;
            const int maxLevels = family == 4 ? 5 : family == 5 ? 6 : 7;
            if (p->levels < 0 || p->levels > maxLevels)
                return false;
        } else if (p->wavelet != 2) {
            return false;
        }
        return !(p->orgflags & 2) && (p->orgflags & 1) && p->components == 3 && p->bitdepth >= 8 &&
               p->bitdepth <= 16 && p->layers == 1 && p->cblk_width == 32 && p->cblk_height == 32 && IsCprl(p) &&
               CinemaPrecincts(p, p->levels + 1);
    }
    if (code == 1)
        return p->xtiles == 1 && p->ytiles == 1 && p->cblk_width == p->cblk_height &&
               (p->cblk_width == 32 || p->cblk_width == 64);
    if (code == 2)
        return p->xtiles == 1 && p->ytiles == 1 && p->cblk_width <= 64 && p->cblk_height <= 64;
    return true;
}

bool RateRules(const Param* p)
{
    const int code = p->profile;
    const int samples = p->subsampling ? 2 : 3;
    const int mbps = static_cast<int>((static_cast<double>(p->codestreamsize) * 8.0 * p->framerate + 5e8) / 1e9);
    const int msps = static_cast<int>(
        (static_cast<double>(samples) * p->width * static_cast<double>(p->height) * p->framerate + 5e8) / 1e9);
    if (code == 3 || code == 4) {
        const bool high = p->framerate == 48000.0;
        const int maxStream = high ? 651041 : 1302083;
        const int maxComponent = high ? 520833 : 1041666;
        if (p->codestreamsize > maxStream)
            return false;
        for (int c = 0; c < 3; ++c)
            if (p->componentsize[c] > maxComponent)
                return false;
        return true;
    }
    if (IsBroadcast(code)) {
        static const int kBits[] = {200, 200, 200, 400, 800, 1600};
        static const int kSamples[] = {65, 130, 195, 260, 520, 520, 520};
        const int level = code & 7;
        if (level == 0)
            return false;
        if (level <= 6) {
            if (p->lossless || mbps <= 0 || mbps > kBits[level - 1])
                return false;
        }
        return msps > 0 && msps <= kSamples[level - 1];
    }
    if (IsImf(code)) {
        static const int kSamples[] = {65, 130, 195, 260, 520, 1200, 2400, 4800, 9600, 19200, 38400};
        static const int kBits[] = {200, 400, 800, 1600, 3200, 6400, 12800, 25600, 51200};
        const int main = code & 0xf;
        const int sub = (code >> 4) & 0xf;
        if (main > 11 || sub > 9)
            return false;
        if (sub > 0 && (p->lossless || mbps <= 0 || mbps > kBits[sub - 1]))
            return false;
        if (main > 0 && (msps <= 0 || msps > kSamples[main - 1]))
            return false;
        return true;
    }
    return true;
}

void HardwareCapability(Param* p)
{
    std::memset(p->hwcapable, 0, sizeof(p->hwcapable));
    const int code = p->profile;
    const int family = code & 0xff00;
    if ((code & 0xfff8) == 0x200 || (code & 0xfff8) == 0x300 || (family >= 0x600 && family <= 0x900))
        return;
    if (p->width > 4096 || p->height > 2160)
        return;
    const bool class2k = p->width <= 2048 && p->height <= 1080;
    if (p->components != 3 || p->bitdepth < 8 || p->bitdepth > 16 || p->xtiles != 1 || p->ytiles != 1)
        return;
    if ((p->wavelet != 0 && p->wavelet != 2) || (p->orgflags & 4) || !(p->orgflags & 1) || !IsCprl(p) ||
        p->layers != 1)
        return;
    if (!p->useprecincts || !CinemaPrecincts(p, p->precinct_count) || p->slope > 0)
        return;
    for (int c = 0; c < 3; ++c)
        if (p->visualweight_count[c] > 0)
            return;
    const int w = p->cblk_width;
    const int h = p->cblk_height;
    if (!((w == 32 && h == 32) || (w == 64 && h == 32) || (w == 64 && h == 64) || (w == 128 && h == 32)))
        return;
    if (p->levels > 6)
        return;

    const bool r2 = !(w == 32 && h == 32) || p->wavelet == 2 || (class2k && p->levels != 5) ||
                    (!class2k && p->levels != 6) || p->bitdepth > 12;
    const bool r8 = (p->wavelet == 2 && p->bitdepth > 10) || p->bitdepth > 12;
    const bool progressive444 = p->interlaced == 0 && p->subsampling == 0;
    std::uint32_t* w11 = &p->hwcapable[11];
    std::uint32_t* w12 = &p->hwcapable[12];
    std::uint32_t* w13 = &p->hwcapable[13];
    if (class2k) {
        if (!r8) {
            *w13 |= QEMRENDER_J2K_HW_INTOP;
            if (progressive444)
                *w11 |= QEMRENDER_J2K_HW_INTOP;
        }
        if (!r2) {
            *w13 |= QEMRENDER_J2K_HW_RAW;
            if (progressive444 && p->width >= 1280 && p->height >= 720)
                *w11 |= QEMRENDER_J2K_HW_RAW;
        }
    } else {
        if (!r8) {
            *w13 |= QEMRENDER_J2K_HW_INTOP;
            if (progressive444)
                *w12 |= QEMRENDER_J2K_HW_INTOP;
        }
        if (!r2 && progressive444) {
            const bool shape = (p->width == 4096 && p->height <= 2160) || (p->height == 2160 && p->width <= 4096);
            if (shape && p->height >= 1600 && p->width >= 3072)
                *w12 |= QEMRENDER_J2K_HW_RAW;
        }
    }
}

void RateBudget(Param* p)
{
    if (!(p->legacymodeflags & 1) && !p->lossless) {
        int share[3];
        const int size = p->codestreamsize;
        if (size > 0) {
            if (p->mctransform || p->subsampling) {
                share[0] = static_cast<int>(static_cast<std::int64_t>(size) * 70 / 100);
                share[1] = share[2] = static_cast<int>(static_cast<std::int64_t>(size) * 15 / 100);
            } else {
                share[0] = share[1] = share[2] = size / 3;
            }
        } else {
            for (int c = 0; c < 3; ++c)
                share[c] = p->componentsize[c];
        }
        for (int c = 0; c < 3; ++c) {
            const int present = p->componentsize[c];
            p->componentsize[c] = (present > 0 && present < share[c]) ? present : share[c];
        }
    }
    p->guardbits = (p->width <= 2048 && p->height <= 1080) ? 1 : 2;
}

}  // namespace

extern "C" {

int qemrender_jpeg2000_codestream_param_init(Param* p, int profile)
{
    if (!p)
        return 0;
    std::memset(p, 0, sizeof(*p));
    p->xtiles = 1;
    p->ytiles = 1;
    p->orgflags = 1;
    p->bitdepth = 12;
    p->components = 3;
    p->framerate = 24000.0;
    p->layers = 1;
    p->mctransform = 1;
    p->levels = 5;
    p->cblk_width = 32;
    p->cblk_height = 32;
    p->useprecincts = 1;
    for (int i = 0; i < 7; ++i)
        p->precinct_width[i] = p->precinct_height[i] = kDefaultPrecincts[i];
    p->precinct_count = 6;
    p->guardbits = 1;
    p->stepsize_count = 3 * p->levels + 1;
    for (int i = 0; i < p->stepsize_count; ++i)
        p->stepsizes[i] = kDefaultSteps[i];
    std::snprintf(p->comment, sizeof(p->comment), "Created with Moravent %d.%d.%d.%d", 6, 0, 0, 0);
    if (profile != -1)
        return qemrender_jpeg2000_codestream_param_set_profile(p, profile);
    return 1;
}

#define QEM_J2K_SETTER(name, field, mask, bit)                                                              \
    int qemrender_jpeg2000_codestream_param_set_##name(Param* p, int value)                                 \
    {                                                                                                       \
        return p ? Store(p, &p->field, value, mask, bit) : 0;                                               \
    }

QEM_J2K_SETTER(xsize, width, &p->setmask_a, kMaskWidth)
QEM_J2K_SETTER(ysize, height, &p->setmask_a, kMaskHeight)
QEM_J2K_SETTER(bitdepth, bitdepth, &p->setmask_a, kMaskBitdepth)
QEM_J2K_SETTER(interlaced, interlaced, &p->setmask_a, kMaskInterlaced)
QEM_J2K_SETTER(subsampling, subsampling, &p->setmask_a, kMaskSubsampling)
QEM_J2K_SETTER(xtiles, xtiles, &p->setmask_a, kMaskXtiles)
QEM_J2K_SETTER(ytiles, ytiles, &p->setmask_a, kMaskYtiles)
QEM_J2K_SETTER(orgflags, orgflags, &p->setmask_a, kMaskOrgflags)
QEM_J2K_SETTER(progression, progression, &p->setmask_b, kMaskProgression)
QEM_J2K_SETTER(levels, levels, &p->setmask_b, kMaskLevels)
QEM_J2K_SETTER(useprecincts, useprecincts, &p->setmask_b, kMaskUsePrecincts)
QEM_J2K_SETTER(lossless, lossless, nullptr, 0)
QEM_J2K_SETTER(codestreamsize, codestreamsize, nullptr, 0)
QEM_J2K_SETTER(slope, slope, nullptr, 0)
QEM_J2K_SETTER(legacymodeflags, legacymodeflags, nullptr, 0)

#undef QEM_J2K_SETTER

int qemrender_jpeg2000_codestream_param_set_framerate(Param* p, int value)
{
    if (!p)
        return 0;
    p->framerate = static_cast<double>(value);
    p->setmask_a |= kMaskFramerate;
    p->valid = 0;
    return 1;
}

int qemrender_jpeg2000_codestream_param_set_mctransform(Param* p, int value)
{
    return p ? Store(p, &p->mctransform, value ? 1 : 0, &p->setmask_b, kMaskMctransform) : 0;
}

int qemrender_jpeg2000_codestream_param_set_componentsize(Param* p, const int sizes[3])
{
    if (!p || !sizes)
        return 0;
    for (int c = 0; c < 3; ++c)
        p->componentsize[c] = sizes[c];
    p->valid = 0;
    return 1;
}

int qemrender_jpeg2000_codestream_param_set_wavelet(Param* p, int value)
{
    if (!p)
        return 0;
    if (value != 0 && value != 2)
        return Fail(p);
    return Store(p, &p->wavelet, value, &p->setmask_b, kMaskWavelet);
}

int qemrender_jpeg2000_codestream_param_set_codeblocksize(Param* p, int code)
{
    static const int kSizes[5][2] = {{128, 32}, {64, 32}, {32, 32}, {64, 64}, {32, 64}};
    if (!p)
        return 0;
    if (code < 0 || code > 4)
        return Fail(p);
    p->cblk_width = kSizes[code][0];
    p->cblk_height = kSizes[code][1];
    p->setmask_b |= kMaskCodeblock;
    p->valid = 0;
    return 1;
}

int qemrender_jpeg2000_codestream_param_set_precincts(Param* p, const int values[], int count)
{
    if (!p || !values || count <= 0)
        return 0;
    if (count > 7)
        return Fail(p);
    for (int i = 0; i < count; ++i) {
        p->precinct_width[i] = 1 << ((values[i] >> 4) & 15);
        p->precinct_height[i] = 1 << (values[i] & 15);
    }
    p->precinct_count = count;
    p->setmask_b |= kMaskPrecincts;
    p->valid = 0;
    return 1;
}

int qemrender_jpeg2000_codestream_param_set_stepsizes(Param* p, const int values[], int count)
{
    if (!p || !values || count <= 0)
        return 0;
    if (count > 19)
        return Fail(p);
    for (int i = 0; i < count; ++i)
        p->stepsizes[i] = values[i];
    p->stepsize_count = count;
    p->setmask_c |= kMaskSteps;
    p->valid = 0;
    return 1;
}

int qemrender_jpeg2000_codestream_param_set_visualfactors(Param* p, int component, const double values[], int count)
{
    if (!p || !values || component < 0 || component > 2 || count < 1 || count > 19)
        return 0;
    for (int i = 0; i < count; ++i)
        p->visualweights[component][i] = values[i];
    p->visualweight_count[component] = count;
    p->valid = 0;
    return 1;
}

int qemrender_jpeg2000_codestream_param_set_comment(Param* p, const char* text)
{
    if (!p || !text)
        return 0;
    const std::size_t length = std::strlen(text);
    if (length < 1 || length > 63)
        return Fail(p);
    std::memcpy(p->comment, text, length + 1);
    p->valid = 0;
    return 1;
}

int qemrender_jpeg2000_codestream_param_set_profile(Param* p, int code)
{
    if (!p)
        return 0;
    if (!((code >= 0 && code <= 4) || IsBroadcast(code) || IsImf(code)))
        return Fail(p);
    if (!(p->setmask_a & kMaskXtiles) || !(p->setmask_a & kMaskYtiles)) {
        int tiles = 0;
        if (code == 3 || code == 4 || (code & 0xff00) == 0x100 || IsImf(code))
            tiles = 1;
        else if ((code & 0xff00) == 0x200 || (code & 0xff00) == 0x300)
            tiles = 2;
        if (tiles) {
            if (!(p->setmask_a & kMaskXtiles))
                p->xtiles = tiles;
            if (!(p->setmask_a & kMaskYtiles))
                p->ytiles = tiles;
        }
    }
    if (!(p->setmask_a & kMaskOrgflags)) {
        if (code == 4)
            p->orgflags = 3;
        else if (code > 2)
            p->orgflags = 1;
    }
    p->profile = code;
    p->setmask_a |= kMaskProfile;
    p->valid = 0;
    return 1;
}

int qemrender_jpeg2000_codestream_param_validate(Param* p, int mode, int* valid_out)
{
    if (!p)
        return 0;
    int result = 0;
    [&] {
        const std::uint32_t required = kMaskWidth | kMaskHeight | kMaskBitdepth | kMaskInterlaced | kMaskSubsampling;
        if ((p->setmask_a & required) != required)
            return (void)Fail(p);
        if (p->width <= 0 || p->height <= 0 || p->bitdepth <= 0)
            return (void)Fail(p);
        if ((mode & 3) != 3 && !(p->setmask_a & kMaskFramerate))
            return (void)Fail(p);

        if (p->components != 3 || p->layers != 1 || p->levels < 1 || p->levels > 6)
            return (void)Fail(p);
        if (p->useprecincts && p->precinct_count != p->levels + 1)
            return (void)Fail(p);
        if ((p->orgflags & 3) && p->progression != 0)
            return (void)Fail(p);
        const int bands = 3 * p->levels + 1;
        if (p->stepsize_count != bands)
            return (void)Fail(p);
        if (!p->lossless) {
            bool weighted = false;
            for (int c = 0; c < 3; ++c)
                weighted = weighted || p->visualweight_count[c] > 0;
            if (weighted)
                for (int c = 0; c < 3; ++c)
                    if (p->visualweight_count[c] != bands)
                        return (void)Fail(p);
        } else {
            static const int kGain[3] = {1, 1, 2};
            p->stepsizes[0] = (p->bitdepth + p->guardbits + 1) << 11;
            for (int i = 1; i < 19; ++i)
                p->stepsizes[i] =
                    i < p->stepsize_count ? (p->bitdepth + kGain[(i - 1) % 3] + p->guardbits + 1) << 11 : 0;
            if (p->slope != 0 || p->wavelet != 2)
                return (void)Fail(p);
        }
        if (!(mode & 1) && !ProfileRules(p))
            return (void)Fail(p);
        if (!(mode & 2) && !RateRules(p))
            return (void)Fail(p);
        p->valid = 1;
        HardwareCapability(p);
        if (p->error)
            return;
        RateBudget(p);
        result = 1;
    }();
    if (valid_out)
        *valid_out = (result == 1 && p->valid && !p->error) ? 1 : 0;
    return result;
}

int qemrender_jpeg2000_codestream_param_get_status(const Param* p, int* status_out)
{
    if (!p || !status_out)
        return 0;
    *status_out = (p->valid && !p->error) ? 1 : 0;
    return 1;
}

int qemrender_jpeg2000_codestream_param_get_hwcapable(const Param* p, std::uint32_t record_out[14])
{
    if (!p || !record_out || !p->valid || p->error)
        return 0;
    std::memcpy(record_out, p->hwcapable, sizeof(p->hwcapable));
    return 1;
}

}  // extern "C"
