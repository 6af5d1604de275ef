// The kit file's index: the offsets of its edit units, the entries of
// MPEG-2 long GOP pictures and the index table written in the footer.
#include "platform/sdk/vivev/MxfTkIndex.h"

#include "platform/sdk/vivev/MxfTkFile.h"
#include "platform/sdk/vivev/MxfTkKit.h"

#include <algorithm>
#include <type_traits>

namespace opencube {
namespace mxf_tk_2_7 {
namespace detail {

using mxflib::UInt8;

mxflib::IndexTable IndexTableOf(const WrittenIndex& w)
{
    mxflib::IndexTable table;
    table.IndexSID = 2;
    table.BodySID = 1;
    table.EditRate = w.editRate;
    if (w.unitBytes > 0) {
        table.EditUnitByteCount = mxflib::UInt32(w.unitBytes);
        table.Duration = mxflib::Length(w.offsets.size());
    }
    bool reordered = false;
    for (std::size_t k = 0; w.unitBytes == 0 && k < w.offsets.size(); ++k) {
        mxflib::IndexEntry entry;
        entry.StreamOffset = w.offsets[k];
        if (k < w.coded.size()) {
            entry.Flags = w.coded[k].flags;
            entry.KeyFrameOffset = w.coded[k].keyFrameOffset;
        }
        if (k < w.temporal.size())
            entry.TemporalOffset = w.temporal[k];
        reordered = reordered || entry.TemporalOffset != 0;
        table.Entries.push_back(entry);
    }
    if (w.layouts.empty())
        return table;
    std::vector<int> common = w.layouts.front().ids;
    for (const PackageLayout& l : w.layouts) {
        std::size_t n = 0;
        while (n < common.size() && n < l.ids.size() && common[n] == l.ids[n])
            ++n;
        common.resize(n);
    }
    table.ElementIDs = common;
    table.ElementPosTableIndex.assign(common.size(), 0);
    for (std::size_t k = 0; k < common.size(); ++k)
        if (common[k] == 0 && reordered)
            table.ElementPosTableIndex[k] = -1;
    for (const PackageLayout& l : w.layouts)
        table.ElementOffsets.insert(table.ElementOffsets.end(), l.offsets.begin(),
                                    l.offsets.begin() + std::ptrdiff_t(common.size()));
    return table;
}

bool KitFile::SprinklesIndex() const
{
    return IndexesPicture() && mFlavour != Flavour::OpAtom && !mStreams[0].clipWrapped &&
           mStreams[0].code != essence_mpeg_es;
}

std::size_t KitFile::UnitsPerPartition() const
{
    const std::int64_t n = mEditRate.Numerator, d = std::max<std::int64_t>(1, mEditRate.Denominator);
    return std::size_t(std::max<std::int64_t>(1, (n + d) / (2 * d)));
}

// Files whose first stream is a picture get an index table of it, and so
// do OP-Atom sound files (an entry per element).
bool KitFile::IndexesPicture() const
{
    return !mStreams.empty() && !mStreams[0].data && (!mStreams[0].sound || mFlavour == Flavour::OpAtom);
}

// Where each edit unit of the file's first stream starts in its essence: at
// each package written, and for a clip-wrapped sound stream (written in
// pieces of any size) at the samples of each edit unit.
std::vector<mxflib::UInt64> KitFile::EditUnitOffsets() const
{
    if (mStreams.empty() || !mStreams[0].clipWrapped || !mStreams[0].sound)
        return mPackageOffsets;
    std::vector<mxflib::UInt64> offsets;
    const mxflib::Length units = StreamDuration(0, true);
    mxflib::UInt64 at = 0;
    for (mxflib::Length k = 0; k < units && at < mxflib::UInt64(mStreams[0].bytes); ++k) {
        offsets.push_back(at);
        at += mxflib::UInt64(SoundBytes(k));
    }
    return offsets;
}

// The bytes of every edit unit of a clip-wrapped stream when they are all
// alike; 0 when they are not, or the stream is not clip-wrapped.
mxflib::UInt64 KitFile::ConstantEditUnitBytes(const std::vector<mxflib::UInt64>& offsets) const
{
    if (mStreams.empty() || !mStreams[0].clipWrapped || offsets.empty())
        return 0;
    const mxflib::UInt64 total = mxflib::UInt64(mStreams[0].bytes);
    const mxflib::UInt64 unit = offsets.size() > 1 ? offsets[1] - offsets[0] : total - offsets[0];
    if (unit == 0 || unit > 0xFFFFFFFFu || offsets[0] != 0)
        return 0;
    for (std::size_t k = 0; k < offsets.size(); ++k) {
        const mxflib::UInt64 end = k + 1 < offsets.size() ? offsets[k + 1] : total;
        if (end - offsets[k] != unit)
            return 0;
    }
    return unit;
}

// The index entry of a long GOP picture (the counter follows ST 381-1);
// its temporal offset goes to the entry of its display position.
CodedEntry KitFile::IndexMpegPicture(const std::vector<UInt8>& element, std::int64_t position)
{
    CodedEntry entry;
    MpegPicture picture;
    mxflib::Mpeg2IndexEntry counted;
    const bool parsed = ParseMpegPicture(element, &picture);
    if (parsed && picture.type != 1)
        mMpegLongGop = true;
    if (!parsed ||
        !mMpegIndex.Next(position, picture.type, picture.temporalReference, picture.sequenceHeader,
                         picture.gopHeader, picture.closedGop, &counted)) {
        if (!mPictureParseWarned) {
            mPictureParseWarned = true;
            Warn(__LINE__, "I_mxf_file::write", "an MPEG-2 picture without a picture header is indexed as a random access point");
        }
        mMpegIndex.Skip();
        return entry;
    }
    entry.flags = counted.Flags;
    entry.keyFrameOffset = counted.KeyFrameOffset;
    if (counted.HasTemporalOffset && counted.DisplayPosition >= 0) {
        const std::size_t displayed = std::size_t(counted.DisplayPosition);
        if (mTemporalOffsets.size() <= displayed)
            mTemporalOffsets.resize(displayed + 1, 0);
        mTemporalOffsets[displayed] = counted.TemporalOffset;
    }
    return entry;
}

// The index table segment of the footer: a VBR table of the picture (an
// entry per content package, or per edit unit of clip-wrapped sound), or
// for clip-wrapped essence whose edit units all have one size (VC-3 frames
// of one compression id, AVC-Intra frames of one class, DV, sound at 25
// and 50 frames a second) a CBR table, as readers that cut a clip-wrapped
// element into edit units expect it. Null when the file has no index or
// the table cannot be made (logged).
mxflib::DataChunkPtr KitFile::IndexSegment(std::size_t first, std::size_t end) const
{
    const std::vector<mxflib::UInt64> all = EditUnitOffsets();
    end = std::min(end, all.size());
    if (!IndexesPicture() || first >= end)
        return mxflib::DataChunkPtr();
    const bool deltas = mLayouts.size() == mPackageOffsets.size() && !mLayouts.empty();
    // The units of the range; the CBR edit unit bytes are those of the
    // whole stream.
    auto range = [first, end](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        return V(v.begin() + std::ptrdiff_t(std::min(first, v.size())), v.begin() + std::ptrdiff_t(std::min(end, v.size())));
    };
    const std::vector<mxflib::UInt64> offsets = range(all);
    const std::vector<CodedEntry> coded = range(mCodedEntries);
    const std::vector<mxflib::Int8> temporal = range(mTemporalOffsets);
    const std::vector<PackageLayout> layouts = deltas ? range(mLayouts) : std::vector<PackageLayout>();
    const WrittenIndex written{mEditRate, offsets, ConstantEditUnitBytes(all), coded, temporal, layouts};
    mxflib::IndexTable table = IndexTableOf(written);
    table.StartPosition = mxflib::Position(first);
    mxflib::DataChunkPtr index(new (std::nothrow) mxflib::DataChunk());
    if (!index || !table.WriteIndex(*index)) {
        Error(__LINE__, "I_mxf_file::close", "the index table cannot be made");
        return mxflib::DataChunkPtr();
    }
    return index;
}

}  // namespace detail
}  // namespace mxf_tk_2_7
}  // namespace opencube
