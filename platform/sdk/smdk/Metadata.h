// The header metadata of a file as the SDK layer hands it out: the Preface
// (read through the MXF layer, whose dictionary the program loads before
// reading metadata) and the master metadata, the facts of the file that the
// reader's users query.
//
// Essence kinds come from the picture coding label of the picture
// descriptor (the version byte is ignored):
//   2 HDCAM SR   06 0E 2B 34 04 01 01 xx 04 01 02 02 01 20 xx xx
//                (MPEG-4 visual, studio profile pictures)
//   4 Sony RAW   06 0E 2B 34 04 01 01 xx 0E 06 04 01 02 04 cc cc
//                (bytes 14 and 15: the RAW picture coding code, big-endian)
//   5 XAVC       06 0E 2B 34 04 01 01 xx 04 01 02 02 01 31 xx xx or ... 01 32
//                (AVC pictures)
//   0 any other picture coding, 1 a file without a picture descriptor.
#pragma once

#include "platform/mxflib/Metadata.h"
#include "platform/mxflib/Partition.h"
#include "platform/sdk/smdk/Handlers.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace smdk {

enum EssenceKind : int {
    EssenceKindUnknown = 0,
    EssenceKindNoPicture = 1,
    EssenceKindHdcamSr = 2,
    EssenceKindSonyRaw = 4,
    EssenceKindXavc = 5,
};

// Picture coding labels of the kinds above (version byte 0x0A); the RAW
// label carries code in bytes 14 and 15.
ElementKey HdcamSrCodingLabel();
ElementKey SonyRawCodingLabel(std::uint16_t code);
ElementKey XavcCodingLabel();

class Preface : public MetadataRoot {
public:
    Preface(const mxflib::PartitionPtr& partition, const mxflib::MetadataPtr& metadata)
        : mPartition(partition), mMetadata(metadata)
    {
    }
    const mxflib::MetadataPtr& metadata() const { return mMetadata; }

private:
    mxflib::PartitionPtr mPartition;  // owns the sets the metadata refers to
    mxflib::MetadataPtr mMetadata;
};

struct SMDKRational {
    std::int32_t numerator = 0;
    std::int32_t denominator = 0;
};

class SMDKMasterMetadata {
public:
    virtual ~SMDKMasterMetadata() = default;
    virtual int getEssenceKind() const = 0;
    virtual SMDKRational getEditRate() const = 0;
    // (width, height)
    virtual std::pair<std::uint32_t, std::uint32_t> getStoredSize() const = 0;
    virtual bool isProgressive() const = 0;
    virtual bool isRgb() const = 0;
    virtual std::uint16_t getRawBitstreamCode() const = 0;
    // Channels of all sound tracks, 0 without audio.
    virtual std::uint32_t getAudioChannelCount() const = 0;
    virtual std::uint32_t getAudioBits() const = 0;
    virtual SMDKRational getAudioSampleRate(int track) const = 0;
    virtual bool isDropFrame() const = 0;
    virtual std::int64_t getStartTimecode() const = 0;
    // Edit units; 0 or less when the file gives none.
    virtual std::int64_t getDuration() const = 0;
};

// The master metadata of a Preface; null (logged) when it has no packages.
std::shared_ptr<SMDKMasterMetadata> createSMDKMasterMetadata(const std::shared_ptr<Preface>& preface);

}  // namespace smdk
