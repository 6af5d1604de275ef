/*
 * Turns an effect name and a comma-separated option string into parameter slots, and computes a
 * slot's value for a relative position within the effect. The constructor does the parsing: it
 * walks the effect's table rows (or the special volume path), and AddParam splits each option text
 * into start value, end value, function and coefficient. The GetValue overload with a position
 * then returns the start value, interpolates, evaluates a spline, or loads a byte file or metadata
 * source at first use. After construction the slots stay as they are, except for those late loads,
 * which run under mLock. The same mutex guards the link count, and the last Unlink deletes the
 * effect together with the chain hanging from mNext.
 */
#include "omek/pixel/OmekEffect.h"

#include "omek/pixel/OmekEffectTable.h"
#include "omek/pixel/OmekLut.h"
#include "omek/pixel/OmekPixelLog.h"
#include "omek/pixel/OmekSpline.h"
#include "omek/pixel/OmekTimecodeText.h"
#include "qemcore/OmekOption.h"
#include "qemcore/Trigraph.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <limits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

// The argument has to be a string literal, because it is joined to OMEK_EFFECT_SOURCE at compile
// time. __LINE__ gives the line where the macro is used.
#define EFFECT_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_EFFECT_SOURCE text)

namespace {

// Atomic because LoadOnDemand may read it on one thread while another sets it. While it is null,
// parameters of type 17 get no source.
std::atomic<OmekMetadataEffectFactory> gMetadataFactory{nullptr};

// Options that every effect understands besides the parameters of its
// table rows.
const char* const kCommonOptions[] = {"start", "count", "interval", "uid", "magic",
                                      "imageid", "metadata_som", "metadata_select"};

// Returns null when memory runs out; otherwise the caller owns the copy and frees it with
// delete[]. The text must not be null.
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
        // Setting bit 0x20 folds ASCII letters to lower case. The end of text needs its own test,
        // since a zero byte would otherwise fold to 0x20 and match a space in the prefix.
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
    // These types live in value.i: ParseValue reads 0 as decimal, 6 as timecode, and 11 and 12 as
    // hexadecimal. Type 1 is the 64-bit integer in value.l and is tested separately by the
    // callers.
    return type == 0 || type == 6 || type == 11 || type == 12;
}

bool IsRealType(int type)
{
    return type >= 2 && type <= 5;
}

bool IsBlobType(int type)
{
    // Types whose data sits in mSmartBlob with mElems as the element count. Types 16 and 17 are
    // left out because their data is fetched on demand.
    return (type >= 7 && type <= 10) || type == 14;
}

// A blob holding size bytes copied from data (zeros when data is null).
QemCore::MtRoBlobPtr MakeBlob(const void* data, std::size_t size)
{
    QemCore::Blob blob;
    // An empty pointer is the failure result for size zero, for a size beyond int and for a failed
    // request. Callers notice it by testing GetData() after the assignment.
    if (size == 0 || size > INT_MAX || !blob.Request(static_cast<int>(size)))
        return QemCore::MtRoBlobPtr();
    if (data)
        std::memcpy(blob.data, data, size);
    else
        std::memset(blob.data, 0, size);
    return QemCore::MtRoBlobPtr(blob);
}

// The unescaped text of a field as a blob with its terminating zero.
void GetCString(OmekEffectValue& value, const char* field, std::size_t n)
{
    std::vector<char> text(n + 1);
    if (!QemCore::FromTrigraph(text.data(), text.size(), field, n)) {
        EFFECT_ERROR("get_cstring - QemCore::FromTrigraph() failed");
        return;
    }
    const std::size_t length = std::strlen(text.data());
    value.mSmartBlob = MakeBlob(text.data(), length + 1);
    if (!value.GetData()) {
        EFFECT_ERROR("get_cstring - QemCore::MtRoBlobPtr.operator= failed");
        return;
    }
    // The count includes the terminating zero: "abc" gives 4. LoadOnDemand relies on this when it
    // passes mElems - 1 as the path length.
    value.mElems = static_cast<int>(length + 1);
    value.mValid = true;
}

// A real array "[a,b,...]": field runs from the '[' to the ']'.
void GetDoubleArray(OmekEffectValue& value, const char* field, std::size_t n)
{
    // The caller's n leaves out the closing bracket, so field[n] is read on purpose and must be
    // readable. With an unterminated array it is the final zero of the text, and the test fails.
    if (n < 1 || field[0] != '[' || field[n] != ']') {
        EFFECT_ERROR("get_double_array - invalid parameter(s)");
        return;
    }
    std::vector<double> values;
    const char* p = field + 1;
    const char* end = field + n;
    while (p < end) {
        // atof stops at the next comma by itself. An element without a number counts as 0, so
        // "[1,,2]" gives 1, 0, 2, while a comma just before the bracket adds nothing.
        values.push_back(std::atof(std::string(p, static_cast<std::size_t>(end - p)).c_str()));
        while (p < end && *p != ',')
            ++p;
        if (p < end)
            ++p;
    }
    value.mElems = static_cast<int>(values.size());
    // An empty array leaves mValid false, which is how PrepareSpline can rely on at least one
    // element.
    if (values.empty())
        return;
    value.mSmartBlob = MakeBlob(values.data(), values.size() * sizeof(double));
    if (!value.GetData()) {
        EFFECT_ERROR("get_double_array - QemCore::MtRoBlobPtr.operator= failed");
        value.mElems = 0;
        return;
    }
    value.mValid = true;
}

// Parses one field of n characters into value by its type.
void ParseValue(OmekEffectValue& value, const char* field, std::size_t n, bool quoted)
{
    // An empty field means "no value" and leaves mValid false. The exception is a quoted empty
    // string of type 10, which goes to GetCString so that "" can be a value of its own.
    if (n == 0) {
        if (quoted && value.mType == 10)
            GetCString(value, field, 0);
        return;
    }
    // The field is followed by the rest of the option string, so the number parsers get a
    // terminated copy of just this field.
    const std::string text(field, n);
    // The cases that return leave mValid to the function they call. The others reach the end and
    // count as valid even if the text held no number: atoi turns "x" into 0.
    switch (value.mType) {
    case 0: value.value.i = std::atoi(text.c_str()); break;
    case 1: value.value.l = std::atoll(text.c_str()); break;
    case 2:
    case 3:
    case 4: value.value.d = std::atof(text.c_str()); break;
    case 5: value.value.d = 1.0; break;
    // Timecode text with colons has to be quoted in the option string, because AddParam otherwise
    // splits the field at the first ':'.
    case 6: value.value.i = static_cast<std::int32_t>(TimecodeTextToBcd(text.c_str())); break;
    case 10:
    case 16:
    case 17: GetCString(value, field, n); return;
    case 11:
    case 12: value.value.i = static_cast<std::int32_t>(std::strtoul(text.c_str(), nullptr, 16)); break;
    case 13: get_lut(field, static_cast<int>(n), value); return;
    case 14: GetDoubleArray(value, field, n); return;
    case 15: get_3dlut(field, static_cast<int>(n), value); return;
    default: EFFECT_ERROR("get_val - unsupported rVal.mType"); return;
    }
    value.mValid = true;
}

// Interpolation function named by a field; -1 for an unknown name.
int FunctionCode(const char* field, std::size_t n)
{
    // The comparisons run on the text itself and not on a copy of n characters, so the length
    // tests keep a short field from matching by way of what follows it. Since prefixes are
    // compared, "lin" and "linear" both give 1.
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

// A real as an integer, truncated toward zero; beyond the integer's range
// (and not-a-number) it saturates instead of being undefined.
template <typename T>
T Saturate(double v)
{
    // Not-a-number fails both comparisons below and would reach the cast, which is undefined for
    // it.
    if (std::isnan(v))
        return 0;
    // For 64 bits the maximum becomes 2^63 as a double, one more than the type can hold. Hence >=
    // and not >, so that 2^63 itself never reaches the cast.
    if (v >= static_cast<double>(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    if (v <= static_cast<double>(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    return static_cast<T>(v);
}

// Stores y into value by the value's type.
bool StoreReal(OmekEffectValue& value, double y)
{
    const int type = value.mType;
    if (IsIntegerType(type)) {
        // Saturate truncates, so adding 0.5 first rounds positive results to the nearest integer:
        // 2.6 becomes 3.1 and then 3.
        value.value.i = Saturate<std::int32_t>(y + 0.5);
    } else if (type == 1) {
        value.value.l = Saturate<std::int64_t>(y + 0.5);
    } else if (IsRealType(type)) {
        value.value.d = y;
    } else {
        EFFECT_ERROR("OmekEffect::GetValue - unsupported rVal.mType");
        return false;
    }
    return true;
}

// The keys of an option string, in order: a key runs to its '=' ; a value
// runs to the next ',' outside double quotes and brackets.
std::vector<std::string> OptionKeys(const char* options)
{
    // For start=5,lut=[1,2],name="a,b" the result is start, lut, name: the commas inside brackets
    // and quotes do not end a value. Null options give an empty list.
    std::vector<std::string> keys;
    const char* p = options;
    while (p && *p) {
        const char* key = p;
        while (*p && *p != '=' && *p != ',')
            ++p;
        keys.emplace_back(key, static_cast<std::size_t>(p - key));
        if (*p == '=') {
            ++p;
            bool quoted = false;
            int depth = 0;
            for (; *p; ++p) {
                if (*p == '"')
                    quoted = !quoted;
                else if (!quoted && *p == '[')
                    ++depth;
                else if (!quoted && *p == ']' && depth > 0)
                    --depth;
                else if (!quoted && depth == 0 && *p == ',')
                    break;
            }
        }
        if (*p == ',')
            ++p;
    }
    return keys;
}

}  // namespace

void OmekEffect::SetMetadataSourceFactory(OmekMetadataEffectFactory factory)
{
    // Takes effect for sources made from now on; effects that already hold a metadata source keep
    // it.
    gMetadataFactory.store(factory);
}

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
            // Without its options the effect would be built with wrong values. Dropping the name
            // skips the building below, so mArgs stays 0 and IsValid returns false.
            delete[] mName;
            mName = nullptr;
        }
    }

    mStart = 0;
    OmekOption("start", mStart, options);
    // Without a count the effect runs from its start to the end of the length: length 100 and
    // start 10 give 90. A length of exactly 1 gives 1 whatever the start.
    if (!OmekOption("count", mCount, options))
        mCount = length == 1.0 ? 1 : length - mStart;
    // -1 stands for "no interval" and fails the test below. A positive interval shorter than the
    // count cuts it: count 50 with interval 20 becomes 20.
    mInterval = -1;
    OmekOption("interval", mInterval, options);
    if (0 < mInterval && mInterval < mCount) {
        EFFECT_ERROR("OmekEffect::OmekEffect - 0 < mInterval && mInterval < mCount");
        mCount = mInterval;
    }

    // mArgs and mIsQuery must be set before either build function runs: AddParam writes to slot
    // mArgs, and BuildFromTable treats missing options differently for a query.
    mArgs = 0;
    mIsQuery = mName && StartsWithNoCase(mName, "q_");
    if (mName && EqualNoCase(mName, "volume"))
        BuildVolume();
    else if (mName)
        BuildFromTable(mName);

    mNext = nullptr;
    // The creator holds the first link and gives it back with Unlink.
    mLinks = 1;
    mUid = 0;
    OmekOption("uid", mUid, options);
}

void OmekEffect::BuildFromTable(const char* name)
{
    const int first = OmekEffectTableFind(name);
    if (first < 0) {
        EFFECT_ERROR("OmekEffect::OmekEffect - unknown effect name");
        return;
    }
    const OmekEffectDefinition* table = OmekEffectTable();
    const int rows = OmekEffectTableSize();
    // The first row of an effect carries its name and the following rows have a null name, so the
    // effect ends at the next named row or at the end of the table.
    int last = first + 1;
    while (last < rows && !table[last].effect)
        ++last;

    for (int row = first; row < last; ++row) {
        if (mArgs >= OMEK_MAX_EFFECT_PARAMS) {
            EFFECT_ERROR("OmekEffect::OmekEffect - mArgs >= OMEK_MAX_EFFECT_PARAMS");
            break;
        }
        const OmekEffectDefinition& def = table[row];
        // A row without a parameter name still takes a slot, so that GetIndex reports its index
        // and an effect without parameters can pass IsValid.
        if (!def.param) {
            Param& p = mVal[mArgs++];
            p.mIndex = def.index;
            p.mFunc = 0;
            p.mName = nullptr;
            p.from = OmekEffectValue();
            p.to = OmekEffectValue();
            p.coeff = OmekEffectValue();
            continue;
        }
        const char* text = nullptr;
        const bool present = OmekGetOptionValue(def.param, text, mOption) && text;
        // A missing option is no error here; the slot is simply not made, so slot numbers depend
        // on the options given. A query keeps the slot without a value, because the value is what
        // it asks for.
        if (!present && !mIsQuery)
            continue;
        AddParam(def.param, def.index, def.type, present ? text : nullptr);
        if (!mIsQuery)
            continue;
        // The buffers the server's answer is written into.
        OmekEffectValue& from = mVal[mArgs - 1].from;
        int bytes = 0;
        if (from.mType == 7 || from.mType == 10)
            bytes = 256;
        else if (from.mType == 8 || from.mType == 9)
            bytes = 1024;
        else if (from.mType == 14)
            bytes = 2048;
        if (bytes) {
            // The sizes above all hold 256 elements: 1 byte each for types 7 and 10, 4 for 8 and
            // 9, and 8 for 14.
            from.mElems = 256;
            from.mSmartBlob = MakeBlob(nullptr, static_cast<std::size_t>(bytes));
            if (!from.GetData())
                EFFECT_ERROR("OmekEffect::OmekEffect - QemCore::MtRoBlobPtr.operator= failed");
        }
    }

    // Options that name no parameter of this effect do nothing; say so,
    // so that a misspelt parameter is found.
    for (const std::string& key : OptionKeys(mOption)) {
        bool known = false;
        for (const char* common : kCommonOptions)
            known = known || key == common;
        // Keys are compared exactly, including case, with the parameters of this effect's own
        // rows.
        for (int row = first; row < last && !known; ++row)
            known = table[row].param && key == table[row].param;
        if (!known)
            GlobalOmekLog.Logf(OmekLogError, __LINE__,
                               OMEK_EFFECT_SOURCE "OmekEffect::OmekEffect - unknown parameter '%.64s'", key.c_str());
    }
}

void OmekEffect::BuildVolume()
{
    const char* text = nullptr;
    // A missing level is reported and replaced by 0 dB, which becomes a gain of 1 below.
    if (!OmekGetOptionValue("vol", text, mOption) || !text) {
        EFFECT_ERROR("OmekEffect::OmekEffect - no 'vol' option found!");
        text = "0";
    }
    AddParam("vol", OMEK_AUDIO_EFFECT_VOL, 3, text);
    // Slot 0 is the one just added, since the constructor cleared mArgs before calling.
    Param& vol = mVal[0];
    // Turns decibels into a linear gain, 10^(dB/20): 0 gives 1, -20 gives 0.1, and -100 or less
    // gives exactly 0. Both ends are converted before any interpolation, so a fade runs evenly in
    // gain and not in decibels.
    for (OmekEffectValue* v : {&vol.from, &vol.to})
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
    // With no chanN option at all, channel c maps to bit c. A single such option switches this
    // default off, and the channels not named keep an empty mask.
    if (!any)
        for (int c = 0; c < 32; ++c)
            mAudioMask[c] = 1u << c;
}

std::uint32_t OmekEffect::bitmask(const char* text)
{
    // The text is a list such as "0+2", which gives 1 | 4 = 5. It points into the whole option
    // string, so a comma ends it as well as the final zero.
    std::uint32_t mask = 0;
    const char* p = text;
    while (*p && *p != ',') {
        if (*p < '0' || *p > '9') {
            EFFECT_ERROR("OmekEffect::bitmask - illegal channel list");
            return mask;
        }
        unsigned n = 0;
        // Taking the remainder after each digit keeps n from overflowing and the shift below 32,
        // with the same result as one remainder at the end: "33" gives 3, then 33 % 32 = 1.
        while (*p >= '0' && *p <= '9')
            n = (n * 10 + static_cast<unsigned>(*p++ - '0')) % 32;
        mask |= 1u << n;
        if (*p == '+')
            ++p;
    }
    return mask;
}

void OmekEffect::AddArray(Param& param, const char* text)
{
    // Relies on the fresh value AddParam has just stored: mElems serves as the write index and
    // grows by one with each element. After a bad element the ones before it are kept.
    OmekEffectValue& from = param.from;
    while (*text == ' ' || *text == '\t')
        ++text;
    if (*text != '[') {
        EFFECT_ERROR("OmekEffect::AddParam - malformed BYTEARRAY parameter");
        return;
    }
    const int type = from.mType;
    // Bytes for type 7, 32-bit integers for type 8, doubles for type 14.
    const std::size_t elementBytes = type == 7 ? 1 : type == 8 ? 4 : 8;
    // At most one element per character of the rest of the text.
    std::vector<unsigned char> work;
    try {
        work.resize(std::strlen(text) * elementBytes);
    } catch (const std::bad_alloc&) {
        EFFECT_ERROR("OmekEffect::AddParam - OmekIo::AlignedMalloc( strlen( p ) ) failed");
        return;
    }
    const char* p = text + 1;
    while (*p && *p != ']') {
        char* end = nullptr;
        errno = 0;
        if (type == 14) {
            const double v = std::strtod(p, &end);
            if (end == p) {
                EFFECT_ERROR("OmekEffect::AddParam - sscanf() failed");
                break;
            }
            std::memcpy(&work[static_cast<std::size_t>(from.mElems) * 8], &v, 8);
        } else {
            long v = std::strtol(p, &end, 10);
            if (end == p) {
                EFFECT_ERROR("OmekEffect::AddParam - sscanf() failed");
                break;
            }
            if (type == 7) {
                if (v < 0 || v > 255) {
                    EFFECT_ERROR("OmekEffect::AddParam - invalid byte value");
                    break;
                }
                work[static_cast<std::size_t>(from.mElems)] = static_cast<unsigned char>(v);
            } else {
                // Values beyond 32 bits are clamped, not wrapped: 3000000000 becomes 2147483647.
                // Type 7 in contrast rejects values outside 0 to 255.
                v = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : v;
                const std::int32_t word = static_cast<std::int32_t>(v);
                std::memcpy(&work[static_cast<std::size_t>(from.mElems) * 4], &word, 4);
            }
        }
        ++from.mElems;
        from.mValid = true;
        p = end;
        // Anything between the number and the next separator is skipped, so "[12ab,3]" gives 12
        // and 3.
        while (*p && *p != ',' && *p != ']')
            ++p;
        if (*p == ',')
            ++p;
    }
    if (!from.mValid)
        return;
    // work was sized for the longest possible list; the blob takes just the elements read.
    from.mSmartBlob = MakeBlob(work.data(), static_cast<std::size_t>(from.mElems) * elementBytes);
    if (!from.GetData()) {
        EFFECT_ERROR("OmekEffect::AddParam - QemCore::MtRoBlobPtr.operator= failed");
        from.mValid = false;
    }
}

// Brings the three spline forms into one layout, four arrays of n doubles one after the other, and
// sets mFunc to 7, the code GetValue evaluates as a spline. Form 5 gives x, y per point, form 6
// adds one second-derivative value, and form 7 gives one each for the left and right side.
void OmekEffect::PrepareSpline(Param& param)
{
    OmekEffectValue& coeff = param.coeff;
    if (!coeff.mValid) {
        EFFECT_ERROR("OmekEffect::AddParam - !mVal[ mArgs ].coeff.mValid");
        return;
    }
    const int m = coeff.mElems;
    // c points into the blob that is replaced further down, so all numbers are copied into arrays
    // before that assignment.
    const double* c = reinterpret_cast<const double*>(coeff.GetData());
    int stride = 0;
    switch (param.mFunc) {
    case 5:
        stride = 2;
        if (m % 2) {
            EFFECT_ERROR("OmekEffect::AddParam - mVal[ mArgs ].coeff.mElems % 2");
            return;
        }
        break;
    case 6:
        stride = 3;
        if (m % 3) {
            EFFECT_ERROR("OmekEffect::AddParam - mVal[ mArgs ].coeff.mElems % 3");
            return;
        }
        break;
    default:
        stride = 4;
        if (m % 4) {
            EFFECT_ERROR("OmekEffect::AddParam - mVal[ mArgs ].coeff.mElems % 4");
            return;
        }
        break;
    }
    // The points for form 5 in "[0,0,0.5,1,1,0]" are 6 numbers with stride 2, so n is 3, x is 0,
    // 0.5, 1 and y is 0, 1, 0. The stored result has 12 doubles.
    const int n = m / stride;
    std::vector<double> arrays;
    try {
        arrays.resize(4 * static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
        EFFECT_ERROR("OmekEffect::AddParam - OmekIo::AlignedMalloc() failed");
        return;
    }
    double* x = arrays.data();
    double* y = x + n;
    double* y2l = y + n;
    double* y2r = y2l + n;
    for (int i = 0; i < n; ++i) {
        x[i] = c[stride * i];
        y[i] = c[stride * i + 1];
        if (stride >= 3)
            y2l[i] = c[stride * i + 2];
        // With three numbers per point both sides share the third. With two, the zeros from resize
        // stand here until SplineInit fills y2l.
        y2r[i] = stride == 4 ? c[stride * i + 3] : y2l[i];
    }
    if (stride == 2) {
        if (!OmekSpline::SplineInit(x, y, y2l, n, false, 0, false, 0)) {
            EFFECT_ERROR("OmekEffect::AddParam - OmekSpline::SplineInit() failed");
            coeff.mValid = false;
            coeff.mElems = 0;
            coeff.mSmartBlob.Reset();
            return;
        }
        // The computed curve has the same value on both sides of a point, so the right array
        // repeats the left.
        for (int i = 0; i < n; ++i)
            y2r[i] = y2l[i];
    }
    coeff.mSmartBlob = MakeBlob(arrays.data(), arrays.size() * sizeof(double));
    if (!coeff.GetData()) {
        EFFECT_ERROR("OmekEffect::AddParam - QemCore::MtRoBlobPtr.operator= failed");
        coeff.mValid = false;
        return;
    }
    coeff.mElems = 4 * n;
    // Set last, once the blob has the layout that GetValue expects for 7. A return before this
    // point leaves codes 5 and 6 as they were.
    param.mFunc = 7;
}

// Fills slot mArgs and advances the count at the end, so the caller must have made sure that a
// slot is free. A null text gives a slot with its types set but no values, as queries need.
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
    // The coefficient is a single real unless a spline function is named; exponential
    // interpolation reads it as its exponent.
    param.coeff.mType = 3;

    // Array parameters have a start value and nothing else, so they bypass the ':' fields and keep
    // function 0.
    if (text && (type == 7 || type == 8 || type == 14)) {
        AddArray(param, text);
        ++mArgs;
        return;
    }

    // Up to four fields separated by ':': from, to, function, coefficient.
    for (int field = 0; text && field < 4; ++field) {
        // "0:100:exp:2" gives start 0, end 100, function 3 and coefficient 2. "0:100" is linear
        // and "5" alone is constant.
        while (*text == ' ' || *text == '\t')
            ++text;
        if (!*text)
            break;
        const char* start = text;
        const char* end;
        bool quoted = false;
        // Separators inside quotes belong to the field. A missing closing quote makes the field
        // run to the end of the text.
        if (*text == '"') {
            quoted = true;
            start = ++text;
            end = std::strchr(text, '"');
            if (!end)
                end = text + std::strlen(text);
            text = end + (*end ? 1 : 0);
            while (*text && *text != ':' && *text != ',')
                ++text;
        } else if (*text == '[') {
            // Commas in the list must not end the field. The closing bracket stays outside n, and
            // GetDoubleArray looks for it at field[n].
            end = std::strchr(text, ']');
            if (!end)
                end = text + std::strlen(text);
            text = end + (*end ? 1 : 0);
            while (*text && *text != ':' && *text != ',')
                ++text;
        } else {
            end = text;
            // A comma ends the parameter, because text runs on into the following options.
            while (*end && *end != ':' && *end != ',')
                ++end;
            text = end;
        }
        const std::size_t n = static_cast<std::size_t>(end - start);
        switch (field) {
        case 0: ParseValue(param.from, start, n, quoted); break;
        case 1:
            ParseValue(param.to, start, n, quoted);
            // An end value implies linear interpolation until a third field names another
            // function.
            param.mFunc = 1;
            break;
        case 2: {
            const int code = FunctionCode(start, n);
            if (code < 0) {
                EFFECT_ERROR("get_func - unsupported interpolation function name");
            } else {
                param.mFunc = code;
                // Has to happen before the fourth field is read, since ParseValue chooses the
                // parser by the type and a spline needs a list instead of one number.
                if (code >= 5 && code <= 7)
                    param.coeff.mType = 14;
            }
            break;
        }
        case 3:
            ParseValue(param.coeff, start, n, quoted);
            if (param.mFunc >= 5 && param.mFunc <= 7)
                PrepareSpline(param);
            break;
        }
        if (*text != ':')
            break;
        ++text;
    }
    ++mArgs;
}

OmekEffect::~OmekEffect()
{
    // The chain is owned through mNext and deleted directly, without regard to the followers'
    // links; each follower's destructor goes on to delete the next.
    delete mNext;
    mNext = nullptr;
    delete[] mName;
    delete[] mOption;
    for (int i = 0; i < mArgs; ++i) {
        delete[] mVal[i].mName;
        mVal[i].mName = nullptr;
        mVal[i].from.mSmartBlob.Reset();
        mVal[i].to.mSmartBlob.Reset();
        mVal[i].coeff.mSmartBlob.Reset();
        mVal[i].from.mMetadata.reset();
    }
    // Unlink leaves the count at 1 when it deletes, so another number here means that the effect
    // was deleted while links were outstanding.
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
    // The chain takes ownership: the appended effect dies with this one and must not be given back
    // separately. No lock is taken, so chains have to be complete before other threads use them.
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
        // The inner block ends the guard before the delete, because the mutex is a member of the
        // object and must not be destroyed while locked.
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

OmekEffect* OmekEffect::Link(OmekEffect* effect)
{
    // The static forms exist for pointers that may be null, which they report instead of calling a
    // member through them.
    if (!effect) {
        EFFECT_ERROR("OmekEffect::Link - !this");
        return nullptr;
    }
    return effect->Link();
}

void OmekEffect::Unlink(OmekEffect* effect)
{
    if (!effect) {
        EFFECT_ERROR("OmekEffect::Unlink - !this");
        return;
    }
    effect->Unlink();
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
    // Null has two meanings: no such slot, or a slot made from a table row without a parameter
    // name.
    return i < 0 || i >= mArgs ? nullptr : mVal[i].mName;
}

int OmekEffect::GetFunction(int i) const
{
    // A prepared spline reports 7 whichever of the three spline names the option used.
    return i < 0 || i >= mArgs ? -1 : mVal[i].mFunc;
}

std::uint32_t OmekEffect::GetAudioMask(int i) const
{
    if (i < 0 || i > 31) {
        EFFECT_ERROR("OmekEffect::GetAudioMask - i < 0 || i > 31");
        return 0;
    }
    return mAudioMask[i];
}

std::unique_lock<std::mutex> OmekEffect::LoadLock(int i) const
{
    // Byte-file and metadata values change once, inside GetValue: reading
    // them takes the lock. Their end value keeps the type they were made
    // with.
    std::unique_lock<std::mutex> guard(mLock, std::defer_lock);
    // The end value's type can be tested before the lock is held, as nothing changes it after
    // construction; the start value's type may change during loading.
    if (i >= 0 && i < mArgs && (mVal[i].to.mType == 16 || mVal[i].to.mType == 17))
        guard.lock();
    return guard;
}

bool OmekEffect::IsConstant(int i) const
{
    // The guard lives until the function returns. The mutex is not recursive, so while it is held,
    // code here must not call Link, Unlink or another function that uses LoadLock on such a slot.
    const std::unique_lock<std::mutex> guard = LoadLock(i);
    if (i < 0 || i >= mArgs) {
        EFFECT_ERROR("OmekEffect::IsConstant - i < 0 || i >= mArgs");
        return false;
    }
    const Param& p = mVal[i];
    // Type -1 marks a slot without a value, which counts as constant and is not an error.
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
    const std::unique_lock<std::mutex> guard = LoadLock(i);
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
    // A constant counts as linear too, so callers who need to tell them apart ask IsConstant as
    // well.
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
    const std::unique_lock<std::mutex> guard = LoadLock(i);
    // Cleared first so that each failing return below leaves an invalid value behind.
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
    value.mSmartBlob.Reset();
    const int type = p.from.mType;
    // This overload returns the start value as stored. It loads nothing, so types 16 and 17 end in
    // the error branch; loading belongs to the overload with a position.
    if (IsIntegerType(type) || type == 1 || IsRealType(type)) {
        value.value = p.from.value;
    } else if (IsBlobType(type)) {
        value.mElems = p.from.mElems;
        value.mSmartBlob = p.from.mSmartBlob;
    } else {
        EFFECT_ERROR("OmekEffect::GetValue - unsupported rVal.mType");
        return false;
    }
    value.mValid = true;
    return true;
}

bool OmekEffect::Interpolate(const Param& p, OmekEffectValue& value, double position) const
{
    const int type = p.from.mType;
    // t is the weight of the end value. Linear uses the position itself, and the exponential case
    // bends it before the common blend below.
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
        // (e^(k*position) - 1) / (e^k - 1) still maps 0 to 0 and 1 to 1. With k = 1, position 0.5
        // gives about 0.378, so a ramp from 0 to 100 stands near 37.8. A coefficient of 0 would
        // divide by zero and is refused.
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
            // The reciprocal of the linear blend: from 1 to 4 at 0.5 the blend is 2.5 and the
            // result 0.4. A blend of exactly 0 gives 0 instead of infinity.
            const double v = p.from.value.d + (p.to.value.d - p.from.value.d) * position;
            value.value.d = v == 0 ? 0 : 1 / v;
        } else if (type == 1) {
            value.value.l = 0;
        } else if (IsIntegerType(type)) {
            value.value.i = 0;
        } else {
            EFFECT_ERROR("OmekEffect::GetValue - unsupported rVal.mType");
            return false;
        }
        return true;
    default:
        EFFECT_ERROR("OmekEffect::GetValue - unsupported interpolation function");
        return false;
    }

    if (IsRealType(type)) {
        value.value.d = p.from.value.d + (p.to.value.d - p.from.value.d) * t;
    } else if (type == 1) {
        // The difference of two 64-bit integers may not fit 64 bits, so it is formed as a double.
        // The start value stays an integer and loses no precision; the sum is clamped if it
        // overflows.
        const double span = static_cast<double>(p.to.value.l) - static_cast<double>(p.from.value.l);
        const std::int64_t step = Saturate<std::int64_t>(span * t + 0.5);
        std::int64_t sum = 0;
        if (__builtin_add_overflow(p.from.value.l, step, &sum))
            sum = step > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
        value.value.l = sum;
    } else if (IsIntegerType(type)) {
        const double span = static_cast<double>(p.to.value.i) - p.from.value.i;
        // From 10 to 20 at 0.25 the step is 2.5 + 0.5 = 3, which gives 13. A 32-bit integer is
        // exact as a double, so the sum needs no overflow check before Saturate.
        value.value.i = Saturate<std::int32_t>(p.from.value.i + std::trunc(span * t + 0.5));
    } else {
        EFFECT_ERROR("OmekEffect::GetValue - unsupported rVal.mType");
        return false;
    }
    return true;
}

bool OmekEffect::LoadOnDemand(Param& p, OmekEffectValue& value, double position) const
{
    // Called under mLock (LoadLock).
    if (p.from.mType == 16) {
        // The byte file is read at the first call; a failed read is tried
        // again at the next one.
        const char* path = p.from.GetData();
        // The start value is both input and output: its blob holds the path, and the file's data
        // goes into the same value. mElems - 1 leaves out the terminating zero.
        if (path && p.from.mElems > 0)
            get_bytefile(path, p.from.mElems - 1, p.from, mOption);
        value.mType = p.from.mType;
        value.mElems = p.from.mElems;
        value.mSmartBlob = p.from.mSmartBlob;
        return true;
    }
    // Type 17: the metadata source, made at the first call.
    if (!p.from.mMetadata) {
        // Loaded once into a local, so that the null test and the call see the same pointer even
        // if the factory is changed meanwhile.
        const OmekMetadataEffectFactory factory = gMetadataFactory.load();
        std::shared_ptr<OmekMetadataEffect> source = factory ? factory(p.from, mOption) : nullptr;
        // A missing or invalid source is not kept, so the next call tries to make one again.
        if (!source)
            EFFECT_ERROR("OmekEffect::GetValue - new OmekMetadataEffect() failed");
        else if (!source->IsValid())
            EFFECT_ERROR("OmekEffect::GetValue - !p_metadata->IsValid()");
        else
            p.from.mMetadata = source;
    }
    // The position becomes a rounded index within the count: count 50 at position 0.5 asks for 25.
    // A failure is logged and the function still returns true, with value.mValid left as the
    // source set it.
    if (p.from.mMetadata &&
        !p.from.mMetadata->GetValue(value, Saturate<std::int64_t>(std::floor(mCount * position + 0.5))))
        EFFECT_ERROR("OmekEffect::GetValue - mVal[ i ].from.mMetadata->GetValue() failed");
    return true;
}

bool OmekEffect::GetValue(OmekEffectValue& value, int i, double position) const
{
    const std::unique_lock<std::mutex> guard = LoadLock(i);
    value.mValid = false;
    if (i < 0 || i >= mArgs) {
        EFFECT_ERROR("OmekEffect::GetValue - i < 0 || i >= mArgs");
        return false;
    }
    Param& p = mVal[i];
    const int type = p.from.mType;
    value.mType = type;
    if (type == -1) {
        value.mValid = true;
        return true;
    }

    // Comes before the start value checks because a spline takes its result from the coefficient
    // blob alone; start and end values are not used.
    if (p.mFunc == 7) {
        const int elements = p.coeff.mElems;
        const double* c = reinterpret_cast<const double*>(p.coeff.GetData());
        if (!p.coeff.mValid || p.coeff.mType != 14 || elements <= 0 || elements % 4 || !c) {
            EFFECT_ERROR("OmekEffect::GetValue - unsupported mVal[ i ].coeff");
            return false;
        }
        const int n = elements / 4;
        double y = 0;
        // The four arrays lie one after the other as PrepareSpline stored them: with 12 elements n
        // is 3, and they begin at 0, 3, 6 and 9.
        if (!OmekSpline::Spline(c, c + n, c + 2 * n, c + 3 * n, n, position, &y)) {
            EFFECT_ERROR("OmekEffect::GetValue - OmekSpline::Spline() failed");
            return false;
        }
        if (!StoreReal(value, y))
            return false;
        value.mValid = true;
        return true;
    }

    // The slots of a query may have no start value, so the checks apply to ordinary effects.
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

    // A function without a valid end value falls through and yields the start value, in line with
    // IsConstant.
    if (p.mFunc != 0 && p.to.mValid) {
        if (!Interpolate(p, value, position))
            return false;
        value.mValid = true;
        return true;
    }

    if (IsIntegerType(type) || type == 1 || IsRealType(type)) {
        value.mSmartBlob.Reset();
        value.value = p.from.value;
    } else if (IsBlobType(type)) {
        value.mElems = p.from.mElems;
        value.mSmartBlob = p.from.mSmartBlob;
    } else if (type == 16) {
        LoadOnDemand(p, value, position);
    } else if (type == 17) {
        // The source decides whether the value holds data; the call itself
        // succeeds.
        return LoadOnDemand(p, value, position);
    } else {
        EFFECT_ERROR("OmekEffect::GetValue - unsupported rVal.mType");
        return false;
    }
    value.mValid = true;
    return true;
}
