// The bases of the essence sub-parsers that derive a picture descriptor
// from the headers of a coded stream: the edit rate a stream is read in
// (its native rate, taken from the stream, and the selected one), and for
// JPEG 2000 the table of the main header's marker segments. The parsers
// that read the headers derive from these; the file reading, indexing and
// wrapping of a full essence parser are not part of this layer.
#pragma once

#include "platform/mxflib/DataChunk.h"
#include "platform/mxflib/MDObject.h"
#include "platform/mxflib/Types.h"

#include <map>
#include <string>

namespace mxflib {

class EssenceSubParserBase {
public:
    EssenceSubParserBase() = default;
    virtual ~EssenceSubParserBase() = default;
    EssenceSubParserBase(const EssenceSubParserBase&) = delete;
    EssenceSubParserBase& operator=(const EssenceSubParserBase&) = delete;

    // Selects the edit rate the essence is handed out in; false (nothing
    // changed) when this parser cannot give that rate.
    virtual bool SetEditRate(Rational editRate);
    // The selected edit rate (the native one until another is selected).
    virtual Rational GetEditRate() const { return SelectedEditRate; }
    Rational GetNativeEditRate() const { return NativeEditRate; }

protected:
    // The rate of the stream itself, 0/1 while not known.
    Rational NativeEditRate;
    Rational SelectedEditRate;
};

// MPEG-2 video elementary streams: one edit unit per coded picture, so only
// the stream's own rate can be given.
class MPEG2_VES_EssenceSubParser : public EssenceSubParserBase {
public:
    // True for the native rate, or any rate while the native one is unknown.
    bool SetEditRate(Rational editRate) override;
};

// JPEG 2000 code streams: one code stream per edit unit at any rate.
class JP2K_EssenceSubParser : public EssenceSubParserBase {
public:
    // Marker segments by their text key ("FF51": the image and tile size),
    // the segment's parameter bytes after its length field.
    using MarkerTable = std::map<std::string, DataChunkPtr>;

    bool SetEditRate(Rational editRate) override;
    const MarkerTable& GetMarkers() const { return Markers; }

protected:
    MarkerTable Markers;
};

} // namespace mxflib
