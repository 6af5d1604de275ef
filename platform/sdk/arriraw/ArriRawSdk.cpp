/*
 * Turns ARRIRAW frames in memory into interleaved 16-bit RGB and computes the colour data that
 * belongs to them. ParseHeader fills the metadata, from which the settings take their values and
 * derive white balance gains and matrices. The decoder parses the header again for each frame,
 * unpacks the samples into a mosaic, passes that to the installed demosaicer and copies its RGBA
 * result into the image without alpha. Before a picture can be decoded, a demosaicer must be
 * installed, setup called and the image allocated at the frame's size. The demosaicer pointer is
 * shared by the whole process, while the working buffers belong to each thread.
 */
#include "platform/sdk/arriraw/ArriRawSdk.h"

#include "platform/os/BufferedFile.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace ArriRaw {
namespace {

constexpr std::uint32_t kMagic = 0x49525241;  // "ARRI" little-endian
// Atomic because it may be installed on one thread while others decode. While it is null, picture
// decoding returns error 15.
std::atomic<Demosaicer> gDemosaicer{nullptr};

// A view of the header bytes that does not own them. A read that would pass the end gives 0, so a
// truncated header yields zero fields, which ParseHeader then rejects or replaces with defaults.
// Values go through memcpy because the buffer need not be aligned.
struct Bytes {
    const unsigned char* p;
    std::size_t size;
    bool big;
    std::uint32_t U32(std::size_t at) const
    {
        if (at + 4 > size)
            return 0;
        std::uint32_t v;
        std::memcpy(&v, p + at, 4);
        return big ? __builtin_bswap32(v) : v;
    }
    std::uint16_t U16(std::size_t at) const
    {
        if (at + 2 > size)
            return 0;
        std::uint16_t v;
        std::memcpy(&v, p + at, 2);
        return big ? __builtin_bswap16(v) : v;
    }
    // Goes through U32 so that the byte order is applied before the bits are taken as a float. NaN
    // and infinity become 0, which lets later range checks use plain comparisons.
    float F32(std::size_t at) const
    {
        const std::uint32_t u = U32(at);
        float f;
        std::memcpy(&f, &u, 4);
        return std::isfinite(f) ? f : 0.0f;
    }
};

// Runs body(first, last) over `threads` consecutive bands of [0, count)
// (at most one band per grain items), the calling thread taking the last.
// Where no further thread can be started, the calling thread does the
// bands that have none.
template <class Body>
void ForBands(std::size_t count, int threads, std::size_t grain, Body body)
{
    // The band count is limited by both threads and work: 200000 items with a grain of 65536 and 8
    // threads give 200000 / 65536 = 3 bands. Less than one grain of work gives 0, raised to 1, so
    // the calling thread does it all and body still runs once for a count of 0.
    const std::size_t bands =
        std::max<std::size_t>(1, std::min<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)),
                                                       count / std::max<std::size_t>(grain, 1)));
    // Neighbouring bands share the same computed boundary, so nothing is skipped or done twice.
    // Ten items in 3 bands split into 0-3, 3-6 and 6-10.
    auto band = [&](std::size_t b) { body(count * b / bands, count * (b + 1) / bands); };
    std::vector<std::thread> workers;
    std::size_t started = 0;
    try {
        // The counter goes up only after a thread exists, so when a start fails it names the first
        // band without a thread.
        for (; started + 1 < bands; ++started)
            workers.emplace_back(band, started);
    } catch (const std::system_error&) {
    }
    // With every thread started this runs just the last band; after a failed start it also runs
    // the ones left over.
    for (std::size_t b = started; b < bands; ++b)
        band(b);
    // The workers use body, count and bands by reference, so they must finish before this call
    // returns.
    for (std::thread& w : workers)
        w.join();
}

// Row-major product a * b. It is built in a local matrix, so out may be the same object as a or b.
void Multiply(ColorMatrix& out, const ColorMatrix& a, const ColorMatrix& b)
{
    ColorMatrix r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (int k = 0; k < 3; ++k)
                s += a.m[3 * i + k] * b.m[3 * k + j];
            r.m[3 * i + j] = s;
        }
    out = r;
}

}  // namespace

// Decoding loads the pointer once a frame, so a change takes effect from the next load. The
// function must stay callable while a decode that already loaded it is running.
void SetDemosaicer(Demosaicer demosaicer)
{
    gDemosaicer.store(demosaicer);
}

// Errors found before the reset leave m as it was; later ones (version, short version 3 header,
// image size) leave it partly filled, so use m only after success.
ErrorValue ParseHeader(RawImageMetadata& m, const void* buffer, std::size_t size)
{
    // Sixteen bytes cover the magic, the offset word at 8 and the version at 12, which are enough
    // to choose a layout.
    if (!buffer || size < 16)
        return {1, "header too short"};
    Bytes b{static_cast<const unsigned char*>(buffer), size, false};
    // The magic is tried in little-endian order first, then byte-swapped; the order that matches
    // is used for the version and the older layouts.
    if (b.U32(0) != kMagic) {
        b.big = true;
        if (b.U32(0) != kMagic)
            return {2, "not an ARRIRAW header"};
    }
    // Clears values of an earlier frame. Versions 1 and 2 set no ND filter or sharpness, so those
    // stay at their defaults.
    m = RawImageMetadata();
    m.bigEndian = b.big;
    m.headerVersion = static_cast<int>(b.U32(12));
    if (m.headerVersion < 3) {
        if (m.headerVersion != 1 && m.headerVersion != 2)
            return {3, "unsupported header version"};
        m.dataOffset = b.U32(8);
        m.width = static_cast<int>(b.U32(16));
        m.height = static_cast<int>(b.U32(20));
        // The older layouts have no data type or camera type field read here, so the version
        // stands in for the first and the second is fixed at 1.
        m.dataType = m.headerVersion;
        m.cameraType = 1;
        m.iso = static_cast<int>(b.U32(72));
        m.colorTemperature = b.U32(76);
        m.tint = b.F32(80);
        m.colorSpace = static_cast<int>(b.U32(84));
        m.colorEncoding = static_cast<int>(b.U32(88));
        m.processingVersion = b.F32(92);
        for (int k = 0; k < 3; ++k)
            m.burntInWhiteBalance[k] = b.F32(96 + 4 * k);
    } else {
        // From version 3 on, the fields are read as little-endian whichever way the magic was
        // stored; bigEndian has already recorded the magic's order.
        b.big = false;
        if (size < 4096)
            return {1, "header too short"};
        m.width = static_cast<int>(b.U32(20));
        m.height = static_cast<int>(b.U32(24));
        m.dataType = static_cast<int>(b.U32(28));
        m.dataOffset = b.U32(68);
        m.dataSize = b.U32(72);
        m.cameraType = static_cast<int>(b.U32(356));
        m.iso = static_cast<int>(b.U32(360));
        m.colorTemperature = b.U32(364);
        m.tint = b.F32(368);
        m.colorSpace = static_cast<int>(b.U32(372));
        m.colorEncoding = static_cast<int>(b.U32(376));
        m.ndFilter = b.U16(380);
        m.processingVersion = b.F32(384);
        for (int k = 0; k < 3; ++k)
            m.burntInWhiteBalance[k] = b.F32(388 + 4 * k);
        m.sharpness = b.F32(400);
    }
    // These limits also keep later arithmetic in range: at 16384 x 16384 the packed size is 24576
    // * 16384 = 402653184 bytes, which fits in 32 bits.
    if (m.width <= 0 || m.height <= 0 || m.width > 16384 || m.height > 16384)
        return {4, "invalid image size"};
    // Eight 12-bit samples take 12 bytes, or three 32-bit words, so a width of 2880 gives 360 * 12
    // = 4320 bytes a line. UnpackMosaic does not use this value; it works out its own need from
    // the pixel count.
    if (m.headerVersion < 3)
        m.dataSize = static_cast<std::uint32_t>(m.width / 8 * 3 * 4) * static_cast<std::uint32_t>(m.height);
    // A missing, non-finite or non-positive gain becomes 1, so it has no effect as a factor.
    for (double& w : m.burntInWhiteBalance)
        if (w <= 0)
            w = 1;
    // An unset or implausible temperature falls back to 5600, the point where the computed red and
    // blue gains are both 1. It also keeps zero away from the divisions in the settings.
    if (m.colorTemperature < 1000 || m.colorTemperature > 50000)
        m.colorTemperature = 5600;
    return {};
}

template <typename T>
ErrorValue RgbImageDataTpl<T>::allocInterleavedImage(int height, int width, const char* layout, int)
{
    if (height <= 0 || width <= 0 || !layout || std::strcmp(layout, "RGB") != 0)
        return {5, "unsupported image layout"};
    // The cast comes first so that the product is computed in size_t and not in int. If memory
    // runs out, the previous samples are gone and channelData returns null, which the decoder
    // checks before writing.
    mData.reset(new (std::nothrow) T[static_cast<std::size_t>(height) * width * 3]);
    if (!mData)
        return {6, "out of memory"};
    mWidth = width;
    mHeight = height;
    return {};
}

// The template's member is defined in this source file, so only the sample type instantiated here
// can be linked from elsewhere.
template class RgbImageDataTpl<std::uint16_t>;

// The white balance gains are computed from temperature and tint, while the burnt-in gains are
// kept beside them as read. Anamorph, downsampling mode and debayering mode are not touched. If
// the gains cannot be computed, the other values have already been replaced.
ErrorValue ArriRawDecoderSettings::setFromFileHeader(const RawImageMetadata& m)
{
    mCameraType = m.cameraType;
    mProcessingVersion = m.processingVersion;
    mTemperature = m.colorTemperature;
    mTint = m.tint;
    mColorSpace = m.colorSpace;
    mColorEncoding = m.colorEncoding;
    mIso = m.iso;
    mNdFilter = m.ndFilter;
    std::copy(m.burntInWhiteBalance, m.burntInWhiteBalance + 3, mBurntIn);
    mSharpness = m.sharpness;
    return calcWhiteBalanceGainFactors(mTemperature, mTint, mWhiteBalance[0], mWhiteBalance[1], mWhiteBalance[2]);
}

// Accepts 0 to 4 inclusive; a refused version leaves the current one in place.
ErrorValue ArriRawDecoderSettings::setProcessingSettingsVersion(double version)
{
    if (version < 0 || version > 4)
        return {7, "unsupported processing version"};
    mProcessingVersion = version;
    return {};
}

void ArriRawDecoderSettings::getBurntInWhiteBalance(double& r, double& g, double& b) const
{
    r = mBurntIn[0], g = mBurntIn[1], b = mBurntIn[2];
}

// At 5600 red and blue are both 1; at 11200 red is about 1.414 and blue about 0.707, each the
// inverse of the other. A tint of 10 gives green 0.9, and from 90 upwards green stays at its floor
// of 0.1. On error the outputs are not written.
ErrorValue ArriRawDecoderSettings::calcWhiteBalanceGainFactors(double temperature, double tint, double& r, double& g,
                                                               double& b) const
{
    if (temperature <= 0)
        return {8, "invalid colour temperature"};
    // Gains that make a grey of the given temperature neutral: red rises
    // and blue falls with the temperature; the tint moves green.
    r = std::pow(temperature / 5600.0, 0.5);
    b = std::pow(5600.0 / temperature, 0.5);
    g = std::max(0.1, 1.0 - tint / 100.0);
    return {};
}

void ArriRawDecoderSettings::getWhiteBalance(double& r, double& g, double& b) const
{
    r = mWhiteBalance[0], g = mWhiteBalance[1], b = mWhiteBalance[2];
}

void ArriRawDecoderSettings::setWhiteBalance(double r, double g, double b, bool)
{
    mWhiteBalance[0] = r, mWhiteBalance[1] = g, mWhiteBalance[2] = b;
}

void ArriRawDecoderSettings::getDownsamplingSetting(double& anamorph, double& sharpness, int& mode) const
{
    anamorph = mAnamorph, sharpness = mSharpness, mode = mDownsamplingMode;
}

// The sharpness shares its field with the one taken from the header, so whichever of this and
// setFromFileHeader runs last decides it.
void ArriRawDecoderSettings::setDownsamplingSetting(double anamorph, double sharpness, int mode)
{
    mAnamorph = anamorph, mSharpness = sharpness, mDownsamplingMode = mode;
}

ErrorValue ArriRawDecoderSettings::calcColorMatrixV1(ColorMatrix& out, double temperature, int cameraType,
                                                     int colorSpace) const
{
    // The camera type is only checked; types 1 and 2 give the same matrix.
    if (cameraType != 1 && cameraType != 2)
        return {9, "unsupported camera type"};
    if (temperature <= 0)
        return {8, "invalid colour temperature"};
    // Camera RGB to the working space: a saturation matrix whose strength
    // follows the temperature and the colour space.
    const double s = 0.05 * (1 + colorSpace % 4) * std::min(2.0, 5600.0 / temperature);
    // Each row sums to 1, so grey stays grey. With colour space 0 at 5600, s is 0.05, the diagonal
    // about 1.0333 and the other entries about -0.0167. Temperatures below 2800 gain no further
    // strength because the factor is capped at 2.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out.m[3 * i + j] = (i == j ? 1 + 2 * s / 3 : -s / 3);
    return {};
}

// Uses the version 1 matrix for camera type 2 and colour space 0, then scales it evenly for the ND
// filter. A value of 1000 doubles the matrix and 0 leaves it unchanged.
ErrorValue ArriRawDecoderSettings::calcLogCMatrixV3(ColorMatrix& out, double temperature, std::uint16_t nd) const
{
    ColorMatrix v1;
    const ErrorValue e = calcColorMatrixV1(v1, temperature, 2, 0);
    if (e.isError())
        return e;
    ColorMatrix nd_;
    // Indices 0, 4 and 8 are the diagonal; the rest of the matrix is already zero by default.
    for (int k = 0; k < 3; ++k)
        nd_.m[4 * k] = std::pow(2.0, nd / 1000.0);
    Multiply(out, v1, nd_);
    return {};
}

// Colour spaces 2 and 4 get a matrix whose rows each sum to 1, which keeps neutral colours
// neutral. Every other value gets the identity, not an error.
ErrorValue ArriRawDecoderSettings::getColorSpaceMatrixV3(ColorMatrix& out, int colorSpace) const
{
    out = ColorMatrix();
    if (colorSpace == 2 || colorSpace == 4) {
        const double wide[9] = {0.9, 0.08, 0.02, 0.05, 0.9, 0.05, 0.02, 0.08, 0.9};
        std::copy(wide, wide + 9, out.m);
    }
    return {};
}

ErrorValue ArriRawImageReader::read(RawImageMetadata& metadata, const char* fileName)
{
    if (!fileName)
        return {10, "no file name"};
    // The header's bytes through the media I/O layer.
    qemos::BufferedFile file;
    // 4096 bytes is what ParseHeader demands for version 3 and later. A shorter file is still
    // passed on with the count really read, so the parser decides whether that is enough.
    std::vector<char> header(4096);
    std::size_t got = 0;
    if (file.Open(fileName, qemos::BufferedFile::ReadOnly) != 0 ||
        file.ReadAt(0, header.data(), header.size(), &got) != 0 || got == 0)
        return {11, "cannot read the file"};
    return ParseHeader(metadata, header.data(), got);
}

ErrorValue ArriRawImageDecoder::read(RawImageMetadata& metadata, const void* buffer, std::size_t size)
{
    return ParseHeader(metadata, buffer, size);
}

// Keeps a copy, so settings changed afterwards reach the decoder only through another setup call.
ErrorValue ArriRawImageDecoder::setup(const ArriRawDecoderSettings& settings)
{
    mSettings = settings;
    mReady = true;
    return {};
}

ErrorValue UnpackMosaic(std::vector<std::uint16_t>& mosaic, const RawImageMetadata& m, const void* buffer,
                        std::size_t size, int threads)
{
    const std::size_t pixels = static_cast<std::size_t>(m.width) * m.height;
    const auto* p = static_cast<const unsigned char*>(buffer);
    // Only data type 4 under a version 3 or later header means 16-bit samples; everything else is
    // unpacked as packed 12-bit.
    const bool sixteen = m.headerVersion >= 3 && m.dataType == 4;
    // An odd last sample still needs a whole three-byte group: 5 pixels require 3 groups, or 9
    // bytes.
    const std::size_t need = sixteen ? pixels * 2 : (pixels + 1) / 2 * 3;
    // The offset is compared first so that the subtraction cannot wrap around below zero.
    if (m.dataOffset > size || size - m.dataOffset < need)
        return {12, "frame data beyond the buffer"};
    mosaic.resize(pixels);
    p += m.dataOffset;
    std::uint16_t* out = mosaic.data();
    if (sixteen) {
        ForBands(pixels, threads, 1 << 16, [&](std::size_t first, std::size_t last) {
            for (std::size_t k = first; k < last; ++k)
                out[k] = static_cast<std::uint16_t>(p[2 * k] | p[2 * k + 1] << 8);
        });
        return {};
    }
    // Two samples in each group of three bytes: the low 12 bits are the
    // even sample, the high 12 bits the odd one. Bands of whole groups.
    const std::size_t groups = pixels / 2;
    ForBands(groups, threads, 1 << 15, [&](std::size_t first, std::size_t last) {
        const unsigned char* g = p + 3 * first;
        for (std::size_t k = 2 * first; k < 2 * last; k += 2, g += 3) {
            // The shift by 4 moves 12 bits to the top of 16, so 0xFFF becomes 0xFFF0. The bytes 34
            // 12 AB give 0x234 and 0xAB1, stored as 0x2340 and 0xAB10.
            out[k] = static_cast<std::uint16_t>((g[0] | (g[1] & 0x0F) << 8) << 4);
            out[k + 1] = static_cast<std::uint16_t>((g[1] >> 4 | g[2] << 4) << 4);
        }
    });
    // The bands cover whole pairs only, so the odd last sample is taken here from the low 12 bits
    // of the final group.
    if (pixels % 2) {
        const unsigned char* g = p + groups * 3;
        out[pixels - 1] = static_cast<std::uint16_t>((g[0] | (g[1] & 0x0F) << 8) << 4);
    }
    return {};
}

ErrorValue ArriRawImageDecoder::read(RgbImageDataTpl<std::uint16_t>& image, const void* buffer, std::size_t size)
{
    if (!mReady)
        return {13, "decoder not set up"};
    RawImageMetadata m;
    ErrorValue e = ParseHeader(m, buffer, size);
    if (e.isError())
        return e;
    // The image is not resized here. A null channel means it was not allocated or its allocation
    // failed.
    if (image.width() != m.width || image.height() != m.height || !image.channelData(0))
        return {14, "image of the wrong size"};
    // The mosaic and the demosaiced picture of the thread's last frame are
    // kept for its next one (frames of a clip share their size), so their
    // memory is not requested and cleared again for every frame.
    thread_local std::vector<std::uint16_t> mosaic, rgba;
    try {
        // Both buffers grow inside the try block, so running out of memory becomes an error value
        // and not an exception to the caller.
        e = UnpackMosaic(mosaic, m, buffer, size, mCpus);
        if (e.isError())
            return e;
        rgba.resize(static_cast<std::size_t>(m.width) * m.height * 4);
    } catch (const std::bad_alloc&) {
        return {6, "out of memory"};
    }
    // Loaded once into a local, so the pointer tested is the pointer called even if another thread
    // installs a different one in between.
    const Demosaicer demosaic = gDemosaicer.load();
    if (!demosaic)
        return {15, "no demosaicer installed"};
    // The debayering mode is the only setting that reaches the samples here; white balance and the
    // colour matrices are not applied to the picture.
    if (!demosaic(rgba.data(), mosaic.data(), m.width, m.height, mSettings.getDeBayeringMode()))
        return {16, "demosaicing failed"};
    std::uint16_t* const out = image.channelData(0);
    const std::uint16_t* const in = rgba.data();
    // Drops the fourth sample of each pixel while copying. Bands write separate pixels, so they
    // need no locking.
    ForBands(static_cast<std::size_t>(m.width) * m.height, mCpus, 1 << 16, [&](std::size_t first, std::size_t last) {
        for (std::size_t k = first; k < last; ++k) {
            out[3 * k] = in[4 * k];
            out[3 * k + 1] = in[4 * k + 1];
            out[3 * k + 2] = in[4 * k + 2];
        }
    });
    return {};
}

}  // namespace ArriRaw
