/*
 * Turns acquisition metadata, stored as a run of key, length and value sets, into typed objects,
 * and builds the bytes of a camera set in the same layout. Both parse overloads feed their bytes
 * to ParseSets, which picks an object type by comparing keys made by SetKey. CameraUnitSetBytes
 * writes the same four tags that ParseSets reads, so a tag or width changed in one must change in
 * the other. Separately, vector_streambuf serves a byte vector as a seekable input buffer.
 */
#include "platform/sdk/smdk/Acquisition.h"

#include "platform/mxflib/Klv.h"

#include <new>

namespace util {

// The buffer owns the bytes, and the stream's read pointers lead straight into mBytes, so the
// vector must not be resized afterwards.
vector_streambuf::vector_streambuf(std::vector<char> bytes) : mBytes(std::move(bytes))
{
    char* begin = mBytes.data();
    setg(begin, begin, begin + mBytes.size());
}

// Moves the read position. A failed seek returns -1 and leaves the position as it was; with no
// bytes at all, even a seek to 0 fails.
vector_streambuf::pos_type vector_streambuf::seekoff(off_type offset, std::ios_base::seekdir way,
                                                     std::ios_base::openmode which)
{
    if (!(which & std::ios_base::in) || mBytes.empty())
        return pos_type(off_type(-1));
    off_type base = 0;
    if (way == std::ios_base::cur)
        base = gptr() - eback();
    else if (way == std::ios_base::end)
        base = static_cast<off_type>(mBytes.size());
    const off_type target = base + offset;
    // The position just past the last byte is allowed. With 100 bytes, -10 from the end gives 90
    // and 0 from the end gives 100.
    if (target < 0 || target > static_cast<off_type>(mBytes.size()))
        return pos_type(off_type(-1));
    setg(eback(), eback() + target, egptr());
    return pos_type(target);
}

vector_streambuf::pos_type vector_streambuf::seekpos(pos_type position, std::ios_base::openmode which)
{
    return seekoff(off_type(position), std::ios_base::beg, which);
}

}  // namespace util

namespace smdk {

namespace {

// Byte 12 is a blank that SetKey fills in; it alone tells the set kinds apart.
const ElementKey kSetBase = { 0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01,
                              0x0C, 0x02, 0x01, 0x01, 0x02, 0x00, 0x00, 0x00 };

ElementKey SetKey(std::uint8_t kind)
{
    ElementKey k = kSetBase;
    k[12] = kind;
    return k;
}

// n must not exceed 4, or the leading bytes are shifted out.
std::uint32_t BigEndian(const std::uint8_t* p, std::size_t n)
{
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < n; ++i)
        v = v << 8 | p[i];
    return v;
}

// Appends to out in data order without clearing it. A bad length ends the parse, and the objects
// found before it stay in the list.
void ParseSets(AcquisitionMetadataList& out, const std::uint8_t* data, std::size_t size)
{
    std::size_t at = 0;
    // 17 bytes are a 16-byte key and at least one length byte. The subtraction cannot wrap because
    // at never passes size.
    while (data && size - at >= 17) {
        ElementKey key;
        for (int i = 0; i < 16; ++i)
            key[i] = data[at + i];
        const mxflib::UInt8* p = data + at + 16;
        std::size_t available = size - at - 16;
        // ReadBER moves p past the length field and lowers available to match, so p then marks the
        // start of the value.
        const mxflib::Length length = mxflib::ReadBER(&p, &available);
        if (length < 0 || static_cast<mxflib::UInt64>(length) > available)
            return;
        const std::size_t valueAt = static_cast<std::size_t>(p - data);
        const std::size_t valueLength = static_cast<std::size_t>(length);
        // Advancing before the key is examined lets sets with other keys be skipped.
        at = valueAt + valueLength;
        if (SameLabel(key, SetKey(0x02))) {
            auto camera = std::make_shared<CameraUnitMetadata>();
            std::size_t i = 0;
            const std::uint8_t* v = data + valueAt;
            // Items have a 2-byte tag, a 2-byte length and then the value. The bytes 81 0E 00 02
            // 15 E0 give tag 0x810E, length 2 and white balance 5600, and i moves on by 6.
            while (valueLength - i >= 4) {
                const std::uint32_t tag = BigEndian(v + i, 2);
                const std::uint32_t n = BigEndian(v + i + 2, 2);
                // An item longer than the rest of the set ends the loop; the camera object is
                // still added with the values read so far.
                if (n > valueLength - i - 4)
                    break;
                const std::uint8_t* value = v + i + 4;
                // A known tag with an unexpected length is ignored like an unknown one.
                if (tag == 0x810E && n == 2)
                    camera->setWhiteBalance(static_cast<std::uint16_t>(BigEndian(value, 2)));
                else if (tag == 0x810D && n == 1)
                    camera->setAutoWhiteBalanceMode(value[0]);
                else if (tag == 0x810B && n == 2)
                    camera->setISOSensitivity(static_cast<std::uint16_t>(BigEndian(value, 2)));
                else if (tag == 0x8115 && n == 2)
                    camera->setExposureIndexOfPhotoMeter(static_cast<std::uint16_t>(BigEndian(value, 2)));
                i += 4 + n;
            }
            out.push_back(camera);
        } else if (SameLabel(key, SetKey(0x01))) {
            out.push_back(std::make_shared<LensUnitMetadata>());
        } else if (SameLabel(key, SetKey(0x7F))) {
            out.push_back(std::make_shared<UserDefinedAcquisitionMetadata>());
        }
    }
}

}  // namespace

void MXFAcquisitionMetadataModelParser::parse(AcquisitionMetadataList& out, const PictureMetadataItem& item)
{
    ParseSets(out, item.bytes.data(), item.bytes.size());
}

void MXFAcquisitionMetadataModelParser::parse(AcquisitionMetadataList& out,
                                              const std::vector<AcquisitionRecord>& records)
{
    // Records are parsed separately, so a bad length in one does not stop the next.
    for (const AcquisitionRecord& record : records)
        if (record.kind == kAcquisitionRecordKind)
            ParseSets(out, record.bytes.data(), record.bytes.size());
}

std::shared_ptr<MXFAcquisitionMetadataModelParser> createMXFAcquisitionMetadataModelParser()
{
    // If the allocation of the parser fails, the result holds null, so callers have to test it.
    return std::shared_ptr<MXFAcquisitionMetadataModelParser>(new (std::nothrow) MXFAcquisitionMetadataModelParser);
}

ElementKey CameraUnitSetKey() { return SetKey(0x02); }
ElementKey LensUnitSetKey() { return SetKey(0x01); }
ElementKey UserDefinedSetKey() { return SetKey(0x7F); }

// A negative argument leaves its item out, which differs from storing zero.
std::vector<std::uint8_t> CameraUnitSetBytes(int whiteBalance, int autoWhiteBalanceMode, int iso, int exposureIndex)
{
    std::vector<std::uint8_t> items;
    auto add = [&](std::uint16_t tag, int value, int bytes) {
        if (value < 0)
            return;
        items.push_back(static_cast<std::uint8_t>(tag >> 8));
        items.push_back(static_cast<std::uint8_t>(tag));
        items.push_back(0);
        items.push_back(static_cast<std::uint8_t>(bytes));
        // Writes the highest byte first, as BigEndian expects: 5600 in two bytes becomes 0x15,
        // 0xE0.
        for (int i = bytes - 1; i >= 0; --i)
            items.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    add(0x810E, whiteBalance, 2);
    add(0x810D, autoWhiteBalanceMode, 1);
    add(0x810B, iso, 2);
    add(0x8115, exposureIndex, 2);
    const ElementKey key = SetKey(0x02);
    std::vector<std::uint8_t> out(key.begin(), key.end());
    // 0x83 announces a length in the three bytes that follow. With all four items there are 6 + 5
    // + 6 + 6 = 23 value bytes, so the length is 00 00 17 and the whole set takes 43 bytes.
    out.push_back(0x83);
    out.push_back(0);
    out.push_back(static_cast<std::uint8_t>(items.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(items.size()));
    out.insert(out.end(), items.begin(), items.end());
    return out;
}

}  // namespace smdk
