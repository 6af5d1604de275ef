/*
 * Turns one piece of an AAF track into the option text that opens it as a clip, and opens AAF
 * files through the composition reader. The base constructor reduces a locator to mPath; a filler
 * whose mPath is empty is what makes GenerateOmekOptions ask for black or mute. Length and source
 * start are kept in frames, and the audio class converts them to samples only while writing its
 * options, so its rates must be set before that call.
 */
#include "omek/avid/AAFSegment.h"

#include "platform/qemlog/OmekLog.h"
#include "qemcore/FormatToBuffer.h"
#include "qemcore/PercentDecode.h"

#include <cmath>
#include <new>

#define AAF_SEGMENT_SOURCE "vrel/omek/AAFSegment: "
#define AAF_WRAPPER_SOURCE "vrel/omek/AAFCompositionWrapper: "

namespace {

// The doubled media-folder prefix that some locators carry.
const char* const kMediaFolder = "Avid MediaFiles/MXF";

}  // namespace

bool AafCleanMediaPath(std::string& path)
{
    // An empty path is logged but still returns true, so the AAFSegment constructor adds no second
    // error; pieces without media arrive this way.
    if (path.empty()) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          AAF_SEGMENT_SOURCE "{anonymous}::remove_omek_incompatible_path_parts - rAssetPath.empty().");
        return true;
    }
    if (path.compare(0, 5, "file:") == 0)
        path.erase(0, 5);
    std::size_t colon = path.find(':');
    if (colon != std::string::npos)
        path.erase(0, colon == 0 ? path.size() : colon - 1);
    // Decoded after the cut, so an escaped colon in a file name is not taken for the one behind a
    // drive letter.
    path = QemCore::PercentDecode(path);
    // Linux: local paths use '/', so Windows separators are turned round.
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return !path.empty();
}

std::int64_t AafAudioSampleOfFrame(std::int32_t n, double frameRate, double frequency)
{
    if (n < 0 || frameRate < 0 || frequency < 0) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, AAF_SEGMENT_SOURCE "MxfImp::GetAudioSampleFrame - invalid parameter");
        return 0;
    }
    if (n == 0 || frameRate == 0 || frequency == 0)
        return 0;
    auto frameOf = [&](std::int64_t k) { return static_cast<std::int64_t>(std::trunc(frameRate * k / frequency)); };
    // The division is only a first guess, which the two loops correct against frameOf. For frame 1
    // at 29.97 and 48000 the guess is 1601, whose frame is trunc(0.9996) = 0, so k moves on to
    // 1602.
    std::int64_t k = static_cast<std::int64_t>(n / (frameRate / frequency));
    while (frameOf(k) < n)
        ++k;
    // Steps back while the sample before also reaches frame n, which makes the result the smallest
    // match.
    while (k > 0 && frameOf(k - 1) >= n)
        --k;
    return k;
}

AAFSegment::AAFSegment(bool isFiller, std::int64_t position, std::int64_t length, std::int64_t sourceStart,
                       const std::string& assetPath, double frameRate)
    : mPosition(position), mLength(length), mSourceStart(sourceStart), mIsFiller(isFiller), mFrameRate(frameRate)
{
    std::string path = assetPath;
    if (!AafCleanMediaPath(path))
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          AAF_SEGMENT_SOURCE "AAFSegment::AAFSegment - !remove_omek_incompatible_path_parts().");
    // Needs the cleaned path, since kMediaFolder is written with '/'. In "D:/Avid
    // MediaFiles/MXF/Avid MediaFiles/MXF/1/a.mxf" the prefix is found at 3 and 23, so 20
    // characters go and one prefix is left.
    std::size_t first = path.find(kMediaFolder);
    if (first != std::string::npos) {
        std::size_t second = path.find(kMediaFolder, first + 1);
        if (second != std::string::npos)
            path.erase(first, second - first);
    }
    mPath = path;
}

void AAFSegment::AppendRange(std::string& options, std::int64_t count, std::int64_t start)
{
    if (!options.empty())
        options += ',';
    options += "count=" + std::to_string(count);
    if (start > 0)
        options += ",start=" + std::to_string(start);
    options += ",read_buffer_mode=1,read_buffer_count=4,read_buffer_size=8MiB";
}

AAFVideoSegment::AAFVideoSegment(bool isFiller, std::int64_t position, std::int64_t length, std::int64_t sourceStart,
                                 const std::string& assetPath, double frameRate, std::int32_t pixelType,
                                 std::int32_t x, std::int32_t y, std::int32_t fields)
    : AAFSegment(isFiller, position, length, sourceStart, assetPath, frameRate),
      mX(x),
      mY(y),
      mBlackMockupPixelType(pixelType),
      mFields(fields)
{
}

// The pixel type comes after the raster here but before it in the constructor; these are all plain
// numbers, so swapped arguments still compile.
void AAFVideoSegment::SetVideoProperties(std::int32_t x, std::int32_t y, double frameRate, std::int32_t pixelType,
                                         std::int32_t fields)
{
    mX = x;
    mY = y;
    mFrameRate = frameRate;
    mBlackMockupPixelType = pixelType;
    mFields = fields;
}

std::int32_t AafFieldsOfFrameLayout(std::int32_t frameLayout)
{
    switch (frameLayout) {
    case 0:  // full frame
    case 2:  // one field
        return 1;
    case 1:  // separate fields
    case 3:  // mixed fields
        return 2;
    default:
        return 0;
    }
}

bool AAFVideoSegment::GenerateOmekOptions(std::string& options) const
{
    AppendRange(options, mLength, mSourceStart);
    options += ",x=" + std::to_string(mX) + ",y=" + std::to_string(mY);
    char rate[32];
    // Rounds to two decimals: 30000/1001 becomes floor(2997.503) / 100 = 29.97.
    double rounded = std::floor(mFrameRate * 100 + 0.5) / 100;
    bool ok = formatToBuffer(rate, sizeof(rate), "%2.2f", rounded) > 0;
    options += ",framerate=";
    if (ok) {
        options += rate;
    } else {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          AAF_SEGMENT_SOURCE "AAFVideoSegment::GenerateOmekOptions - Could not determine FrameRate properly");
    }
    // Left out when 0, which lets the clip list detect the type and add its own pixel option.
    if (mBlackMockupPixelType != 0)
        options += ",pixel=" + std::to_string(mBlackMockupPixelType);
    if (ok && mIsFiller && mPath.empty()) {
        GlobalOmekLog.Log(OmekLogTrace, __LINE__,
                          AAF_SEGMENT_SOURCE "AAFVideoSegment::GenerateOmekOptions - Gap in timeline found try to add black clip().");
        if (mFields > 0)
            options += ",fields=" + std::to_string(mFields);
        options += ",type=black,zero=1,convblack=1";
    }
    return ok;
}

AAFAudioSegment::AAFAudioSegment(bool isFiller, std::int64_t position, std::int64_t length, std::int64_t sourceStart,
                                 const std::string& assetPath, double frameRate, double audioFrequency)
    : AAFSegment(isFiller, position, length, sourceStart, assetPath, frameRate), mAudioFrequency(audioFrequency)
{
}

void AAFAudioSegment::SetRates(double frameRate, double audioFrequency)
{
    mFrameRate = frameRate;
    mAudioFrequency = audioFrequency;
}

bool AAFAudioSegment::GenerateOmekOptions(std::string& options) const
{
    std::int32_t start32 = static_cast<std::int32_t>(mSourceStart);
    std::int32_t end32 = static_cast<std::int32_t>(static_cast<std::uint32_t>(mSourceStart) +
                                                   static_cast<std::uint32_t>(mLength));
    // Both ends are converted and then subtracted, so neighbouring pieces meet without a lost or
    // doubled sample. At 29.97 and 48000, frames 0 to 3 begin at samples 0, 1602, 3204 and 4805,
    // so three one-frame pieces count 1602, 1602 and 1601.
    std::int64_t start = AafAudioSampleOfFrame(start32, mFrameRate, mAudioFrequency);
    std::int64_t end = AafAudioSampleOfFrame(end32, mFrameRate, mAudioFrequency);
    AppendRange(options, end - start, start);
    options += ",audio=1,channels=1";
    if (mIsFiller && mPath.empty()) {
        GlobalOmekLog.Log(OmekLogTrace, __LINE__,
                          AAF_SEGMENT_SOURCE "AAFAudioSegment::GenerateOmekOptions - Gap in timeline found try to add mute clip().");
        options += ",type=mute,channels=1,zero=1";
    }
    return true;
}

std::string AafErrorToText(std::int32_t code)
{
    switch (static_cast<std::uint32_t>(code)) {
    case 0x88000002u: return "No AAF Composition details.";
    case 0x88000003u: return "Unsupported AAF audio effect.";
    case 0x88000004u: return "AAF video rendering is missing.";
    case 0x88000005u: return "AAF audio rendering is missing.";
    case 0x88000006u: return "No AAF Analyzer.";
    case 0x88000007u: return "AAF audio track effect error.";
    default: return "AAF Toolkit Error.";
    }
}

AAFCompositionWrapper::AAFCompositionWrapper() : mpComposition(new (std::nothrow) AAF_Composition) {}

AAFCompositionWrapper::~AAFCompositionWrapper() = default;

bool AAFCompositionWrapper::InitializeWithAaf(const std::wstring& path)
{
    if (!mpComposition) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          AAF_WRAPPER_SOURCE "AAFCompositionWrapper::InitializeWithAaf - new AAF_Composition failed!");
        return false;
    }
    std::int32_t hr = mpComposition->Open(path.c_str());
    // Tracks are built only on an opened file; any result other than 0, from either step, counts
    // as failure and closes the composition again.
    if (hr == 0)
        hr = mpComposition->BuildTracks();
    if (hr != 0) {
        GlobalOmekLog.Log(OmekLogTrace, __LINE__, AafErrorToText(hr).c_str());
        mpComposition->Close();
        return false;
    }
    return true;
}
