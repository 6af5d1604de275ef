// OmekEffect: a named, parameterised operation that applies to a clip over a
// range of frames (an audio volume ramp with channel routing, a LUT, a
// subtitle, a marker, ...). An effect holds up to 16 typed parameters, each
// with a value at the start of the range, an optional value at its end and
// an interpolation function, and answers a parameter's value anywhere in the
// range.
//
// The effects of a clip form a singly linked chain that several holders
// share through a link count: Link adds one, Unlink drops one and the last
// Unlink destroys the chain. Destroying an effect destroys the rest of its
// chain first.
//
// Built in this version: the "volume" effect with its channel routing and
// scalar parameter values (integers, reals, hexadecimal words) with the
// constant, linear, exponential and inverse functions. Effects named by the
// effect definition table, array, text and file values and splines come with
// that table; an effect that cannot be built is not valid.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

class OmekMetadataEffect;

// Index of the "vol" parameter of the volume effect.
constexpr int OMEK_AUDIO_EFFECT_VOL = -1;
constexpr int OMEK_MAX_EFFECT_PARAMS = 16;

// One typed parameter value.
struct OmekEffectValue {
    int mType = -1;      // value type code; -1: the parameter carries no value
    bool mValid = false;
    int mElems = 0;      // elements of an array, bytes of a text or blob
    union {
        std::int32_t i;
        std::int64_t l;
        double d;
    } value{};
    std::shared_ptr<OmekMetadataEffect> mMetadata;  // metadata source of a type-17 value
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
    // 1 end).
    bool GetValue(OmekEffectValue& value, int i, double position) const;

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
    void BuildVolume();
    static std::uint32_t bitmask(const char* text);

    char* mName = nullptr;
    char* mOption = nullptr;
    double mStart = 0;
    double mCount = 0;
    double mInterval = -1;
    int mArgs = 0;
    Param mVal[OMEK_MAX_EFFECT_PARAMS];
    std::uint32_t mAudioMask[32] = {};
    bool mIsQuery = false;
    OmekEffect* mNext = nullptr;
    int mLinks = 1;
    std::int64_t mUid = 0;
    std::mutex mLock;  // guards mLinks
};
