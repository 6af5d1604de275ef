// The partitions of a kit file: the header metadata (preface, source and
// material packages with their tracks, descriptors and timecode, the
// identification), the partition packs with their operational pattern and
// essence containers, the header and body written before the essence, and
// the body pack labelled again once the essence has said what it is.
#include "platform/sdk/vivev/MxfTkPartition.h"

#include "platform/mxflib/Dictionary.h"
#include "platform/mxflib/ULMap.h"
#include "platform/sdk/vivev/MxfTkFile.h"
#include "platform/sdk/vivev/MxfTkKit.h"
#include "platform/sdk/vivev/MxfTkLabels.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace opencube {
namespace mxf_tk_2_7 {
namespace detail {

using mxflib::UInt8;
using mxflib::UInt16;
using mxflib::UInt32;

namespace {

const char* const kBuildEntry = "I_mxf_file::BuildMetadata";
// The essence track of the file package of an Avid clip's file.
constexpr UInt32 kClipEssenceTrack = 1;

mxflib::UMIDPtr UmidOf(const UInt8* bytes)
{
    return mxflib::UMIDPtr(new (std::nothrow) mxflib::UMID(bytes));
}

// The essence track of a package; trackId 0 takes the next free one.
mxflib::TrackPtr AddEssenceTrack(const mxflib::PackagePtr& package, bool sound, bool data, UInt32 number,
                                 mxflib::Rational rate, UInt32 trackId = 0, const std::string& name = std::string())
{
    if (sound)
        return package->AddSoundTrack(number, rate, name.empty() ? "Sound Track" : name, trackId);
    if (data)
        return package->AddDataTrack(number, rate, name.empty() ? "Data Track" : name, trackId);
    return package->AddPictureTrack(number, rate, name.empty() ? "Picture Track" : name, trackId);
}

// A timecode track of the package from a timecode material, or else one
// component starting at midnight; trackId 0 takes the next free one.
void AddTimecodeTrack(const mxflib::PackagePtr& package, const TimecodeMaterial* tc, mxflib::Rational rate,
                      mxflib::Length duration, UInt32 trackId = 0)
{
    mxflib::TrackPtr track = package->AddTimecodeTrack(rate, "Timecode Track", trackId);
    if (!track)
        return;
    const int fps = rate.Denominator > 0 ? (rate.Numerator + rate.Denominator / 2) / rate.Denominator : 25;
    if (!tc || tc->mComponents.empty()) {
        track->AddTimecodeComponent(UInt16(fps), false, 0, duration);
        return;
    }
    const std::size_t n = tc->mComponents.size();
    for (std::size_t k = 0; k < n; ++k) {
        const I_timecode_component& c = *tc->mComponents[k];
        const I_timecode* start = c.start();
        mxflib::Length length = c.duration();
        if (length < 0 && k + 1 == n)
            length = duration;
        track->AddTimecodeComponent(UInt16(start->rate()), start->drop_frame(), start->frame_count(), length);
    }
    track->UpdateDuration();
}

// A text as the UTF-16 (big-endian) field of size bytes, zero-padded.
std::vector<UInt8> Utf16Field(const char* text, std::size_t size)
{
    std::vector<UInt8> field(size, 0);
    for (std::size_t i = 0; text[i] && 2 * i + 1 < size; ++i)
        field[2 * i + 1] = UInt8(text[i]);
    return field;
}

// The track number of a stream's track: its element key's last four bytes.
UInt32 TrackNumberOf(const UInt8 key[16])
{
    return (UInt32(key[12]) << 24) | (UInt32(key[13]) << 16) | (UInt32(key[14]) << 8) | key[15];
}

mxflib::PartitionPtr NewPartitionPack(const char* key)
{
    mxflib::ULPtr partitionKey = mxflib::FindLabel(key);
    mxflib::PartitionPtr partition(partitionKey ? new (std::nothrow) mxflib::Partition(*partitionKey) : nullptr);
    if (!partition || !partition->Object)
        return mxflib::PartitionPtr();
    partition->SetUInt(mxflib::KAGSize_UL, 1);
    return partition;
}

}  // namespace

mxflib::MDObjectPtr NewIdentification(bool p2, int platformPad, const std::string& time,
                                      const std::map<mxflib::UL, std::vector<UInt8>>& properties)
{
    mxflib::MDObjectPtr identification(new (std::nothrow) mxflib::MDObject(mxflib::Identification_UL));
    if (!identification)
        return identification;
    if (p2) {
        // The platform names itself (an empty item is not valid) and
        // takes the padding after its text.
        static const char kPlatform[] = "VIVEv";
        const std::vector<UInt8> platform =
            Utf16Field(kPlatform, 2 * (sizeof kPlatform - 1) + std::size_t(std::max(0, platformPad)));
        mxflib::MDObjectPtr item = identification->AddChild("Platform");
        if (item)
            item->SetValue(platform.data(), platform.size());
        const struct {
            const mxflib::UL& key;
            const char* text;
            std::size_t size;
        } fields[] = {{mxflib::CompanyName_UL, "OpenCube", 32},
                      {mxflib::ProductName_UL, "VIVEv kit", 32},
                      {mxflib::VersionString_UL, "2.7", 8}};
        for (const auto& f : fields) {
            const std::vector<UInt8> value = Utf16Field(f.text, f.size);
            item = identification->AddChild(f.key);
            if (item)
                item->SetValue(value.data(), value.size());
        }
    } else {
        identification->SetString(mxflib::CompanyName_UL, "OpenCube");
        identification->SetString(mxflib::ProductName_UL, "VIVEv kit");
        identification->SetString(mxflib::VersionString_UL, "2.7");
    }
    UInt8 product[16] = {0x3A, 0x4F, 0x5D, 0x10, 0x27, 0x00, 0x4C, 0x2B,
                         0x9C, 0x61, 0x0E, 0x51, 0x2F, 0x7B, 0x10, 0x27};
    identification->SetValue(mxflib::ProductUID_UL, mxflib::DataChunk(16, product));
    identification->SetString(mxflib::ModificationDate_UL, time);
    for (const auto& p : properties) {
        mxflib::MDObjectPtr child = identification->AddChild(p.first);
        if (child)
            child->SetValue(p.second.data(), p.second.size());
    }
    return identification;
}

mxflib::MDObjectPtr FileDescriptorOf(const std::vector<mxflib::MDObjectPtr>& descriptors, mxflib::Rational rate,
                                     mxflib::Length duration)
{
    if (descriptors.size() == 1)
        return descriptors.front();
    mxflib::MDObjectPtr descriptor(new (std::nothrow) mxflib::MDObject(mxflib::MultipleDescriptor_UL));
    if (!descriptor)
        return descriptor;
    SetRational(descriptor, mxflib::SampleRate_UL, rate.Numerator, rate.Denominator);
    SetLabel(descriptor, mxflib::EssenceContainer_UL, kMultipleWrappings);
    descriptor->AddChild(mxflib::FileDescriptors_UL);
    for (const mxflib::MDObjectPtr& d : descriptors)
        if (d)
            descriptor->AddRef(mxflib::FileDescriptors_UL, d);
    if (duration >= 0)
        descriptor->SetInt64(mxflib::ContainerDuration_UL, duration);
    return descriptor;
}

std::vector<mxflib::UL> EssenceContainerBatch(const std::vector<std::array<UInt8, 16>>& streams)
{
    std::vector<mxflib::UL> containers;
    auto add = [&containers](const mxflib::UL& label) {
        if (std::find(containers.begin(), containers.end(), label) == containers.end())
            containers.push_back(label);
    };
    for (const std::array<UInt8, 16>& label : streams)
        add(mxflib::UL(label.data()));
    if (streams.size() > 1)
        add(mxflib::UL(kMultipleWrappings));
    return containers;
}

std::array<UInt8, 16> KitFile::ContainerOf(const Stream& s)
{
    return ContainerLabel(s.code, s.clipWrapped, s.head);
}

// A data stream that got no element while the pictures came (every ANC
// record was left out) is not declared in the final metadata: its track
// would stay empty. The body partition pack, written before the essence,
// keeps naming its container.
bool KitFile::Declared(std::size_t i, bool final) const
{
    const Stream& s = mStreams[i];
    return !final || !s.data || s.elements > 0 || mStreams[0].sound || mStreams[0].data ||
           mStreams[0].elements == 0;
}

std::vector<mxflib::UL> KitFile::EssenceContainers(bool final) const
{
    std::vector<std::array<UInt8, 16>> declared;
    for (std::size_t i = 0; i < mStreams.size(); ++i)
        if (Declared(i, final))
            declared.push_back(ContainerOf(mStreams[i]));
    return EssenceContainerBatch(declared);
}

// Every partition pack names the file's operational pattern and its essence
// containers, as the Preface does: readers take the pattern from the first
// pack they meet.
bool KitFile::LabelPartition(const mxflib::PartitionPtr& partition, bool final) const
{
    const mxflib::UL op(mFlavour == Flavour::OpAtom ? kOpAtom : kOp1a);
    mxflib::MDObjectPtr pattern = partition->Object->AddChild(mxflib::OperationalPattern_UL);
    mxflib::MDObjectPtr batch = partition->Object->AddChild(mxflib::EssenceContainers_UL);
    if (!pattern || !pattern->SetValue(op.GetValue(), 16) || !batch)
        return false;
    for (const mxflib::UL& container : EssenceContainers(final)) {
        mxflib::MDObjectPtr element = batch->AddChild();
        if (!element || !element->SetValue(container.GetValue(), 16))
            return false;
    }
    return true;
}

// The essence descriptor of one stream.
mxflib::MDObjectPtr KitFile::MakeDescriptor(std::size_t i, bool final, UInt32 trackId) const
{
    const Stream& s = mStreams[i];
    mxflib::MDObjectPtr d;
    if (s.sound) {
        d = NewSoundDescriptor(mSoundFrequency, mSoundBits, mSoundChannels);
    } else if (s.data) {
        d.reset(new (std::nothrow) mxflib::MDObject(mxflib::ANCDataDescriptor_UL));
    } else {
        PictureStream picture;
        picture.code = s.code;
        picture.given = s.descriptor.get();
        picture.separateFields = s.separateFields;
        picture.head = &s.head;
        // Before the essence, the first picture stands for those to come.
        picture.written = final ? WrittenPictures{s.elements, s.bytes, mMpegLongGop, s.clipWrapped,
                                                  mEditRate.Numerator, mEditRate.Denominator}
                                : WrittenPictures{s.head.empty() ? 0 : 1, s.firstBytes, mOpenLongGop, s.clipWrapped,
                                                  mEditRate.Numerator, mEditRate.Denominator};
        d = NewPictureDescriptor(picture, final);
    }
    if (d)
        SetFileDescriptorItems(d, mEditRate, ContainerOf(s).data(), trackId, StreamDuration(i, final));
    return d;
}

// The file package (and for OP-Atom the low-level source package it comes
// from) with its timecode track, a track per declared stream and the
// file descriptor; fileTracks gets each stream's track.
mxflib::PackagePtr KitFile::AddFilePackage(mxflib::Metadata& metadata, bool final, mxflib::Length duration,
                                           std::vector<mxflib::TrackPtr>* fileTracks)
{
    mxflib::PackagePtr low;
    if (mFlavour == Flavour::OpAtom) {
        low = metadata.AddSourcePackage(0, mLowLevelPackage.mName, UmidOf(mLowLevelUmid));
        if (low)
            AddTimecodeTrack(low, mLowLevelPackage.mTimecode.get(), mEditRate, duration);
        // Every source package has its descriptor: the recorded source's a
        // tape descriptor.
        static const UInt8 kTapeDescriptor[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01,
                                                  0x0D, 0x01, 0x01, 0x01, 0x01, 0x01, 0x2E, 0x00};
        mxflib::MDObjectPtr tape(new (std::nothrow) mxflib::MDObject(mxflib::UL(kTapeDescriptor)));
        mxflib::MDObjectPtr ref = low && tape ? low->AddChild(mxflib::Descriptor_UL) : mxflib::MDObjectPtr();
        if (!ref || !ref->MakeRef(tape)) {
            Error(__LINE__, kBuildEntry, "no low-level source descriptor");
            return mxflib::PackagePtr();
        }
    }
    mxflib::PackagePtr file = metadata.AddSourcePackage(0, mFilePackage.mName, UmidOf(mFileUmid));
    if (!file) {
        Error(__LINE__, kBuildEntry, "no file package");
        return file;
    }
    // A file of an Avid clip numbers its file package's tracks as the
    // clip's AAF does its source mob's slots: the essence 1, the timecode 2.
    const bool clipTracks = !mClipTracks.empty();
    if (!clipTracks)
        AddTimecodeTrack(file, mFilePackage.mTimecode.get(), mEditRate, duration);
    if (!metadata.AddEssenceContainerData(UmidOf(mFileUmid), 1, IndexesPicture() ? 2 : 0)) {
        Error(__LINE__, kBuildEntry, "no essence container data");
        return mxflib::PackagePtr();
    }
    fileTracks->assign(mStreams.size(), mxflib::TrackPtr());
    std::vector<mxflib::MDObjectPtr> descriptors;
    for (std::size_t i = 0; i < mStreams.size(); ++i) {
        if (!Declared(i, final))
            continue;
        const Stream& s = mStreams[i];
        mxflib::TrackPtr track = AddEssenceTrack(file, s.sound, s.data, TrackNumberOf(s.key), mEditRate,
                                                 clipTracks ? UInt32(kClipEssenceTrack + i) : 0);
        if (!track) {
            Error(__LINE__, kBuildEntry, "no file package track");
            return mxflib::PackagePtr();
        }
        mxflib::SourceClipPtr clip = track->AddSourceClip(StreamDuration(i, final));
        if (low && clip) {
            mxflib::TrackPtr lowTrack = AddEssenceTrack(low, s.sound, s.data, 0, mEditRate);
            if (lowTrack && lowTrack->AddSourceClip(StreamDuration(i, final)))
                clip->MakeLink(lowTrack, 0);
        }
        (*fileTracks)[i] = track;
        descriptors.push_back(MakeDescriptor(i, final, UInt32(track->GetUInt(mxflib::TrackID_UL))));
    }
    if (clipTracks)
        AddTimecodeTrack(file, mFilePackage.mTimecode.get(), mEditRate, duration,
                         UInt32(kClipEssenceTrack + mStreams.size()));
    const mxflib::MDObjectPtr descriptor = FileDescriptorOf(descriptors, mEditRate, duration);
    mxflib::MDObjectPtr ref = file->AddChild(mxflib::Descriptor_UL);
    if (!descriptor || !ref || !ref->MakeRef(descriptor)) {
        Error(__LINE__, kBuildEntry, "no descriptor");
        return mxflib::PackagePtr();
    }
    return file;
}

// The material package: a track per stream of this file, or for an
// assembled OP-Atom clip a track per file of the clip.
bool KitFile::AddMaterialPackage(mxflib::Metadata& metadata, bool final, mxflib::Length duration,
                                 const std::vector<mxflib::TrackPtr>& fileTracks)
{
    const UInt8* materialUmid = mAssembly ? mAssembly->umid : mMaterialUmid;
    std::string materialName = mMaterialPackage.mName;
    if (mAssembly && !mAssembly->name.empty() && materialName.empty())
        materialName = mAssembly->name;
    mxflib::PackagePtr material = metadata.AddMaterialPackage(materialName, UmidOf(materialUmid));
    if (!material) {
        Error(__LINE__, kBuildEntry, "no material package");
        return false;
    }
    if (!mClipTracks.empty()) {
        // The Avid clip's tracks, as its master mob has them, each from the
        // essence track of its own file's file package; the timecode
        // track behind them.
        UInt32 last = 0;
        for (const avid_clip_track& t : mClipTracks) {
            const std::string name = (t.sound ? "A" : "V") + std::to_string(t.trackNumber);
            mxflib::TrackPtr track =
                AddEssenceTrack(material, t.sound, false, t.trackNumber, mEditRate, t.trackId, name);
            mxflib::SourceClipPtr clip = track ? track->AddSourceClip(duration) : mxflib::SourceClipPtr();
            if (!clip || !clip->MakeLink(UmidOf(t.filePackage), kClipEssenceTrack, 0)) {
                Error(__LINE__, kBuildEntry, "no material package track of the clip");
                return false;
            }
            last = std::max(last, UInt32(t.trackId));
        }
        AddTimecodeTrack(material, mMaterialPackage.mTimecode.get(), mEditRate, duration, last + 1);
        return true;
    }
    AddTimecodeTrack(material, mMaterialPackage.mTimecode.get(), mEditRate, duration);
    if (mAssembly) {
        for (const Assembly::Member& m : mAssembly->members) {
            mxflib::TrackPtr track = AddEssenceTrack(material, m.sound, m.data, 0, mEditRate);
            mxflib::SourceClipPtr clip = track ? track->AddSourceClip(duration) : mxflib::SourceClipPtr();
            if (clip)
                clip->MakeLink(UmidOf(m.fileUmid), 2, 0);
        }
        return true;
    }
    for (std::size_t i = 0; i < mStreams.size(); ++i) {
        if (!Declared(i, final))
            continue;
        const Stream& s = mStreams[i];
        mxflib::TrackPtr track = AddEssenceTrack(material, s.sound, s.data, 0, mEditRate);
        mxflib::SourceClipPtr clip = track ? track->AddSourceClip(StreamDuration(i, final)) : mxflib::SourceClipPtr();
        if (clip)
            clip->MakeLink(fileTracks[i], 0);
    }
    return true;
}

mxflib::PartitionPtr KitFile::BuildPartition(const char* key, bool final)
{
    mxflib::PartitionPtr partition = NewPartitionPack(key);
    if (!partition) {
        Error(__LINE__, kBuildEntry, "no partition pack");
        return mxflib::PartitionPtr();
    }
    std::lock_guard<std::mutex> guard(mMetaLock);
    mxflib::Metadata metadata;
    const mxflib::UL op(mFlavour == Flavour::OpAtom ? kOpAtom : kOp1a);
    if (!metadata.Object || !metadata.SetOP(op)) {
        Error(__LINE__, kBuildEntry, "no preface");
        return mxflib::PartitionPtr();
    }
    for (const mxflib::UL& container : EssenceContainers(final))
        metadata.AddEssenceType(container);
    if (!LabelPartition(partition, final)) {
        Error(__LINE__, kBuildEntry, "no partition labels");
        return mxflib::PartitionPtr();
    }
    const mxflib::Length duration = ClipDuration(final);
    std::vector<mxflib::TrackPtr> fileTracks;
    if (!AddFilePackage(metadata, final, duration, &fileTracks) ||
        !AddMaterialPackage(metadata, final, duration, fileTracks))
        return mxflib::PartitionPtr();
    mxflib::MDObjectPtr identification =
        NewIdentification(mIdentificationAt > 0, mIdentificationPad, metadata.GetTime(), mIdentification.mProperties);
    if (identification)
        metadata.UpdateGenerations(identification, metadata.GetTime());
    partition->AddMetadata(metadata.Object);
    return partition;
}

// Where the company name item of the closed header would lie with the
// current padding: the header written into memory; -1 when not found.
mxflib::Position KitFile::IdentificationOffset()
{
    mxflib::PartitionPtr trial = BuildPartition("ClosedCompleteHeaderPartition", true);
    mxflib::DataChunkPtr bytes(new (std::nothrow) mxflib::DataChunk());
    mxflib::MXFFile memory;
    if (!trial || !bytes || !memory.OpenMemory(bytes) || !memory.WritePartition(trial, true))
        return -1;
    const mxflib::Length size = memory.Size();
    if (size <= 0 || !memory.Seek(0))
        return -1;
    mxflib::DataChunkPtr all = memory.Read(std::size_t(size));
    if (!all)
        return -1;
    static const UInt8 item[8] = {0x3C, 0x01, 0x00, 0x20, 0x00, 'O', 0x00, 'p'};
    const UInt8* begin = all->Data;
    const UInt8* end = begin + all->Size;
    const UInt8* at = std::search(begin, end, item, item + sizeof item);
    return at == end ? -1 : mxflib::Position(at - begin);
}

// Pads the identification so that its company name item starts where the
// P2 Avid-compatibility patch looks for it.
void KitFile::PlaceIdentification()
{
    mIdentificationPad = 0;
    const mxflib::Position natural = IdentificationOffset();
    if (natural < 0 || natural > mIdentificationAt) {
        Error(__LINE__, "I_mxf_file::close", "the identification cannot be placed at its P2 offset");
        return;
    }
    mIdentificationPad = int(mIdentificationAt - natural);
    if (IdentificationOffset() != mIdentificationAt)
        Error(__LINE__, "I_mxf_file::close", "the identification did not land at its P2 offset");
}

bool KitFile::OpenFile()
{
    std::lock_guard<std::mutex> guard(mFileLock);
    mFile.reset(new (std::nothrow) mxflib::MXFFile());
    // Written behind: the flush thread's packages gather into aligned
    // blocks that go to the disk while it takes the next ones.
    if (!mFile || !mFile->OpenNewWriteBehind(mName)) {
        Error(__LINE__, "I_mxf_file::flush", "the file cannot be created");
        mFile.reset();
        return false;
    }
    return true;
}

// The header partition with room behind its metadata for the final
// metadata, then the body partition pack the essence follows. Written in
// front of the first package, as it was made when that package was queued
// (made now when none was): the pictures' facts known, the header declares
// the stream as the final header will; what only the end knows (durations,
// the index, the application's identification) it leaves out.
bool KitFile::WriteHeader()
{
    static const char* const kEntry = "I_mxf_file::flush";
    mxflib::PartitionPtr header;
    {
        std::lock_guard<std::mutex> queue(mQueueLock);
        header = std::move(mOpenHeader);
        if (!header)
            header = BuildPartition("OpenIncompleteHeaderPartition", false);
    }
    if (!header)
        return false;
    std::lock_guard<std::mutex> guard(mFileLock);
    if (!mFile)
        return false;
    if (!mFile->WritePartition(header, true, mxflib::DataChunkPtr(), kHeaderReserve)) {
        Error(__LINE__, kEntry, "the header partition cannot be written");
        return false;
    }
    mHeader = header;
    if (!WriteBodyPartition(mxflib::DataChunkPtr()))
        return false;
    mBodyStart = mFile->Tell();
    mFile->Flush();
    return true;
}

// A body partition pack of the essence from the bytes of the essence
// container written on, with the index table segment given (of the edit
// units before); the first is kept, to be labelled again at the close.
bool KitFile::WriteBodyPartition(const mxflib::DataChunkPtr& index)
{
    static const char* const kEntry = "I_mxf_file::flush";
    mxflib::PartitionPtr body = NewPartitionPack("OpenIncompleteBodyPartition");
    if (!body) {
        Error(__LINE__, kEntry, "no body partition pack");
        return false;
    }
    body->SetUInt(mxflib::BodySID_UL, 1);
    body->SetUInt64(mxflib::BodyOffset_UL, mStreamBytes);
    if (index)
        body->SetUInt(mxflib::IndexSID_UL, 2);
    bool labelled = false;
    {
        std::lock_guard<std::mutex> meta(mMetaLock);
        labelled = LabelPartition(body, false);
    }
    if (!labelled) {
        Error(__LINE__, kEntry, "no body partition labels");
        return false;
    }
    if (!mFile->WritePartition(body, false, index)) {
        Error(__LINE__, kEntry, "the body partition cannot be written");
        return false;
    }
    if (!mBodyPack)
        mBodyPack = body;
    return true;
}

// The body partition pack was written before the essence, with the
// container labels of D10 and DV that their first element had not told
// yet: those labels become the ones the essence has, as in the other
// partition packs.
bool KitFile::RelabelBody()
{
    std::vector<std::pair<std::array<UInt8, 16>, std::array<UInt8, 16>>> changes;
    for (const Stream& s : mStreams) {
        const std::array<UInt8, 16> was = ContainerLabel(s.code, s.clipWrapped, {}), is = ContainerOf(s);
        if (was != is)
            changes.emplace_back(was, is);
    }
    if (changes.empty() || !mBodyPack)
        return true;
    mxflib::MDObjectPtr batch = mBodyPack->Object->Child(mxflib::EssenceContainers_UL);
    if (!batch)
        return false;
    for (auto& entry : *batch) {
        const mxflib::DataChunk& value = entry.second->GetData();
        for (const auto& change : changes)
            if (value.Size == 16 && std::memcmp(value.Data, change.first.data(), 16) == 0) {
                entry.second->SetValue(change.second.data(), 16);
                break;
            }
    }
    // The pack alone, over itself: the same items, so the same size.
    mxflib::DataChunk bytes;
    const mxflib::Position at = mBodyPack->Object->GetInt64(mxflib::ThisPartition_UL);
    return at > 0 && mBodyPack->Object->WriteObject(bytes, nullptr) && mFile->Seek(at) &&
           mFile->Write(bytes.Data, bytes.Size) == bytes.Size && mFile->SeekEnd();
}

}  // namespace detail
}  // namespace mxf_tk_2_7
}  // namespace opencube
