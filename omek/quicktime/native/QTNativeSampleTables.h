// The per-sample tables the native movie writer keeps of encoded long-GOP
// video, one entry each time a frame is written: sync and partial sync
// samples ('stss', 'stps': a 1-based sample number), composition offsets
// ('ctts', run-length coded, with their least and greatest value in 'cslg')
// and the dependency flags of each sample ('sdtp'). Each table is made the
// first time it is needed, TableEntries entries large; a full table or one
// that cannot be made is refused (logged), the tables left as they were.
#pragma once

#include "omek/quicktime/QTNativeWriter.h"
#include "omek/quicktime/QTUtilities.h"

#include <cstdint>

namespace QemQuickTime {
namespace Native {

// Adds sample sampleNumber to the sync table (closedGop) or the partial
// sync table of a track.
ReturnCode AddSyncSample(FileData::Stbl& stbl, std::int32_t id, bool closedGop, std::int64_t sampleNumber);
// Adds the composition offset of the next sample (in media time units).
ReturnCode AddCompositionOffset(FileData::Stbl& stbl, std::int32_t id, std::int32_t offset);
// Sets the dependency flags of the 0-based sample index from its frame type
// (Encoder::FrameType: I 0x60, P 0x40, B 0x08, others 0).
ReturnCode SetDependencyFlags(FileData::Stbl& stbl, std::int32_t id, std::int64_t index, std::int32_t frameType,
                              std::int64_t sampleNumber);

}  // namespace Native
}  // namespace QemQuickTime
