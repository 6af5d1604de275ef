// Files for the Sony MXF reader's tests and benchmarks, written through
// our MXF library layer: OP1a with a header partition holding the metadata, one body
// partition of frame-wrapped content packages (optional system item with
// camera metadata, picture element, one sound element per channel,
// optional ST 436 VANC element with camera metadata), and a footer with a
// constant-size or per-edit-unit index, or none, and the random index pack.
#pragma once

#include "libqemmxf/MxfHelpers.h"
#include "platform/mxflib/Index.h"
#include "platform/mxflib/Klv.h"
#include "platform/mxflib/MXFFile.h"
#include "platform/mxflib/Metadata.h"
#include "platform/mxflib/ULMap.h"
#include "platform/sdk/smdk/Acquisition.h"
#include "platform/sdk/smdk/Metadata.h"

#include <cstdint>
#include <string>
#include <vector>

namespace smdktest {

using Bytes = std::vector<std::uint8_t>;

// None leaves out the picture track, its descriptor and the picture elements. The other values
// select the coding label, and SonyRaw also a picture key of its own.
enum class Picture { None, HdcamSr, SonyRaw, Xavc, Mpeg2 };
// Cbr changes the essence as well as the index: each content package gets a fill item so that one
// byte count fits them all. Vbr and None leave the packages at their natural sizes.
enum class Index { None, Cbr, Vbr };

// Describes one file for WriteSmdkFile; the defaults alone give a valid request. Some fields count
// only in company: rawCode with Picture::SonyRaw, kelvin and iso with systemItem or vanc.
struct FileSpec {
    Picture picture = Picture::HdcamSr;
    std::uint16_t rawCode = 0x311;
    bool rgb = false;
    // Width and height go into the picture descriptor only. The picture bytes do not depend on
    // them, so a large format costs no extra file size.
    int width = 1920;
    int height = 1080;
    bool progressive = true;
    int rateNum = 25;
    int rateDen = 1;
    int frames = 6;
    // Changes only the durations in the tracks and descriptors. The number of packages written and
    // the duration of a Cbr index still come from frames.
    bool durationInMetadata = true;  // else 0 in the metadata
    int channels = 2;
    // Sample values are made for 24 bits. 16 has its own scaling, while another depth stores the
    // unscaled value in as many whole bytes as it needs.
    int bits = 24;
    int sampleRate = 48000;
    // Must hold at least one entry, because the unit number is taken modulo its size. For 48000 Hz
    // at 30000/1001, {1602, 1601, 1602, 1601, 1602} adds up to the exact 8008 samples per five
    // frames.
    std::vector<int> samplesPerUnit = {1920};  // cycled
    bool systemItem = false;                   // camera metadata in the system item
    bool vanc = false;                         // camera metadata in a VANC element
    int kelvin = 3200;
    int iso = -1;  // -1: left out
    Index index = Index::Vbr;
    std::int64_t startTimecode = 0;
    bool dropFrame = false;
    std::size_t pictureBytes = 0;  // 0: the small pictures of PictureBytes
};

// Appends the low bytes of v, most significant first, as MXF stores its integers: Put(b, 9, 2)
// appends 00 09. Higher bits that do not fit are dropped.
inline void Put(Bytes& b, std::uint64_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The picture of edit unit u: its size and a byte pattern.
inline Bytes PictureBytes(int u, std::size_t size = 0)
{
    // Without a size the length cycles through 4000, 4016 and 4032 bytes, so neighbouring units
    // differ in size and a wrong index offset shows up.
    Bytes b(size ? size : static_cast<std::size_t>(4000 + 16 * (u % 3)));
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<std::uint8_t>(u * 31 + i);
    return b;
}

// Sample value (24 bits signed) of channel c at sample position s.
inline int SampleValue(int c, std::int64_t s)
{
    // A pure function of channel and position, so a test can compute what it expects without
    // reading the file. Odd channels are negated and each channel is shifted by 100: channel 1 at
    // position 2 gives -27 + 100 = 73.
    return static_cast<int>(((s * 13 + 1) % 30000) * (c % 2 ? -1 : 1) + c * 100);
}

// Wraps the camera set as a single VANC packet in an element with one line. The packet's third
// byte counts the camera bytes plus the one byte before them, so the set may have at most 254
// bytes.
inline Bytes VancWithCamera(const Bytes& camera)
{
    Bytes payload = {0x43, 0x05, static_cast<std::uint8_t>(camera.size() + 1), 1};
    payload.insert(payload.end(), camera.begin(), camera.end());
    Bytes b;
    Put(b, 1, 2);
    Put(b, 9, 2);
    Put(b, 1, 1);
    Put(b, 4, 1);
    // The payload size appears twice, first as a 2-byte count and then as the 4-byte item count of
    // the array, whose item size of 1 follows. Both must agree with the bytes appended below.
    Put(b, payload.size(), 2);
    Put(b, payload.size(), 4);
    Put(b, 1, 4);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// Appends one key-length-value item. 0x83 announces a length of three bytes, so an item costs 20
// bytes beyond its value, even when that is empty, and a value must stay below 16777216 bytes.
inline void Klv(Bytes& out, const std::uint8_t key[16], const Bytes& value)
{
    out.insert(out.end(), key, key + 16);
    out.push_back(0x83);
    Put(out, value.size(), 3);
    out.insert(out.end(), value.begin(), value.end());
}

inline mxflib::UL Label(const smdk::ElementKey& k) { return mxflib::UL(k.data()); }

// Builds all metadata first, then all content packages in memory, and only then opens the file,
// because the sizes of the packages decide the fill and the index. Use the file only when the
// result is true: a failed write returns at once.
inline bool WriteSmdkFile(const std::string& path, const FileSpec& spec)
{
    using namespace mxflib;
    if (!QemMxf::LoadFreeMxfDictionary())
        return false;
    const Rational rate(spec.rateNum, spec.rateDen);
    const Length duration = spec.durationInMetadata ? spec.frames : 0;
    Metadata md;
    PackagePtr material = md.AddMaterialPackage("material", MakeUMID(0x0D));
    PackagePtr file = md.AddFilePackage(1, "file", MakeUMID(0x0D));
    if (!material || !file)
        return false;
    md.SetPrimaryPackage(material);
    // The timecode base is the rate rounded up to a whole number: 30000/1001 gives 31000 / 1001 =
    // 30, and 25/1 stays 25.
    const int fps = (spec.rateNum + spec.rateDen - 1) / spec.rateDen;
    TrackPtr tc = material->AddTimecodeTrack(rate);
    tc->AddTimecodeComponent(static_cast<UInt16>(fps), spec.dropFrame, spec.startTimecode, duration);
    // Collects one descriptor per essence track, picture first and then the channels. It is
    // attached to the file package once all of them are in.
    MDObjectPtr multiple(new MDObject(std::string("MultipleDescriptor")));
    {
        MDObjectPtr r = multiple->AddChild(std::string("SampleRate"));
        r->SetInt("Numerator", spec.rateNum);
        r->SetInt("Denominator", spec.rateDen);
    }
    UInt32 trackNumber = 1;
    if (spec.picture != Picture::None) {
        TrackPtr ft = file->AddPictureTrack(0x15010501, rate);
        TrackPtr mt = material->AddPictureTrack(0, rate);
        ft->AddSourceClip(duration);
        // The material package's clip points at the file package's track, which is how a reader
        // gets from the programme to the stored essence.
        mt->AddSourceClip(duration)->MakeLink(ft, 0);
        MDObjectPtr d(new MDObject(std::string(spec.rgb ? "RGBAEssenceDescriptor" : "CDCIEssenceDescriptor")));
        d->SetUInt(std::string("StoredWidth"), static_cast<UInt32>(spec.width));
        d->SetUInt(std::string("StoredHeight"), static_cast<UInt32>(spec.height));
        d->SetUInt(std::string("FrameLayout"), spec.progressive ? 0 : 1);
        // Ties the descriptor to its file track by ID. The order of the descriptors alone would
        // not say which track they describe.
        d->SetUInt(std::string("LinkedTrackID"), ft->GetUInt(TrackID_UL));
        d->SetInt64(std::string("ContainerDuration"), duration);
        MDObjectPtr r = d->AddChild(std::string("SampleRate"));
        r->SetInt("Numerator", spec.rateNum);
        r->SetInt("Denominator", spec.rateDen);
        smdk::ElementKey label{};
        switch (spec.picture) {
        case Picture::HdcamSr: label = smdk::HdcamSrCodingLabel(); break;
        case Picture::SonyRaw: label = smdk::SonyRawCodingLabel(spec.rawCode); break;
        case Picture::Xavc: label = smdk::XavcCodingLabel(); break;
        // Only Mpeg2 gets here, since None is excluded by the condition around the whole block.
        default:
            label = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x03, 0x04, 0x01, 0x02, 0x02, 0x01, 0x04, 0x03, 0x00};
        }
        d->AddChild(std::string("PictureEssenceCoding"))->SetValue(label.data(), 16);
        multiple->AddRef(FileDescriptors_UL, d);
    }
    for (int c = 0; c < spec.channels; ++c) {
        TrackPtr ft = file->AddSoundTrack(0x16010100u + static_cast<UInt32>(c + 1), rate);
        TrackPtr mt = material->AddSoundTrack(trackNumber++, rate);
        ft->AddSourceClip(duration);
        mt->AddSourceClip(duration)->MakeLink(ft, 0);
        MDObjectPtr d(new MDObject(std::string("WaveAudioDescriptor")));
        d->SetUInt(std::string("ChannelCount"), 1);
        d->SetUInt(std::string("QuantizationBits"), static_cast<UInt32>(spec.bits));
        d->SetUInt(std::string("LinkedTrackID"), ft->GetUInt(TrackID_UL));
        MDObjectPtr r = d->AddChild(std::string("AudioSamplingRate"));
        r->SetInt("Numerator", spec.sampleRate);
        r->SetInt("Denominator", 1);
        r = d->AddChild(std::string("SampleRate"));
        r->SetInt("Numerator", spec.rateNum);
        r->SetInt("Denominator", spec.rateDen);
        // Rounded up to whole bytes: 16 bits give 2, 20 and 24 give 3. The sample writer below
        // uses the same formula and must stay in step.
        d->SetUInt(std::string("BlockAlign"), static_cast<UInt32>((spec.bits + 7) / 8));
        multiple->AddRef(FileDescriptors_UL, d);
    }
    file->Object->AddChild(std::string("Descriptor"))->MakeRef(multiple);

    // The content packages.
    const Bytes camera = smdk::CameraUnitSetBytes(spec.kelvin, 2, spec.iso, 640);
    std::vector<Bytes> units;
    // Position of the unit's first sample, counted over the whole file. It keeps the wave
    // continuous across units: with 1602 samples in unit 0, unit 1 starts at position 1602.
    std::int64_t sample = 0;
    for (int u = 0; u < spec.frames; ++u) {
        Bytes cp;
        if (spec.systemItem) {
            const std::uint8_t pack[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                           0x0D, 0x01, 0x03, 0x01, 0x04, 0x01, 0x01, 0x00};
            const std::uint8_t pic[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x43, 0x01, 0x01,
                                          0x0D, 0x01, 0x03, 0x01, 0x04, 0x01, 0x02, 0x02};
            Klv(cp, pack, Bytes(57, 0));
            Klv(cp, pic, camera);
        }
        if (spec.picture != Picture::None) {
            const std::uint8_t gc[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01,
                                         0x0D, 0x01, 0x03, 0x01, 0x15, 0x01, 0x05, 0x01};
            const std::uint8_t sony[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01,
                                           0x0E, 0x06, 0x7F, 0x03, 0x15, 0x01, 0x7F, 0x00};
            Klv(cp, spec.picture == Picture::SonyRaw ? sony : gc, PictureBytes(u, spec.pictureBytes));
        }
        const int n = spec.samplesPerUnit[static_cast<std::size_t>(u) % spec.samplesPerUnit.size()];
        const int bytes = (spec.bits + 7) / 8;
        for (int c = 0; c < spec.channels; ++c) {
            // The last byte numbers the channels from 1, which gives each channel's element a key
            // of its own within the package.
            const std::uint8_t key[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01,
                                          0x16, static_cast<std::uint8_t>(spec.channels), 0x01,
                                          static_cast<std::uint8_t>(c + 1)};
            Bytes v;
            for (int i = 0; i < n; ++i) {
                int value = SampleValue(c, sample + i);
                // Keeps the upper 16 of the 24 bits. Channel 0 at position 1000 has 13001
                // (0x32C9), which becomes 50 and is stored as 32 00; at 24 bits it is stored as C9
                // 32 00.
                if (spec.bits == 16)
                    value >>= 8;
                for (int k = 0; k < bytes; ++k)
                    v.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
            }
            Klv(cp, key, v);
        }
        sample += n;
        if (spec.vanc) {
            const std::uint8_t key[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01,
                                          0x0D, 0x01, 0x03, 0x01, 0x17, 0x01, 0x02, 0x01};
            Klv(cp, key, VancWithCamera(camera));
        }
        units.push_back(cp);
    }
    if (spec.index == Index::Cbr) {
        // Every content package filled up to one size (a fill item ends
        // each).
        std::size_t size = 0;
        for (const Bytes& cp : units)
            size = cp.size() > size ? cp.size() : size;
        static const std::uint8_t fill[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02,
                                              0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00};
        // The largest package gets an empty fill item too, so all grow to size + 20. If only the
        // default pictures differ, the fill values are 32, 16 and 0 bytes.
        for (Bytes& cp : units)
            Klv(cp, fill, Bytes(size - cp.size(), 0));
    }

    static const std::uint8_t headerKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                               0x0D, 0x01, 0x02, 0x01, 0x01, 0x02, 0x04, 0x00};
    static const std::uint8_t bodyKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                             0x0D, 0x01, 0x02, 0x01, 0x01, 0x03, 0x04, 0x00};
    static const std::uint8_t footerKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                               0x0D, 0x01, 0x02, 0x01, 0x01, 0x04, 0x04, 0x00};
    MXFFilePtr out(new MXFFile());
    if (!out->OpenNew(path))
        return false;
    PartitionPtr header(new Partition(UL(headerKey)));
    header->AddMetadata(md.Object);
    if (!out->WritePartition(header, true))
        return false;
    PartitionPtr body(new Partition(UL(bodyKey)));
    // The stream number 1 is repeated in the index table's BodySID, and the table's IndexSID 2 in
    // the footer. Change each pair together, or the index no longer belongs to this essence.
    body->SetUInt(BodySID_UL, 1);
    body->SetUInt64(BodyOffset_UL, 0);
    if (!out->WritePartition(body, false))
        return false;
    IndexTablePtr table(new IndexTable());
    table->IndexSID = 2;
    table->BodySID = 1;
    table->EditRate = rate;
    std::uint64_t offset = 0;
    for (const Bytes& cp : units) {
        IndexEntry e;
        // Offsets count from the first content package, not from the start of the file: packages
        // of 5000 and 5016 bytes give 0, 5000 and 10016.
        e.StreamOffset = offset;
        table->Entries.push_back(e);
        if (out->Write(cp.data(), cp.size()) != cp.size())
            return false;
        offset += cp.size();
    }
    // The fill has made all packages equal, so the size of the first stands for every unit and the
    // entries can go. With no frames the size is 0.
    if (spec.index == Index::Cbr) {
        table->EditUnitByteCount = static_cast<UInt32>(units.empty() ? 0 : units[0].size());
        table->Entries.clear();
        table->Duration = spec.frames;
    }
    PartitionPtr footer(new Partition(UL(footerKey)));
    // Stays null for Index::None, and the footer is then written without index data or an
    // IndexSID.
    DataChunkPtr index;
    if (spec.index != Index::None) {
        index.reset(new DataChunk());
        if (!table->WriteIndex(*index))
            return false;
        footer->SetUInt(IndexSID_UL, 2);
    }
    // The random index pack lists the partitions, so it can only follow the last of them.
    if (!out->WritePartition(footer, false, index) || !out->WriteRIP())
        return false;
    return out->Close();
}

}  // namespace smdktest
