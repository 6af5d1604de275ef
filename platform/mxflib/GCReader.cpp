/*
 * Walks the KLVs of an MXF file and hands the essence elements to handlers chosen by track number.
 * GCReader reads on from a file offset until a handler stops it, a partition or random index pack
 * key comes up, or the data ends. BodyReader drives one GCReader per body stream: it passes its
 * position in, takes the advanced position back, and at a partition pack switches to the stream
 * named there. Its stream seeks rest on a table of partitions that Scan builds. Handlers get a
 * KLVObject that only notes where the value lies; the bytes are read when asked for.
 */
#include "platform/mxflib/GCReader.h"

#include "platform/mxflib/Klv.h"
#include "platform/mxflib/MxflibLog.h"
#include "platform/mxflib/ULMap.h"

#include <algorithm>
#include <new>

namespace mxflib {

// Bytes 5 to 7 and 12 to 15 are not compared, so keys differing only in registry version, item
// type or element number all pass.
bool IsGCElementKey(const UL& key)
{
    const UInt8* k = key.GetValue();
    if (k[0] != 0x06 || k[1] != 0x0E || k[2] != 0x2B || k[3] != 0x34)
        return false;
    if (k[8] == 0x0D && k[9] == 0x01 && k[10] == 0x03 && k[11] == 0x01)
        return k[4] == 0x01 || k[4] == 0x02;
    // Avid's legacy essence element keys.
    return k[4] == 0x01 && k[8] == 0x0E && k[9] == 0x04 && k[10] == 0x03 && k[11] == 0x01;
}

// The last four key bytes, big-endian: 15 01 05 01 gives 0x15010501. This is the number handlers
// are registered under.
UInt32 GetGCTrackNumber(const UL& key)
{
    const UInt8* k = key.GetValue();
    return (UInt32(k[12]) << 24) | (UInt32(k[13]) << 16) | (UInt32(k[14]) << 8) | k[15];
}

// ---------------------------------------------------------------------------
// KLVObject

void KLVObject::SetSource(const MXFFilePtr& file, Position klvPos, Position valuePos, Length length)
{
    mFile = file;
    mKLVPos = klvPos;
    mValuePos = valuePos;
    mLength = length < 0 ? 0 : length;
}

// The caller keeps ownership, and the buffer must outlive the reads that fill it. A null buffer
// switches ReadDataFrom back to the object's own storage.
void KLVObject::SetExternalBuffer(UInt8* buffer, std::size_t size)
{
    mExternal = buffer;
    mExternalSize = buffer ? size : 0;
}

// A negative size means everything from offset to the end of the value. A request reaching past
// the value, or larger than the external buffer, is refused with 0 rather than shortened.
std::size_t KLVObject::ReadDataFrom(Position offset, Length size)
{
    if (!mFile || mValuePos < 0 || offset < 0 || offset > mLength)
        return 0;
    if (size < 0)
        size = mLength - offset;
    if (size > mLength - offset)
        return 0;
    if (mExternal) {
        if (static_cast<UInt64>(size) > mExternalSize)
            return 0;
        if (!mFile->Seek(mValuePos + offset))
            return 0;
        return mFile->Read(mExternal, static_cast<std::size_t>(size));
    }
    if (!mData.Resize(static_cast<std::size_t>(size)) || !mFile->Seek(mValuePos + offset)) {
        mData.Clear();
        return 0;
    }
    // The size becomes what was really read, so a short read leaves no unread tail counted as
    // data.
    mData.Size = mFile->Read(mData.Data, mData.Size);
    return mData.Size;
}

std::size_t KLVObject::WriteDataTo(const UInt8* data, Position offset, std::size_t size)
{
    if (!mFile || !data || mValuePos < 0 || offset < 0 || offset > mLength)
        return 0;
    // Unlike a read, a write that is too long is cut to the room left, so it cannot run into the
    // KLV that follows: at offset 90 of a 100-byte value at most 10 bytes go out.
    if (static_cast<UInt64>(size) > static_cast<UInt64>(mLength - offset))
        size = static_cast<std::size_t>(mLength - offset);
    if (!mFile->Seek(mValuePos + offset))
        return 0;
    return mFile->Write(data, size);
}

// ---------------------------------------------------------------------------
// GCReader

GCReader::GCReader(const MXFFilePtr& file, const GCReadHandlerPtr& defaultHandler,
                   const GCReadHandlerPtr& fillerHandler)
    : mFile(file), mDefaultHandler(defaultHandler), mFillerHandler(fillerHandler)
{
}

void GCReader::SetDataHandler(UInt32 trackNumber, const GCReadHandlerPtr& handler)
{
    if (handler)
        mHandlers[trackNumber] = handler;
    else
        mHandlers.erase(trackNumber);
}

GCReadHandlerPtr GCReader::GetDataHandler(UInt32 trackNumber) const
{
    auto it = mHandlers.find(trackNumber);
    return it == mHandlers.end() ? GCReadHandlerPtr() : it->second;
}

void GCReader::SetFixedKLSize(const UL& key, int klSize)
{
    // The size counts key and length field together, so 16 or less leaves no room for a length and
    // removes the entry instead.
    if (klSize > 16)
        mFixedKL[key] = klSize;
    else
        mFixedKL.erase(key);
}

// Meant to be called from within HandleData: both flags are cleared before each handler call, so a
// request made between reads has no effect.
void GCReader::StopReading(bool pushBackKLV)
{
    mStopNow = true;
    mPushBack = pushBackKLV;
}

bool GCReader::ReadFromFile(Position filePos, Position streamOffset, bool singleKLV)
{
    mFileOffset = filePos;
    mStreamOffset = streamOffset;
    return ReadFromFile(singleKLV);
}

bool GCReader::ReadFromFile(bool singleKLV)
{
    mAtPartition = false;
    mAtEnd = false;
    if (!mFile)
        return false;
    // The size once per call: a growing file is seen as it was when the
    // read began.
    const Length size = mFile->Size();
    for (;;) {
        if (mFileOffset >= size || !mFile->Seek(mFileOffset)) {
            mAtEnd = true;
            return false;
        }
        // Key and length in one read.
        UInt8 head[16 + 9];
        // Nine bytes are the longest BER length handled here, one lead byte and eight of value.
        // Near the end of the file fewer are asked for, and fewer than 16 received counts as the
        // end.
        const std::size_t want = static_cast<std::size_t>(std::min<Length>(sizeof head, size - mFileOffset));
        const std::size_t got = mFile->Read(head, want);
        if (got < 16) {
            mAtEnd = true;
            return false;
        }
        const UL key(head);
        // The offset stays on the pack's key, so the caller can read the pack itself. The result
        // is true, and AtPartition tells this stop from an ordinary one.
        if (IsPartitionKey(key) || IsRIPKey(key)) {
            mAtPartition = true;
            return true;
        }
        const UInt8* p = head + 16;
        std::size_t available = got - 16;
        const Length length = mxflib::ReadBER(&p, &available);
        // ReadBER moves p past the length field, so p - head is the size of key and length: with a
        // 4-byte length field the value starts 20 bytes after the key. A fixed size set for this
        // key overrides that.
        Position valueAt = mFileOffset + (p - head);
        auto fixed = mFixedKL.find(key);
        if (fixed != mFixedKL.end())
            valueAt = mFileOffset + fixed->second;
        // Compared by subtraction, since valueAt + length could overflow with a huge length from
        // the file.
        if (length < 0 || length > size - valueAt) {
            // A damaged length or an element cut off by the end of the file.
            MxflibError("GCReader::ReadFromFile", "a KLV runs past the end of the file");
            mAtEnd = true;
            return false;
        }
        KLVObjectPtr object(new (std::nothrow) KLVObject(key));
        if (!object)
            return false;
        object->SetSource(mFile, mFileOffset, valueAt, length);
        // A KLV that is neither fill nor an essence element gets no handler, not even the default
        // one; it is passed over but still counts in the stream offset.
        GCReadHandlerPtr handler;
        if (IsKLVFill(key))
            handler = mFillerHandler;
        else if (IsGCElementKey(key)) {
            handler = GetDataHandler(object->GetGCTrackNumber());
            if (!handler)
                handler = mDefaultHandler;
        }
        mStopNow = false;
        mPushBack = false;
        // shared_from_this needs the reader to be owned by a shared pointer, as MakeGCReader
        // arranges.
        if (handler)
            handler->HandleData(shared_from_this(), object);
        // A pushed-back KLV leaves both offsets on its key, so the next read delivers it again.
        // Otherwise both advance by the whole KLV: key at 1000, value at 1020 and length 500 move
        // them by 520.
        if (!mPushBack) {
            const Length klvSize = valueAt + length - mFileOffset;
            mFileOffset += klvSize;
            mStreamOffset += klvSize;
        }
        if (mStopNow || singleKLV)
            return true;
    }
}

// ---------------------------------------------------------------------------
// BodyReader

bool BodyReader::MakeGCReader(UInt32 bodySid, const GCReadHandlerPtr& defaultHandler,
                              const GCReadHandlerPtr& fillerHandler)
{
    // A second call for the same body SID replaces the reader, and the handlers set on the old one
    // do not carry over.
    GCReaderPtr reader(new (std::nothrow) GCReader(mFile, defaultHandler, fillerHandler));
    if (!reader)
        return false;
    mReaders[bodySid] = reader;
    return true;
}

GCReaderPtr BodyReader::GetGCReader(UInt32 bodySid) const
{
    auto it = mReaders.find(bodySid);
    return it == mReaders.end() ? GCReaderPtr() : it->second;
}

// Moves the file position only; body SID and stream offset keep their values until a partition
// pack is read or a stream seek sets them.
bool BodyReader::Seek(Position filePos)
{
    if (!mFile || filePos < 0)
        return false;
    mFilePos = filePos;
    mEof = false;
    return true;
}

bool BodyReader::Scan()
{
    if (!mFile)
        return false;
    if (mFile->FileRIP.empty() && !mFile->ReadRIP()) {
        // No random index pack: find the partitions by walking the KLVs.
        mFile->FileRIP.clear();
        const Length size = mFile->Size();
        Position at = 0;
        while (at < size && mFile->Seek(at)) {
            ULPtr key = mFile->ReadKey();
            if (!key)
                break;
            if (IsPartitionKey(*key)) {
                if (!mFile->Seek(at))
                    break;
                PartitionPtr p = mFile->ReadPartition();
                if (p)
                    mFile->FileRIP.AddPartition(p, at, p->GetUInt(BodySID_UL));
                // Reading the partition moved the file position, so it is put back just after the
                // key for the length to be read the same way as for other KLVs.
                if (!mFile->Seek(at + 16))
                    break;
            }
            const Length length = mFile->ReadBER();
            const Position valueAt = mFile->Tell();
            if (length < 0 || valueAt < 0 || length > size - valueAt)
                break;
            at = valueAt + length;
        }
    }
    // The table is kept while the number of partitions is unchanged; a grown FileRIP makes it be
    // built anew.
    if (mScannedRip == mFile->FileRIP.size() && !mStreams.empty())
        return true;
    mStreams.clear();
    for (auto& entry : mFile->FileRIP) {
        PartitionInfoPtr info = entry.second;
        if (!info)
            continue;
        // Partition packs are read on first need and kept in the FileRIP entry, so a later rebuild
        // does not read them again.
        if (!info->ThePartition) {
            if (!mFile->Seek(entry.first))
                continue;
            info->ThePartition = mFile->ReadPartition();
        }
        PartitionPtr p = info->ThePartition;
        if (!p)
            continue;
        const UInt32 sid = p->GetUInt(BodySID_UL);
        if (!sid)
            continue;
        const Position start = p->FindEssenceStart();
        if (start < 0)
            continue;
        // BodyOffset is an unsigned count of the stream's bytes before the
        // partition; one of 2^63 or more (negative here) names no byte a
        // file can hold: the partition's essence is left out of the stream.
        const Position bodyOffset = p->GetInt64(BodyOffset_UL);
        if (bodyOffset < 0) {
            MxflibError("BodyReader::Scan", "a partition's BodyOffset is 2^63 or more: its essence is left out");
            continue;
        }
        mStreams[sid][bodyOffset] = StreamPartition{bodyOffset, start};
    }
    mScannedRip = mFile->FileRIP.size();
    return true;
}

Position BodyReader::StreamToFile(UInt32 bodySid, Position streamOffset)
{
    if (streamOffset < 0 || !Scan())
        return -1;
    auto stream = mStreams.find(bodySid);
    if (stream == mStreams.end() || stream->second.empty())
        return -1;
    // The last partition starting at or before the offset holds it. With BodyOffsets 0 and 5000,
    // offset 6000 picks the second; if its essence starts at 90000 in the file, the result is
    // 91000.
    auto it = stream->second.upper_bound(streamOffset);
    if (it == stream->second.begin())
        return -1;
    --it;
    Position at = 0;
    if (__builtin_add_overflow(it->second.EssenceStart, streamOffset - it->second.BodyOffset, &at))
        return -1;
    return at;
}

bool BodyReader::Seek(UInt32 bodySid, Position streamOffset)
{
    const Position at = StreamToFile(bodySid, streamOffset);
    if (at < 0) {
        MxflibError("BodyReader::Seek", "no partition of the body stream holds the stream offset");
        return false;
    }
    mFilePos = at;
    mStreamOffset = streamOffset;
    mBodySid = bodySid;
    mEof = false;
    return true;
}

bool BodyReader::ReadFromFile(bool singleKLV)
{
    if (!mFile)
        return false;
    // Each pass either lets the current stream's reader run, enters a partition, or skips one KLV.
    // Stopping at a partition does not end the call, so even a single-KLV read goes on into the
    // next partition.
    for (;;) {
        GCReaderPtr reader = GetGCReader(mBodySid);
        if (reader) {
            const bool ok = reader->ReadFromFile(mFilePos, mStreamOffset, singleKLV);
            mFilePos = reader->GetFileOffset();
            mStreamOffset = reader->GetStreamOffset();
            // Any stop other than at a pack is final for this call. The end flag is taken over
            // only on failure, so a failed allocation is not reported as the end of the file.
            if (!reader->AtPartition()) {
                if (!ok)
                    mEof = reader->AtEnd();
                return ok;
            }
        }
        const Length size = mFile->Size();
        if (mFilePos >= size || !mFile->Seek(mFilePos)) {
            mEof = true;
            return false;
        }
        ULPtr key = mFile->ReadKey();
        if (!key || IsRIPKey(*key)) {
            mEof = true;
            return false;
        }
        if (IsPartitionKey(*key)) {
            // The next partition selects the body stream read on.
            if (!mFile->Seek(mFilePos))
                return false;
            PartitionPtr p = mFile->ReadPartition();
            if (!p)
                return false;
            // The essence must start beyond the pack's key; this also guarantees that the loop
            // moves forward.
            const Position start = p->FindEssenceStart();
            if (start <= mFilePos)
                return false;
            mBodySid = p->GetUInt(BodySID_UL);
            mStreamOffset = p->GetInt64(BodyOffset_UL);
            mFilePos = start;
            continue;
        }
        // A stream nobody reads: pass its KLV.
        const Length length = mFile->ReadBER();
        const Position valueAt = mFile->Tell();
        if (length < 0 || valueAt < 0 || length > size - valueAt) {
            mEof = true;
            return false;
        }
        // Skipped KLVs count with key and length, as in GCReader, so the stream offset stays in
        // step with the file position.
        mStreamOffset += valueAt + length - mFilePos;
        mFilePos = valueAt + length;
    }
}

} // namespace mxflib
