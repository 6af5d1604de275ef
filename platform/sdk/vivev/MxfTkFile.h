// The kit's MXF file writer and the stream material that feeds it.
#pragma once

#include "platform/mxflib/Index.h"
#include "platform/mxflib/MXFFile.h"
#include "platform/mxflib/Metadata.h"
#include "platform/sdk/vivev/MxfTkCodeStream.h"
#include "platform/sdk/vivev/MxfTkDescriptor.h"
#include "platform/sdk/vivev/MxfTkIndex.h"
#include "platform/sdk/vivev/MxfTkObjects.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace opencube {
namespace mxf_tk_2_7 {
namespace detail {

class KitFile;

class Material : public I_stream_material {
public:
    Material(I_essence_stream_task* task, int kind, int rateN, int rateD)
        : mTask(task), mKind(kind), mRateN(rateN), mRateD(rateD)
    {
    }
    int write(int stream, const void* data, int size) override;
    bool set_system_item(I_system_item* item) override;
    bool end_of_stream(int stream) override;
    bool finish(int waitMs) override;

    void Attach(KitFile* file);
    I_timecode_generator* Generator() const;

    I_essence_stream_task* mTask;
    int mKind;
    int mRateN, mRateD;
    std::unique_ptr<I_system_item> mSystemItem;

private:
    std::mutex mLock;
    KitFile* mFile = nullptr;
};

class PackageRef : public I_package {
public:
    explicit PackageRef(KitFile& file) : mFile(file) {}
    bool set_timecode(I_timecode_material* material) override;
    bool set_material_name(const char16_t* name, int byteSize) override;

    KitFile& mFile;
    std::unique_ptr<TimecodeMaterial> mTimecode;
    std::string mName;
};

class IdentificationRef : public I_identification {
public:
    explicit IdentificationRef(KitFile& file) : mFile(file) {}
    bool set_property(const I_property* property) override;

    KitFile& mFile;
    std::map<mxflib::UL, std::vector<mxflib::UInt8>> mProperties;
};

// The files of an assembled OP-Atom clip: one material package.
struct Assembly {
    struct Member {
        bool sound = false;
        bool data = false;
        mxflib::UInt8 fileUmid[32] = {};
    };
    mxflib::UInt8 umid[32] = {};
    std::string name;
    std::vector<Member> members;
};

class KitFile {
public:
    enum class Flavour { Imx, Hd, Dv, Op1a, OpAtom };
    // Bytes kept free behind the header metadata for the final metadata.
    static constexpr mxflib::UInt32 kHeaderReserve = 32768;

    KitFile(Flavour flavour, const std::string& name);
    virtual ~KitFile();
    KitFile(const KitFile&) = delete;
    KitFile& operator=(const KitFile&) = delete;

    bool set_parameter(int index, const char* text);
    bool set_material(I_stream_material* material);
    bool flush();
    bool is_flush_thread_busy();
    bool close();
    bool get_material_packages(I_package_list** list);
    bool get_top_level_source_packages(I_package_list** list);
    bool get_low_level_source_packages(I_package_list** list);
    bool get_identifications(I_identification_list** list);
    const char* file_name() const;

    // From the stream material: bytes taken, 0 for "not yet", -1 for an
    // unknown stream.
    int Queue(int stream, const mxflib::UInt8* data, int size);
    static int WaveHeaderSize(const mxflib::UInt8* data, int size);
    void EndOfStream(int stream);
    void SetAssembly(const std::shared_ptr<Assembly>& assembly);
    // The UMID of the material package (of the assembly when assembled).
    void SetUmid(const mxflib::UInt8* umid);
    std::string Parameter(int index) const;
    int TimecodesWritten() const { return mTimecodesWritten; }

    struct Stream {
        int code = 0;
        bool sound = false;
        bool data = false;
        bool separateFields = false;
        int bufferSize = 0;
        std::int64_t expected = -1;
        std::unique_ptr<Descriptor> descriptor;
        mxflib::UInt8 key[16] = {};
        int queued = 0;
        std::int64_t elements = 0;
        std::int64_t bytes = 0;
        bool ended = false;
        // The first bytes of the first element: the coding parameters of
        // the picture (raster, compression id, bit rate) come from them.
        std::vector<mxflib::UInt8> head;
        // The bytes of the first element, for the header written before the
        // rest of the essence.
        std::int64_t firstBytes = 0;
        bool clipWrapped = false;
        // Sound streams are Broadcast Wave streams: the WAVE header in
        // front of the first bytes is read, not written as essence.
        bool waveChecked = false;
        // An AVC-Intra parameter set waiting for its access unit.
        std::vector<mxflib::UInt8> pendingHeader;
        // Essence waiting for the rest of its content package: the
        // elements of picture and data streams (an absent one for an ANC
        // record that could not be translated), the bytes of a sound
        // stream from soundAt on.
        std::deque<std::vector<mxflib::UInt8>> units;
        std::deque<bool> absent;
        std::vector<mxflib::UInt8> samples;
        std::size_t soundAt = 0;
        int held = 0;
        // Sound written as silence (bytes) or ANC written empty (elements)
        // for edit units whose own essence had not come when the package
        // had to go; what comes for them later is left out and counted.
        std::int64_t owed = 0;
        std::int64_t late = 0;
        bool lagLogged = false;
    };
    static std::array<mxflib::UInt8, 16> ContainerOf(const Stream& s);
    std::vector<Stream> mStreams;
    mxflib::UInt8 mFileUmid[32] = {};
    mxflib::UInt8 mMaterialUmid[32] = {};
    // The tracks of the Avid clip the file belongs to (empty: the file's
    // material package lists its own streams).
    std::vector<avid_clip_track> mClipTracks;
    mxflib::UInt8 mLowLevelUmid[32] = {};
    // P2 files: where the identification's company name item goes (0: no
    // fixed place), and the platform padding that puts it there.
    mxflib::Position mIdentificationAt = 0;
    int mIdentificationPad = 0;
    // Every picture and sound stream clip-wrapped (P2 cards); set before
    // the material.
    bool mClipWrapped = false;
    mutable std::mutex mMetaLock;

    // The bytes of sound per edit unit k of a sound stream.
    std::int64_t SoundBytes(std::int64_t unit) const;
    // The application's identification has been given a property (the
    // tests' header hold ends).
    void IdentificationGiven();

private:
    struct Element {
        int stream = 0;
        std::vector<mxflib::UInt8> bytes;
    };
    // The elements of one edit unit in the order of ST 379-1 (picture,
    // sound, data); the system item goes in front when the file has one.
    struct Package {
        std::vector<Element> elements;
    };
    bool Interleaved() const { return mStreams.size() > 1; }
    // Moves the content packages that are whole into the write queue;
    // final: every package, whatever it still lacks.
    void Assemble(bool final);
    bool PackageReady() const;
    Package TakePackage(bool force, bool last);
    // Queues a package for the flush thread (under mQueueLock).
    void Enqueue(Package package);
    // Makes room in a full stream that waits for the others: its oldest
    // package goes with silence or an empty ANC element for what is late.
    void ForcePackages(Stream& full, int size);
    bool TakeOwed(Stream& s, const mxflib::UInt8** data, int* size);
    std::vector<mxflib::UInt8> ElementOf(Stream& s, const mxflib::UInt8* data, int size, bool* absent);
    void Hold(int stream, std::vector<mxflib::UInt8> bytes, bool absent);
    bool WritePackage(Package& p);
    bool Declared(std::size_t i, bool final) const;
    bool MakeList(I_package_list** list, std::vector<I_package*> entries);
    mxflib::Length StreamDuration(std::size_t i, bool final) const;
    std::vector<mxflib::UInt64> EditUnitOffsets() const;
    mxflib::UInt64 ConstantEditUnitBytes(const std::vector<mxflib::UInt64>& offsets) const;
    mxflib::Length ClipDuration(bool final) const;
    bool IndexesPicture() const;
    // The index table segment of the edit units from first on up to end
    // (SIZE_MAX: all written).
    mxflib::DataChunkPtr IndexSegment(std::size_t first = 0, std::size_t end = SIZE_MAX) const;
    // Frame-wrapped files of pictures that are not reordered get a body
    // partition every half second of edit units, whose pack carries the
    // index of the edit units of the partition before: a reader of the
    // growing file finds them without the footer.
    bool SprinklesIndex() const;
    std::size_t UnitsPerPartition() const;
    bool WriteBodyPartition(const mxflib::DataChunkPtr& index);
    mxflib::Position IdentificationOffset();
    void PlaceIdentification();
    mxflib::MDObjectPtr MakeDescriptor(std::size_t i, bool final, mxflib::UInt32 trackId) const;
    mxflib::PartitionPtr BuildPartition(const char* key, bool final);
    mxflib::PackagePtr AddFilePackage(mxflib::Metadata& metadata, bool final, mxflib::Length duration,
                                      std::vector<mxflib::TrackPtr>* fileTracks);
    bool AddMaterialPackage(mxflib::Metadata& metadata, bool final, mxflib::Length duration,
                            const std::vector<mxflib::TrackPtr>& fileTracks);
    // The essence container labels of the file, each once.
    std::vector<mxflib::UL> EssenceContainers(bool final) const;
    // Writes the operational pattern and the essence containers into a pack.
    bool LabelPartition(const mxflib::PartitionPtr& partition, bool final) const;
    bool OpenFile();
    bool WriteHeader();
    // As the first package is queued: what its elements and the pictures
    // behind it say of the streams, for the header.
    void LearnStreams(const Package& first);
    bool OpenLongGop(const Package& first) const;
    bool RelabelBody();
    bool WriteSystemItem();
    // The stages of close.
    void StopWriting();
    void FailLostEssence();
    bool WriteClipLength();
    bool WriteFooter(const mxflib::PartitionPtr& footer);
    bool WriteFinalHeader(const mxflib::PartitionPtr& footer);
    void FlushThread();

    Flavour mFlavour;
    std::string mName;
    std::map<int, std::string> mParameters;
    std::unique_ptr<Material> mMaterial;
    mxflib::Rational mEditRate{25, 1};
    int mSoundFrequency = 48000;
    int mSoundBits = 24;
    int mSoundChannels = 1;
    PackageRef mMaterialPackage, mFilePackage, mLowLevelPackage;
    IdentificationRef mIdentification;
    std::shared_ptr<Assembly> mAssembly;

    std::mutex mFileLock;
    mxflib::MXFFilePtr mFile;
    mxflib::PartitionPtr mHeader;
    bool mHeaderWritten = false;  // flushed: the file is made and its flush thread runs
    // The header waits for the first package, whose pictures say what the
    // header declares of them.
    bool mHeaderPending = false;
    // A P- or B-picture among the first pictures: long GOP in the header
    // written before the essence.
    bool mOpenLongGop = false;
    // The header written before the essence, made as the first package is
    // queued (under mQueueLock) and taken by WriteHeader.
    bool mOpenHeaderMade = false;
    mxflib::PartitionPtr mOpenHeader;
    int mTimecodesWritten = 0;
    // Index: where the body's essence starts in the file and where each
    // content package starts in the essence container.
    mxflib::Position mBodyStart = 0;
    std::vector<mxflib::UInt64> mPackageOffsets;
    // The bytes of the essence container written (partition packs and index
    // segments between them left out), and the edit units whose index is in
    // a body partition.
    mxflib::UInt64 mStreamBytes = 0;
    std::size_t mIndexedUnits = 0;
    // The index entries of MPEG-2 long GOP pictures (ST 381-1): each
    // package's flags and key-frame offset in coded order, the temporal
    // offsets by display position, and the counter they come from.
    std::vector<CodedEntry> mCodedEntries;
    std::vector<mxflib::Int8> mTemporalOffsets;
    mxflib::Mpeg2IndexCounter mMpegIndex;
    bool mPictureParseWarned = false;
    // A P- or B-picture was written: the pictures are long GOP, not I-frame
    // only.
    bool mMpegLongGop = false;
    // The index entry of the picture element of the package at position.
    CodedEntry IndexMpegPicture(const std::vector<mxflib::UInt8>& element, std::int64_t position);
    mxflib::Position mClipLengthAt = 0;  // the BER length of a clip-wrapped element
    // The bytes of the clip-wrapped element written; its length is written
    // as far as they go with every package: a reader of the growing file
    // finds the essence there is.
    mxflib::UInt64 mClipBytes = 0;
    bool WriteGrowingClipLength();
    mxflib::PartitionPtr mBodyPack;      // the body partition pack as written

    std::mutex mQueueLock;
    std::condition_variable mQueueChanged;
    std::deque<Package> mQueue;
    std::int64_t mNextUnit = 0;
    std::vector<PackageLayout> mLayouts;
    std::int64_t mLeftOut = 0;  // data elements beyond the last picture
    bool mWriting = false;
    bool mStop = false;
    bool mClosed = false;
    bool mFailed = false;
    bool mRefusalSaid = false;  // a write refused after the failure was logged
    bool mIdentificationGiven = false;
    std::thread mThread;
};

// A kit file behind one of the file interfaces.
template <class Interface>
class FileOf : public Interface, public KitFile {
public:
    FileOf(Flavour flavour, const std::string& name) : KitFile(flavour, name) {}
    bool set_parameter(int index, const char* text) override { return KitFile::set_parameter(index, text); }
    bool set_material(I_stream_material* material) override { return KitFile::set_material(material); }
    bool flush() override { return KitFile::flush(); }
    bool is_flush_thread_busy() override { return KitFile::is_flush_thread_busy(); }
    bool close() override { return KitFile::close(); }
    bool get_material_packages(I_package_list** list) override { return KitFile::get_material_packages(list); }
    bool get_top_level_source_packages(I_package_list** list) override
    {
        return KitFile::get_top_level_source_packages(list);
    }
    bool get_low_level_source_packages(I_package_list** list) override
    {
        return KitFile::get_low_level_source_packages(list);
    }
    bool get_identifications(I_identification_list** list) override { return KitFile::get_identifications(list); }
    const char* file_name() const override { return KitFile::file_name(); }
};

}  // namespace detail
}  // namespace mxf_tk_2_7
}  // namespace opencube
