// The essence handler of the Sony MXF reader: keeps the picture element of
// the edit unit read (or copies it into a caller's buffer), interleaves the
// one-channel sound elements of an audio request into 32-bit samples, and
// takes the cameras' acquisition metadata from the first vertical-ancillary
// data element that parses. It runs on the thread that drives the reader.
#pragma once

#include "platform/sdk/smdk/Acquisition.h"
#include "platform/sdk/smdk/Handlers.h"
#include "platform/sdk/smdk/Metadata.h"
#include "qemcore/Blob.h"

#include <cstdint>
#include <memory>
#include <vector>

// The metadata handler of the Sony MXF reader: builds the master metadata
// from the header metadata, records the constant edit-unit size of the
// index, and keeps the camera unit metadata of the first system item whose
// picture metadata parses.
class OmekMxfSmdkMetadataHandler : public smdk::SMDKMetadataHandler,
                                   public smdk::MXFSDTICPSystemHandler,
                                   public smdk::MXFIndexHandler {
public:
    void model(const smdk::MetadataRootList& roots) override;
    void pictureMetadata(const smdk::PictureMetadataItem& item) override;
    void indexTableSegment(const mxflib::IndexSegment& segment) override;

    const std::shared_ptr<smdk::SMDKMasterMetadata>& MasterMetadata() const { return mMasterMetadata; }
    const std::shared_ptr<smdk::CameraUnitMetadata>& CameraMetadata() const { return mCameraMetadata; }
    std::uint32_t EditUnitByteCount() const { return mEditUnitByteCount; }

private:
    std::shared_ptr<smdk::SMDKMasterMetadata> mMasterMetadata;
    std::shared_ptr<smdk::CameraUnitMetadata> mCameraMetadata;
    bool mPictureMetadataFlag = false;
    std::uint32_t mEditUnitByteCount = 0;
};

class OmekMxfSmdkGCEssenceHandler : public smdk::MXFGCEssenceHandler {
public:
    bool filter(const smdk::ElementKey& key) override;
    void pictureElement(const smdk::ElementKey& key, const std::uint8_t* data, std::uint32_t length) override;
    void soundElement(const smdk::ElementKey& key, const std::uint8_t* data, std::uint64_t length) override;
    void dataElement(const smdk::ElementKey& key, const std::uint8_t* data, std::uint32_t length) override;
    // The direct destination when the picture fits it, else the kept
    // picture's memory: the reader reads the element straight there.
    std::uint8_t* pictureDestination(const smdk::ElementKey& key, std::uint64_t length) override;

    void SetWanted(bool pictures, bool sounds, bool data);
    // The clip's audio layout.
    void SetAudio(int channels, int bits);
    // A sample request: count frames from wantedStart into out (capacity
    // bytes of interleaved 32-bit samples), the first edit unit read starting
    // at firstSample. All zero puts the handler into counting mode, where a
    // sound element only reports its samples per channel.
    void SetRequest(int* out, std::int64_t capacity, std::int64_t firstSample, std::int64_t wantedStart,
                    std::int64_t wantedCount);
    // Sample frames written so far (counting mode: samples of one channel in
    // the last sound element).
    std::int64_t Delivered() const { return mDelivered; }

    // The next picture element goes into buffer (cut to capacity) instead of
    // being kept; Copied() tells how many bytes it got.
    void SetDestination(char* buffer, std::int64_t capacity);
    std::int64_t Copied() const { return mCopied; }
    // The last picture element kept; false when none.
    bool GetPicture(const char*& data, int& length);

    // The acquisition metadata bytes of the first vertical-ancillary element
    // that parsed (empty when none carried any), and whether one has.
    const std::vector<std::uint8_t>& AcquisitionPayload() const { return mAcquisition; }
    bool HasDataElement() const { return mDataFlag; }
    // The camera unit metadata of that element; null when it had none.
    const std::shared_ptr<smdk::CameraUnitMetadata>& CameraMetadata() const { return mCameraMetadata; }

private:
    bool mWantPictures = false;
    bool mWantSounds = false;
    bool mWantData = false;
    QemCore::Blob mPicture;
    int mPictureLength = 0;
    char* mDestination = nullptr;
    std::int64_t mDestinationCapacity = 0;
    std::int64_t mCopied = 0;
    int* mOutput = nullptr;
    std::int64_t mOutputCapacity = 0;
    int mChannels = 0;
    int mBits = 0;
    int mChannelCounter = 0;
    std::int64_t mFirstSample = 0;
    std::int64_t mWantedStart = 0;
    std::int64_t mWantedCount = 0;
    std::int64_t mDelivered = 0;
    std::vector<std::uint8_t> mAcquisition;
    std::shared_ptr<smdk::CameraUnitMetadata> mCameraMetadata;
    bool mDataFlag = false;
};
