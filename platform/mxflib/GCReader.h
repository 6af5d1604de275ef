// Read side of the essence: KLV objects whose value is read straight into
// a caller's buffer, the generic-container reader that hands each essence
// element of a body stream to the handler of its track, and the body
// reader that walks the partitions of a file and feeds the generic-
// container reader of each body stream.
#pragma once

#include "platform/mxflib/MXFFile.h"

#include <map>

namespace mxflib {

// True for the key of a generic-container element (picture, sound, data,
// system items; also the Avid legacy picture keys).
bool IsGCElementKey(const UL& key);
// The track number of a generic-container element: its last four bytes.
UInt32 GetGCTrackNumber(const UL& key);

// One KLV of a file. Its value stays in the file until it is read, into
// the object's own chunk or into an external buffer set by the caller.
class KLVObject {
public:
    explicit KLVObject(const UL& key) : mKey(key) {}

    const UL& GetUL() const { return mKey; }
    // Value length and the file positions of the key and the value.
    Length GetLength() const { return mLength; }
    Position GetKLVPosition() const { return mKLVPos; }
    Position GetDataPosition() const { return mValuePos; }
    UInt32 GetGCTrackNumber() const { return mxflib::GetGCTrackNumber(mKey); }
    MXFFilePtr GetFile() const { return mFile; }
    void SetSource(const MXFFilePtr& file, Position klvPos, Position valuePos, Length length);

    // Reads of the value go into buffer (size bytes, owned by the caller)
    // instead of the object's own chunk; a null buffer returns to the own
    // chunk.
    void SetExternalBuffer(UInt8* buffer, std::size_t size);
    bool HasExternalBuffer() const { return mExternal != nullptr; }
    // The object's own chunk (filled by reads without an external buffer).
    DataChunk& GetData() { return mData; }

    // Reads size bytes of the value from offset (all the rest for -1)
    // into the buffer: the bytes read. When they do not fit the external
    // buffer nothing is read and 0 is returned: the length is checked
    // before anything is read.
    std::size_t ReadDataFrom(Position offset, Length size = -1);
    std::size_t ReadData(Length size = -1) { return ReadDataFrom(0, size); }
    // Writes size bytes of data into the value at offset, never past its
    // end: the bytes written.
    std::size_t WriteDataTo(const UInt8* data, Position offset, std::size_t size);

private:
    UL mKey;
    MXFFilePtr mFile;
    Position mKLVPos = -1;
    Position mValuePos = -1;
    Length mLength = 0;
    DataChunk mData;
    UInt8* mExternal = nullptr;
    std::size_t mExternalSize = 0;
};

using KLVObjectPtr = SmartPtr<KLVObject>;

class GCReader;
using GCReaderPtr = SmartPtr<GCReader>;

// Receives the elements of a track (or all elements without a handler of
// their own, as the default handler).
class GCReadHandler_Base {
public:
    virtual ~GCReadHandler_Base() = default;
    // The element's value is still in the file; the handler reads it. True
    // when it was handled.
    virtual bool HandleData(GCReaderPtr caller, KLVObjectPtr object) = 0;
};

using GCReadHandlerPtr = SmartPtr<GCReadHandler_Base>;

// Reads the elements of one body stream from a file position on.
class GCReader : public std::enable_shared_from_this<GCReader> {
public:
    GCReader(const MXFFilePtr& file, const GCReadHandlerPtr& defaultHandler = GCReadHandlerPtr(),
             const GCReadHandlerPtr& fillerHandler = GCReadHandlerPtr());

    void SetDefaultHandler(const GCReadHandlerPtr& handler) { mDefaultHandler = handler; }
    void SetFillerHandler(const GCReadHandlerPtr& handler) { mFillerHandler = handler; }
    // The handler of the elements of one track number.
    void SetDataHandler(UInt32 trackNumber, const GCReadHandlerPtr& handler);
    GCReadHandlerPtr GetDataHandler(UInt32 trackNumber) const;
    GCReadHandlerPtr GetDefaultHandler() const { return mDefaultHandler; }

    // Reads KLVs from the file position (counted as streamOffset in the
    // essence container) until a handler asks to stop, one KLV was read
    // with singleKLV, a partition pack or the random index pack is met, or
    // the file ends. False when a KLV is damaged or cut off.
    bool ReadFromFile(Position filePos, Position streamOffset, bool singleKLV = false);
    // Goes on from where the last read ended.
    bool ReadFromFile(bool singleKLV = false);
    // Called by a handler: stop after this element; with pushBackKLV the
    // element is read again by the next read.
    void StopReading(bool pushBackKLV = false);

    Position GetFileOffset() const { return mFileOffset; }
    Position GetStreamOffset() const { return mStreamOffset; }
    // The last read stopped at a partition pack or the random index pack.
    bool AtPartition() const { return mAtPartition; }
    bool AtEnd() const { return mAtEnd; }
    MXFFilePtr GetFile() const { return mFile; }

    // Fixed key-and-length sizes of element keys whose length field may
    // not be written yet (0: none). Used while a file is still growing.
    void SetFixedKLSize(const UL& key, int klSize);
    void ClearFixedKLSizes() { mFixedKL.clear(); }

private:
    MXFFilePtr mFile;
    GCReadHandlerPtr mDefaultHandler;
    GCReadHandlerPtr mFillerHandler;
    std::map<UInt32, GCReadHandlerPtr> mHandlers;
    std::map<UL, int> mFixedKL;
    Position mFileOffset = 0;
    Position mStreamOffset = 0;
    bool mStopNow = false;
    bool mPushBack = false;
    bool mAtPartition = false;
    bool mAtEnd = false;
};

// Walks the body of a file: partition by partition, the essence of each
// body stream goes to that stream's GC reader.
class BodyReader {
public:
    explicit BodyReader(const MXFFilePtr& file) : mFile(file) {}

    // Makes the GC reader of a body stream (replacing one made before).
    bool MakeGCReader(UInt32 bodySid, const GCReadHandlerPtr& defaultHandler = GCReadHandlerPtr(),
                      const GCReadHandlerPtr& fillerHandler = GCReadHandlerPtr());
    GCReaderPtr GetGCReader(UInt32 bodySid) const;

    // A file position at which a partition pack or an element starts.
    bool Seek(Position filePos);
    // The byte at streamOffset of the essence container of a body stream,
    // found through the partitions of that stream (their BodyOffset).
    bool Seek(UInt32 bodySid, Position streamOffset);
    Position Tell() const { return mFilePos; }
    UInt32 GetBodySID() const { return mBodySid; }
    // The file position of a stream offset without moving there; -1 when
    // no partition of the stream holds it.
    Position StreamToFile(UInt32 bodySid, Position streamOffset);

    // Reads on from the position: partition packs select the body stream,
    // elements go to its GC reader. Stops where the GC reader stopped on
    // request (true) or at the end of the file (false).
    bool ReadFromFile(bool singleKLV = false);
    bool Eof() const { return mEof; }

private:
    struct StreamPartition {
        Position BodyOffset;
        Position EssenceStart;
    };
    bool Scan();
    MXFFilePtr mFile;
    std::map<UInt32, GCReaderPtr> mReaders;
    std::map<UInt32, std::map<Position, StreamPartition>> mStreams;
    std::size_t mScannedRip = 0;
    Position mFilePos = 0;
    Position mStreamOffset = 0;
    UInt32 mBodySid = 0;
    bool mEof = false;
};

using BodyReaderPtr = SmartPtr<BodyReader>;

} // namespace mxflib
