/*
 * Makes and frees the small objects a caller hands to the kit, and holds the argument checks of
 * their setters. A New entry checks its own arguments where it has rules for them, then goes
 * through MakeObject, which traces the call and stores the new object in the caller's pointer. A
 * Free entry goes through FreeObject, which deletes the object and clears that pointer. Failure
 * comes back as false: the New and Free entries also add an error under their own name, while the
 * descriptor setters refuse silently. The trace and the error list belong to the kit layer;
 * nothing here keeps state between calls.
 */
#include "platform/sdk/vivev/MxfTkObjects.h"

#include "platform/sdk/vivev/MxfTkKit.h"

#include <cstring>
#include <new>

namespace opencube {
namespace mxf_tk_2_7 {

using detail::Enter;
using detail::Error;

namespace {

// Copies 32 bytes, so the caller's array must hold that many but need not outlive the constructor.
class Umid : public I_umid {
public:
    explicit Umid(const unsigned char* bytes) { std::memcpy(mBytes, bytes, sizeof mBytes); }
    const unsigned char* bytes() const override { return mBytes; }

private:
    unsigned char mBytes[32];
};

// Holds its own copy of the bytes, so the caller's buffer may go once the object is made. Size 0
// with null data gives an empty value, as the copied range is then empty.
class Value : public I_value {
public:
    Value(int type, int size, const void* data)
        : mType(type), mData(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + size)
    {
    }
    int type() const override { return mType; }
    int size() const override { return static_cast<int>(mData.size()); }
    const unsigned char* data() const override { return mData.data(); }

private:
    int mType;
    std::vector<unsigned char> mData;
};

class Property : public I_property {
public:
    // Builds a second Value from the type, size and bytes instead of keeping the reference, so the
    // value passed in can be freed while the property lives on. The pointer value() returns points
    // into this object and ends with it.
    Property(const unsigned char* id, const I_value& value) : mValue(value.type(), value.size(), value.data())
    {
        std::memcpy(mId, id, sizeof mId);
    }
    const unsigned char* id() const override { return mId; }
    const I_value* value() const override { return &mValue; }

private:
    unsigned char mId[16];
    Value mValue;
};

// Makes an object for an entry: traced, failing on request, null result
// pointer refused.
template <class Interface, class Make>
bool MakeObject(const char* entry, Interface** out, Make make)
{
    // Comes before the pointer check so that a call with a null result pointer is traced too. When
    // it returns false the error has already been added, and *out is left as it was.
    if (!Enter(entry))
        return false;
    if (!out) {
        Error(__LINE__, entry, "null result pointer");
        return false;
    }
    *out = make();
    // The makers use new (std::nothrow), so a failed allocation of the object shows up here as
    // null; the caller's pointer has been overwritten with null by then.
    if (!*out) {
        Error(__LINE__, entry, "out of memory");
        return false;
    }
    return true;
}

// Takes the address of the caller's pointer so that it can be cleared. The delete goes through the
// interface type, which therefore needs a virtual destructor. If Enter refuses the call, the
// object stays alive and the pointer still refers to it.
template <class Interface>
bool FreeObject(const char* entry, Interface** object)
{
    if (!Enter(entry))
        return false;
    if (!object) {
        Error(__LINE__, entry, "null pointer");
        return false;
    }
    // A null object is accepted: deleting null does nothing, so a second call with the same
    // variable succeeds as well.
    delete *object;
    *object = nullptr;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Stream task entries that are the kit's own

bool I_essence_stream_task::get_mpeg_es_info(int, int*)
{
    // The result parameter is not written, so a caller must not read it after false; the two
    // descriptor entries below behave alike.
    return false;
}

bool I_essence_stream_task::get_audio_mxf_file_descriptor(int, I_mxf_descriptor**)
{
    return false;
}

bool I_essence_stream_task::get_data_mxf_file_descriptor(int, I_mxf_descriptor**)
{
    return false;
}

std::int64_t I_essence_stream_task::stream_size(int)
{
    // Negative, so it cannot be mistaken for a real size, not even that of an empty stream.
    return -1;
}

namespace detail {

// Both numbers are checked before either is stored, so a refused call leaves the earlier pair
// whole.
bool Descriptor::set_aspect_ratio(int x, int y)
{
    if (x <= 0 || y <= 0)
        return false;
    mAspectX = x;
    mAspectY = y;
    return true;
}
bool Descriptor::set_frame_layout(int layout)
{
    if (layout < 0 || layout > 4)
        return false;
    mFrameLayout = layout;
    return true;
}
bool Descriptor::set_component_depth(int depth)
{
    if (depth <= 0 || depth > 32)
        return false;
    mDepth = depth;
    return true;
}
bool Descriptor::set_horizontal_subsampling(int value)
{
    if (value <= 0)
        return false;
    mHorizontalSubsampling = value;
    return true;
}
bool Descriptor::set_black_ref_level(int value)
{
    mBlack = value;
    return value >= 0;
}
bool Descriptor::set_white_ref_level(int value)
{
    mWhite = value;
    return value >= 0;
}
bool Descriptor::set_component_min(int value)
{
    mMin = value;
    return value >= 0;
}
bool Descriptor::set_component_max(int value)
{
    mMax = value;
    return value >= 0;
}
bool Descriptor::set_stored_height(int height)
{
    if (height <= 0)
        return false;
    mStoredHeight = height;
    return true;
}
// Takes any pair, zero and negative line numbers included, and cannot fail.
bool Descriptor::set_video_line_map(int first, int second)
{
    mLineMap[0] = first;
    mLineMap[1] = second;
    return true;
}

// Turns the displayed time into a count of frames from 00:00:00:00. Without drop-frame,
// 01:00:00:00 at rate 25 gives 3600 * 25 = 90000.
std::int64_t Timecode::frame_count() const
{
    // The hours are widened first so that the whole sum is computed in 64 bits.
    std::int64_t count = ((std::int64_t(mH) * 60 + mM) * 60 + mS) * mRate + mF;
    if (mDrop && mRate > 0) {
        // Drop-frame counting skips rate/15 numbers at every minute that is
        // not a multiple of ten.
        const int drop = mRate / 15;
        // Whole minutes since midnight, less every tenth one, is how often numbers were skipped.
        // At rate 30 drop is 2: 00:01:00:02 gives 1802 - 2 * 1 = 1800, and 00:10:00:00 gives 18000
        // - 2 * 9 = 17982.
        const std::int64_t minutes = std::int64_t(mH) * 60 + mM;
        count -= drop * (minutes - minutes / 10);
    }
    return count;
}

bool TimecodeMaterial::append_component(I_timecode_component* component)
{
    if (!component) {
        Error(__LINE__, "I_timecode_material::append_component", "null component");
        return false;
    }
    mComponents.emplace_back(component);
    return true;
}

// A later call replaces the earlier generator; a null one is refused and leaves it in place.
bool SystemItem::set_timecode_generator(I_timecode_generator* generator)
{
    if (!generator) {
        Error(__LINE__, "I_system_item::set_timecode_generator", "null generator");
        return false;
    }
    mGenerator = generator;
    return true;
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Entries

bool NewRationalInterface(I_rational** rational, int numerator, int denominator)
{
    // The refusal calls Enter itself because MakeObject, which normally traces the call, is not
    // reached. Its result does not matter, as the call fails either way. The other New entries
    // with argument checks follow the same pattern, and none of them touches the result pointer on
    // this path.
    if (denominator <= 0 || numerator <= 0) {
        Enter("NewRationalInterface");
        Error(__LINE__, "NewRationalInterface", "numerator and denominator must be positive");
        return false;
    }
    return MakeObject("NewRationalInterface", rational,
                      [&] { return new (std::nothrow) detail::Rational(numerator, denominator); });
}

bool FreeRationalInterface(I_rational** rational)
{
    return FreeObject("FreeRationalInterface", rational);
}

bool NewSystemItemInterface(I_system_item** item)
{
    return MakeObject("NewSystemItemInterface", item, [] { return new (std::nothrow) detail::SystemItem(); });
}

bool NewTimecodeInterfaceByValue(I_timecode** timecode, int hours, int minutes, int seconds, int frames, int rate,
                                 bool dropFrame)
{
    // Frames run from 0 to rate - 1, so frame 25 is refused at rate 25. Drop-frame is accepted
    // only for multiples of 30, which keeps the rate / 15 in Timecode::frame_count a whole number:
    // 2 at 30, 4 at 60.
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59 || rate <= 0 ||
        frames < 0 || frames >= rate || (dropFrame && rate % 30 != 0)) {
        Enter("NewTimecodeInterfaceByValue");
        Error(__LINE__, "NewTimecodeInterfaceByValue", "timecode out of range");
        return false;
    }
    return MakeObject("NewTimecodeInterfaceByValue", timecode, [&] {
        return new (std::nothrow) detail::Timecode(hours, minutes, seconds, frames, rate, dropFrame);
    });
}

bool NewTimecodeComponentInterface(I_timecode_component** component, const I_timecode* start, std::int64_t duration)
{
    // The start is dereferenced when the component is made, so null must be stopped here. A
    // duration of -1 is the one negative value let through.
    if (!start || duration < -1) {
        Enter("NewTimecodeComponentInterface");
        Error(__LINE__, "NewTimecodeComponentInterface", "no start timecode or a bad duration");
        return false;
    }
    return MakeObject("NewTimecodeComponentInterface", component,
                      [&] { return new (std::nothrow) detail::TimecodeComponent(*start, duration); });
}

bool NewTimecodeMaterialInterface(I_timecode_material** material, int, const I_rational* editRate)
{
    // The unnamed integer is ignored, and the edit rate is passed on unchecked, even when null.
    return MakeObject("NewTimecodeMaterialInterface", material,
                      [&] { return new (std::nothrow) detail::TimecodeMaterial(editRate); });
}

bool FreeTimecodeInterface(I_timecode** timecode)
{
    return FreeObject("FreeTimecodeInterface", timecode);
}

bool FreeTimecodeComponentInterface(I_timecode_component** component)
{
    return FreeObject("FreeTimecodeComponentInterface", component);
}

bool FreeTimecodeMaterialInterface(I_timecode_material** material)
{
    return FreeObject("FreeTimecodeMaterialInterface", material);
}

bool NewUmidInterfaceByArray(I_umid** umid, const unsigned char bytes[32])
{
    if (!bytes) {
        Enter("NewUmidInterfaceByArray");
        Error(__LINE__, "NewUmidInterfaceByArray", "no bytes");
        return false;
    }
    return MakeObject("NewUmidInterfaceByArray", umid, [&] { return new (std::nothrow) Umid(bytes); });
}

bool FreeUmidInterface(I_umid** umid)
{
    return FreeObject("FreeUmidInterface", umid);
}

bool NewValueInterface(I_value** value, int type, int size, const void* data)
{
    // Null data is allowed only with size 0, since Value copies size bytes from it.
    if (size < 0 || (size > 0 && !data)) {
        Enter("NewValueInterface");
        Error(__LINE__, "NewValueInterface", "bad value");
        return false;
    }
    return MakeObject("NewValueInterface", value, [&] { return new (std::nothrow) Value(type, size, data); });
}

bool NewPropertyInterface(I_property** property, const unsigned char id[16], const I_value* value)
{
    // The identifier must point to 16 readable bytes; only null can be detected here.
    if (!id || !value) {
        Enter("NewPropertyInterface");
        Error(__LINE__, "NewPropertyInterface", "no identifier or value");
        return false;
    }
    return MakeObject("NewPropertyInterface", property, [&] { return new (std::nothrow) Property(id, *value); });
}

bool FreeValueInterface(I_value** value)
{
    return FreeObject("FreeValueInterface", value);
}

bool FreePropertyInterface(I_property** property)
{
    return FreeObject("FreePropertyInterface", property);
}

// This entry and the two below make the same Descriptor class and differ only in the kind given to
// its constructor.
bool NewMxfCDCIPictureEssenceDescriptorInterface(I_mxf_descriptor** descriptor)
{
    return MakeObject("NewMxfCDCIPictureEssenceDescriptorInterface", descriptor,
                      [] { return new (std::nothrow) detail::Descriptor(I_mxf_descriptor::cdci); });
}

bool NewMxfRGBAPictureEssenceDescriptorInterface(I_mxf_descriptor** descriptor)
{
    return MakeObject("NewMxfRGBAPictureEssenceDescriptorInterface", descriptor,
                      [] { return new (std::nothrow) detail::Descriptor(I_mxf_descriptor::rgba); });
}

bool NewMxfMpeg2VideoDescriptorInterface(I_mxf_descriptor** descriptor)
{
    return MakeObject("NewMxfMpeg2VideoDescriptorInterface", descriptor,
                      [] { return new (std::nothrow) detail::Descriptor(I_mxf_descriptor::mpeg2); });
}

}  // namespace mxf_tk_2_7
}  // namespace opencube
