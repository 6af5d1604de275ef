/*
 * Gives random access to the edit units, index segments and header metadata of an MXF file and
 * hands what it reads to the registered handlers. Open measures the stream and finds the header
 * partition; the first later request makes ScanPartitions build the partition list, which then
 * stays fixed and serves index, metadata and essence reads alike. An edit unit is located through
 * the index segments or, failing that, by walking the essence, and DeliverUnit then passes its
 * elements on one by one. Every access goes through ReadKL, SeekTo and Read, which share one
 * cursor and refuse anything outside the file, so a value can be read directly after its key and
 * length. The object keeps cursor, window and value buffer as plain members without locking, so
 * calls must not overlap.
 */
#include "platform/sdk/smdk/Reader.h"

#include "platform/mxflib/Index.h"
#include "platform/mxflib/Klv.h"
#include "platform/mxflib/Partition.h"
#include "platform/qemlog/OmekLog.h"
#include "platform/sdk/smdk/Metadata.h"
#include "platform/sdk/smdk/SmdkFile.h"

#include <boost/iostreams/stream.hpp>

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

#define SMDK_READER_SOURCE "vrel/omek/omek_mxf_smdk: "

namespace smdk {

namespace {

// Bounds the buffers sized from lengths in the file, and keeps an element's length within the 32
// bits that the picture and data callbacks take.
constexpr std::int64_t kMaxElement = std::int64_t(1) << 30;  // 1 GiB
constexpr int kMaxPartitions = 1 << 20;
// Ends a walk over a damaged or endless run of KLVs; about 16.8 million.
constexpr std::int64_t kMaxWalk = std::int64_t(1) << 24;      // KLVs of one walk
constexpr std::int64_t kWindow = 64 * 1024;                   // read-ahead of the file device

void Fail(const char* where, const char* what)
{
    GlobalOmekLog.Logf(OmekLogError, __LINE__, "%sSMDKRandomReader::%s - %s", SMDK_READER_SOURCE, where, what);
}

bool IsSmpte(const ElementKey& k)
{
    return k[0] == 0x06 && k[1] == 0x0E && k[2] == 0x2B && k[3] == 0x34;
}

// Byte 7, the version, is left out here and in the tests below. Byte 13 tells header (0x02), body
// (0x03) and footer (0x04) apart, and byte 14 holds the open or closed status, which
// PartitionRec::Closed reads.
bool IsPartitionPack(const ElementKey& k)
{
    return IsSmpte(k) && k[4] == 0x02 && k[5] == 0x05 && k[6] == 0x01 && k[8] == 0x0D && k[9] == 0x01 &&
           k[10] == 0x02 && k[11] == 0x01 && k[12] == 0x01 && k[13] >= 0x02 && k[13] <= 0x04;
}

// Differs from a partition pack in byte 13 only, so the two tests never both hold.
bool IsRip(const ElementKey& k)
{
    return IsSmpte(k) && k[4] == 0x02 && k[5] == 0x05 && k[8] == 0x0D && k[9] == 0x01 && k[10] == 0x02 &&
           k[11] == 0x01 && k[12] == 0x01 && k[13] == 0x11;
}

bool IsIndexSegment(const ElementKey& k)
{
    return IsSmpte(k) && k[4] == 0x02 && k[5] == 0x53 && k[8] == 0x0D && k[9] == 0x01 && k[10] == 0x02 &&
           k[11] == 0x01 && k[12] == 0x01 && k[13] == 0x10 && k[14] == 0x01;
}

bool IsFill(const ElementKey& k)
{
    return IsSmpte(k) && k[4] == 0x01 && k[5] == 0x01 && k[6] == 0x01 && k[8] == 0x03 && k[9] == 0x01 &&
           k[10] == 0x02 && k[11] == 0x10 && k[12] == 0x01;
}

// Byte 5 is not tested, because a system item may be coded as a pack or as a set. Byte 12 is 0x04
// in the content package form and 0x14 in the generic container form.
bool IsSystemItem(const ElementKey& k)
{
    return IsSmpte(k) && k[4] == 0x02 && k[8] == 0x0D && k[9] == 0x01 && k[10] == 0x03 && k[11] == 0x01 &&
           (k[12] == 0x04 || k[12] == 0x14);
}

bool IsSonyPicture(const ElementKey& k)
{
    return IsSmpte(k) && k[4] == 0x01 && k[8] == 0x0E && k[9] == 0x06 && k[10] == 0x7F && k[11] == 0x03;
}

// Any element of the generic container; byte 12, the item type, is left for DeliverUnit to sort.
bool IsGCElement(const ElementKey& k)
{
    return IsSmpte(k) && k[4] == 0x01 && k[8] == 0x0D && k[9] == 0x01 && k[10] == 0x03 && k[11] == 0x01;
}

bool IsEssence(const ElementKey& k)
{
    return IsGCElement(k) || IsSystemItem(k) || IsSonyPicture(k);
}

// Big-endian value of n bytes, n at most 8: the bytes 01 02 give 0x0102, that is 258.
std::uint64_t Be(const std::uint8_t* p, int n)
{
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v = v << 8 | p[i];
    return v;
}

// What the reader needs of one partition. at, packEnd and essenceStart are absolute file
// positions, while previous and footer are as stored, counted from the end of the run-in, so
// mRunIn must be added before they are used. bodyOffset counts bytes of the essence stream, not of
// the file.
struct PartitionRec {
    std::int64_t at = 0;       // file position of the pack's key
    std::int64_t packEnd = 0;
    ElementKey key{};
    std::uint64_t previous = 0;
    std::uint64_t footer = 0;
    std::uint64_t headerBytes = 0;
    std::uint64_t indexBytes = 0;
    std::uint64_t bodyOffset = 0;
    std::uint32_t bodySid = 0;
    std::int64_t essenceStart = -1;  // first essence element; -1 none
    std::vector<mxflib::IndexSegmentPtr> segments;
    // Status 0x02 is closed and incomplete, 0x04 closed and complete; in both the header metadata
    // is final.
    bool Closed() const { return key[14] == 0x02 || key[14] == 0x04; }
};

class Reader : public SMDKRandomReader {
public:
    // mFile stays null for a stream that is not over an SmdkFile, and the window then stays empty.
    // Otherwise the window is the device's buffer size held between 4096 and 65536 bytes. mFile
    // points into what mStream owns, so the two must stay together.
    explicit Reader(const std::shared_ptr<std::istream>& stream)
        : mStream(stream), mFile(dynamic_cast<boost::iostreams::stream<SmdkFile>*>(stream.get()))
    {
        if (mFile)
            mWindow.resize(static_cast<std::size_t>(std::min<std::streamsize>(
                std::max<std::streamsize>((*mFile)->buffer_size(), 4096), kWindow)));
    }

    bool Open();

    void setIndexHandler(const std::shared_ptr<MXFIndexHandler>& h) override { mIndexHandler = h; }
    void setMetadataHandler(const std::shared_ptr<MXFMetadataModelHandler>& h) override { mMetadataHandler = h; }
    void setSystemHandler(const std::shared_ptr<MXFSDTICPSystemHandler>& h) override { mSystemHandler = h; }
    void setEssenceHandler(const std::shared_ptr<MXFGCEssenceHandler>& h) override { mEssenceHandler = h; }
    bool readIndex(std::int64_t start) override;
    bool readMetadata(std::int64_t partition) override;
    bool readEditUnit(int track, std::int64_t editUnit) override { return readEditUnits(track, editUnit, 1); }
    bool readEditUnits(int track, std::int64_t first, std::int64_t count) override;
    std::int64_t indexedEditUnits() override;

private:
    // Stream access with the position kept here, so that moves are
    // relative and stay inside the stream's buffer where they can.
    bool SeekTo(std::int64_t position);
    bool Read(void* out, std::int64_t n);
    bool ReadAt(std::int64_t position, std::uint8_t* out, std::int64_t n);
    // Gives the number of bytes read, which may be less than n at the end of the file, or -1 when
    // the seek fails.
    std::int64_t DeviceRead(std::int64_t position, std::uint8_t* out, std::int64_t n);
    // A value of n bytes at position into out.
    bool ReadValue(std::int64_t position, std::uint8_t* out, std::int64_t n);
    // The key and length of the KLV at position; false at the end of the
    // file or for a damaged or cut-off KLV.
    bool ReadKL(std::int64_t at, ElementKey& key, std::int64_t& valueAt, std::int64_t& length);
    bool ReadPack(std::int64_t at, PartitionRec& rec);
    bool ScanPartitions();
    void WalkPartitionStart(PartitionRec& rec);
    std::int64_t StreamToFile(std::uint32_t sid, std::uint64_t offset);
    std::int64_t UnitStart(std::int64_t unit, std::int64_t* next);
    std::int64_t ScanUnit(std::int64_t unit);
    std::int64_t SkipToEssence(std::int64_t at);
    bool DeliverUnit(std::int64_t unit);

    std::shared_ptr<std::istream> mStream;
    // The file device under a stream of OpenInputStream: read through a
    // read-ahead window of the stream's buffer size (at most kWindow),
    // larger values straight into their destination.
    boost::iostreams::stream<SmdkFile>* mFile = nullptr;
    std::vector<std::uint8_t> mWindow;
    // The window holds the mWindowFilled bytes of the file that start at mWindowAt.
    std::int64_t mWindowAt = 0;
    std::size_t mWindowFilled = 0;
    std::int64_t mPos = -1;     // the stream's position (other streams)
    std::int64_t mCursor = -1;  // where Read goes on
    std::int64_t mSize = 0;
    std::int64_t mRunIn = 0;
    std::vector<PartitionRec> mPartitions;
    bool mScanned = false;
    bool mHaveFirstKey = false;
    ElementKey mFirstKey{};
    // Indexed by edit unit; grows as ScanUnit walks on and is never cut back.
    std::vector<std::int64_t> mUnitStarts;  // found by walking the essence
    std::int64_t mWalkFrom = -1;            // where that walk goes on
    bool mWalkDone = false;
    // Shared by the scan and by DeliverUnit and overwritten by the next value, so a handler must
    // copy what it wants to keep after its callback.
    std::vector<std::uint8_t> mValue;
    std::shared_ptr<MXFIndexHandler> mIndexHandler;
    std::shared_ptr<MXFMetadataModelHandler> mMetadataHandler;
    std::shared_ptr<MXFSDTICPSystemHandler> mSystemHandler;
    std::shared_ptr<MXFGCEssenceHandler> mEssenceHandler;
};

bool Reader::SeekTo(std::int64_t position)
{
    // The end of the file is a valid position, which lets an empty value there succeed. Nothing is
    // read or moved here; only the cursor changes.
    if (position < 0 || position > mSize)
        return false;
    mCursor = position;
    return true;
}

bool Reader::Read(void* out, std::int64_t n)
{
    if (n <= 0)
        return n == 0;
    // The room left is compared with n, rather than the sum with the size, so that a huge n cannot
    // overflow. A failed read drops the cursor, and a new SeekTo is needed before the next Read.
    if (mCursor < 0 || n > mSize - mCursor || !ReadAt(mCursor, static_cast<std::uint8_t*>(out), n)) {
        mCursor = -1;
        return false;
    }
    mCursor += n;
    return true;
}

bool Reader::ReadAt(std::int64_t position, std::uint8_t* out, std::int64_t n)
{
    if (!mFile) {
        // Any other stream: moves relative to the known position, so that
        // they stay inside the stream's buffer where they can.
        if (position != mPos) {
            // A stream that once hit its end refuses to seek until its state is cleared.
            mStream->clear();
            if (mPos >= 0)
                mStream->seekg(position - mPos, std::ios_base::cur);
            else
                mStream->seekg(position, std::ios_base::beg);
            if (!*mStream) {
                mStream->clear();
                // After a failure the true position is unknown, so the next read must seek from
                // the beginning.
                mPos = -1;
                return false;
            }
        }
        mStream->read(reinterpret_cast<char*>(out), n);
        if (mStream->gcount() != n) {
            mStream->clear();
            mPos = -1;
            return false;
        }
        mPos = position + n;
        return true;
    }
    // The file device: bytes of the read-ahead window, or a large value
    // read straight into out.
    if (position >= mWindowAt && position + n <= mWindowAt + static_cast<std::int64_t>(mWindowFilled)) {
        std::memcpy(out, mWindow.data() + (position - mWindowAt), static_cast<std::size_t>(n));
        return true;
    }
    // Values as large as the window bypass it, which spares a copy and leaves its contents in
    // place. With 65536 bytes held from position 0, a read of 100000 at 65000 copies 536 bytes and
    // fetches the other 99464 from 65536 on.
    if (n >= static_cast<std::int64_t>(mWindow.size())) {
        // What the window holds of the value's start, then the rest.
        std::int64_t head = 0;
        if (position >= mWindowAt && position < mWindowAt + static_cast<std::int64_t>(mWindowFilled)) {
            head = mWindowAt + static_cast<std::int64_t>(mWindowFilled) - position;
            std::memcpy(out, mWindow.data() + (position - mWindowAt), static_cast<std::size_t>(head));
        }
        return DeviceRead(position + head, out + head, n - head) == n - head;
    }
    // The window is refilled from the requested position on. Near the end of the file it comes
    // back short, which is an error only when it does not cover n.
    const std::int64_t got = DeviceRead(position, mWindow.data(), static_cast<std::int64_t>(mWindow.size()));
    mWindowAt = position;
    // A failed seek gives -1, which must become an empty window so that old bytes are not served
    // for the new position.
    mWindowFilled = static_cast<std::size_t>(std::max<std::int64_t>(got, 0));
    if (got < n)
        return false;
    std::memcpy(out, mWindow.data(), static_cast<std::size_t>(n));
    return true;
}

std::int64_t Reader::DeviceRead(std::int64_t position, std::uint8_t* out, std::int64_t n)
{
    SmdkFile& device = **mFile;
    if (device.seek(position, std::ios_base::beg) != std::streampos(position))
        return -1;
    std::int64_t done = 0;
    // One read of the device may give fewer bytes than asked for, so it is repeated until n is
    // reached or nothing more comes.
    while (done < n) {
        const std::streamsize got = device.read(reinterpret_cast<char*>(out) + done, n - done);
        if (got <= 0)
            break;
        done += got;
    }
    return done;
}

bool Reader::ReadValue(std::int64_t position, std::uint8_t* out, std::int64_t n)
{
    return SeekTo(position) && Read(out, n);
}

bool Reader::ReadKL(std::int64_t at, ElementKey& key, std::int64_t& valueAt, std::int64_t& length)
{
    // 17 bytes are the least a KLV can have: the key and one length byte.
    if (at < 0 || mSize - at < 17 || !SeekTo(at) || !Read(key.data(), 16))
        return false;
    std::uint8_t b[9];
    if (!Read(b, 1))
        return false;
    std::int64_t berSize = 1;
    std::uint64_t value = b[0];
    // A set top bit means that the low seven bits count the length bytes that follow. 83 00 10 00
    // gives a length of 4096 in 4 bytes, so the value starts at at + 20. A count of 0, the
    // indefinite form, is refused.
    if (b[0] & 0x80) {
        const int n = b[0] & 0x7F;
        if (n < 1 || n > 8 || !Read(b + 1, n))
            return false;
        value = Be(b + 1, n);
        berSize += n;
    }
    valueAt = at + 16 + berSize;
    // Compared unsigned, so that an 8-byte length beyond the signed range is refused before the
    // cast. Callers may rely on valueAt + length staying within the file, and on the cursor
    // standing at the value.
    if (value > static_cast<std::uint64_t>(mSize - valueAt))
        return false;
    length = static_cast<std::int64_t>(value);
    return true;
}

bool Reader::Open()
{
    if (!mStream || !mStream->good()) {
        Fail("Open", "!stream || !stream->good()");
        return false;
    }
    mStream->seekg(0, std::ios_base::end);
    const std::streampos end = mStream->tellg();
    if (!*mStream || end < 0) {
        Fail("Open", "the size of the stream is unknown");
        return false;
    }
    mSize = static_cast<std::int64_t>(end);
    // The stream stands at its end after measuring; ReadAt works out its first relative move from
    // here.
    mPos = mSize;
    // The run-in before the header partition may be up to 65536 bytes long; 16 more let a key that
    // starts at the last allowed position be compared whole.
    std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min<std::int64_t>(mSize, 65536 + 16)));
    if (!SeekTo(0) || !Read(head.data(), static_cast<std::int64_t>(head.size()))) {
        Fail("Open", "the start of the file could not be read");
        return false;
    }
    for (std::size_t i = 0; i + 16 <= head.size() && i <= 65536; ++i) {
        ElementKey k;
        std::memcpy(k.data(), head.data() + i, 16);
        if (IsPartitionPack(k) && k[13] == 0x02) {
            mRunIn = static_cast<std::int64_t>(i);
            PartitionRec header;
            // The first header key found decides: when its pack cannot be read, the search ends
            // and Open fails.
            if (!ReadPack(mRunIn, header))
                break;
            mPartitions.push_back(header);
            return true;
        }
    }
    Fail("Open", "no header partition within the first 65536 bytes");
    return false;
}

bool Reader::ReadPack(std::int64_t at, PartitionRec& rec)
{
    std::int64_t valueAt = 0, length = 0;
    // 88 bytes are the fixed part of a partition pack; the list of essence containers behind them
    // is not read. The read below goes on at the cursor that ReadKL left at the value.
    if (!ReadKL(at, rec.key, valueAt, length) || !IsPartitionPack(rec.key) || length < 88)
        return false;
    std::uint8_t v[88];
    if (!Read(v, 88))
        return false;
    rec.at = at;
    rec.packEnd = valueAt + length;
    rec.previous = Be(v + 16, 8);
    rec.footer = Be(v + 24, 8);
    rec.headerBytes = Be(v + 32, 8);
    rec.indexBytes = Be(v + 40, 8);
    rec.bodyOffset = Be(v + 52, 8);
    rec.bodySid = static_cast<std::uint32_t>(Be(v + 60, 4));
    return true;
}

// From behind the pack: the index table segments of the partition and its
// first essence element (none when a partition pack, the random index pack
// or the end of the file comes first).
void Reader::WalkPartitionStart(PartitionRec& rec)
{
    // Each step moves on by at least the 17 bytes of a key and length, so the walk cannot stand
    // still.
    std::int64_t at = rec.packEnd;
    for (std::int64_t n = 0; n < kMaxWalk; ++n) {
        ElementKey key;
        std::int64_t valueAt = 0, length = 0;
        if (!ReadKL(at, key, valueAt, length) || IsPartitionPack(key) || IsRip(key))
            return;
        if (IsEssence(key)) {
            rec.essenceStart = at;
            return;
        }
        // A longer segment is stepped over like any other KLV, without a buffer being made for it.
        if (IsIndexSegment(key) && length <= kMaxElement) {
            mValue.resize(static_cast<std::size_t>(length));
            if (!Read(mValue.data(), length))
                return;
            std::string why;
            mxflib::IndexSegmentPtr segment = mxflib::ParseIndexSegment(mValue.data(), mValue.size(), &why);
            if (segment)
                rec.segments.push_back(segment);
            else
                Fail("readIndex", ("damaged index table segment: " + why).c_str());
        }
        at = valueAt + length;
    }
}

// Finds the partitions in up to three ways, cheapest first: the random index pack at the end, the
// chain of previous-partition offsets from the footer, a walk over all KLVs. Then visits each
// partition once for its index segments and first essence element.
bool Reader::ScanPartitions()
{
    if (mScanned)
        return !mPartitions.empty();
    // Set before the work, so the file is scanned only once, whatever the result.
    mScanned = true;
    if (mPartitions.empty())
        return false;
    // Keyed by file position, which puts the partitions in file order and keeps one that is found
    // twice, such as the header, from being listed twice.
    std::map<std::int64_t, PartitionRec> found;
    found[mPartitions[0].at] = mPartitions[0];
    // The random index pack.
    std::uint8_t tail[4];
    bool fromRip = false;
    // The last four bytes of a random index pack give its whole length, key included, so its start
    // can be found from the end of the file.
    if (mSize - mRunIn >= 20 && SeekTo(mSize - 4) && Read(tail, 4)) {
        const std::int64_t ripLength = static_cast<std::int64_t>(Be(tail, 4));
        ElementKey key;
        std::int64_t valueAt = 0, length = 0;
        if (ripLength >= 20 && ripLength <= mSize - mRunIn && ReadKL(mSize - ripLength, key, valueAt, length) &&
            IsRip(key) && length >= 4) {
            // An entry is a 4-byte stream number and an 8-byte offset, and the last 4 bytes of the
            // value are the overall length. A value of 40 bytes holds (40 - 4) / 12 = 3 entries.
            const std::int64_t entries = (length - 4) / 12;
            std::vector<std::uint8_t> v(static_cast<std::size_t>(entries * 12));
            if (Read(v.data(), entries * 12)) {
                fromRip = true;
                for (std::int64_t i = 0; i < entries && i < kMaxPartitions; ++i) {
                    const std::uint64_t offset = Be(v.data() + i * 12 + 4, 8);
                    PartitionRec rec;
                    // The offset is checked against the bytes behind the run-in before it is made
                    // signed. With a run-in of 512, offset 0 is file position 512.
                    if (offset < static_cast<std::uint64_t>(mSize - mRunIn) &&
                        ReadPack(mRunIn + static_cast<std::int64_t>(offset), rec))
                        found[rec.at] = rec;
                }
            }
        }
    }
    // The chain back from the footer.
    if (!fromRip && mPartitions[0].footer > 0) {
        std::uint64_t offset = mPartitions[0].footer;
        std::set<std::uint64_t> seen;
        // Offset 0 is the header, which is already in the map. The set of offsets seen ends a
        // chain that points back into itself.
        while (offset > 0 && offset < static_cast<std::uint64_t>(mSize - mRunIn) && seen.insert(offset).second &&
               static_cast<int>(seen.size()) < kMaxPartitions) {
            PartitionRec rec;
            if (!ReadPack(mRunIn + static_cast<std::int64_t>(offset), rec))
                break;
            found[rec.at] = rec;
            offset = rec.previous;
        }
        // From here on the flag means that partitions besides the header are known and no walk is
        // needed.
        fromRip = found.size() > 1;
    }
    // Else a walk of the file's KLVs.
    if (!fromRip) {
        std::int64_t at = mPartitions[0].packEnd;
        for (std::int64_t n = 0; n < kMaxWalk; ++n) {
            ElementKey key;
            std::int64_t valueAt = 0, length = 0;
            if (!ReadKL(at, key, valueAt, length) || IsRip(key))
                break;
            if (IsPartitionPack(key)) {
                PartitionRec rec;
                if (ReadPack(at, rec))
                    found[rec.at] = rec;
            }
            at = valueAt + length;
        }
    }
    mPartitions.clear();
    for (auto& entry : found) {
        // Must come after the search, since the visit fills in essenceStart and segments, on which
        // every later lookup depends. The list is not changed again, so pointers into it stay
        // valid.
        WalkPartitionStart(entry.second);
        mPartitions.push_back(entry.second);
    }
    return true;
}

// The start position is not used: all segments go to the handler, in file order and within one
// begin and end pair. They were parsed during the scan, so nothing more is read. A segment
// repeated in several partitions is handed over each time.
bool Reader::readIndex(std::int64_t)
{
    if (!ScanPartitions()) {
        Fail("readIndex", "no partitions");
        return false;
    }
    if (mIndexHandler) {
        mIndexHandler->beginIndex();
        for (const PartitionRec& rec : mPartitions)
            for (const mxflib::IndexSegmentPtr& segment : rec.segments)
                mIndexHandler->indexTableSegment(*segment);
        mIndexHandler->endIndex();
    }
    return true;
}

bool Reader::readMetadata(std::int64_t partition)
{
    if (!ScanPartitions()) {
        Fail("readMetadata", "no partitions");
        return false;
    }
    const PartitionRec* chosen = nullptr;
    if (partition >= 0) {
        if (partition < static_cast<std::int64_t>(mPartitions.size()))
            chosen = &mPartitions[static_cast<std::size_t>(partition)];
    } else {
        // Without a given partition, the best copy is chosen in this order: a closed header, the
        // last footer with metadata, the last closed partition with metadata, and finally an open
        // header, whose values may not be final.
        const PartitionRec& header = mPartitions.front();
        if (header.Closed() && header.headerBytes > 0)
            chosen = &header;
        for (auto it = mPartitions.rbegin(); !chosen && it != mPartitions.rend(); ++it)
            if (it->key[13] == 0x04 && it->headerBytes > 0)
                chosen = &*it;
        for (auto it = mPartitions.rbegin(); !chosen && it != mPartitions.rend(); ++it)
            if (it->Closed() && it->headerBytes > 0)
                chosen = &*it;
        if (!chosen && header.headerBytes > 0)
            chosen = &header;
    }
    if (!chosen || chosen->headerBytes == 0) {
        Fail("readMetadata", "no partition with header metadata");
        return false;
    }
    // The metadata starts behind the fill that follows the pack.
    std::int64_t at = chosen->packEnd;
    // The fill is not part of HeaderByteCount, so counting must start behind it. At most 16 KLVs
    // are looked at.
    for (int i = 0; i < 16; ++i) {
        ElementKey key;
        std::int64_t valueAt = 0, length = 0;
        if (!ReadKL(at, key, valueAt, length)) {
            Fail("readMetadata", "the header metadata could not be read");
            return false;
        }
        if (!IsFill(key))
            break;
        at = valueAt + length;
    }
    // Checked before the buffer is made, since the count comes straight from the file.
    if (chosen->headerBytes > static_cast<std::uint64_t>(mSize - at) || chosen->headerBytes > kMaxElement) {
        Fail("readMetadata", "HeaderByteCount runs past the end of the file");
        return false;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(chosen->headerBytes));
    if (!SeekTo(at) || !Read(bytes.data(), static_cast<std::int64_t>(bytes.size()))) {
        Fail("readMetadata", "the header metadata could not be read");
        return false;
    }
    auto reading = std::make_shared<mxflib::Partition>(mxflib::MDObjectPtr());
    // The sets read here belong to reading, and ParseMetadata builds its view on them; the Preface
    // below takes both pointers so that they live equally long.
    if (reading->ReadMetadata(bytes.data(), bytes.size()) <= 0) {
        Fail("readMetadata", "the header metadata is damaged");
        return false;
    }
    mxflib::MetadataPtr metadata = reading->ParseMetadata();
    if (!metadata) {
        Fail("readMetadata", "the header metadata has no Preface");
        return false;
    }
    // Reading and parsing happen without a handler too, so the result still tells whether the
    // metadata is usable.
    if (mMetadataHandler) {
        MetadataRootList roots;
        roots.push_back(std::make_shared<Preface>(reading, metadata));
        mMetadataHandler->beginMetadata();
        mMetadataHandler->model(roots);
        mMetadataHandler->endMetadata();
    }
    return true;
}

// The highest end of all segments, not a sum: segments starting at 0 and 250 with 250 entries each
// give 500, and repeated ones do not count twice. -1 means that there is no index.
std::int64_t Reader::indexedEditUnits()
{
    if (!ScanPartitions())
        return -1;
    std::int64_t end = -1;
    for (const PartitionRec& rec : mPartitions)
        for (const mxflib::IndexSegmentPtr& s : rec.segments) {
            // Segments with a fixed unit size need no entries, so their stated duration counts; it
            // may be 0 when the length is left open.
            const std::int64_t duration = s->EditUnitByteCount == 0 ? s->EntryCount() : s->IndexDuration;
            end = std::max(end, s->IndexStartPosition + duration);
        }
    return end;
}

// Steps over fill to the next essence element. Any other KLV in between gives -1, which means that
// the computed position does not lead to essence.
std::int64_t Reader::SkipToEssence(std::int64_t at)
{
    for (int i = 0; i < 64; ++i) {
        ElementKey key;
        std::int64_t valueAt = 0, length = 0;
        if (!ReadKL(at, key, valueAt, length))
            return -1;
        if (IsEssence(key))
            return at;
        if (!IsFill(key))
            return -1;
        at = valueAt + length;
    }
    return -1;
}

// Maps an offset in an essence stream to a file position through the partition with the highest
// bodyOffset not above it. With partitions at 0 and 1000000, offset 1200000 lies 200000 bytes
// behind the essence start of the second. sid 0 matches any stream.
std::int64_t Reader::StreamToFile(std::uint32_t sid, std::uint64_t offset)
{
    const PartitionRec* best = nullptr;
    for (const PartitionRec& rec : mPartitions) {
        if (rec.essenceStart < 0 || (sid != 0 && rec.bodySid != sid) || rec.bodyOffset > offset)
            continue;
        // Of partitions with the same bodyOffset, the later one is taken.
        if (!best || rec.bodyOffset >= best->bodyOffset)
            best = &rec;
    }
    if (!best)
        return -1;
    const std::uint64_t delta = offset - best->bodyOffset;
    // Keeps the sum below inside the file.
    if (delta > static_cast<std::uint64_t>(mSize - best->essenceStart))
        return -1;
    return SkipToEssence(best->essenceStart + static_cast<std::int64_t>(delta));
}

// Where edit unit unit starts, through the index; next (when not null) gets
// where the next one starts, -1 when that is not known.
std::int64_t Reader::UnitStart(std::int64_t unit, std::int64_t* next)
{
    if (next)
        *next = -1;
    for (const PartitionRec& rec : mPartitions) {
        for (const mxflib::IndexSegmentPtr& s : rec.segments) {
            if (s->EditUnitByteCount > 0) {
                // A duration of 0 leaves the segment open at its end, so it then covers every unit
                // from its start on.
                if (unit < s->IndexStartPosition ||
                    (s->IndexDuration > 0 && unit >= s->IndexStartPosition + s->IndexDuration))
                    continue;
                // All units have the same size, and the offset counts from unit 0 of the stream,
                // not from the segment's start: unit 3 at 1000 bytes each is offset 3000.
                const std::uint64_t offset = static_cast<std::uint64_t>(unit) * s->EditUnitByteCount;
                const std::int64_t at = StreamToFile(s->BodySID, offset);
                if (at >= 0 && next)
                    *next = at + s->EditUnitByteCount;
                if (at >= 0)
                    return at;
                continue;
            }
            // A segment with entries gives one offset per unit, counted from its own start
            // position. next stays -1 on this path, and DeliverUnit finds the end by the repeated
            // first key.
            const std::int64_t i = unit - s->IndexStartPosition;
            if (i < 0 || i >= s->EntryCount())
                continue;
            const std::int64_t at = StreamToFile(s->BodySID, s->Entries[static_cast<std::size_t>(i)].StreamOffset);
            if (at >= 0)
                return at;
        }
    }
    // Reached when no segment covers the unit, or none leads to an essence element.
    return ScanUnit(unit);
}

// Edit unit starts found by walking the essence from the first element.
std::int64_t Reader::ScanUnit(std::int64_t unit)
{
    // unit must not be negative; readEditUnits refuses such values. Starts found by earlier calls
    // are answered from the list, and the walk below takes up where it last stopped.
    if (unit < static_cast<std::int64_t>(mUnitStarts.size()))
        return mUnitStarts[static_cast<std::size_t>(unit)];
    if (mWalkFrom < 0 && !mWalkDone) {
        for (const PartitionRec& rec : mPartitions)
            if (rec.essenceStart >= 0) {
                mWalkFrom = rec.essenceStart;
                break;
            }
        if (mWalkFrom < 0)
            mWalkDone = true;
    }
    std::int64_t steps = 0;
    while (!mWalkDone && unit >= static_cast<std::int64_t>(mUnitStarts.size()) && steps++ < kMaxWalk) {
        ElementKey key;
        std::int64_t valueAt = 0, length = 0;
        if (!ReadKL(mWalkFrom, key, valueAt, length) || IsRip(key)) {
            mWalkDone = true;
            break;
        }
        if (IsPartitionPack(key)) {
            // The next partition's essence, behind its metadata and index.
            std::int64_t nextAt = -1;
            // Jumps over the partition's metadata and index to its first essence element, or just
            // behind its pack when it has none. A pack that is not in the list leaves nextAt at
            // -1, which ends the walk below instead of repeating the same position for ever.
            for (const PartitionRec& rec : mPartitions)
                if (rec.at == mWalkFrom)
                    nextAt = rec.essenceStart >= 0 ? rec.essenceStart : rec.packEnd;
            if (nextAt <= mWalkFrom) {
                mWalkDone = true;
                break;
            }
            mWalkFrom = nextAt;
            continue;
        }
        if (IsEssence(key)) {
            // The first essence key of the file opens each unit. In a run of system, picture,
            // sound, system, picture, sound the units start at the first and the fourth element.
            if (!mHaveFirstKey) {
                mFirstKey = key;
                mHaveFirstKey = true;
            }
            if (key == mFirstKey)
                mUnitStarts.push_back(mWalkFrom);
        }
        mWalkFrom = valueAt + length;
    }
    return unit < static_cast<std::int64_t>(mUnitStarts.size()) ? mUnitStarts[static_cast<std::size_t>(unit)] : -1;
}

// Hands one unit's elements over in file order. The unit ends at the position known from a fixed
// unit size, at a repeat of its first key, or at a KLV that is neither fill nor essence, such as a
// partition pack.
bool Reader::DeliverUnit(std::int64_t unit)
{
    std::int64_t end = -1;
    std::int64_t at = UnitStart(unit, &end);
    if (at < 0) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, "%sSMDKRandomReader::readEditUnit - edit unit %lld not found",
                           SMDK_READER_SOURCE, static_cast<long long>(unit));
        return false;
    }
    // Called only once the unit is located. The loop below is left by break alone, so endEditUnit
    // follows also after a read error.
    if (mEssenceHandler)
        mEssenceHandler->beginEditUnit(static_cast<std::uint64_t>(unit));
    ElementKey first{};
    bool started = false;
    for (std::int64_t n = 0; n < kMaxWalk; ++n) {
        if (end >= 0 && at >= end)
            break;
        ElementKey key;
        std::int64_t valueAt = 0, length = 0;
        if (!ReadKL(at, key, valueAt, length))
            break;
        if (IsFill(key)) {
            at = valueAt + length;
            continue;
        }
        if (!IsEssence(key) || (started && key == first))
            break;
        if (!started) {
            // Noted before the filter is asked, so that the repeat is recognised even when nobody
            // wants that element.
            first = key;
            started = true;
        }
        // Moved on before any continue below, so that skipped elements are passed over and not met
        // again.
        at = valueAt + length;
        const bool system = IsSystemItem(key);
        // System items go by the presence of a system handler alone; the essence handler's filter
        // is not asked about them.
        const bool wanted = system ? static_cast<bool>(mSystemHandler)
                                   : mEssenceHandler && mEssenceHandler->filter(key);
        if (!wanted)
            continue;
        if (length > kMaxElement) {
            Fail("readEditUnit", "an element above 1 GiB is skipped");
            continue;
        }
        // Byte 12 is the item type: 0x05 and 0x15 are picture, 0x06 and 0x16 sound, 0x07 and 0x17
        // data, 0x18 compound, which is treated as picture. Keys of the separate picture form have
        // no such byte and are mapped to 0x15.
        const int type = system ? 0 : IsSonyPicture(key) ? 0x15 : key[12];
        const bool picture = type == 0x15 || type == 0x05 || type == 0x18;
        // picture implies that the essence handler exists, because the element passed its filter.
        // Memory it returns must hold length bytes, which are read straight into it.
        std::uint8_t* value = picture ? mEssenceHandler->pictureDestination(key, static_cast<std::uint64_t>(length))
                                      : nullptr;
        if (!value) {
            mValue.resize(static_cast<std::size_t>(length));
            value = mValue.data();
        }
        if (!ReadValue(valueAt, value, length)) {
            Fail("readEditUnit", "an element could not be read");
            break;
        }
        if (system) {
            SystemItem item;
            item.key = key;
            // The item owns a copy, unlike the essence callbacks, which get a pointer into a
            // buffer that is used again.
            item.bytes.assign(value, value + length);
            // Byte 14 marks the system metadata pack, so it must be tested before byte 15, which
            // tells the other items apart.
            if (key[14] == 0x01)
                mSystemHandler->systemMetadataPack(item);
            else if (key[15] == 0x01)
                mSystemHandler->packageMetadata(item);
            else if (key[15] == 0x02)
                mSystemHandler->pictureMetadata(item);
            else if (key[15] == 0x03)
                mSystemHandler->soundMetadata(item);
            else if (key[15] == 0x04)
                mSystemHandler->dataMetadata(item);
            else if (key[15] == 0x05)
                mSystemHandler->controlMetadata(item);
            continue;
        }
        const auto length32 = static_cast<std::uint32_t>(length);
        if (picture)
            mEssenceHandler->pictureElement(key, value, length32);
        else if (type == 0x16 || type == 0x06)
            mEssenceHandler->soundElement(key, value, static_cast<std::uint64_t>(length));
        else if (type == 0x17 || type == 0x07)
            mEssenceHandler->dataElement(key, value, length32);
    }
    if (mEssenceHandler)
        mEssenceHandler->endEditUnit(static_cast<std::uint64_t>(unit));
    // True once a first system or essence element was met, wanted or not.
    return started;
}

bool Reader::readEditUnits(int, std::int64_t first, std::int64_t count)
{
    if (first < 0 || count < 1) {
        Fail("readEditUnits", "first < 0 || count < 1");
        return false;
    }
    if (!ScanPartitions()) {
        Fail("readEditUnits", "no partitions");
        return false;
    }
    // Stops at the first unit that fails; the units before it have already been handed to the
    // handlers.
    for (std::int64_t u = first; u < first + count; ++u)
        if (!DeliverUnit(u))
            return false;
    return true;
}

}  // namespace

std::shared_ptr<SMDKRandomReader> createSMDKRandomReader(const std::shared_ptr<std::istream>& stream)
{
    std::shared_ptr<Reader> reader(new (std::nothrow) Reader(stream));
    // Open accepts a null stream and reports it, so no check is needed here. Partitions are not
    // scanned yet; the first read request does that.
    if (!reader || !reader->Open())
        return nullptr;
    return reader;
}

}  // namespace smdk
