// The native movie writer: the sample data header, atom sizes, the movie atom and the duration updates.
#include "omek/quicktime/native/QTNativeWriterShared.h"

namespace QemQuickTime {
namespace Native {

namespace {

// Writes bytes at a position of the clip's file through its unbuffered I/O;
// seekText is the log line of a failed seek (with the position).
ReturnCode WriteHeaderBlockAt(QemCore::UnbufferedIo& io, const void* data, std::int32_t bytes, std::int64_t at,
                   const char* seekText)
{
    // Both callers put one line into seekText with a single 64-bit hex placeholder for the
    // position, so a new text must keep exactly that one conversion. The trace is the same whether
    // the header block or a filler chunk was being written.
    if (!io.Seek(at)) {
        GlobalOmekLog.Logf(OmekLogTrace, ReturnCodeIoFailed, seekText, static_cast<unsigned long long>(at));
        return ReturnCodeIoFailed;
    }
    int done = 0;
    if (!io.Write(data, bytes, &done)) {
        Trace(OMEK_QT_SOURCE "Writer::WriteSampleDataHeader(): ERROR - pIo->Write() failed! Returning failure.",
              ReturnCodeIoFailed);
        return ReturnCodeIoFailed;
    }
    // A write that reports success can still have moved fewer bytes than asked. It counts as a
    // failure here, because the caller advances its file offset by the full block size.
    if (done != bytes) {
        GlobalOmekLog.Logf(OmekLogTrace, ReturnCodeIoFailed,
                           OMEK_QT_SOURCE "Writer::WriteSampleDataHeader(): ERROR - pIo->Write() failed! Written "
                                          "bytes do not match expectations. Written: %d, expected: %d.",
                           done, bytes);
        return ReturnCodeIoFailed;
    }
    return ReturnCodeOk;
}

}  // namespace

// Lays down the start of the sample data: one Unit-sized block holding a 'wide' atom followed
// directly by the 'mdat' header, then, in modify mode, one chunk of black or mute data for each
// input that has one. fileOffset moves forward after each successful write, so on success it
// stands right behind the last byte written, and on a failed write it still points at the block
// that failed.
ReturnCode Writer::WriteSampleDataHeader(QemCore::Blob& blob, std::int64_t& fileOffset, QemCore::UnbufferedIo& io)
{
    char* p = blob.Request(std::int32_t(Unit));
    if (!p) {
        Trace(OMEK_QT_SOURCE "Writer::WriteSampleDataHeader(): ERROR - QemCore::Blob::Request() failed! See 'mInt' for "
                             "requested byte count.",
              Unit);
        return ReturnCodeOutOfMemory;
    }
    // The whole Unit goes to disk although the two headers fill just its beginning, so the rest
    // has to be zeroed or old blob contents would end up in the file.
    std::memset(p, 0, std::size_t(Unit));
    Atomizer atomizer(*this, std::string(), -1, -1);
    auto* u = reinterpret_cast<std::uint8_t*>(p);
    std::int32_t wide = 0, mdat = 0;
    // CreateAtom returns the size of the atom in wide, which then serves as the position of the
    // 'mdat' header. The two must touch: the 'wide' atom is the reserve that lets UpdateAtomSize()
    // later turn both headers into one header with a 64-bit size.
    ReturnCode rc = atomizer.CreateAtom(u, 0, FourCC("wide"), 0, &wide, {});
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::WriteSampleDataHeader(): ERROR - CreateAtom('wide') failed for video track! See "
                             "'mInt' for return code.",
              rc);
        return rc;
    }
    rc = atomizer.CreateAtom(u, wide, FourCC("mdat"), 0, &mdat, {});
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::WriteSampleDataHeader(): ERROR - CreateAtom('mdat') failed for video track! See "
                             "'mInt' for return code.",
              rc);
        return rc;
    }
    // Both headers have to fit in the single block that is written, since UpdateAtomSize() also
    // works on one Unit at a time.
    if (wide + mdat > Unit) {
        Error(OMEK_QT_SOURCE "Writer::WriteSampleDataHeader(): ERROR - 'atom_size > actual_size'!", __LINE__);
        return ReturnCodeAtomTooSmall;
    }
    rc = WriteHeaderBlockAt(io, p, std::int32_t(Unit), fileOffset,
               OMEK_QT_SOURCE "Writer::WriteSampleDataHeader(): ERROR - pIo->Seek() failed for location 0x%08llX! "
                              "Returning failure.");
    if (rc != ReturnCodeOk)
        return rc;
    GlobalOmekLog.Logf(OmekLogTrace, 0,
                       OMEK_QT_SOURCE "Writer::WriteSampleDataHeader(): %d bytes written at file offset %lld.",
                       int(Unit), static_cast<long long>(fileOffset));
    fileOffset += Unit;
    // The filler chunks exist for modify mode, where they go between the header block and the rest
    // of the sample data. The member offsets and sizes are adjusted to match at the end of this
    // branch.
    if (mModify) {
        for (WriterInput& in : mInputs) {
            const std::int32_t id = in.mId;
            // An input without a prepared chunk takes no space in the file and its entry in
            // mBlackDataOffset is left as it was.
            if (!mChunk[id].p)
                continue;
            rc = WriteHeaderBlockAt(io, mChunk[id].p, mChunkSize[id], fileOffset,
                       OMEK_QT_SOURCE "Writer::WriteSampleDataHeader(): ERROR - pIo->Seek() failed for location "
                                      "0x%08llX! Failed to write BLACK/MUTE data. Returning failure.");
            if (rc != ReturnCodeOk)
                return rc;
            // Recorded before fileOffset advances, so the entry names the first byte of the chunk.
            // With the header block ending at 4096 and chunks of 8192 and 4096 bytes, the two
            // entries become 4096 and 12288, and fileOffset ends at 16384.
            mFileData.mBlackDataOffset[id] = fileOffset;
            GlobalOmekLog.Logf(OmekLogTrace, 0,
                               OMEK_QT_SOURCE "Writer::WriteSampleDataHeader(): %d bytes of BLACK/MUTE data written at "
                                              "file offset %lld.",
                               mChunkSize[id], static_cast<long long>(fileOffset));
            fileOffset += mChunkSize[id];
        }
        // Applied once for the whole group of filler chunks, not once per track, and reached after
        // every chunk was written. A failed chunk returns earlier and leaves both values
        // unchanged.
        mFileData.mSampleDataOffset += mInterleaveGroupSize;
        mFileData.mSampleDataSize += mInterleaveGroupSize;
    }
    return ReturnCodeOk;
}

// Patches the header of an atom already in the file by reading the block that holds it, changing
// up to 16 bytes in memory and writing the block back. The atom's final size is known after its
// contents are written, which is why this is a separate step. With wide set, offset must name the
// 'wide' atom in front of the real header, not the header itself.
ReturnCode Writer::UpdateAtomSize(QemCore::Blob& blob, std::int64_t offset, std::uint32_t type, bool wide,
                                  std::int64_t size, QemCore::UnbufferedIo& io)
{
    char* p = blob.Request(std::int32_t(Unit));
    if (!p) {
        Trace(OMEK_QT_SOURCE "Writer::UpdateAtomSize(): ERROR - QemCore::Blob::Request() failed! See 'mInt' for "
                             "requested byte count.",
              Unit);
        return ReturnCodeOutOfMemory;
    }
    // The transfer starts at a multiple of Unit, and within is the header's position inside that
    // block. If Unit were 4096, an offset of 5000 would give block 4096 and within 904.
    const std::int64_t block = offset / Unit * Unit;
    const std::int64_t within = offset - block;
    if (!io.Seek(block)) {
        GlobalOmekLog.Logf(OmekLogTrace, ReturnCodeIoFailed,
                           OMEK_QT_SOURCE "Writer::UpdateAtomSize(): ERROR - pIo->Seek() failed for location 0x%08llX! "
                                          "Failed to seek to reading location. Returning failure.",
                           static_cast<unsigned long long>(block));
        return ReturnCodeIoFailed;
    }
    unsigned int read = 0;
    if (!io.Read(p, std::int32_t(Unit), &read)) {
        io.NoteReadBackFailure();  // the head it wrote: a failure of the writing
        Trace(OMEK_QT_SOURCE "Writer::UpdateAtomSize(): ERROR - pIo->Read() failed! Returning failure.",
              ReturnCodeIoFailed);
        return ReturnCodeIoFailed;
    }
    // The longest header form takes 16 bytes, and that much is demanded even when a shorter form
    // will be written. The block itself may come back short, as at the end of a file. The test
    // also refuses a header lying so late in its block that the 16 bytes would run into the next
    // one.
    if (std::int64_t(read) < within + 16) {
        GlobalOmekLog.Logf(OmekLogTrace, ReturnCodeIoFailed,
                           OMEK_QT_SOURCE "Writer::UpdateAtomSize(): ERROR - pIo->Read() failed! Read bytes do not "
                                          "match expectations. Read: %d, expected: %d.",
                           int(read), int(Unit));
        return ReturnCodeIoFailed;
    }
    auto* u = reinterpret_cast<std::uint8_t*>(p) + within;
    // A 32-bit size field holds values up to 0xFFFFFFFF. Beyond that the field is set to 1, which
    // in this format announces a 64-bit size behind the type. A size of 0x123456789 is stored as
    // the words 1, type, 0x1, 0x23456789. Over a 'wide' pair these 16 bytes replace both old
    // headers exactly, so the data behind them stays where it is.
    if (size > 0xFFFFFFFFll) {
        P32(u, 1);
        P32(u + 4, type);
        P32(u + 8, std::uint32_t(std::uint64_t(size) >> 32));
        P32(u + 12, std::uint32_t(size));
    } else if (wide) {
        // The size still fits in 32 bits, so the 8-byte 'wide' atom is kept as a placeholder and
        // the real header follows it. For size 1000 the words are 8, 'wide', 1000, type.
        P32(u, 8);
        P32(u + 4, FourCC("wide"));
        P32(u + 8, std::uint32_t(size));
        P32(u + 12, type);
    } else {
        // The short form touches just the first 8 bytes, so whatever follows the header in the
        // block is written back as it was read.
        P32(u, std::uint32_t(size));
        P32(u + 4, type);
    }
    // Reading moved the file position, so it has to be set back to the start of the block or the
    // write would land behind it.
    if (!io.Seek(block)) {
        GlobalOmekLog.Logf(OmekLogTrace, ReturnCodeIoFailed,
                           OMEK_QT_SOURCE "Writer::UpdateAtomSize(): ERROR - pIo->Seek() failed for location 0x%08llX! "
                                          "Failed to seek to writing location. Returning failure.",
                           static_cast<unsigned long long>(block));
        return ReturnCodeIoFailed;
    }
    int done = 0;
    if (!io.Write(p, std::int32_t(Unit), &done)) {
        Trace(OMEK_QT_SOURCE "Writer::UpdateAtomSize(): ERROR - pIo->Write() failed! Returning failure.",
              ReturnCodeIoFailed);
        return ReturnCodeIoFailed;
    }
    if (done != Unit) {
        GlobalOmekLog.Logf(OmekLogTrace, ReturnCodeIoFailed,
                           OMEK_QT_SOURCE "Writer::UpdateAtomSize(): ERROR - pIo->Write() failed! Written bytes do not "
                                          "match expectations. Written: %d, expected: %d.",
                           done, int(Unit));
        return ReturnCodeIoFailed;
    }
    GlobalOmekLog.Logf(OmekLogTrace, 0, OMEK_QT_SOURCE "Writer::UpdateAtomSize(): %d bytes written at file offset %lld.",
                       done, static_cast<long long>(block));
    return ReturnCodeOk;
}

// Predicts how many bytes WriteFileMetadata() will use for the same state, without writing
// anything. The head size, the test that leaves tracks out and the allowance of 8192 bytes per
// track repeat what WriteFileMetadata() and WriteTrackMetadata() do, so a change in one place has
// to be made in the others too.
std::int64_t Writer::MovieAtomSize(const AtomizerState& state)
{
    Atomizer atomizer(state, std::string(), -1, -1);
    std::int64_t total = Aligned(mSampleDataHeaderSize);
    for (const WriterInput& in : state.mInputs) {
        if (atomizer.GetTrackVirtualChunkCount(in.mId, mModifying) <= 0)
            continue;
        const std::int32_t expected = atomizer.GetTrackExpectedMetadataSize(in.mId);
        // A used track whose size cannot be estimated makes the whole result -1, which no real
        // total can be. WriteTrackMetadata() treats the same condition as an error.
        if (expected <= 0)
            return -1;
        // The sum is formed in 64 bits before rounding. With an estimate of 10000 and rounding to
        // 4096, a track would count for 20480 bytes, as 18192 is rounded up.
        total += Aligned(std::int64_t(expected) + 8192);
    }
    return total;
}

namespace {

// The head of the movie atom in one block of head bytes: the movie atom's
// header, the movie header, the movie's user data and a skip atom filling
// the rest.
ReturnCode BuildMovieHead(Atomizer& atomizer, std::uint8_t* u, std::int32_t head, bool sidecar)
{
    // used is the running position in the block: each atom is built at u + used, reports its size
    // in n, and the next one starts right behind it. The order of the calls is therefore the order
    // of the atoms in the file.
    std::int32_t used = 0, n = 0;
    // The movie atom cannot know its final size yet, because the tracks inside it are written
    // afterwards. WriteFileMetadata() fills it in at the end through UpdateAtomSize().
    ReturnCode rc = atomizer.CreateMoovAtom(u, &n, 0, sidecar);
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::WriteFileMetadata - Atomizer::CreateMoovAtom() failed", rc);
        return rc;
    }
    used += n;
    rc = atomizer.CreateMvhdAtom(u + used, &n, used);
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::WriteFileMetadata - Atomizer::CreateMvhdAtom() failed", rc);
        return rc;
    }
    used += n;
    static const std::uint32_t movieItems[] = {FourCC("mSDO")};
    rc = atomizer.CreateUdtaAtom(u + used, &n, FourCC("moov"), 0, movieItems, 1);
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::WriteFileMetadata - Atomizer::CreateUdtaAtom() failed", rc);
        return rc;
    }
    used += n;
    // The filler needs at least 8 bytes for its own header. With a head of 4096 bytes, 4088 used
    // bytes still leave room for an empty skip atom, while 4089 is refused.
    if (used + 8 > head) {
        GlobalOmekLog.Logf(OmekLogTrace, ReturnCodeAtomTooSmall,
                           OMEK_QT_SOURCE "Writer::WriteFileMetadata - offset > actual_size! atom_size: %d, "
                                          "actual_size: %d. Returning failure!",
                           used, head);
        return ReturnCodeAtomTooSmall;
    }
    // The skip atom covers everything up to the end of the block, so a reader walking from atom to
    // atom arrives exactly at the first track, which starts on the next block.
    rc = atomizer.CreateSkipAtom(u + used, &n, head - used);
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::WriteFileMetadata - Atomizer::CreateSkipAtom failed", rc);
        return rc;
    }
    GlobalOmekLog.Logf(OmekLogTrace, 0,
                       OMEK_QT_SOURCE "Writer::WriteFileMetadata - Wrote filler atom. Bytes used: %d, bytes allocated: "
                                      "%d, delta: %d.",
                       used, head, head - used);
    return ReturnCodeOk;
}

}  // namespace

// Writes the complete movie atom: the head block, then one padded block per used track, and
// finally the total size into the movie atom's header. That order is needed because the size is
// the distance fileOffset has travelled. After an error part of the atom may already be in the
// file, with fileOffset behind the last block written.
ReturnCode Writer::WriteFileMetadata(QemCore::Blob& blob, std::int64_t& fileOffset, QemCore::UnbufferedIo& io,
                                     const AtomizerState& state, std::int32_t a, std::int32_t b)
{
    const std::int32_t head = std::int32_t(Aligned(mSampleDataHeaderSize));
    char* p = blob.Request(head);
    if (!p) {
        Trace(OMEK_QT_SOURCE "Writer::WriteFileMetadata - Blob::Request() failed", head);
        return ReturnCodeOutOfMemory;
    }
    // The sidecar is recognised by the identity of the I/O object, so mSidecar itself must be
    // passed to get sidecar behaviour: the clip's file name goes to the atomizer, track offsets
    // count from the start of the file, and the atom locations are kept for later updates.
    const bool sidecar = &io == &mSidecar;
    Atomizer atomizer(state, sidecar ? mFileName : std::string(), a, b);
    atomizer.mSidecar = sidecar;
    std::memset(p, 0, std::size_t(head));
    auto* u = reinterpret_cast<std::uint8_t*>(p);
    // fileOffset moves on with each block, so the start is kept for the track offsets and for the
    // size at the end.
    const std::int64_t start = fileOffset;
    ReturnCode rc = BuildMovieHead(atomizer, u, head, sidecar);
    if (rc != ReturnCodeOk)
        return rc;
    if (!io.Seek(fileOffset)) {
        GlobalOmekLog.Logf(OmekLogTrace, ReturnCodeIoFailed,
                           OMEK_QT_SOURCE "Writer::WriteFileMetadata - pIo->Seek() failed for location 0x%08llX",
                           static_cast<unsigned long long>(fileOffset));
        return ReturnCodeIoFailed;
    }
    int done = 0;
    // The rate and chunk size of the sidecar are passed for whichever file io stands for;
    // WriteTrackMetadata() does the same.
    if (!io.WriteThrottled(p, head, &done, mSidecarDataRate, mSidecarChunkSize)) {
        Error(OMEK_QT_SOURCE "Writer::WriteFileMetadata - pIo->Write() failed", __LINE__);
        return ReturnCodeIoFailed;
    }
    if (done != head) {
        GlobalOmekLog.Logf(OmekLogTrace, ReturnCodeIoFailed,
                           OMEK_QT_SOURCE "Writer::WriteFileMetadata - pIo->Write() failed! Written bytes do not match "
                                          "expectations. Written: %d, expected: %d.",
                           done, head);
        return ReturnCodeIoFailed;
    }
    GlobalOmekLog.Logf(OmekLogTrace, 0, OMEK_QT_SOURCE "Writer::WriteFileMetadata - %d bytes written at file offset %lld.",
                       done, static_cast<long long>(fileOffset));
    fileOffset += head;
    // The contents of the head buffer are no longer needed from here on, as each track requests
    // its own space from the same blob. One atomizer serves the head and the tracks, so its
    // location table describes the whole movie atom.
    for (const WriterInput& in : state.mInputs) {
        rc = WriteTrackMetadata(blob, fileOffset, io, in.mId, atomizer, start, sidecar);
        if (rc != ReturnCodeOk) {
            Trace(OMEK_QT_SOURCE "Writer::WriteFileMetadata - WriteTrackMetadata() failed", rc);
            return rc;
        }
    }
    // With a head of 4096 bytes and two tracks of 20480 bytes each, the size stored is 45056. No
    // 'wide' atom precedes the movie atom, hence the false.
    rc = UpdateAtomSize(blob, start, FourCC("moov"), false, fileOffset - start, io);
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::WriteFileMetadata - UpdateAtomSize() failed", rc);
        return rc;
    }
    // UpdateFileDuration() finds the atoms to patch through this table. It is replaced after the
    // size update succeeded, so a failed attempt leaves the earlier locations in place.
    if (sidecar)
        mAtomLocations = atomizer.Locations();
    return ReturnCodeOk;
}

// Builds one track atom and its filler in memory and writes them in a single aligned piece. The
// atomizer belongs to the caller and is shared between the tracks. fileOffset advances by the full
// padded size, not by the size of the track atom.
ReturnCode Writer::WriteTrackMetadata(QemCore::Blob& blob, std::int64_t& fileOffset, QemCore::UnbufferedIo& io,
                                      std::int32_t id, Atomizer& atomizer, std::int64_t moovStart, bool sidecar)
{
    // A track without chunks is not an error: nothing is written and fileOffset stays put, so the
    // next track takes its place. MovieAtomSize() leaves out the same tracks.
    if (atomizer.GetTrackVirtualChunkCount(id, mModifying) <= 0) {
        Trace(OMEK_QT_SOURCE "Writer::WriteTrackMetadata - virtual_chunk_count <= 0 - ignoring track", id);
        return ReturnCodeOk;
    }
    const std::int32_t expected = atomizer.GetTrackExpectedMetadataSize(id);
    if (expected <= 0) {
        Trace(OMEK_QT_SOURCE "Writer::WriteTrackMetadata - Atomizer::GetTrackExpectedMetadataSize() failed",
              ReturnCodeWrongState);
        return ReturnCodeWrongState;
    }
    // The estimate gets 8192 bytes of headroom before rounding, which leaves room for the filler
    // and for an atom somewhat larger than expected.
    const std::int64_t want = Aligned(std::int64_t(expected) + 8192);
    // The blob takes a 32-bit count. A larger need is turned into a null pointer before the cast
    // could wrap, and so ends in the same out-of-memory return as a failed request.
    char* p = want <= INT_MAX ? blob.Request(std::int32_t(want)) : nullptr;
    if (!p) {
        Trace(OMEK_QT_SOURCE "Writer::WriteTrackMetadata - Blob::Request() failed", want);
        return ReturnCodeOutOfMemory;
    }
    GlobalOmekLog.Logf(OmekLogTrace, 0,
                       OMEK_QT_SOURCE "Writer::WriteTrackMetadata - Allocated %d bytes (%.02f MB / %.02f MiB, including "
                                      "%d bytes for alignment) of buffer space for metadata writing of track #%d",
                       int(want), MBOf(want), MiBOf(want), int(want - expected), id);
    std::memset(p, 0, std::size_t(want));
    auto* u = reinterpret_cast<std::uint8_t*>(p);
    std::int32_t used = 0;
    // Positions inside the movie atom count from its start in the clip's file, but from the start
    // of the file in the sidecar. A track at 12288 in a movie atom starting at 8192 gets 4096 in
    // the first case and 12288 in the second.
    const std::int64_t relative = fileOffset - (sidecar ? 0 : moovStart);
    ReturnCode rc = atomizer.CreateTrakAtom(u, &used, relative, id);
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::WriteTrackMetadata - Atomizer::CreateTrakAtom() failed", rc);
        return rc;
    }
    GlobalOmekLog.Logf(OmekLogTrace, 0,
                       OMEK_QT_SOURCE "Writer::WriteTrackMetadata - CreateTrakAtom() succeeded. Returned atom size: "
                                      "%d, expected: %d.",
                       used, expected);
    // As in the head, 8 bytes must remain for the filler's header. Nothing has been written for
    // this track yet, so the file is unchanged by this return.
    if (used + 8 > want) {
        GlobalOmekLog.Logf(OmekLogTrace, ReturnCodeAtomTooSmall,
                           OMEK_QT_SOURCE "Writer::WriteTrackMetadata - offset > actual_size! offset: %d, actual_size: "
                                          "%d. Returning failure!",
                           used, int(want));
        return ReturnCodeAtomTooSmall;
    }
    std::int32_t n = 0;
    // The filler takes up the rest of the buffer, whose bytes were zeroed above, and brings the
    // next track to an aligned offset.
    rc = atomizer.CreateSkipAtom(u + used, &n, want - used);
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::WriteTrackMetadata - Atomizer::CreateSkipAtom() failed", rc);
        return rc;
    }
    GlobalOmekLog.Logf(OmekLogTrace, 0,
                       OMEK_QT_SOURCE "Writer::WriteTrackMetadata - writing filler atom. Bytes used: %d, bytes "
                                      "allocated: %d, delta: %d.",
                       used, int(want), int(want - used));
    if (!io.Seek(fileOffset)) {
        GlobalOmekLog.Logf(OmekLogTrace, ReturnCodeIoFailed,
                           OMEK_QT_SOURCE "Writer::WriteTrackMetadata - pIo->Seek() failed for location 0x%08llX! "
                                          "Returning failure.",
                           static_cast<unsigned long long>(fileOffset));
        return ReturnCodeIoFailed;
    }
    int done = 0;
    if (!io.WriteThrottled(p, std::int32_t(want), &done, mSidecarDataRate, mSidecarChunkSize)) {
        Error(OMEK_QT_SOURCE "Writer::WriteTrackMetadata - pIo->Write() failed", __LINE__);
        return ReturnCodeIoFailed;
    }
    if (done != want) {
        GlobalOmekLog.Logf(OmekLogTrace, ReturnCodeIoFailed,
                           OMEK_QT_SOURCE "Writer::WriteTrackMetadata - pIo->Write() failed! Written bytes do not match "
                                          "expectations. Written: %d, expected: %d.",
                           done, int(want));
        return ReturnCodeIoFailed;
    }
    GlobalOmekLog.Logf(OmekLogTrace, 0,
                       OMEK_QT_SOURCE "Writer::WriteTrackMetadata - %d bytes written at file offset %lld.", done,
                       static_cast<long long>(fileOffset));
    fileOffset += want;
    return ReturnCodeOk;
}

// Picks the track that reaches furthest, judged by its highest chunk index and its number of
// physical chunks. On failure *pId is 0 and mLongestTrackId keeps its earlier value; on success
// both hold the chosen id.
ReturnCode Writer::FindLongestTrack(std::int32_t* pId)
{
    *pId = 0;
    bool got = false;
    // Starting the count at 0 means a track without physical chunks can never be chosen, so if no
    // input has any, the search ends in ReturnCodeNotFound.
    std::int32_t bestIndex = -1, bestCount = 0, bestId = 0;
    for (const WriterInput& in : mInputs) {
        const std::int32_t id = in.mId;
        const std::int32_t index = mFileData.mHighestChunkIndex[id], count = mFileData.mPhysicalChunkCount[id];
        GlobalOmekLog.Logf(OmekLogTrace, 0,
                           OMEK_QT_SOURCE "Writer::FindLongestTrack - track #%d: highest chunk index: %d, physical "
                                          "chunk count: %d.",
                           id, index, count);
        // A later track must not fall behind in index and must have strictly more chunks. With
        // index 9 for both, a count of 12 replaces a count of 10, while an equal count keeps the
        // track that comes first in mInputs.
        if (index >= bestIndex && count > bestCount) {
            bestIndex = index;
            bestCount = count;
            bestId = id;
            got = true;
        }
    }
    // Track id 64, the last one a movie may have, counts as well.
    if (!got || bestId <= 0 || bestId > QEM_QUICKTIME_TRACK_LIMIT) {
        Error(OMEK_QT_SOURCE "Writer::FindLongestTrack - !got_result || highest_chunk_value_track_id <= 0 || "
                             "highest_chunk_value_track_id > QEM_QUICKTIME_TRACK_LIMIT",
              __LINE__);
        return ReturnCodeNotFound;
    }
    GlobalOmekLog.Logf(OmekLogTrace, 0,
                       OMEK_QT_SOURCE "Writer::FindLongestTrack(): Longest track identified. id: %d, highest chunk "
                                      "index: %d, physical chunk count: %d.",
                       bestId, bestIndex, bestCount);
    mLongestTrackId = bestId;
    *pId = bestId;
    return ReturnCodeOk;
}

namespace {

// Writes the updated bytes of an atom at a position of the file; what
// names them in the failure lines, atom in the trace.
ReturnCode WriteUpdatedBytes(QemCore::BufferedIo& io, std::int64_t at, const void* bytes, std::int32_t count,
                             const char* what, const char* atom)
{
    // This Seek reports success as 0, unlike the unbuffered one above, which returns true.
    if (io.Seek(at, 0) != 0) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_QT_SOURCE "Writer::UpdateFileDuration - io.Seek(%s) failed",
                           what);
        return ReturnCodeIoFailed;
    }
    // Write returns the number of bytes written, so one comparison catches both an error and a
    // short write.
    if (io.Write(bytes, unsigned(count)) != count) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_QT_SOURCE "Writer::UpdateFileDuration - io.Write(%s) failed",
                           what);
        return ReturnCodeIoFailed;
    }
    GlobalOmekLog.Logf(OmekLogTrace, 0,
                       OMEK_QT_SOURCE "Writer::UpdateFileDuration - %s - %d bytes written at file offset %lld (0x%llX)",
                       atom, count, static_cast<long long>(at), static_cast<unsigned long long>(at));
    return ReturnCodeOk;
}

// Rewrites the movie header of the file (fileOffset: where the movie atom's
// locations count from) with the duration the atomizer now gives.
ReturnCode UpdateMovieHeaderDuration(Atomizer& atomizer, QemCore::BufferedIo& io, std::int64_t fileOffset,
                                     AtomLocation& mvhd)
{
    // A negative offset marks an atom without a known location. There is nothing to patch then,
    // and that counts as success.
    if (mvhd.mOffset < 0)
        return ReturnCodeOk;
    std::uint8_t data[1024];
    std::int32_t filled = 0;
    ReturnCode rc = atomizer.UpdateMvhdAtom(data, &filled, mvhd, sizeof data);
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::UpdateFileDuration - Atomizer::UpdateMvhdAtom() failed", rc);
        return rc;
    }
    // Nothing is written when the atomizer fills no bytes. Otherwise the target is the sum of
    // three parts: with fileOffset 0, the atom at 8 and its body 12 bytes further, the bytes go to
    // 20.
    if (filled > 0)
        return WriteUpdatedBytes(io, fileOffset + mvhd.mOffset + mvhd.mBodyOffset, data, filled, "mvhd", "mvhd");
    return ReturnCodeOk;
}

// Rewrites the track header, edit list and media header of track id with
// what the atomizer now gives: the new entries of a table, else its new
// entry count.
ReturnCode UpdateTrackDurations(Atomizer& atomizer, QemCore::BufferedIo& io, std::int64_t fileOffset,
                                AtomLocationTable& locations, std::int32_t id)
{
    static const char* const names[] = {"tkhd", "elst", "mdhd"};
    // The records, the names and the cases of the switch below share the index k, so their order
    // must stay the same in all three.
    AtomLocation* records[3] = {&locations.mTkhd[id], &locations.mElst[id], &locations.mMdhd[id]};
    std::uint8_t data[1024];
    std::int32_t filled = 0;
    // The atom's updater (a switch, not a table of member pointers: the
    // undefined-behaviour checker misreads calls through those in an
    // unrolled loop).
    auto update = [&](int k, AtomLocation& record) {
        switch (k) {
        case 0: return atomizer.UpdateTkhdAtom(data, &filled, record, sizeof data, id);
        case 1: return atomizer.UpdateElstAtom(data, &filled, record, sizeof data, id);
        default: return atomizer.UpdateMdhdAtom(data, &filled, record, sizeof data, id);
        }
    };
    for (int k = 0; k < 3; ++k) {
        AtomLocation& loc = *records[k];
        if (loc.mOffset < 0)
            continue;
        // The atomizer changes a copy, because the old mUsed is still needed to work out where the
        // new bytes belong. If the update or the write fails, the stored record keeps describing
        // what was recorded before.
        AtomLocation updated = loc;
        const ReturnCode rc = update(k, updated);
        if (rc != ReturnCodeOk) {
            GlobalOmekLog.Logf(OmekLogTrace, rc,
                               OMEK_QT_SOURCE "Writer::UpdateFileDuration - (atomizer.*p_updater[%s])( data, "
                                              "data_filled, atom_new, sizeof( data ), it->mId ) failed",
                               names[k]);
            return rc;
        }
        // Stays -1 when there is neither new data nor a changed count, in which case nothing is
        // written for this atom.
        std::int64_t at = -1;
        std::uint8_t value[4];
        const void* bytes = data;
        std::int32_t count = filled;
        // New entries go behind those already in the file. With the atom at 1000, its body at 16,
        // 3 used entries of 12 bytes and fileOffset 0, the position is 1052. Using the updated
        // count here would leave a gap.
        if (filled > 0)
            at = fileOffset + loc.mOffset + loc.mBodyOffset + std::int64_t(loc.mUsed) * loc.mEntrySize;
        else if (loc.mValueOffset >= 0 && updated.mUsed != loc.mUsed) {
            // No entry bytes came back but the number of entries differs, so just the 4-byte count
            // field is rewritten. Records without such a field have a negative mValueOffset and
            // are passed over.
            P32(value, std::uint32_t(updated.mUsed));
            bytes = value;
            count = 4;
            at = fileOffset + loc.mOffset + loc.mValueOffset;
        }
        if (at >= 0) {
            const ReturnCode written = WriteUpdatedBytes(io, at, bytes, count, "data", names[k]);
            if (written != ReturnCodeOk)
                return written;
        }
        // Taken over after the write, and also when there was nothing to write, so that the next
        // update continues from this state.
        loc = updated;
    }
    return ReturnCodeOk;
}

}  // namespace

// Brings the durations in a file already on disk up to date by patching single atoms in place,
// without rewriting the movie atom. It relies on mAtomLocations, which WriteFileMetadata() fills
// when it writes the sidecar; atoms with no location there are skipped. The movie header comes
// first, then each input's track atoms, and the first error ends the run.
ReturnCode Writer::UpdateFileDuration(const std::string& fileName, std::int64_t fileOffset, bool isSidecar)
{
    const std::int64_t start = OmekLog::Counter();
    if (fileName.empty() || fileOffset < 0) {
        Error(OMEK_QT_SOURCE "Writer::UpdateFileDuration - rFilename.empty() || fileOffset < 0", __LINE__);
        return ReturnCodeInvalidParameter;
    }
    Atomizer atomizer(*this, isSidecar ? mFileName : std::string(), -1, -1);
    // The atomizer works with a copy of the table, while the helpers below receive the records of
    // mAtomLocations itself. Their changes therefore persist, and a later call adds to what this
    // one wrote.
    atomizer.Locations() = mAtomLocations;
    // Opened for reading and writing without the flags to create or truncate, as the patches
    // depend on the contents already there.
    QemCore::BufferedIo io(fileName.c_str(), O_RDWR);
    if (!io.IsOpen()) {
        Error(OMEK_QT_SOURCE "Writer::UpdateFileDuration - !io.Valid()", __LINE__);
        return ReturnCodeIoFailed;
    }
    ReturnCode rc = UpdateMovieHeaderDuration(atomizer, io, fileOffset, mAtomLocations.mMvhd);
    if (rc != ReturnCodeOk)
        return rc;
    for (const WriterInput& in : mInputs) {
        rc = UpdateTrackDurations(atomizer, io, fileOffset, mAtomLocations, in.mId);
        if (rc != ReturnCodeOk)
            return rc;
    }
    io.Close();
    GlobalOmekLog.Stamp(OmekLogTrace, 0, OMEK_QT_SOURCE "Writer::UpdateFileDuration()", start);
    return ReturnCodeOk;
}

}  // namespace Native
}  // namespace QemQuickTime
