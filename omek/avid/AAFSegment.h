// One piece of a video or audio track of an AAF composition, reduced to a
// cleaned media path, its place on the track, its start in the source and
// the rates needed to open it; each piece gives the option text that opens
// it as a member clip (black or mute for a gap). And the wrapper that opens
// an AAF file with the composition reader and builds its tracks.
#pragma once

#include "omek/avid/AAFComposition.h"

#include <cstdint>
#include <memory>
#include <string>

class AAFSegment {
public:
    AAFSegment(bool isFiller, std::int64_t position, std::int64_t length, std::int64_t sourceStart,
               const std::string& assetPath, double frameRate);
    virtual ~AAFSegment() = default;
    AAFSegment(const AAFSegment&) = default;
    AAFSegment& operator=(const AAFSegment&) = default;

    virtual bool GenerateOmekOptions(std::string& options) const = 0;
    std::string GetPath() const { return mPath; }

    std::string mPath;
    std::int64_t mPosition = 0;
    std::int64_t mLength = 0;
    std::int64_t mSourceStart = 0;
    bool mIsFiller = false;
    double mFrameRate = 0;

protected:
    static void AppendRange(std::string& options, std::int64_t count, std::int64_t start);
};

class AAFVideoSegment : public AAFSegment {
public:
    AAFVideoSegment(bool isFiller, std::int64_t position, std::int64_t length, std::int64_t sourceStart,
                    const std::string& assetPath, double frameRate, std::int32_t pixelType, std::int32_t x,
                    std::int32_t y, std::int32_t fields = 0);
    void SetVideoProperties(std::int32_t x, std::int32_t y, double frameRate, std::int32_t pixelType,
                            std::int32_t fields);
    bool GenerateOmekOptions(std::string& options) const override;

    std::int32_t mX = 0;
    std::int32_t mY = 0;
    std::int32_t mBlackMockupPixelType = 0;
    // The field layout of the media (1 progressive, 2 interlaced, 0 not
    // known): a black gap is opened with the one of the media it stands in
    // for, as with its pixel type.
    std::int32_t mFields = 0;
};

// The field layout (1 progressive, 2 interlaced) of a picture descriptor's
// frame layout; 0 for none.
std::int32_t AafFieldsOfFrameLayout(std::int32_t frameLayout);

class AAFAudioSegment : public AAFSegment {
public:
    AAFAudioSegment(bool isFiller, std::int64_t position, std::int64_t length, std::int64_t sourceStart,
                    const std::string& assetPath, double frameRate, double audioFrequency);
    void SetRates(double frameRate, double audioFrequency);
    bool GenerateOmekOptions(std::string& options) const override;

    double mAudioFrequency = 0;
};

// The message text of a composition reader's result code.
std::string AafErrorToText(std::int32_t code);

// The cleaning of an AAF locator path into a local path: "file:" and any
// URL head before a drive letter go, percent escapes are decoded, '\'
// becomes '/'. False (and an empty path) when nothing usable is left.
bool AafCleanMediaPath(std::string& path);

// The first audio sample of frame n: the smallest k with
// trunc(frameRate * k / frequency) >= n; 0 when n or a rate is 0 or below.
std::int64_t AafAudioSampleOfFrame(std::int32_t n, double frameRate, double frequency);

class AAFCompositionWrapper {
public:
    AAFCompositionWrapper();
    ~AAFCompositionWrapper();
    AAFCompositionWrapper(const AAFCompositionWrapper&) = delete;
    AAFCompositionWrapper& operator=(const AAFCompositionWrapper&) = delete;

    bool InitializeWithAaf(const std::wstring& path);

    std::unique_ptr<AAF_Composition> mpComposition;
};
