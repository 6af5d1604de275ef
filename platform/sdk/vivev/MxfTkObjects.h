// The kit's small objects, as the file writer reads them.
#pragma once

#include "platform/sdk/vivev/mxf_tk.h"

#include <memory>
#include <vector>

namespace opencube {
namespace mxf_tk_2_7 {
namespace detail {

// These classes are plain holders behind the kit's interfaces: they keep the numbers handed to
// them until the file writer reads them. A timecode component copies its start timecode, and a
// timecode material collects components and owns them. The partition writer then walks that list
// to build a package's timecode track.
class Rational : public I_rational {
public:
    Rational(int n, int d) : mN(n), mD(d) {}
    int numerator() const override { return mN; }
    int denominator() const override { return mD; }

private:
    int mN, mD;
};

class Descriptor : public I_mxf_descriptor {
public:
    explicit Descriptor(int kind) : mKind(kind) {}
    int get_kind() const override { return mKind; }
    bool set_aspect_ratio(int x, int y) override;
    bool set_frame_layout(int layout) override;
    bool set_component_depth(int depth) override;
    bool set_horizontal_subsampling(int value) override;
    bool set_black_ref_level(int value) override;
    bool set_white_ref_level(int value) override;
    bool set_component_min(int value) override;
    bool set_component_max(int value) override;
    bool set_stored_height(int height) override;
    bool set_video_line_map(int first, int second) override;
    // The object deletes itself, so it must come from new, and no pointer to it may be used
    // afterwards.
    void release() override { delete this; }

    int mKind;
    int mAspectX = 0, mAspectY = 0;
    int mFrameLayout = -1;
    int mDepth = 0;
    int mHorizontalSubsampling = 0;
    // Starting at -1 keeps a level of 0 distinct from the initial state.
    int mBlack = -1, mWhite = -1;
    int mMin = -1, mMax = -1;
    int mStoredHeight = 0;
    int mLineMap[2] = {-1, -1};
};

class Timecode : public I_timecode {
public:
    Timecode(int h, int m, int s, int f, int rate, bool drop) : mH(h), mM(m), mS(s), mF(f), mRate(rate), mDrop(drop)
    {
    }
    int hours() const override { return mH; }
    int minutes() const override { return mM; }
    int seconds() const override { return mS; }
    int frames() const override { return mF; }
    int rate() const override { return mRate; }
    bool drop_frame() const override { return mDrop; }
    std::int64_t frame_count() const override;

private:
    int mH, mM, mS, mF, mRate;
    bool mDrop;
};

class TimecodeComponent : public I_timecode_component {
public:
    // Copies the start field by field, so no pointer to the given timecode is kept. A negative
    // duration is stored as given; on the last component of a material the partition writer puts
    // the track's duration in its place.
    TimecodeComponent(const I_timecode& start, std::int64_t duration)
        : mStart(start.hours(), start.minutes(), start.seconds(), start.frames(), start.rate(), start.drop_frame()),
          mDuration(duration)
    {
    }
    // Points into this component, so it is valid only while the component lives.
    const I_timecode* start() const override { return &mStart; }
    std::int64_t duration() const override { return mDuration; }

private:
    Timecode mStart;
    std::int64_t mDuration;
};

class TimecodeMaterial : public I_timecode_material {
public:
    // A null rate gives 25/1. The numbers are copied and the rate object is not kept.
    explicit TimecodeMaterial(const I_rational* rate)
        : mRateN(rate ? rate->numerator() : 25), mRateD(rate ? rate->denominator() : 1)
    {
    }
    bool append_component(I_timecode_component* component) override;
    int component_count() const override { return static_cast<int>(mComponents.size()); }

    int mRateN, mRateD;
    // Components die with the material. Their order is the order in which they reach the timecode
    // track.
    std::vector<std::unique_ptr<I_timecode_component>> mComponents;
};

class SystemItem : public I_system_item {
public:
    bool set_timecode_generator(I_timecode_generator* generator) override;
    I_timecode_generator* mGenerator = nullptr;
};

}  // namespace detail
}  // namespace mxf_tk_2_7
}  // namespace opencube
