// Raw disk sets of the partitioned video store: disks without a file system
// that carry a label at their first track boundary, grouped into sets by the
// label's set identifier; a partition's frames are striped over the set's
// video disks, and every stripe of a frame is read from its disk in
// parallel with the others.

#include "omek/image/QemFileLayout.h"
#include "omek/image/QemFileStore.h"
#include "platform/os/AlignedMemory.h"
#include "platform/os/FileHandle.h"
#include "platform/os/PhysicalDrives.h"
#include "platform/os/UnbufferedFile.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <vector>

using namespace qemfile;

namespace {

// The role a label gives its disk. None also covers drives that have no set label; Combined disks
// take the place of the video disks, and GroupSets refuses to mix them with the other two.
enum class Kind { None, Video, Audio, Combined };

// What probing found on one physical drive.
struct Probed {
    int number = -1;
    Kind kind = Kind::None;
    // Place of the disk among those of its kind, from the low byte of the tag; it fixes the
    // striping order.
    int index = 0;
    std::uint32_t setId = 0;
    // Kept so that ReadRawHeader can read the label again without repeating the search.
    std::int64_t labelPosition = 0;
    int sectorSize = 512;
    // Used solely to order the sets when exactly two are found.
    bool orderMark = false;
};

// The disks of one set identifier. The maps are sorted by index, so walking them gives the
// striping order even when the system numbers the drives differently.
struct DiskSet {
    std::uint32_t id = 0;
    bool orderMark = false;
    std::map<int, Probed> video;  // by index
    std::map<int, Probed> audio;
    std::map<int, Probed> combined;
};

// ":RAW:" is gone already: "<partition>" or "Set<digit><separator><partition>".
bool ParseName(const char* spec, int& set, int& partition)
{
    set = 0;
    if (std::strncmp(spec, "Set", 3) == 0) {
        // Requires a character after the digit, which keeps the step of 5 inside the string. Any
        // character serves as separator: "Set1:12" gives set 1, partition 12.
        if (!std::isdigit(static_cast<unsigned char>(spec[3])) || !spec[4])
            return false;
        set = spec[3] - '0';
        spec += 5;
    }
    if (!*spec)
        return false;
    int value = 0;
    for (const char* p = spec; *p; ++p) {
        // Stopping once value has passed the limit keeps a long row of digits from overflowing the
        // int; the exact range check follows the loop.
        if (!std::isdigit(static_cast<unsigned char>(*p)) || value > kMaxPartitions)
            return false;
        value = value * 10 + (*p - '0');
    }
    if (value >= kMaxPartitions)
        return false;
    partition = value;
    return true;
}

// Splits a tag into its upper three bytes, which name the kind, and its low byte, the index. The
// index may be written even when the result is None, so it means something only with another kind.
Kind KindOfTag(std::uint32_t tag, int& index)
{
    const std::uint32_t base = tag & 0xFFFFFF00u;
    const std::uint32_t n = tag & 0xFFu;
    if (n > kMaxTagIndex)
        return Kind::None;
    index = static_cast<int>(n);
    if (base == (kTagVideo & 0xFFFFFF00u))
        return Kind::Video;
    if (base == (kTagAudio & 0xFFFFFF00u))
        return Kind::Audio;
    if (base == (kTagCombined & 0xFFFFFF00u))
        return Kind::Combined;
    return Kind::None;
}

// Reads the label at position; true when it carries a disk tag.
bool ReadLabel(int fd, const qemos::DriveGeometry& geometry, std::int64_t position, Probed& probed)
{
    std::vector<unsigned char> label(kLabelSize);
    int done = 0;
    if (qemos::ReadDriveBytes(fd, geometry.sectorSize, position, label.data(), kLabelSize, done) != 0 ||
        done < kLabelSize)
        return false;
    // On an unknown tag the kind is left as None, which is how GroupSets later recognizes the
    // drive as not part of a set.
    probed.kind = KindOfTag(Get32(label.data(), label::Tag), probed.index);
    if (probed.kind == Kind::None)
        return false;
    probed.setId = Get32(label.data(), label::SetId);
    probed.labelPosition = position;
    // The mark lies in the label's second sector, so its place moves with the sector size. Where
    // sectors are so large that it falls outside the bytes read, it counts as not set.
    const int mark = geometry.sectorSize + label::OrderMark;
    probed.orderMark = mark < kLabelSize && label[static_cast<std::size_t>(mark)] != 0;
    return true;
}

// False when the drive cannot be opened (the end of the drive list).
bool ProbeDrive(int number, Probed& probed)
{
    int fd = -1;
    bool direct = false;
    if (qemos::OpenPhysicalDrive(number, fd, direct) != 0)
        return false;
    // From here on the result is true even if nothing is found: the drive exists, and kind None
    // tells that it carries no label.
    probed = Probed();
    probed.number = number;
    qemos::DriveGeometry geometry;
    int used = 0;
    // The tests run in this order because the partition count needs the sector size from the
    // geometry. Removable drives and drives with partitions in use are left alone.
    if (qemos::ReadDriveGeometry(fd, geometry) == 0 && geometry.fixed &&
        qemos::CountUsedPartitions(fd, geometry.sectorSize, used) == 0 && used == 0) {
        probed.sectorSize = geometry.sectorSize;
        // With 63 sectors of 512 bytes a track, the label is looked for at byte 32256.
        const std::int64_t firstTrack = static_cast<std::int64_t>(geometry.sectorsPerTrack) * geometry.sectorSize;
        if (!ReadLabel(fd, geometry, firstTrack, probed)) {
            unsigned char sector[8];
            int done = 0;
            // When there is no label at the track boundary, the second sector may point to it: the
            // redirect mark in its first four bytes, the label's byte position in the next four.
            // If that fails as well, kind stays None.
            if (qemos::ReadDriveBytes(fd, geometry.sectorSize, geometry.sectorSize, sector, sizeof sector, done) == 0 &&
                done == sizeof sector && Get32(sector, 0) == kRedirect)
                ReadLabel(fd, geometry, Get32(sector, 4), probed);
        }
    }
    qemos::CloseFile(fd);
    return true;
}

// Groups the probed disks into sets in the order their identifiers first
// appear; false for a ninth set or any disk that breaks the rules of a set.
bool GroupSets(const std::vector<Probed>& disks, std::vector<DiskSet>& sets)
{
    for (const Probed& disk : disks) {
        if (disk.kind == Kind::None)
            continue;
        auto found = std::find_if(sets.begin(), sets.end(), [&](const DiskSet& s) { return s.id == disk.setId; });
        if (found == sets.end()) {
            // Only an identifier not met before reaches this test, so further disks of a known set
            // are still accepted when the limit is reached.
            if (static_cast<int>(sets.size()) >= kMaxSets)
                return false;
            sets.emplace_back();
            sets.back().id = disk.setId;
            found = sets.end() - 1;
        }
        DiskSet& set = *found;
        // One marked disk marks the whole set.
        set.orderMark = set.orderMark || disk.orderMark;
        std::map<int, Probed>* group = nullptr;
        int maxIndex = 0;
        switch (disk.kind) {
        case Kind::Video: group = &set.video; maxIndex = kMaxVideoIndex; break;
        case Kind::Audio: group = &set.audio; maxIndex = kMaxAudioIndex; break;
        case Kind::Combined: group = &set.combined; maxIndex = kMaxVideoIndex; break;
        case Kind::None: break;
        }
        // Two disks with the same kind and index leave the striping order undecided. The false
        // result makes the open fail for every set, not just this one.
        if (!group || disk.index > maxIndex || group->count(disk.index))
            return false;
        group->emplace(disk.index, disk);
        // Checked after each insertion, so a mixture is found whichever kind of disk comes first.
        if (!set.combined.empty() && (!set.video.empty() || !set.audio.empty()))
            return false;
    }
    return true;
}

bool OpenDisk(const Probed& probed, QemFileStore::Disk& disk)
{
    bool direct = false;
    // On a later failure the descriptor stays in the disk record, where the caller's CloseRaw
    // finds it.
    if (qemos::OpenPhysicalDrive(probed.number, disk.fd, direct) != 0)
        return false;
    disk.number = probed.number;
    disk.labelPosition = probed.labelPosition;
    // A whole sector must fit, at an address aligned for a direct transfer; with 512-byte sectors
    // this still takes 4096 bytes.
    const std::size_t unit = static_cast<std::size_t>(std::max(probed.sectorSize, 4096));
    void* memory = qemos::AllocateAligned(unit, unit, nullptr);
    if (!memory)
        return false;
    disk.tail.reset(static_cast<unsigned char*>(memory));
    return true;
}

// One transfer of a raw read.
struct Piece {
    QemFileStore::Disk* disk = nullptr;
    // Byte position on the disk, not within the frame.
    std::int64_t position = 0;
    std::int64_t length = 0;        // bytes wanted in the caller's buffer
    char* destination = nullptr;
};

// Rounds up to a multiple of unit: 5000 to 4096 gives 8192, while 8192 stays. A unit of 0 leaves
// the value as it is.
std::int64_t RoundUp(std::int64_t value, std::int64_t unit)
{
    return unit > 0 ? (value + unit - 1) / unit * unit : value;
}

}  // namespace

namespace qemfile {

// Probes the drives, groups them into sets, then opens the disks of the chosen set again for the
// store. The partition record is not read here, so a missing partition shows up first in
// ReadRawHeader.
QemFileStore* OpenRawSet(const char* spec)
{
    int setNumber = 0, partition = 0;
    if (!ParseName(spec, setNumber, partition))
        return nullptr;
    std::vector<Probed> disks;
    // Drives are tried from 0 upwards and the first that cannot be opened ends the search, so a
    // gap in the numbering hides the drives after it.
    for (int number = 0;; ++number) {
        Probed probed;
        if (!ProbeDrive(number, probed))
            break;
        disks.push_back(probed);
    }
    std::vector<DiskSet> sets;
    if (!GroupSets(disks, sets))
        return nullptr;
    // Sets otherwise keep the order in which the drives showed them. With two sets of which the
    // first alone is marked, the unmarked one becomes set 0.
    if (sets.size() == 2 && sets[0].orderMark && !sets[1].orderMark)
        std::swap(sets[0], sets[1]);
    if (setNumber >= static_cast<int>(sets.size()))
        return nullptr;
    const DiskSet& set = sets[static_cast<std::size_t>(setNumber)];
    const std::map<int, Probed>& videoDisks = set.combined.empty() ? set.video : set.combined;
    if (videoDisks.empty())
        return nullptr;

    std::unique_ptr<QemFileStore> store(new (std::nothrow) QemFileStore);
    if (!store)
        return nullptr;
    store->raw = true;
    store->partition = partition;
    // The first video disk's sector size is applied to the whole set, for positions, alignment and
    // tail reads.
    store->sectorSize = videoDisks.begin()->second.sectorSize;
    store->video.resize(videoDisks.size());
    store->audio.resize(set.audio.size());
    std::size_t i = 0;
    bool opened = true;
    // After the first failure the condition stops both the opening and the counting; disks not
    // reached keep descriptor -1.
    for (const auto& entry : videoDisks)
        opened = opened && OpenDisk(entry.second, store->video[i++]);
    i = 0;
    for (const auto& entry : set.audio)
        opened = opened && OpenDisk(entry.second, store->audio[i++]);
    if (!opened) {
        // Deleting the record would not close the descriptors, so they are closed before it goes.
        CloseRaw(*store);
        return nullptr;
    }
    return store.release();
}

// Builds from the partition record the same 512-byte header a store file carries, so getting and
// dumping it work alike for both. It also sets the frame layout ReadRaw uses without taking the
// lock, so it must finish before other threads start reading.
int ReadRawHeader(QemFileStore& store)
{
    QemFileStore::Disk& first = store.video.front();
    const int sector = std::max(store.sectorSize, 512);
    std::vector<unsigned char> label(static_cast<std::size_t>(sector));
    int done = 0;
    if (qemos::ReadDriveBytes(first.fd, store.sectorSize, first.labelPosition, label.data(), sector, done) != 0 ||
        done < sector)
        return QEMFILE_READ_FAILED;
    // The table position is a byte position on the disk, and each partition has one sector there:
    // with 512-byte sectors, partition 3 is 1536 bytes into the table.
    const std::int64_t table = Get32(label.data(), label::TablePosition);
    std::vector<unsigned char> record(static_cast<std::size_t>(sector));
    if (qemos::ReadDriveBytes(first.fd, store.sectorSize, table + static_cast<std::int64_t>(store.partition) * sector,
                              record.data(), sector, done) != 0 ||
        done < sector)
        return QEMFILE_READ_FAILED;
    char name[16];
    std::snprintf(name, sizeof name, "PART%d", store.partition);
    if (std::memcmp(record.data(), name, 4) != 0)
        return QEMFILE_NO_PARTITION;

    const unsigned char* r = record.data();
    unsigned char* h = store.header;
    // Fields not filled in below stay 0, which readers of the header take as absent, such as the
    // key offset.
    std::memset(h, 0, QEMFILE_HEADER_SIZE);
    std::memcpy(h, header::kMagic, sizeof header::kMagic);
    Put32(h, header::VersionMajor, 1);
    Put32(h, header::VersionMinor, 1);
    const std::uint32_t width = Get32(r, partition::Width);
    const std::uint32_t height = Get32(r, partition::Height);
    const std::uint32_t bits = Get32(r, partition::Bits);
    const std::uint32_t mode = Get32(r, partition::ColourMode);
    const std::uint32_t fps = Get32(r, partition::Fps);
    std::uint32_t line = Get32(r, partition::LineLength);
    if (line == 0)
        line = width;
    std::uint32_t packing = Get32(r, partition::Packing);
    if (packing == 0)
        packing = 0x1000000u;
    const std::uint32_t frequency = Get32(r, partition::AudioFrequency);
    const std::uint32_t channels = Get32(r, partition::AudioChannels);
    const std::uint32_t audioBits = Get32(r, partition::AudioBits);
    // At least 1, because the stripe size is a division by this count.
    const std::uint32_t stripes = std::max<std::uint32_t>(1, Get32(r, partition::Stripes));
    const std::int64_t start =
        static_cast<std::int64_t>(Get32(r, partition::StartHigh)) << 32 | Get32(r, partition::StartLow);

    Put32(h, header::FrameCount, Get32(r, partition::FrameCount));
    Put32(h, header::Width, width);
    Put32(h, header::Height, height);
    Put32(h, header::Bits, bits);
    Put32(h, header::ColourMode, mode);
    Put32(h, header::Fps, fps);
    Put32(h, header::FieldCount, Get32(r, partition::FieldCount));
    // The top bit of the flags becomes 0 or 1.
    Put32(h, header::BottomToTop, Get32(r, partition::Flags) >> 31);
    Put32(h, header::LineLength, line);
    Put32(h, header::Packing, packing);
    Put32(h, header::AudioChannels, channels);
    Put32(h, header::AudioFrequency, frequency);
    Put32(h, header::AudioBits, audioBits);
    Put32(h, header::DiskCount, static_cast<std::uint32_t>(store.video.size()));
    Put32(h, header::DiskSplit, stripes);
    Put32(h, header::SectorSize, static_cast<std::uint32_t>(store.sectorSize));
    Put32(h, header::OffsetLow, static_cast<std::uint32_t>(start));
    Put32(h, header::OffsetHigh, static_cast<std::uint32_t>(start >> 32));

    // The frame layout: frame header, the audio channels when the set has no
    // audio disks, then the video.
    const std::int64_t frameHeader = std::max(store.sectorSize, 1024);
    std::int64_t channelSize = 0;
    // Without a frame rate or sample size the channel size stays 0, which also avoids dividing by
    // zero. At 48000 Hz, 24 bits and 25 frames, 48000 x 6 / 25 = 11520 rounds up to 12288, equal
    // to the minimum of 24 x 512.
    if (fps > 0 && audioBits > 0)
        channelSize = std::max<std::int64_t>(
            RoundUp(static_cast<std::int64_t>(frequency) * (audioBits / 4) / fps, 4096),
            static_cast<std::int64_t>(audioBits) * 512);
    // Room for at most eight channels, the number of offsets the header holds; a set with audio
    // disks keeps no audio in the frame.
    const std::int64_t audioBytes = store.audio.empty() ? static_cast<std::int64_t>(std::min(channels, 8u)) * channelSize : 0;
    const std::int64_t videoData = VideoDataSize(mode, bits, line, height);
    std::int64_t frameSize = 0;
    // A striped frame is padded to a multiple of stripes x 4096, so its stripes are equal and each
    // a multiple of 4096. With a 1024-byte frame header, no audio, 829440 bytes of video and 4
    // stripes, 830464 grows to 835584, or 208896 a stripe.
    if (stripes <= 1)
        frameSize = frameHeader + audioBytes + RoundUp(videoData, store.sectorSize);
    else
        frameSize = RoundUp(frameHeader + audioBytes + videoData, static_cast<std::int64_t>(stripes) * 4096);
    // Larger values would be cut when stored in the header's 32-bit fields.
    if (frameSize > UINT32_MAX || videoData > INT32_MAX)
        return QEMFILE_READ_FAILED;
    const std::int64_t videoOffset = frameHeader + audioBytes;
    Put32(h, header::FrameSize, static_cast<std::uint32_t>(frameSize));
    Put32(h, header::FrameHeaderOffset, 0);
    Put32(h, header::FrameHeaderSize, static_cast<std::uint32_t>(frameHeader));
    Put32(h, header::VideoOffset, static_cast<std::uint32_t>(videoOffset));
    // This size includes the padding at the end of the frame, VideoDataSize does not: 834560
    // against 829440 in the example above.
    Put32(h, header::VideoSize, static_cast<std::uint32_t>(frameSize - videoOffset));
    Put32(h, header::VideoDataSize, static_cast<std::uint32_t>(videoData));
    Put32(h, header::AudioChannelSize, static_cast<std::uint32_t>(channelSize));
    Put32(h, header::AudioSize, static_cast<std::uint32_t>(channelSize));
    // With audio disks the offsets keep the 0 from the memset.
    if (store.audio.empty())
        for (std::uint32_t c = 0; c < channels && c < 8; ++c)
            Put32(h, header::AudioOffset0 + 4 * static_cast<int>(c),
                  static_cast<std::uint32_t>(frameHeader + c * channelSize));

    store.stripes = static_cast<int>(stripes);
    store.start = start;
    store.frameSize = frameSize;
    store.videoOffset = videoOffset;
    store.stripeSize = (frameSize + stripes - 1) / stripes;
    // Set last, since qemfile_read lets ReadRaw run once this is true and ReadRaw divides the
    // frame by the layout stored just above.
    store.headerRead = true;
    return QEMFILE_OK;
}

// Works in four steps: plan one piece per stripe, take all the disks needed, run the transfers
// together, release the disks. The header must have been read. Size is not compared with the
// component's size, so it may reach into the frame's padding.
int ReadRaw(QemFileStore& store, int frame, void* buffer, int size, int component)
{
    // Unlike a store file, a raw set has no frame -1.
    if (frame < 0 || static_cast<std::uint32_t>(frame) >= Get32(store.header, header::FrameCount))
        return QEMFILE_BAD_FRAME;
    if (component != QEMFILE_FRAME && component != QEMFILE_VIDEO)
        return QEMFILE_NOT_ALLOWED;
    // The transfers go straight into the caller's buffer, so its address must suit the disks'
    // sectors.
    if (reinterpret_cast<std::uintptr_t>(buffer) % static_cast<std::uintptr_t>(store.sectorSize) != 0)
        return QEMFILE_MISALIGNED;

    // The stripes of the frame, cut to the caller's buffer.
    const std::int64_t disks = static_cast<std::int64_t>(store.video.size());
    const std::int64_t stripe = store.stripeSize;
    const std::int64_t skip = component == QEMFILE_VIDEO ? store.videoOffset : 0;
    std::vector<Piece> pieces;
    std::set<QemFileStore::Disk*> used;
    for (int s = 0; s < store.stripes; ++s) {
        // Stripes are numbered through the whole partition and dealt to the disks in turn. With 4
        // stripes a frame and 6 disks, stripe 1 of frame 5 is number 21: disk 3, three stripes
        // past the partition's start.
        const std::int64_t g = static_cast<std::int64_t>(s) + static_cast<std::int64_t>(frame) * store.stripes;
        std::int64_t offset = 0, position = 0;
        if (__builtin_mul_overflow(g / disks, stripe, &offset) ||
            __builtin_add_overflow(store.start, offset, &position))
            return QEMFILE_SEEK_FAILED;
        Piece piece;
        piece.disk = &store.video[static_cast<std::size_t>(g % disks)];
        // Where the stripe begins in the buffer; negative while it still holds bytes that lie
        // before the component.
        std::int64_t into = static_cast<std::int64_t>(s) * stripe - skip;
        piece.position = position;
        piece.length = stripe;
        // Skips those leading bytes on the disk too. With a stripe of 208896 and video at 1024,
        // stripe 0 starts 1024 later and gives 207872 bytes; stripe 1 then lands at 207872,
        // leaving no gap.
        if (into < 0) {
            piece.position += -into;
            piece.length += into;
            into = 0;
        }
        // Drops stripes wholly before the component or past the end of the buffer, so their disks
        // are neither read nor waited for.
        if (piece.length <= 0 || into >= size)
            continue;
        piece.length = std::min<std::int64_t>(piece.length, size - into);
        piece.destination = static_cast<char*>(buffer) + into;
        pieces.push_back(piece);
        // A set, because a frame with more stripes than disks uses a disk more than once.
        used.insert(piece.disk);
    }

    // Take the frame's disks: wait until none of them is busy.
    {
        std::unique_lock<std::mutex> lock(store.lock);
        // The disks are taken all at once or not at all. A waiting read holds none, so two reads
        // cannot block each other with half of their disks each.
        store.videoFree.wait(lock, [&] {
            for (QemFileStore::Disk* disk : used)
                if (disk->busy)
                    return false;
            return true;
        });
        for (QemFileStore::Disk* disk : used)
            disk->busy = true;
    }

    const std::int64_t sector = store.sectorSize;
    int result = QEMFILE_OK;
    {
        // The inner block ends the batch before the busy marks are cleared.
        qemos::OverlappedBatch batch;
        struct Issued {
            int index;
            std::int64_t wanted;
        };
        std::vector<Issued> issued;
        // Points into pieces, which no longer changes, so the pointer stays valid until the tail
        // is copied.
        const Piece* cut = nullptr;  // the piece whose end is not a whole sector
        for (const Piece& piece : pieces) {
            // With 512-byte sectors a piece of 10000 bytes has 9728 read in place and 272 left for
            // the tail.
            const std::int64_t whole = piece.length / sector * sector;
            if (whole != piece.length)
                cut = &piece;
            if (whole > 0) {
                const int index = batch.SubmitRead(piece.disk->fd, piece.destination, static_cast<std::size_t>(whole),
                                                   piece.position);
                if (index < 0) {
                    // Submitting stops here, but requests already issued are still waited for
                    // below, since they write into the caller's buffer.
                    result = QEMFILE_READ_FAILED;
                    break;
                }
                issued.push_back({ index, whole });
            }
        }
        int tailIndex = -1;
        if (result == QEMFILE_OK && cut) {
            // The last sector does not fit in the caller's buffer, so it is read whole into the
            // disk's tail buffer. Other reads cannot use that buffer while the disk is marked
            // busy.
            const std::int64_t whole = cut->length / sector * sector;
            tailIndex = batch.SubmitRead(cut->disk->fd, cut->disk->tail.get(), static_cast<std::size_t>(sector),
                                         cut->position + whole);
            if (tailIndex < 0)
                result = QEMFILE_READ_FAILED;
        }
        for (const Issued& request : issued) {
            int error = 0;
            // The loop goes on after a failure, so that no transfer is left running when the
            // function returns. A short read counts as failed.
            if (batch.Wait(request.index, &error) != request.wanted || error != 0)
                result = QEMFILE_READ_FAILED;
        }
        if (tailIndex >= 0) {
            int error = 0;
            const std::int64_t whole = cut->length / sector * sector;
            // Only the wanted bytes of the tail sector have to arrive; the rest of it is never
            // copied.
            if (batch.Wait(tailIndex, &error) < cut->length - whole || error != 0)
                result = QEMFILE_READ_FAILED;
            else
                std::memcpy(cut->destination + whole, cut->disk->tail.get(),
                            static_cast<std::size_t>(cut->length - whole));
        }
    }

    {
        // This point is reached after failed transfers too; a disk left busy would block later
        // reads of it for good.
        std::lock_guard<std::mutex> lock(store.lock);
        for (QemFileStore::Disk* disk : used)
            disk->busy = false;
    }
    // Wakes all waiters because they may need different disks: a single one woken might still be
    // blocked while another could go on.
    store.videoFree.notify_all();
    return result;
}

// Closes what is open and passes over disks with descriptor -1, so it also serves a set that was
// opened in part. It does not wait for busy disks: reads must have ended before.
bool CloseRaw(QemFileStore& store)
{
    bool closed = true;
    for (std::vector<QemFileStore::Disk>* group : { &store.video, &store.audio })
        for (QemFileStore::Disk& disk : *group)
            if (disk.fd >= 0) {
                if (qemos::CloseFile(disk.fd) != 0)
                    closed = false;
                // Reset even when closing failed, so a second call does not close a number the
                // system may have given out again.
                disk.fd = -1;
            }
    return closed;
}

}  // namespace qemfile
