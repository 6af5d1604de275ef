/*
 * Reads OpenEXR frame files into interleaved RGBA pixels and writes frames back as half-float
 * files. A read starts in OpenFileAndAnalyzeHeader, which sets the size, layer, sampling and
 * depths that ReadFloats and ReadHalves then depend on; AnalyzeHeader stops after that step. For
 * writing, CreateHeader must first settle pixel type, compression and line pitch; PutFrame then
 * encodes into memory and hands the finished bytes to the disk writer. The default compression and
 * the thread count are shared by the whole process.
 */
#include "omek/image/OmekExr.h"

#include "omek/image/OmekImageLog.h"
#include "platform/os/BlockWriter.h"
#include "platform/os/BufferedFile.h"
#include "qemcore/Blob.h"
#include "qemcore/OmekOption.h"
#include "qemcore/Trigraph.h"

#include <Iex.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <ImfRgbaFile.h>
#include <ImfThreading.h>
#include <half.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <strings.h>
#include <thread>
#include <vector>

#define EXR_ERROR(text) OMEK_IMAGE_ERROR(OMEK_EXR_SOURCE, text)

namespace {

// The name is what ParseCompression matches; the description is the text for display, and where it
// is null CompressionText shows the name instead.
struct Compression {
    const char* name;
    const char* description;
};

// The index of an entry is its Imf::Compression number, so the order must follow OpenEXR's
// enumeration.
const Compression kCompressions[] = {
    { "None", nullptr },   { "RLE", nullptr },  { "ZIPS", "Zip (1 scanline)" }, { "ZIP", "Zip (16 scanlines)" },
    { "PIZ", "PIZ Wavelet (32 scanlines)" },     { "PXR24", nullptr },             { "B44", nullptr },
    { "B44A", nullptr },
};
// Must equal the length of the table. A file compressed with a later method, such as DWAA, gets an
// empty text from CompressionText, and CreateHeader does not accept its number.
constexpr int kCompressionCount = 8;

// "[OPENEXR-FILEFORMAT]": written only while the configuration files are read.
int gDefaultCompression = 4;  // PIZ
// Used by CreateHeader when the options name no pixel type; PutFrame reads it as four 16-bit
// integers a pixel.
constexpr int kDefaultPixel = 6;

// Zero until GlobalThreads() has run, so it is to be read through that function.
int gThreads = 0;

// OpenEXR reads a frame file through the media I/O layer (a buffered file
// of platform/os), not by its name, so that the transfer fault hook reaches
// every byte it reads and a read the disk refuses fails the frame with its
// reason.
class LayerIStream : public Imf::IStream {
public:
    // Failure is reported by throwing, as OpenEXR expects of a stream; the handlers around each
    // use turn it into a log entry and a failed frame.
    explicit LayerIStream(const char* name) : Imf::IStream(name)
    {
        if (mFile.Open(name, qemos::BufferedFile::ReadOnly) != 0 || mFile.Size(&mSize) != 0)
            throw Iex::IoExc(mFile.Failure());
    }
    bool read(char c[], int n) override
    {
        if (n < 0)
            throw Iex::InputExc(std::string("Reading a negative byte count of ") + fileName());
        // A file that ends too soon is told apart from a disk error: the first is bad input, the
        // second carries the reason kept by the file object.
        if (const int error = mFile.ReadExactly(c, static_cast<std::size_t>(n))) {
            if (error == ENODATA)
                throw Iex::InputExc(std::string("Early end of file: ") + fileName());
            throw Iex::IoExc(mFile.Failure());
        }
        // OpenEXR wants to know whether bytes remain after this read. In a file of 100 bytes, a
        // read that ends at byte 100 succeeds and still returns false.
        return mFile.Tell() < mSize;
    }
    std::uint64_t tellg() override { return static_cast<std::uint64_t>(mFile.Tell()); }
    void seekg(std::uint64_t pos) override
    {
        if (mFile.Seek(static_cast<std::int64_t>(pos)) != 0)
            throw Iex::IoExc(mFile.Failure());
    }

private:
    qemos::BufferedFile mFile;
    // Taken once when the file is opened; read() measures the end of the file against it.
    std::int64_t mSize = 0;
};

// An OpenEXR file object over the layer's stream: the stream is a base
// made before the file object and gone after it.
struct LayerIStreamHolder {
    explicit LayerIStreamHolder(const char* name) : stream(name) {}
    LayerIStream stream;
};

template <class File>
class LayerFile : private LayerIStreamHolder, public File {
public:
    LayerFile(const char* name, int threads) : LayerIStreamHolder(name), File(stream, threads) {}
};

// The OpenEXR thread count, set once per process at the first analysis or
// frame read.
int GlobalThreads()
{
    // Callers that arrive while the first is still inside call_once wait for it, so none of them
    // returns a count that is not yet set.
    static std::once_flag once;
    std::call_once(once, [] {
        // hardware_concurrency() may return 0 when the number is unknown; that is counted as one
        // processor.
        const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
        gThreads = OmekExr::ThreadCountFor(processors);
        Imf::setGlobalThreadCount(gThreads);
        GlobalOmekLog.Logf(OmekLogTrace, gThreads, OMEK_EXR_SOURCE "Imf::setGlobalThreadCount() - %d", gThreads);
    });
    return gThreads;
}

// The half nearest v / 65535 for every 16-bit v.
const half* LinearTable()
{
    // Built by the first caller, with later ones sharing it; initialisation of a local static is
    // thread-safe. The table spares PutFrame a division and a float-to-half conversion for each
    // component: 0 gives 0.0 and 65535 gives exactly 1.0.
    static const std::vector<half> table = [] {
        std::vector<half> t(65536);
        for (int v = 0; v < 65536; ++v)
            t[static_cast<std::size_t>(v)] = half(static_cast<float>(v / 65535.0));
        return t;
    }();
    return table.data();
}

// OpenEXR has only HALF, FLOAT and UINT channels, and the latter two both take 32 bits.
[[maybe_unused]] int Depth(Imf::PixelType type)
{
    return type == Imf::HALF ? 16 : 32;
}

}  // namespace

OmekExr::OmekExr()
{
    mIsVirtual = true;           // OpenEXR opens the files itself
    mExpectedHeaderSize = 0;     // and no header bytes are read for it
    // Copied when the object is made, so a default configured later does not reach this object
    // until CreateHeader reads it again.
    mCompression = gDefaultCompression;
}

OmekExr::~OmekExr() = default;

bool OmekExr::SupportedPixelTypes(const int** list, int* count)
{
    // The list is static and stays owned here; callers must not free it. PutFrame takes 179 as
    // three floats a pixel and 180 as four.
    static const int types[] = { 179, 180 };
    if (list)
        *list = types;
    if (count)
        *count = 2;
    return true;
}

bool OmekExr::GetBitDepths(int* colour, int* alpha)
{
    if (colour)
        *colour = mColorBitDepth;
    if (alpha)
        *alpha = mAlphaBitDepth;
    // One known depth is enough, so a file that holds nothing but alpha also gives true.
    return mColorBitDepth > 0 || mAlphaBitDepth > 0;
}

// With layer "diffuse" the channel "R" is looked up as "diffuse.R"; with no layer it stays "R". It
// depends on mLayer, so the layer must be chosen before any lookup.
std::string OmekExr::LayerChannelName(const char* channel) const
{
    if (mLayer.empty())
        return channel;
    return mLayer + "." + channel;
}

int OmekExr::ParseCompression(const char* value)
{
    if (!value)
        return -1;
    // A number is returned without a range check; CreateHeader does that later. The text "-1"
    // therefore gives the same result as an unknown name, and CreateHeader has to look at the text
    // to tell them apart.
    if ((*value >= '0' && *value <= '9') || *value == '-' || *value == '+')
        return static_cast<int>(std::strtol(value, nullptr, 10));
    for (int i = 0; i < kCompressionCount; ++i) {
        const std::size_t n = std::strlen(kCompressions[i].name);
        // The character behind the name must end the word, or "ZIPS" would be taken for an entry
        // whose name is its beginning, such as "ZIP". The minimum keeps the index inside a value
        // shorter than the name. A comma also ends the word, since the value may be followed by
        // further options.
        const char after = value[std::min(n, std::strlen(value))];
        if (strncasecmp(value, kCompressions[i].name, n) == 0 && (after == 0 || after == ' ' || after == ','))
            return i;
    }
    return -1;
}

const char* OmekExr::CompressionText(int compression)
{
    if (compression < 0 || compression >= kCompressionCount)
        return "";
    return kCompressions[compression].description ? kCompressions[compression].description
                                                  : kCompressions[compression].name;
}

// Up to 8 processors one is left free, and beyond that the count stays at 8: 2 gives 1, 4 gives 3,
// 8 gives 7 and 16 gives 8. Zero or a negative count is treated as one processor.
int OmekExr::ThreadCountFor(int processors)
{
    const int n = processors < 1 ? 1 : processors;
    if (n <= 2)
        return 1;
    if (n <= 8)
        return n - 1;
    return 8;
}

// Returns the open file so that a frame read can go on with it, or null after logging the reason.
// It runs again for every frame, so the size, layer and sampling are those of the frame being
// read.
std::unique_ptr<Imf::RgbaInputFile> OmekExr::OpenFileAndAnalyzeHeader()
{
    // Cleared before anything can fail, so that a file which does not open leaves no layers or
    // properties of the previous one behind.
    mAnalysed = false;
    mHasChannelsOutsideLayers = false;
    mLayer.clear();
    mProperties = OmekPropertyContainer();
    const int threads = GlobalThreads();

    // Without an open frame the first one, number 0, is analysed. The name comes back as an array
    // that the caller has to free.
    std::unique_ptr<char[]> name(GetName(mOpenFrameId < 0 ? 0 : mOpenFrameId));
    if (!name) {
        EXR_ERROR("OmekExr::OpenFileAndAnalyzeHeader - GetName() failed");
        return nullptr;
    }
    std::unique_ptr<Imf::RgbaInputFile> file;
    try {
        // The constructor already reads the header and throws on a damaged file. Each handler only
        // logs; the empty pointer tested below is what reports the failure.
        file.reset(new LayerFile<Imf::RgbaInputFile>(name.get(), threads));
    } catch (const std::bad_alloc&) {
        EXR_ERROR("OmekExr::OpenFileAndAnalyzeHeader - std::bad_alloc exception thrown");
    } catch (const Iex::BaseExc& e) {
        EXR_ERROR("OmekExr::OpenFileAndAnalyzeHeader - Iex::BaseExc exception thrown");
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_EXR_SOURCE "%s", e.what());
    } catch (...) {
        EXR_ERROR("OmekExr::OpenFileAndAnalyzeHeader - unexpected exception thrown");
    }
    if (!file) {
        EXR_ERROR("OmekExr::OpenFileAndAnalyzeHeader - new Imf::RgbaInputFile() failed");
        return nullptr;
    }
    try {
        const Imf::Header& header = file->header();
        const Imath::Box2i& display = header.displayWindow();
        // The display window includes both of its corners, hence the 1: (0,0)-(1919,1079) is 1920
        // by 1080. The difference is taken in 64 bits because corners of opposite sign can exceed
        // an int.
        const std::int64_t w = static_cast<std::int64_t>(display.max.x) - display.min.x + 1;
        const std::int64_t h = static_cast<std::int64_t>(display.max.y) - display.min.y + 1;
        // The float frame must fit the clip's int byte counts.
        if (w <= 0 || h <= 0 || w > INT_MAX / 16 || h > INT_MAX || 16 * w * h > INT_MAX - 2 * 4096) {
            EXR_ERROR("OmekExr::OpenFileAndAnalyzeHeader - unsupported X|Y resolution");
            return nullptr;
        }
        // The limits just tested make these casts lossless and keep mLinePitch and mDataSize below
        // within an int.
        mX = static_cast<int>(w);
        mY = static_cast<int>(h);
        const float p = header.pixelAspectRatio();
        // The ratio is kept as two integers with the smaller side fixed at one million: 2.0
        // becomes 2000000:1000000 and 0.5 becomes 1000000:2000000. Zero, a negative value or NaN
        // fails both comparisons and gives 0:0.
        if (p >= 1) {
            mAspectX = static_cast<int>(std::lround(p * 1000000.0));
            mAspectY = 1000000;
        } else if (p > 0) {
            mAspectX = 1000000;
            mAspectY = static_cast<int>(std::lround(1000000.0 / p));
        } else {
            mAspectX = mAspectY = 0;
        }
        // Four floats a pixel, the form GetFrame delivers whatever depth the file has; the pitch
        // of 16 bytes a pixel follows from it.
        mPixel = 145;
        mDataOffset = 0;
        mLinePitch = 16 * mX;
        mDataSize = mLinePitch * mY;
        // The whole float frame is delivered in one buffer.
        if (mLimit < mDataSize)
            mLimit = mDataSize;
        mCompression = static_cast<int>(header.compression());
        // Compressed frames differ in size from one to the next, even at the same resolution.
        mVariableFrameSize = mCompression != Imf::NO_COMPRESSION;
        mProperties.SetProperty("compression", CompressionText(mCompression));

        // Layers, and the channels outside every layer.
        const Imf::ChannelList& channels = header.channels();
        std::vector<std::string> outside;
        for (Imf::ChannelList::ConstIterator it = channels.begin(); it != channels.end(); ++it) {
            const char* n = it.name();
            // Leading dots do not make a layer, so ".R" counts as a channel outside every layer.
            while (*n == '.')
                ++n;
            const char* dot = std::strchr(n, '.');
            bool inLayer = false;
            // A dot separates a layer only if something follows it: "diffuse.R" lies in a layer,
            // "R." does not.
            for (; dot; dot = std::strchr(dot + 1, '.'))
                if (dot[1])
                    inLayer = true;
            if (!inLayer)
                outside.push_back(it.name());
        }
        std::vector<std::string> layerList;
        if (!outside.empty()) {
            mHasChannelsOutsideLayers = true;
            std::string list;
            if (!OmekCreateOptionValueTri(list, outside))
                EXR_ERROR("OmekExr::OpenFileAndAnalyzeHeader - OmekCreateOptionValueTri() failed");
            else
                mProperties.SetProperty("layer0", "layer=,layername=Default Layer,channels=" + list);
            // The empty name stands for the default layer in the "layers" list; it comes first,
            // and the named layers follow.
            layerList.push_back("");
        }
        // The set is sorted, so the numbering below, and the layer picked when no option is given,
        // do not depend on the order of channels in the file.
        std::set<std::string> layers;
        channels.layers(layers);
        int number = 0;
        for (const std::string& layer : layers) {
            Imf::ChannelList::ConstIterator first, last;
            channels.channelsInLayer(layer, first, last);
            std::vector<std::string> names;
            // Cuts off the layer name and its dot: "diffuse.R" is listed as "R", and
            // "light.spec.R" seen from layer "light" as "spec.R".
            for (Imf::ChannelList::ConstIterator it = first; it != last; ++it)
                names.push_back(std::string(it.name()).substr(layer.size() + 1));
            if (names.empty())
                continue;
            // Counted and listed before the conversions, so a layer that cannot be escaped leaves
            // a gap in the numbers while its name stays in "layers".
            ++number;
            layerList.push_back(layer);
            std::string escaped, list;
            if (!QemCore::ToTrigraph(escaped, layer)) {
                EXR_ERROR("OmekExr::OpenFileAndAnalyzeHeader - QemCore::ToTrigraph() failed");
                continue;
            }
            if (!OmekCreateOptionValueTri(list, names)) {
                EXR_ERROR("OmekExr::OpenFileAndAnalyzeHeader - OmekCreateOptionValueTri() failed");
                continue;
            }
            mProperties.SetProperty("layer" + std::to_string(number), "layer=" + escaped + ",channels=" + list);
        }
        std::string list;
        if (!OmekCreateOptionValueTri(list, layerList))
            EXR_ERROR("OmekExr::OpenFileAndAnalyzeHeader - OmekCreateOptionValueTri() failed");
        else
            mProperties.SetProperty("layers", list);

        // The selected layer.
        std::string option;
        // An option wins even if the file has no such layer; the lookups below then find nothing
        // and the depths stay 0. Without an option the channels outside the layers are preferred,
        // and after them the first layer by name.
        if (OmekOption("layer", option, mOptions))
            mLayer = option;
        else if (!mHasChannelsOutsideLayers && !layers.empty())
            mLayer = *layers.begin();
        else if (!mHasChannelsOutsideLayers)
            EXR_ERROR("OmekExr::OpenFileAndAnalyzeHeader - !mHasChannelsOutsideLayers && layer_names.empty()");

        auto find = [&](const char* channel) { return channels.findChannel(LayerChannelName(channel)); };
        const Imf::Channel* r = find("R");
        const Imf::Channel* g = find("G");
        const Imf::Channel* b = find("B");
        const Imf::Channel* y = find("Y");
        const Imf::Channel* ry = find("RY");
        const Imf::Channel* by = find("BY");
        const Imf::Channel* a = find("A");
        // RY and BY are left out of the test, since luminance-chroma files are read through halves
        // whatever their type.
        mFullPrecision = false;
        for (const Imf::Channel* channel : {r, g, b, y, a})
            mFullPrecision = mFullPrecision || (channel && channel->type != Imf::HALF);
        // Complete RGB takes precedence over Y when a layer has both. The depth is taken from R
        // alone.
        if (r && g && b) {
            mYuv = false;
            mSampling = 444;
            mColorBitDepth = Depth(r->type);
        } else if (y) {
            mColorBitDepth = Depth(y->type);
            if (ry && by) {
                mYuv = true;
                auto both = [&](int xs, int ys) {
                    return ry->xSampling == xs && ry->ySampling == ys && by->xSampling == xs && by->ySampling == ys;
                };
                // Both chroma channels must agree on one of the known patterns; anything else is
                // recorded as 400, although mYuv stays true and the frame is still read through
                // RgbaInputFile.
                mSampling = both(2, 2) ? 420 : both(2, 1) ? 422 : both(1, 1) ? 444 : 400;
            } else {
                mYuv = false;
                mSampling = 400;
            }
        } else {
            mYuv = false;
            mSampling = 0;
            mColorBitDepth = 0;
        }
        if (a) {
            // Alpha appends a 4 to the sampling: 420 becomes 4204 and 400 becomes 4004. A layer
            // with alpha alone is treated as grey, 400, and its depth is recorded as alpha depth
            // only.
            mSampling = mSampling == 0 ? 400 : mSampling * 10 + 4;
            mAlphaBitDepth = Depth(a->type);
        } else {
            mAlphaBitDepth = 0;
        }
        if (mColorBitDepth <= 0 && mAlphaBitDepth <= 0) {
            EXR_ERROR("OmekExr::OpenFileAndAnalyzeHeader - mColorBitDepth <= 0 && mAlphaBitDepth <= 0");
            SetErrorMessage("unsupported channels", 6);
        }
        // Set last, so that an exception or an early return above leaves it false.
        mAnalysed = true;
        return file;
    } catch (const Iex::BaseExc& e) {
        EXR_ERROR("OmekExr::OpenFileAndAnalyzeHeader - Iex::BaseExc exception thrown");
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_EXR_SOURCE "%s", e.what());
    } catch (...) {
        EXR_ERROR("OmekExr::OpenFileAndAnalyzeHeader - unexpected exception thrown");
    }
    return nullptr;
}

// The arguments go unused: no header bytes are read for this format, and the file is opened by its
// name instead.
bool OmekExr::AnalyzeHeader(const char*, std::int64_t, int, OmekFileCache*)
{
    try {
        std::unique_ptr<Imf::RgbaInputFile> file = OpenFileAndAnalyzeHeader();
        if (!file) {
            EXR_ERROR("OmekExr::AnalyzeHeader - OpenFileAndAnalyzeHeader() failed");
            // An outcome that has already been decided is not replaced by this more general one;
            // the success path below keeps to the same rule.
            if (!mErrorBits.decided)
                mErrorBits.Record(4);
            return false;
        }
        file.reset();
        if (!mErrorBits.decided)
            mErrorBits.Record(0);
        return mAnalysed;
    } catch (...) {
        EXR_ERROR("OmekExr::AnalyzeHeader - unexpected exception thrown");
        return false;
    }
}

bool OmekExr::GetFrame(char* buffer, int size, int* headerOffset, int* headerSize, int* dataOffset, int* dataSize)
{
    int ignored[4] = {};
    // Callers may leave out any of the results; those they omit are written to a local array, so
    // the rest of the code needs no null tests.
    int& rHeaderOffset = headerOffset ? *headerOffset : ignored[0];
    int& rHeaderSize = headerSize ? *headerSize : ignored[1];
    int& rDataOffset = dataOffset ? *dataOffset : ignored[2];
    int& rDataSize = dataSize ? *dataSize : ignored[3];
    rHeaderOffset = rHeaderSize = rDataOffset = rDataSize = 0;
    if (!buffer || size <= 0) {
        EXR_ERROR("OmekExr::GetFrame - illegal parameter(s)");
        return false;
    }
    std::unique_ptr<Imf::RgbaInputFile> file = OpenFileAndAnalyzeHeader();
    if (!file) {
        EXR_ERROR("OmekExr::GetFrame - OpenFileAndAnalyzeHeader() failed");
        return false;
    }
    // A float (or 32-bit integer) RGB or grey frame is read at its own
    // precision; half frames and luminance-chroma ones through RGBA halves.
    if (HasFullPrecisionChannels()) {
        // ReadFloats opens the same file again through another OpenEXR class, so this one is
        // closed first.
        file.reset();
        if (!ReadFloats(buffer, size))
            return false;
        rDataSize = mDataSize;
        return true;
    }
    if (!ReadHalves(std::move(file), buffer, size, true))
        return false;
    // Halves to floats in place, last pixel first.
    const std::int64_t w = mX, h = mY;
    const auto* pixels = reinterpret_cast<const Imf::Rgba*>(buffer);
    auto* floats = reinterpret_cast<float*>(buffer);
    // A pixel grows from 8 to 16 bytes. Going forwards, pixel 1 would be written to bytes 16-31,
    // where halves 2 and 3 still wait to be read; going backwards, only pixels already converted
    // are overwritten.
    for (std::int64_t i = w * h - 1; i >= 0; --i) {
        // A copy is needed because at pixel 0 the floats cover the very halves they come from.
        const Imf::Rgba px = pixels[i];
        floats[4 * i + 0] = px.r;
        floats[4 * i + 1] = px.g;
        floats[4 * i + 2] = px.b;
        floats[4 * i + 3] = px.a;
    }
    rDataSize = mDataSize;
    return true;
}

// Unlike GetFrame it leaves halves as halves, and tells the caller by the pixel type what the
// buffer holds: 145 for floats, 176 for halves, 0 after a failure. For 1920 by 1080 a float frame
// needs 33177600 bytes and a half frame 16588800.
bool OmekExr::GetFrameAtFileDepth(char* buffer, int size, int* pixel)
{
    if (pixel)
        *pixel = 0;
    if (!buffer || size <= 0) {
        EXR_ERROR("OmekExr::GetFrameAtFileDepth - illegal parameter(s)");
        return false;
    }
    std::unique_ptr<Imf::RgbaInputFile> file = OpenFileAndAnalyzeHeader();
    if (!file) {
        EXR_ERROR("OmekExr::GetFrame - OpenFileAndAnalyzeHeader() failed");
        return false;
    }
    // A float file is read at float precision into a buffer that holds
    // floats; into one that holds only halves it is read as halves.
    if (HasFullPrecisionChannels() && 16 * static_cast<std::int64_t>(mX) * mY <= size) {
        file.reset();
        if (!ReadFloats(buffer, size))
            return false;
        if (pixel)
            *pixel = 145;
        return true;
    }
    if (!ReadHalves(std::move(file), buffer, size, false))
        return false;
    if (pixel)
        *pixel = 176;
    return true;
}

bool OmekExr::HasFullPrecisionChannels() const
{
    // Subsampled files are excluded because ReadFloats reads each channel with one sample per
    // pixel. Alpha alone, recorded as 400, is let through.
    return mFullPrecision && !mYuv && (mSampling == 444 || mSampling == 4444 || mSampling == 400 || mSampling == 4004);
}

namespace {

// False, logged, when the data window reaches outside the display window.
bool DataInsideDisplay(const Imath::Box2i& data, const Imath::Box2i& display)
{
    // The readers address pixels relative to the display window in a buffer of just its size, so a
    // data window that reaches outside it would make OpenEXR write beyond the buffer.
    if (data.min.x >= display.min.x && data.min.y >= display.min.y && data.max.x <= display.max.x &&
        data.max.y <= display.max.y)
        return true;
    EXR_ERROR("OmekExr::GetFrame - data window is bigger than display window");
    GlobalOmekLog.Logf(OmekLogError, __LINE__,
                       OMEK_EXR_SOURCE "OmekExr::GetFrame - data window (%d,%d)-(%d,%d) exceeds display "
                                       "window (%d,%d)-(%d,%d)",
                       data.min.x, data.min.y, data.max.x, data.max.y, display.min.x, display.min.y, display.max.x,
                       display.max.y);
    return false;
}

// Runs a frame read; an exception of OpenEXR or the library is logged and
// gives false.
template <class Read>
bool GuardedRead(Read read)
{
    try {
        // Iex::BaseExc is itself a std::exception, so its handler has to come before the general
        // one to be reached.
        return read();
    } catch (const Iex::BaseExc& e) {
        EXR_ERROR("OmekExr::GetFrame - Iex::BaseExc exception thrown");
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_EXR_SOURCE "%s", e.what());
    } catch (const std::exception& e) {
        EXR_ERROR("OmekExr::GetFrame - std::exception thrown");
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_EXR_SOURCE "%s", e.what());
    } catch (...) {
        EXR_ERROR("OmekExr::GetFrame - unexpected exception thrown");
    }
    return false;
}

// True when the data window leaves part of the display window uncovered.
bool DataSmallerThanDisplay(const Imath::Box2i& data, const Imath::Box2i& display)
{
    // The uncovered pixels are not written by OpenEXR; when this is true the readers clear the
    // buffer first, or old contents would show there.
    return data.min.x > display.min.x || data.min.y > display.min.y || data.max.x < display.max.x ||
           data.max.y < display.max.y;
}

}  // namespace

bool OmekExr::ReadFloats(char* buffer, int size)
{
    return GuardedRead([&] {
        std::unique_ptr<char[]> name(GetName(mOpenFrameId < 0 ? 0 : mOpenFrameId));
        if (!name) {
            EXR_ERROR("OmekExr::GetFrame - GetName() failed");
            return false;
        }
        // Imf::InputFile hands out channels in the type asked for, whereas RgbaInputFile would
        // narrow them to halves.
        LayerFile<Imf::InputFile> file(name.get(), GlobalThreads());
        const Imath::Box2i display = file.header().displayWindow();
        const Imath::Box2i data = file.header().dataWindow();
        if (!DataInsideDisplay(data, display))
            return false;
        const std::int64_t w = mX, h = mY;
        // mX and mY come from the earlier analysis, and the test is made before anything is
        // written to the buffer.
        if (16 * w * h > size) {
            EXR_ERROR("OmekExr::GetFrame - bpp * w * h > size");
            return false;
        }
        if (DataSmallerThanDisplay(data, display))
            std::memset(buffer, 0, static_cast<std::size_t>(16 * w * h));
        // Slices of the pixels R G B A at 16 bytes a pixel, addressed from
        // the display window's origin.
        auto* origin = reinterpret_cast<float*>(buffer) -
                       4 * (display.min.x + static_cast<std::ptrdiff_t>(display.min.y) * w);
        // OpenEXR places sample (x, y) at base + x * xStride + y * yStride, which is why the base
        // was moved back. With a display corner of (10, 2) and w = 100 it lies 4 * (10 + 200) =
        // 840 floats before the buffer, so that the corner pixel falls on its first byte.
        const std::size_t xStride = 4 * sizeof(float), yStride = xStride * static_cast<std::size_t>(w);
        const bool grey = mSampling == 400 || mSampling == 4004;
        Imf::FrameBuffer slices;
        // Asking for FLOAT lets OpenEXR convert half and integer channels as it reads. A channel
        // missing from the file is not an error: its slice is filled with the given value.
        const auto slice = [&](const char* channel, int component, float fill) {
            slices.insert(LayerChannelName(channel),
                          Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(origin + component), xStride, yStride, 1, 1,
                                     fill));
        };
        slice(grey ? "Y" : "R", 0, 0.0f);
        if (!grey) {
            slice("G", 1, 0.0f);
            slice("B", 2, 0.0f);
        }
        // Without an alpha channel the pixels of the data window become opaque, while pixels
        // outside that window keep the alpha 0 of the cleared buffer.
        slice("A", 3, 1.0f);
        file.setFrameBuffer(slices);
        // Only the rows of the data window may be requested; OpenEXR throws for others.
        file.readPixels(data.min.y, data.max.y);
        // Y was read into the first component only; copying it to the next two makes the pixel a
        // grey RGB one.
        if (grey) {
            auto* p = reinterpret_cast<float*>(buffer);
            for (std::int64_t i = 0; i < w * h; ++i, p += 4)
                p[1] = p[2] = p[0];
        }
        return true;
    });
}

// Takes over the open file and closes it when done. RgbaInputFile also converts luminance-chroma
// to RGB, so such files need no step of their own here.
bool OmekExr::ReadHalves(std::unique_ptr<Imf::RgbaInputFile> file, char* buffer, int size, bool forFloats)
{
    return GuardedRead([&] {
        const Imath::Box2i display = file->displayWindow();
        const Imath::Box2i data = file->dataWindow();
        if (!DataInsideDisplay(data, display))
            return false;
        const std::int64_t w = mX, h = mY;
        // A buffer that cannot hold the frame is a failure: nothing is read.
        if (static_cast<std::int64_t>(sizeof(Imf::Rgba)) * w * h > size) {
            EXR_ERROR("OmekExr::GetFrame - sizeof(Imf::Rgba) * w * h > size");
            return false;
        }
        // GetFrame widens the halves in the same buffer afterwards, so room for 16 bytes a pixel
        // is required before the read and not just the 8 that the halves take.
        if (forFloats && 16 * w * h > size) {
            EXR_ERROR("OmekExr::GetFrame - bpp * w * h > size");
            return false;
        }
        auto* pixels = reinterpret_cast<Imf::Rgba*>(buffer);
        if (DataSmallerThanDisplay(data, display))
            std::memset(buffer, 0, static_cast<std::size_t>(w * h * sizeof(Imf::Rgba)));
        // Has to come before setFrameBuffer: choosing a layer changes the channel names, and
        // OpenEXR then needs the frame buffer set anew before it reads.
        file->setLayerName(mLayer);
        // The strides here count pixels, not bytes, and the base is moved back by the display
        // corner as in ReadFloats.
        file->setFrameBuffer(pixels - display.min.x - static_cast<std::ptrdiff_t>(display.min.y) * w, 1,
                             static_cast<std::size_t>(w));
        file->readPixels(data.min.y, data.max.y);
        file.reset();
        return true;
    });
}

// Reports success with no bytes, because PutFrame writes the complete file, header included.
bool OmekExr::ExportHeader(char* out, int, int* filled)
{
    if (filled)
        *filled = 0;
    (void)out;
    return true;
}

bool OmekExr::CreateHeader()
{
    if (mX <= 0 || mY <= 0) {
        EXR_ERROR("OmekExr::CreateHeader - mX <= 0 || mY <= 0");
        return false;
    }
    int pixel = kDefaultPixel;
    OmekOption("pixel", pixel, mOptions);
    mPixel = pixel;
    mYuv = OmekIo::IsYuv(mPixel);
    mSampling = OmekIo::GetSampling(mPixel);
    OmekIo::GetBitDepths(&mColorBitDepth, &mAlphaBitDepth, mPixel);
    const char* value = nullptr;
    int compression = -1;
    if (OmekGetOptionValue("compression", value, mOptions))
        compression = ParseCompression(value);
    // A missing option or an unknown name takes the configured default. A number written out is
    // kept as it is, even -1, and goes on to the range test, which logs it and falls back to 4
    // (PIZ).
    mCompression = compression == -1 && !(value && (*value == '-' || (*value >= '0' && *value <= '9')))
                       ? gDefaultCompression
                       : compression;
    if (!(Imf::NO_COMPRESSION <= mCompression && mCompression < kCompressionCount)) {
        EXR_ERROR("OmekExr::CreateHeader - !( Imf::NO_COMPRESSION <= mCompression && mCompression < "
                  "Imf::NUM_COMPRESSION_METHODS )");
        mCompression = 4;
    }
    mDataOffset = 0;
    mLinePitch = GetLinePitch(mPixel, mX);
    // Multiplied in 64 bits, so that a frame too large for the int sizes is refused and not
    // wrapped.
    const std::int64_t size = static_cast<std::int64_t>(mLinePitch) * mY;
    if (mLinePitch <= 0 || size > INT_MAX - 2 * 4096) {
        EXR_ERROR("OmekExr::CreateHeader - mLinePitch * mY > INT_MAX");
        return false;
    }
    mDataSize = static_cast<int>(size);
    return true;
}

namespace {

// OpenEXR writes a frame file into memory; the file's bytes then go to the
// disk through the I/O layer's write path, so that a write the disk
// refuses is the frame's failure with its reason, as with every media
// file.
class MemoryStream : public Imf::OStream {
public:
    explicit MemoryStream(const char* name) : Imf::OStream(name) {}
    void write(const char c[], int n) override
    {
        if (n <= 0)
            return;
        // The vector grows only when a write passes its end. OpenEXR goes back to fill in the line
        // offset table once the pixels are written, and those bytes must replace the old ones
        // without cutting off what follows.
        const std::uint64_t end = mAt + static_cast<std::uint64_t>(n);
        if (end > mBytes.size())
            mBytes.resize(static_cast<std::size_t>(end));
        std::memcpy(mBytes.data() + mAt, c, static_cast<std::size_t>(n));
        mAt = end;
    }
    std::uint64_t tellp() override { return mAt; }
    // Only moves the position. A write beyond the end fills the gap between with zeros, as
    // resize() clears new elements.
    void seekp(std::uint64_t pos) override { mAt = pos; }
    const std::vector<char>& Bytes() const { return mBytes; }

private:
    std::vector<char> mBytes;
    std::uint64_t mAt = 0;
};

}  // namespace

bool OmekExr::PutFrame(const char* buffer, int allocated, int offset, int filled)
{
    const qemos::FailureScope scope = LedgerScope();
    if (!buffer || offset < 0 || filled <= 0 || allocated < static_cast<std::int64_t>(offset) + filled) {
        EXR_ERROR("OmekExr::PutFrame - invalid parameter(s)");
        return false;
    }
    // The size expected is the one CreateHeader worked out; surplus bytes are accepted and
    // ignored.
    if (filled < static_cast<std::int64_t>(mLinePitch) * mY) {
        EXR_ERROR("OmekExr::PutFrame - filled < expected  --  input buffer too small!");
        return false;
    }
    const std::int64_t n = static_cast<std::int64_t>(mX) * mY;
    const char* in = buffer + offset;
    bool alpha = true;
    // Unsupported types are turned away before any memory is requested, so the default case in the
    // loop below only ever sees the types with four floats, 145 and 180. Types with three
    // components are written without an alpha channel.
    switch (mPixel) {
    case 25:
    case 109:
    case 179: alpha = false; break;
    case 6:
    case 145:
    case 176:
    case 180: break;
    default: EXR_ERROR("OmekExr::PutFrame - unsupported mPixel"); return false;
    }
    // The pixels as OpenEXR's RGBA halves, in memory of their own (the
    // caller's frame buffer stays as it was).
    QemCore::Blob scratch;
    if (!scratch.Request(static_cast<int>(n * static_cast<std::int64_t>(sizeof(Imf::Rgba))))) {
        EXR_ERROR("OmekExr::PutFrame - blob_guard->Request() failed");
        return false;
    }
    auto* out = reinterpret_cast<Imf::Rgba*>(scratch.data);
    const half* table = LinearTable();
    const half one(1.0f);
    for (std::int64_t i = 0; i < n; ++i) {
        Imf::Rgba& px = out[i];
        switch (mPixel) {
        case 25: {
            std::uint16_t v[3];
            // Copied out by memcpy because the caller's offset may leave the pixels at any
            // alignment.
            std::memcpy(v, in + 6 * i, 6);
            px = Imf::Rgba(table[v[0]], table[v[1]], table[v[2]], one);
            break;
        }
        case 6: {
            std::uint16_t v[4];
            std::memcpy(v, in + 8 * i, 8);
            px = Imf::Rgba(table[v[0]], table[v[1]], table[v[2]], table[v[3]]);
            break;
        }
        // Already halves in OpenEXR's order, so the bits are taken over unchanged, infinities and
        // NaN included.
        case 176: std::memcpy(&px, in + 8 * i, 8); break;
        case 109:
        case 179: {
            float f[3];
            std::memcpy(f, in + 12 * i, 12);
            // Rgba stores halves, so the floats are rounded here and values beyond the range of a
            // half become infinite.
            px = Imf::Rgba(f[0], f[1], f[2], 1.0f);
            break;
        }
        default: {
            float f[4];
            std::memcpy(f, in + 16 * i, 16);
            px = Imf::Rgba(f[0], f[1], f[2], f[3]);
            break;
        }
        }
    }
    std::unique_ptr<char[]> name(GetName(mOpenFrameId < 0 ? 0 : mOpenFrameId));
    if (!name) {
        EXR_ERROR("OmekExr::PutFrame - GetName() failed");
        return false;
    }
    try {
        const double aspect = GetPixelAspectRatio();
        // Display and data window are both (0,0) to (mX - 1, mY - 1). An aspect ratio that is not
        // positive is written as 1.
        Imf::Header header(mX, mY, aspect > 0 ? static_cast<float>(aspect) : 1.0f, Imath::V2f(0, 0), 1.0f,
                           Imf::INCREASING_Y, static_cast<Imf::Compression>(mCompression));
        MemoryStream stream(name.get());
        {
            // The file is complete (its line offsets written) once the
            // writer is gone.
            Imf::RgbaOutputFile file(stream, header, alpha ? Imf::WRITE_RGBA : Imf::WRITE_RGB, GlobalThreads());
            // The strides are in pixels: 1 within a row and mX from one row to the next, as the
            // converted pixels are packed without padding.
            file.setFrameBuffer(out, 1, static_cast<std::size_t>(mX));
            file.writePixels(mY);
        }
        const std::vector<char>& bytes = stream.Bytes();
        qemos::BlockWriter disk(name.get(), true);
        const bool written = disk.IsReady() &&
                             disk.Write(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                        static_cast<std::int64_t>(bytes.size()), 0);
        // Finish() stands first in the condition so that it is called even after a failed write;
        // the frame counts as written only if both succeeded.
        if (!disk.Finish(static_cast<std::int64_t>(bytes.size())) || !written) {
            // The writer may name no call or leave its error at 0; the message then says "the
            // write" and gives the text of EIO.
            GlobalOmekLog.Logf(OmekLogError, disk.Error(), OMEK_EXR_SOURCE "OmekExr::PutFrame - %s of %s failed: %s",
                               *disk.FailedCall() ? disk.FailedCall() : "the write", name.get(),
                               std::strerror(disk.Error() ? disk.Error() : EIO));
            return false;
        }
        return true;
    } catch (const Iex::BaseExc& e) {
        EXR_ERROR("OmekExr::PutFrame - Iex::BaseExc exception thrown");
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_EXR_SOURCE "%s", e.what());
    } catch (const std::exception& e) {
        EXR_ERROR("OmekExr::PutFrame - std::exception thrown");
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_EXR_SOURCE "%s", e.what());
    } catch (...) {
        EXR_ERROR("OmekExr::PutFrame - unexpected exception thrown");
    }
    return false;
}

bool OmekExr::ConfigSection(OmekConfigContext* context, const char* head)
{
    // Passes the lines of the section to ConfigLine, which changes the default for the whole
    // process and not for one clip.
    return OmekConfigClaimSection(context, head, "[OPENEXR-FILEFORMAT]", &OmekExr::ConfigLine,
                                  OMEK_EXR_SOURCE "OmekExr::ConfigSection - !pLine");
}

bool OmekExr::ConfigLine(const char* line)
{
    if (line && strncasecmp(line, "compression=", 12) == 0) {
        // 12 is the length of "compression=". An unknown name leaves the default as it was, yet
        // the line counts as handled. A number is stored without a range check, which CreateHeader
        // makes when the value is used.
        const int value = ParseCompression(line + 12);
        if (value != -1)
            gDefaultCompression = value;
        return true;
    }
    return OmekConfigRefuseLine(line, OMEK_EXR_SOURCE "OmekExr::ConfigLine");
}

void OmekExr::ResetSettings()
{
    // The same value gDefaultCompression starts with; the two must be changed together.
    gDefaultCompression = 4;
}

int OmekExr::DefaultCompression()
{
    return gDefaultCompression;
}

const OmekFormatModule& OmekExrFormat()
{
    // Built at the first call and kept until the process ends, so callers may hold on to the
    // reference.
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "exr";
        m.typeKey = "exr";
        m.create = OmekCreate<OmekExr>;
        m.configSection = &OmekExr::ConfigSection;
        m.resetSettings = &OmekExr::ResetSettings;
        m.probeRank = 12;
        return m;
    }();
    return module;
}
