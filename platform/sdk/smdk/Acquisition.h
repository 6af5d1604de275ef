// Camera acquisition metadata: the sets that cameras carry in the picture
// metadata item of a system item or, split over numbered ancillary packets,
// in a vertical-ancillary data element (record kind 136).
//
// The bytes are a run of sets: a 16-byte set key, a BER length and the
// set's items, each a 2-byte tag, a 2-byte length and the value (all
// big-endian). Set keys (version byte ignored):
//   camera unit    06 0E 2B 34 02 53 01 01 0C 02 01 01 02 00 00 00
//   lens unit      06 0E 2B 34 02 53 01 01 0C 02 01 01 01 00 00 00
//   user defined   06 0E 2B 34 02 53 01 01 0C 02 01 01 7F 00 00 00
// Camera unit items read here: 0x810B ISO sensitivity (16-bit), 0x810D auto
// white balance mode (8-bit), 0x810E white balance in kelvin (16-bit),
// 0x8115 exposure index of the photometer (16-bit). Other sets and items
// are skipped; a set or item that runs past its bytes ends the parse with
// the objects found before it.
#pragma once

#include "platform/sdk/smdk/Handlers.h"

#include <cstdint>
#include <istream>
#include <list>
#include <memory>
#include <streambuf>
#include <vector>

namespace util {

// A read-only stream buffer over the bytes of a vector (which it keeps).
// Seeking to a position outside [0, size], or in a buffer over an empty
// vector, yields the failure position -1.
class vector_streambuf : public std::streambuf {
public:
    explicit vector_streambuf(std::vector<char> bytes);

protected:
    pos_type seekoff(off_type offset, std::ios_base::seekdir way, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

private:
    std::vector<char> mBytes;
};

// An input stream owning its vector_streambuf.
class vector_istream : public std::istream {
public:
    explicit vector_istream(std::vector<char> bytes) : std::istream(nullptr), mBuffer(std::move(bytes))
    {
        rdbuf(&mBuffer);
    }

private:
    vector_streambuf mBuffer;
};

}  // namespace util

namespace smdk {

class AcquisitionMetadataObject {
public:
    virtual ~AcquisitionMetadataObject() = default;
};

class CameraUnitMetadata : public AcquisitionMetadataObject {
public:
    bool hasWhiteBalance() const { return mHasWhiteBalance; }
    std::uint16_t getWhiteBalance() const { return mWhiteBalance; }
    bool hasAutoWhiteBalanceMode() const { return mHasAutoWhiteBalanceMode; }
    std::uint8_t getAutoWhiteBalanceMode() const { return mAutoWhiteBalanceMode; }
    bool hasISOSensitivity() const { return mHasIso; }
    std::uint16_t getISOSensitivity() const { return mIso; }
    bool hasExposureIndexOfPhotoMeter() const { return mHasExposureIndex; }
    std::uint16_t getExposureIndexOfPhotoMeter() const { return mExposureIndex; }

    void setWhiteBalance(std::uint16_t v) { mHasWhiteBalance = true, mWhiteBalance = v; }
    void setAutoWhiteBalanceMode(std::uint8_t v) { mHasAutoWhiteBalanceMode = true, mAutoWhiteBalanceMode = v; }
    void setISOSensitivity(std::uint16_t v) { mHasIso = true, mIso = v; }
    void setExposureIndexOfPhotoMeter(std::uint16_t v) { mHasExposureIndex = true, mExposureIndex = v; }

private:
    bool mHasWhiteBalance = false;
    std::uint16_t mWhiteBalance = 0;
    bool mHasAutoWhiteBalanceMode = false;
    std::uint8_t mAutoWhiteBalanceMode = 0;
    bool mHasIso = false;
    std::uint16_t mIso = 0;
    bool mHasExposureIndex = false;
    std::uint16_t mExposureIndex = 0;
};

class LensUnitMetadata : public AcquisitionMetadataObject {
};

class UserDefinedAcquisitionMetadata : public AcquisitionMetadataObject {
};

using AcquisitionMetadataList = std::list<std::shared_ptr<AcquisitionMetadataObject>>;

// A record of ancillary bytes: kind 136 holds acquisition metadata sets.
struct AcquisitionRecord {
    std::uint32_t kind = 0;
    std::vector<std::uint8_t> bytes;
};
constexpr std::uint32_t kAcquisitionRecordKind = 136;

class MXFAcquisitionMetadataModelParser {
public:
    // Appends the objects of the item's (or the kind-136 records') sets.
    void parse(AcquisitionMetadataList& out, const PictureMetadataItem& item);
    void parse(AcquisitionMetadataList& out, const std::vector<AcquisitionRecord>& records);
};

std::shared_ptr<MXFAcquisitionMetadataModelParser> createMXFAcquisitionMetadataModelParser();

// The set keys, and the bytes of one camera unit set with the items whose
// values are given (negative: left out); for writers of test files.
ElementKey CameraUnitSetKey();
ElementKey LensUnitSetKey();
ElementKey UserDefinedSetKey();
std::vector<std::uint8_t> CameraUnitSetBytes(int whiteBalance, int autoWhiteBalanceMode, int iso, int exposureIndex);

}  // namespace smdk
