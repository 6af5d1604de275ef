#include "omek/pixel/OmekEffect.h"

#include "qemcore/OmekOption.h"
#include "omek/pixel/OmekPixelLog.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#define EFFECT_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_EFFECT_SOURCE text)

namespace {

char* CopyText(const char* text)
{
    const std::size_t length = std::strlen(text);
    char* copy = new (std::nothrow) char[length + 1];
    if (copy)
        std::memcpy(copy, text, length + 1);
    return copy;
}

bool StartsWithNoCase(const char* text, const char* prefix)
{
    for (; *prefix; ++text, ++prefix) {
        const unsigned char a = static_cast<unsigned char>(*text), b = static_cast<unsigned char>(*prefix);
        if (!a || (a | 0x20) != (b | 0x20))
            return false;
    }
    return true;
}

bool EqualNoCase(const char* a, const char* b)
{
    return StartsWithNoCase(a, b) && std::strlen(a) == std::strlen(b);
}

bool IsIntegerType(int type)
{
    return type == 0 || type == 6 || type == 11 || type == 12;
}

bool IsRealType(int type)
{
    return type >= 2 && type <= 5;
}

// Parses one field of n characters into value by its type; false for a type
// that cannot be read from a field here.
void ParseValue(OmekEffectValue& value, const char* field, std::size_t n)
{
    if (n == 0)
        return;
    char text[128];
    const std::size_t length = n < sizeof text - 1 ? n : sizeof text - 1;
    std::memcpy(text, field, length);
    text[length] = 0;
    switch (value.mType) {
    case 0: value.value.i = std::atoi(text); break;
    case 1: value.value.l = std::atoll(text); break;
    case 2:
    case 3:
    case 4: value.value.d = std::atof(text); break;
    case 5: value.value.d = 1.0; break;
    case 11:
    case 12: value.value.i = static_cast<std::int32_t>(std::strtoul(text, nullptr, 16)); break;
    default:
        // Timecodes, texts, arrays and files need the value buffers of the
        // effect definition table.
        EFFECT_ERROR("get_val - unsupported rVal.mType");
        return;
    }
    value.mValid = true;
}

// Interpolation function named by a field; -1 for an unknown name.
int FunctionCode(const char* field, std::size_t n)
{
    if (n < 3)
        return -1;
    if (n > 5) {
        if (StartsWithNoCase(field, "spline"))
            return 5;
        if (StartsWithNoCase(field, "tspline"))
            return 6;
        if (StartsWithNoCase(field, "qspline"))
            return 7;
    }
    if (n > 4 && StartsWithNoCase(field, "const"))
        return 0;
    if (StartsWithNoCase(field, "lin"))
        return 1;
    if (StartsWithNoCase(field, "log"))
        return 2;
    if (StartsWithNoCase(field, "exp"))
        return 3;
    if (StartsWithNoCase(field, "cos"))
        return 4;
    if (StartsWithNoCase(field, "inv"))
        return 8;
    return -1;
}

}  // namespace

OmekEffect::OmekEffect(const char* name, const char* options, double length)
{
    if (!name) {
        EFFECT_ERROR("OmekEffect::OmekEffect - !pName");
    } else {
        mName = CopyText(name);
    }
    if (options && *options) {
        mOption = CopyText(options);
        if (!mOption) {
            delete[] mName;
            mName = nullptr;
        }
    }

    mStart = 0;
    OmekOption("start", mStart, options);
    if (!OmekOption("count", mCount, options))
        mCount = length == 1.0 ? 1 : length - mStart;
    mInterval = -1;
    OmekOption("interval", mInterval, options);
    if (0 < mInterval && mInterval < mCount) {
        EFFECT_ERROR("OmekEffect::OmekEffect - 0 < mInterval && mInterval < mCount");
        mCount = mInterval;
    }

    mArgs = 0;
    mIsQuery = name && StartsWithNoCase(name, "q_");
    if (name && EqualNoCase(name, "volume")) {
        BuildVolume();
    } else if (name) {
        EFFECT_ERROR("OmekEffect::OmekEffect - effect definition table not available");
    }

    mNext = nullptr;
    mLinks = 1;
    mUid = 0;
    OmekOption("uid", mUid, options);
}

void OmekEffect::BuildVolume()
{
    const char* text = nullptr;
    if (!OmekGetOptionValue("vol", text, mOption) || !text) {
        EFFECT_ERROR("OmekEffect::OmekEffect - no 'vol' option found!");
        text = "0";
    }
    AddParam("vol", OMEK_AUDIO_EFFECT_VOL, 3, text);
    Param& vol = mVal[0];
    for (OmekEffectValue* v : { &vol.from, &vol.to })
        if (v->mValid)
            v->value.d = v->value.d <= -100 ? 0 : std::pow(10.0, v->value.d * 0.05);

    bool any = false;
    for (int c = 0; c < 32; ++c) {
        char key[16];
        std::snprintf(key, sizeof key, "chan%d", c);
        const char* list = nullptr;
        mAudioMask[c] = 0;
        if (OmekGetOptionValue(key, list, mOption) && list) {
            any = true;
            mAudioMask[c] = bitmask(list);
        }
    }
    if (!any)
        for (int c = 0; c < 32; ++c)
            mAudioMask[c] = 1u << c;
}

std::uint32_t OmekEffect::bitmask(const char* text)
{
    std::uint32_t mask = 0;
    const char* p = text;
    while (*p && *p != ',') {
        if (*p < '0' || *p > '9') {
            EFFECT_ERROR("OmekEffect::bitmask - illegal channel list");
            return mask;
        }
        unsigned n = 0;
        while (*p >= '0' && *p <= '9')
            n = (n * 10 + static_cast<unsigned>(*p++ - '0')) % 32;
        mask |= 1u << n;
        if (*p == '+')
            ++p;
    }
    return mask;
}

void OmekEffect::AddParam(const char* name, int index, int type, const char* text)
{
    Param& param = mVal[mArgs];
    param.mName = name ? CopyText(name) : nullptr;
    param.mIndex = index;
    param.from = OmekEffectValue();
    param.from.mType = type;
    param.to = OmekEffectValue();
    param.to.mType = type;
    param.mFunc = 0;
    param.coeff = OmekEffectValue();
    param.coeff.mType = 3;

    // Up to four fields separated by ':': from, to, function, coefficient.
    for (int field = 0; text && field < 4; ++field) {
        while (*text == ' ' || *text == '\t')
            ++text;
        if (!*text)
            break;
        const char* start = text;
        const char* end;
        if (*text == '"') {
            start = ++text;
            end = std::strchr(text, '"');
            if (!end)
                end = text + std::strlen(text);
            text = end + (*end ? 1 : 0);
            while (*text && *text != ':' && *text != ',')
                ++text;
        } else if (*text == '[') {
            end = std::strchr(text, ']');
            if (!end)
                end = text + std::strlen(text);
            text = end + (*end ? 1 : 0);
            while (*text && *text != ':' && *text != ',')
                ++text;
        } else {
            end = text;
            while (*end && *end != ':' && *end != ',')
                ++end;
            text = end;
        }
        const std::size_t n = static_cast<std::size_t>(end - start);
        switch (field) {
        case 0: ParseValue(param.from, start, n); break;
        case 1:
            ParseValue(param.to, start, n);
            param.mFunc = 1;
            break;
        case 2: {
            const int code = FunctionCode(start, n);
            if (code < 0) {
                EFFECT_ERROR("get_func - unsupported interpolation function name");
            } else {
                param.mFunc = code;
                if (code >= 5 && code <= 7)
                    param.coeff.mType = 14;
            }
            break;
        }
        case 3: ParseValue(param.coeff, start, n); break;
        }
        if (*text != ':')
            break;
        ++text;
    }
    ++mArgs;
}

OmekEffect::~OmekEffect()
{
    delete mNext;
    mNext = nullptr;
    delete[] mName;
    delete[] mOption;
    for (int i = 0; i < mArgs; ++i)
        delete[] mVal[i].mName;
    if (mLinks != 1)
        EFFECT_ERROR("~OmekEffect - mLinks != 1");
    mLinks = 0;
    mArgs = 0;
}

bool OmekEffect::IsValid() const
{
    return mName && mArgs > 0;
}

bool OmekEffect::Append(OmekEffect* effect)
{
    OmekEffect* last = this;
    while (last->mNext)
        last = last->mNext;
    last->mNext = effect;
    return true;
}

OmekEffect* OmekEffect::Link()
{
    std::lock_guard<std::mutex> guard(mLock);
    if (mLinks <= 0)
        EFFECT_ERROR("OmekEffect::Link - mLinks <= 0");
    ++mLinks;
    return this;
}

void OmekEffect::Unlink()
{
    bool last = false;
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (mLinks <= 0)
            EFFECT_ERROR("OmekEffect::Unlink - mLinks <= 0");
        if (mLinks == 1)
            last = true;
        else
            --mLinks;
    }
    if (last)
        delete this;
}

int OmekEffect::GetIndex(int i) const
{
    if (i < 0 || i >= mArgs) {
        EFFECT_ERROR("OmekEffect::GetIndex - i < 0 || i >= mArgs");
        return 0;
    }
    return mVal[i].mIndex;
}

const char* OmekEffect::GetParamName(int i) const
{
    return i < 0 || i >= mArgs ? nullptr : mVal[i].mName;
}

std::uint32_t OmekEffect::GetAudioMask(int i) const
{
    if (i < 0 || i > 31) {
        EFFECT_ERROR("OmekEffect::GetAudioMask - i < 0 || i > 31");
        return 0;
    }
    return mAudioMask[i];
}

bool OmekEffect::IsConstant(int i) const
{
    if (i < 0 || i >= mArgs) {
        EFFECT_ERROR("OmekEffect::IsConstant - i < 0 || i >= mArgs");
        return false;
    }
    const Param& p = mVal[i];
    if (p.from.mType == -1)
        return true;
    if (!p.from.mValid) {
        EFFECT_ERROR("OmekEffect::IsConstant - no parameter start value");
        return false;
    }
    return p.to.mValid ? p.mFunc == 0 : true;
}

bool OmekEffect::IsLinear(int i) const
{
    if (i < 0 || i >= mArgs) {
        EFFECT_ERROR("OmekEffect::IsLinear - i < 0 || i >= mArgs");
        return false;
    }
    const Param& p = mVal[i];
    if (p.from.mType == -1)
        return true;
    if (!p.from.mValid) {
        EFFECT_ERROR("OmekEffect::IsLinear - no parameter start value");
        return false;
    }
    if (!p.to.mValid || p.mFunc == 0)
        return true;
    if (p.from.mType != p.to.mType) {
        EFFECT_ERROR("OmekEffect::IsLinear - parameter start / end value type mismatch");
        return false;
    }
    return p.mFunc == 1;
}

bool OmekEffect::GetValue(OmekEffectValue& value, int i) const
{
    value.mValid = false;
    if (i < 0 || i >= mArgs) {
        EFFECT_ERROR("OmekEffect::GetValue - i < 0 || i >= mArgs");
        return false;
    }
    const Param& p = mVal[i];
    value.mType = p.from.mType;
    if (p.from.mType == -1) {
        value.mValid = true;
        return true;
    }
    if (!p.from.mValid) {
        EFFECT_ERROR("OmekEffect::GetValue - no parameter start value");
        return false;
    }
    if (!IsIntegerType(p.from.mType) && p.from.mType != 1 && !IsRealType(p.from.mType)) {
        EFFECT_ERROR("OmekEffect::GetValue - unsupported rVal.mType");
        return false;
    }
    value.value = p.from.value;
    value.mValid = true;
    return true;
}

bool OmekEffect::GetValue(OmekEffectValue& value, int i, double position) const
{
    value.mValid = false;
    if (i < 0 || i >= mArgs) {
        EFFECT_ERROR("OmekEffect::GetValue - i < 0 || i >= mArgs");
        return false;
    }
    const Param& p = mVal[i];
    const int type = p.from.mType;
    value.mType = type;
    if (type == -1) {
        value.mValid = true;
        return true;
    }
    if (!mIsQuery) {
        if (!p.from.mValid) {
            EFFECT_ERROR("OmekEffect::GetValue - no parameter start value");
            return false;
        }
        if (p.mFunc != 0 && p.from.mType != p.to.mType) {
            EFFECT_ERROR("OmekEffect::GetValue - inconsistent types");
            return false;
        }
    }
    if (!IsIntegerType(type) && type != 1 && !IsRealType(type)) {
        EFFECT_ERROR("OmekEffect::GetValue - unsupported rVal.mType");
        return false;
    }
    if (p.mFunc == 0 || !p.to.mValid) {
        value.value = p.from.value;
        value.mValid = true;
        return true;
    }

    double t = position;
    switch (p.mFunc) {
    case 1: break;
    case 3: {
        double k = 1;
        if (p.coeff.mValid) {
            if (p.coeff.mType == 3)
                k = p.coeff.value.d;
            else
                EFFECT_ERROR("OmekEffect::GetValue - unsupported mVal[ i ].coeff.mType");
        }
        const double delta = std::exp(k) - 1;
        if (delta == 0) {
            EFFECT_ERROR("OmekEffect::GetValue - f_delta == 0");
            return false;
        }
        t = (std::exp(k * position) - 1) / delta;
        break;
    }
    case 8:
        if (IsRealType(type)) {
            const double v = p.from.value.d + (p.to.value.d - p.from.value.d) * position;
            value.value.d = v == 0 ? 0 : 1 / v;
        } else if (type == 1) {
            value.value.l = 0;
        } else {
            value.value.i = 0;
        }
        value.mValid = true;
        return true;
    default:
        EFFECT_ERROR("OmekEffect::GetValue - unsupported interpolation function");
        return false;
    }

    if (IsRealType(type)) {
        value.value.d = p.from.value.d + (p.to.value.d - p.from.value.d) * t;
    } else if (type == 1) {
        const double step = static_cast<double>(p.to.value.l - p.from.value.l) * t + 0.5;
        value.value.l = p.from.value.l + static_cast<std::int64_t>(std::trunc(step));
    } else {
        const double step = static_cast<double>(p.to.value.i - p.from.value.i) * t + 0.5;
        value.value.i = p.from.value.i + static_cast<std::int32_t>(std::trunc(step));
    }
    value.mValid = true;
    return true;
}
