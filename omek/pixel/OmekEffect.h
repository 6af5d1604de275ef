// OmekEffect: a named, parameterised operation that applies to a clip over a
// range of frames (an audio volume ramp with channel routing, a LUT, a
// subtitle, a marker, a control or query of the video server, ...). An
// effect holds up to 16 typed parameters, each with a value at the start of
// the range, an optional value at its end and an interpolation function,
// and answers a parameter's value anywhere in the range.
//
// Which parameters an effect takes is fixed by the effect definition table
// (OmekEffectTable.h); "volume" is built here. File-valued parameters (LUT
// files, image and mask files) are loaded through OmekLut.h, the files only
// from the folders of the configuration.
//
// The effects of a clip form a singly linked chain that several holders
// share through a link count: Link adds one, Unlink drops one and the last
// Unlink destroys the chain. Destroying an effect destroys the rest of its
// chain first. Everything but the link count and the values loaded on
// demand (byte files, metadata sources) is fixed at construction, so holders
// on several threads may read a shared chain.
#pragma once

#include "qemcore/BlobPool.h"

#include <cstdint>
#include <memory>
#include <mutex>

struct OmekEffectValue;

// The source of a metadata parameter (type 17): a metadata file attached
// with the effect's options, asked for the metadata of one frame. The
// container module supplies it (OmekEffect::SetMetadataSourceFactory).
class OmekMetadataEffect {
public:
    virtual ~OmekMetadataEffect() = default;
    virtual bool IsValid() const = 0;
    // The metadata of frame into value's blob; false (logged) on failure.
    virtual bool GetValue(OmekEffectValue& value, std::int64_t frame) = 0;
};
// Makes the metadata source of a type-17 value (its text names the file)
// with the effect's options; null when none can be made.
using OmekMetadataEffectFactory = std::shared_ptr<OmekMetadataEffect> (*)(const OmekEffectValue& value,
                                                                          const char* options);

// Index of the "vol" parameter of the volume effect.
constexpr int OMEK_AUDIO_EFFECT_VOL = -1;
constexpr int OMEK_MAX_EFFECT_PARAMS = 16;

// One typed parameter value. Value type codes: -1 none; 0 int32; 1 int64;
// 2, 3, 4 real; 5 real increment; 6 timecode (BCD word); 7 byte array; 8
// and 9 int32 arrays; 10 text; 11, 12 hexadecimal int32; 13 raw LUT file
// (becomes 8); 14 real array; 15 3D LUT file (becomes 7); 16 byte file
// (becomes 7 when first read); 17 metadata file.
struct OmekEffectValue {
    int mType = -1;      // value type code; -1: the parameter carries no value
    bool mValid = false;
    int mElems = 0;      // elements of an array; bytes of a text (with its NUL) or byte blob
    union {
        std::int32_t i;
        std::int64_t l;
        double d;
    } value{};
    // Arrays, texts, files: shared, read-only; copies of a value share it.
    QemCore::MtRoBlobPtr mSmartBlob;
    std::shared_ptr<OmekMetadataEffect> mMetadata;  // metadata source of a type-17 value

    // The blob's bytes, or null.
    const char* GetData() const
    {
        const QemCore::Blob* blob = mSmartBlob.Get();
        return blob ? blob->data : nullptr;
    }
    // The blob's requested size in bytes, 0 without blob.
    int GetSize() const
    {
        const QemCore::Blob* blob = mSmartBlob.Get();
        return blob ? blob->size : 0;
    }
};

class OmekEffect {
public:
    // Builds the effect from its name and option string; length is the
    // length in frames of the clip it belongs to (-1 when not known yet).
    OmekEffect(const char* name, const char* options, double length);
    ~OmekEffect();
    OmekEffect(const OmekEffect&) = delete;
    OmekEffect& operator=(const OmekEffect&) = delete;

    // Built completely: a name and at least one parameter.
    bool IsValid() const;
    // Hangs effect behind the last effect of this chain; always true.
    bool Append(OmekEffect* effect);
    OmekEffect* GetNext() const { return mNext; }
    // One more holder of the chain; returns this.
    OmekEffect* Link();
    // One holder less; the last one destroys the chain.
    void Unlink();
    // The same for a holder whose effect may be null: a null effect is
    // logged and left alone (Link then returns null).
    static OmekEffect* Link(OmekEffect* effect);
    static void Unlink(OmekEffect* effect);

    double GetValue1() const { return mStart; }  // first frame of the range
    double GetValue2() const { return mCount; }  // frames of the range (-1 open-ended)
    int GetType() const { return mArgs; }        // parameters in use
    int GetIndex(int i) const;
    const char* GetParamName(int i) const;
    // Mask of the output channels input channel i is mixed into.
    std::uint32_t GetAudioMask(int i) const;
    bool IsConstant(int i) const;
    bool IsLinear(int i) const;
    // The start value of parameter i.
    bool GetValue(OmekEffectValue& value, int i) const;
    // The value of parameter i at position (fraction of the range; 0 start,
    // 1 end). Byte and metadata files are read at the first call.
    bool GetValue(OmekEffectValue& value, int i, double position) const;

    const char* GetName() const { return mName; }
    bool IsQuery() const { return mIsQuery; }
    std::int64_t GetUid() const { return mUid; }
    double GetInterval() const { return mInterval; }
    // The interpolation function code of parameter i (0 const, 1 lin, 2 log,
    // 3 exp, 4 cos, 7 spline of any kind, 8 inv); -1 out of range.
    int GetFunction(int i) const;

    // Installs the maker of metadata sources (null: none; type-17 values
    // then have no source).
    static void SetMetadataSourceFactory(OmekMetadataEffectFactory factory);

private:
    struct Param {
        int mIndex = 0;
        int mFunc = 0;  // 0 const, 1 lin, 2 log, 3 exp, 4 cos, 5 spline, 6 tspline, 7 qspline, 8 inv
        char* mName = nullptr;
        OmekEffectValue from;
        OmekEffectValue to;
        OmekEffectValue coeff;
    };

    void AddParam(const char* name, int index, int type, const char* text);
    void AddArray(Param& param, const char* text);
    void PrepareSpline(Param& param);
    void BuildVolume();
    void BuildFromTable(const char* name);
    bool Interpolate(const Param& p, OmekEffectValue& value, double position) const;
    bool LoadOnDemand(Param& p, OmekEffectValue& value, double position) const;
    std::unique_lock<std::mutex> LoadLock(int i) const;
    static std::uint32_t bitmask(const char* text);

    char* mName = nullptr;
    char* mOption = nullptr;
    double mStart = 0;
    double mCount = 0;
    double mInterval = -1;
    int mArgs = 0;
    // Mutable for the byte-file and metadata values that GetValue loads on
    // demand, under mLock; everything else is fixed after construction.
    mutable Param mVal[OMEK_MAX_EFFECT_PARAMS];
    std::uint32_t mAudioMask[32] = {};
    bool mIsQuery = false;
    OmekEffect* mNext = nullptr;
    int mLinks = 1;
    std::int64_t mUid = 0;
    mutable std::mutex mLock;  // guards mLinks and the values loaded by GetValue
};
