// What the files of the native movie writer share: the transfer unit, the
// sizes of the per-sample tables, the log helpers and the small byte and
// size helpers.
#pragma once

#include "omek/quicktime/QTNativeMovieWriter.h"

#include "omek/codec/OmekAncTools.h"
#include "omek/io/OmekCallback.h"
#include "omek/io/omek_io.h"
#include "omek/quicktime/OmekQuickTimeLog.h"
#include "omek/quicktime/QTCodecTypes.h"
#include "qemcore/AlignedMemory.h"
#include "qemcore/BufferedIo.h"
#include "qemcore/EditUnit.h"
#include "platform/os/UnbufferedFile.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <new>

namespace QemQuickTime {
namespace Native {
namespace WriterShared {

constexpr std::int64_t Unit = qemos::kTransferUnit;
constexpr std::int32_t MiB = 1024 * 1024;
constexpr std::int32_t TableEntries = 2592000;  // per-sample tables of encoded video

inline void Error(const char* text, int line) { GlobalOmekLog.Log(OmekLogError, line, text); }
inline void Trace(const char* text, std::int64_t value) { GlobalOmekLog.Log(OmekLogTrace, value, text); }

inline std::int64_t Aligned(std::int64_t n) { return (n + Unit - 1) / Unit * Unit; }

inline void P32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

inline bool ValidId(std::int32_t id) { return id >= 1 && id <= QEM_QUICKTIME_TRACK_LIMIT; }

inline bool HasSampleSizeTable(std::uint32_t c, bool forcedCbr)
{
    return IsAvcIntra(c) || IsImx(c) || IsHdv(c) || IsXdcamHd422(c) || (!IsNativeWriterFormat(c) && !forcedCbr);
}

inline double MiBOf(std::int64_t bytes) { return double(bytes) / 1048576.0; }
inline double MBOf(std::int64_t bytes) { return double(bytes) / 1000000.0; }

}  // namespace WriterShared
using namespace WriterShared;
}  // namespace Native
}  // namespace QemQuickTime
