/*
 * Takes the callbacks of the Sony SDK's reader and leaves their results in members that the clip
 * queries after a read. One handler gathers header, index and system-item metadata, the other
 * picture, sound and data elements. Before a read the caller chooses the wanted kinds and sets the
 * audio layout and request, or a picture destination, because the callbacks consult that state.
 * Callbacks that parse metadata or convert sound catch exceptions themselves, so a damaged item is
 * logged and does not unwind through the SDK.
 */
#include "omek/kits/OmekMxfSmdkHandlers.h"

#include "omek/kits/OmekKitsLog.h"
#include "omek/pixel/AudioPlanar.h"
#include "platform/mxflib/Index.h"
#include "platform/sdk/smdk/St436.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace {

// Compared as a whole label: byte 8 is 0x0E where the generic container prefix has 0x0D, so
// ItemType answers -1 for it and the item-type tests in filter would miss these pictures.
const smdk::ElementKey kSonyPicture = { 0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x00,
                                        0x0E, 0x06, 0x7F, 0x03, 0x15, 0x01, 0x7F, 0x00 };
const smdk::ElementKey kVancElement = { 0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x00,
                                        0x0D, 0x01, 0x03, 0x01, 0x17, 0x01, 0x02, 0x01 };

// The generic container element's item type (byte 12), -1 for another key.
int ItemType(const smdk::ElementKey& key)
{
    static const std::uint8_t prefix[12] = { 0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x00,
                                             0x0D, 0x01, 0x03, 0x01 };
    // Byte 7 of a SMPTE label is the registry version and may differ between files, so it is left
    // out; the other eleven bytes must agree. kVancElement passes and gives 0x17.
    for (int i = 0; i < 12; ++i)
        if (i != 7 && key[i] != prefix[i])
            return -1;
    return key[12];
}

// Walks parsed acquisition metadata: a camera unit set replaces the kept
// one, lens unit and user defined sets are only reported.
void TakeAcquisitionObjects(const smdk::AcquisitionMetadataList& objects,
                            std::shared_ptr<smdk::CameraUnitMetadata>& camera, const char* where)
{
    for (const auto& object : objects) {
        // With several camera units in one list the last one stays. An object of none of the three
        // kinds, or a null entry, fails every cast and is passed over silently.
        if (auto c = std::dynamic_pointer_cast<smdk::CameraUnitMetadata>(object)) {
            camera = c;
            GlobalOmekLog.Logf(OmekLogTrace, __LINE__, "%scamera unit metadata found in %s", OMEK_MXF_SMDK_SOURCE,
                               where);
        } else if (std::dynamic_pointer_cast<smdk::LensUnitMetadata>(object)) {
            GlobalOmekLog.Logf(OmekLogTrace, __LINE__, "%slens unit metadata found in %s", OMEK_MXF_SMDK_SOURCE,
                               where);
        } else if (std::dynamic_pointer_cast<smdk::UserDefinedAcquisitionMetadata>(object)) {
            GlobalOmekLog.Logf(OmekLogTrace, __LINE__, "%suser defined acquisition metadata found in %s",
                               OMEK_MXF_SMDK_SOURCE, where);
        }
    }
}

}  // namespace

void OmekMxfSmdkMetadataHandler::model(const smdk::MetadataRootList& roots)
{
    try {
        // Without roots the master metadata stays as it was, and so it does after a throw, because
        // the assignment comes last.
        if (roots.empty())
            return;
        auto preface = std::dynamic_pointer_cast<smdk::Preface>(roots.front());
        mMasterMetadata = smdk::createSMDKMasterMetadata(preface);
    } catch (const std::exception& e) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          OMEK_MXF_SMDK_SOURCE "OmekMxfSmdkMetadataHandler::model - exception caught");
        GlobalOmekLog.Log(OmekLogTrace, __LINE__, e.what());
    } catch (...) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          OMEK_MXF_SMDK_SOURCE "OmekMxfSmdkMetadataHandler::model - unknown exception caught");
    }
}

void OmekMxfSmdkMetadataHandler::pictureMetadata(const smdk::PictureMetadataItem& item)
{
    // One item is enough: once a parse has succeeded, the system items of later edit units are
    // skipped and the kept camera metadata no longer changes.
    if (mPictureMetadataFlag)
        return;
    try {
        auto parser = smdk::createMXFAcquisitionMetadataModelParser();
        if (parser) {
            smdk::AcquisitionMetadataList objects;
            parser->parse(objects, item);
            TakeAcquisitionObjects(objects, mCameraMetadata, "METADATA");
        }
        // Set after the parse, so an exception leaves the flag clear and the next system item is
        // tried. A parse that yields no camera unit sets it too.
        mPictureMetadataFlag = true;
    } catch (const std::exception& e) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          OMEK_MXF_SMDK_SOURCE "OmekMxfSmdkMetadataHandler::pictureMetadata - exception caught");
        GlobalOmekLog.Log(OmekLogTrace, __LINE__, e.what());
    } catch (...) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          OMEK_MXF_SMDK_SOURCE "OmekMxfSmdkMetadataHandler::pictureMetadata - unknown exception caught");
    }
}

void OmekMxfSmdkMetadataHandler::indexTableSegment(const mxflib::IndexSegment& segment)
{
    // The first non-zero size wins. A segment with 0, which in MXF means edit units of varying
    // size, leaves the place open for a later segment.
    if (mEditUnitByteCount == 0)
        mEditUnitByteCount = segment.EditUnitByteCount;
}

bool OmekMxfSmdkGCEssenceHandler::filter(const smdk::ElementKey& key)
{
    // Pictures, sounds and data are each accepted under two item types that differ in the high
    // digit, such as 0x06 and 0x16 for sound; pictures also under 0x18 and the Sony label. Until
    // SetWanted is called the three flags are false and every element is refused.
    const int type = ItemType(key);
    if (mWantPictures && (smdk::SameLabel(key, kSonyPicture) || type == 0x15 || type == 0x05 || type == 0x18))
        return true;
    if (mWantSounds && (type == 0x16 || type == 0x06))
        return true;
    return mWantData && (type == 0x17 || type == 0x07);
}

void OmekMxfSmdkGCEssenceHandler::SetWanted(bool pictures, bool sounds, bool data)
{
    mWantPictures = pictures;
    mWantSounds = sounds;
    mWantData = data;
}

void OmekMxfSmdkGCEssenceHandler::SetAudio(int channels, int bits)
{
    mChannels = channels;
    mBits = bits;
}

void OmekMxfSmdkGCEssenceHandler::SetRequest(int* out, std::int64_t capacity, std::int64_t firstSample,
                                             std::int64_t wantedStart, std::int64_t wantedCount)
{
    // The buffer stays the caller's and must outlive the reads that serve the request. Both
    // counters restart, so a request broken off between two channels cannot shift the channels of
    // the next one.
    mOutput = out;
    mOutputCapacity = capacity;
    mFirstSample = firstSample;
    mWantedStart = wantedStart;
    mWantedCount = wantedCount;
    mDelivered = 0;
    mChannelCounter = 0;
}

void OmekMxfSmdkGCEssenceHandler::SetDestination(char* buffer, std::int64_t capacity)
{
    mDestination = buffer;
    // A null buffer returns the handler to keeping pictures itself. The destination serves one
    // picture: pictureElement clears it after use.
    mDestinationCapacity = buffer ? capacity : 0;
    mCopied = 0;
}

bool OmekMxfSmdkGCEssenceHandler::GetPicture(const char*& data, int& length)
{
    // Asks the blob for the length it already holds, relying on Request to leave the content in
    // place. The pointer belongs to the handler and holds good until the next picture is taken.
    data = mPictureLength > 0 ? mPicture.Request(mPictureLength) : nullptr;
    length = data ? mPictureLength : 0;
    return data != nullptr;
}

std::uint8_t* OmekMxfSmdkGCEssenceHandler::pictureDestination(const smdk::ElementKey&, std::uint64_t length)
{
    // A picture larger than the caller's buffer gets no direct destination; pictureElement then
    // copies the part that fits from the reader's own memory.
    if (mDestination)
        return static_cast<std::int64_t>(length) <= mDestinationCapacity ? reinterpret_cast<std::uint8_t*>(mDestination)
                                                                           : nullptr;
    // The blob is sized with an int, so an empty element or one above 0x7FFFFFFF bytes is refused
    // before the cast.
    if (length == 0 || length > 0x7FFFFFFFu)
        return nullptr;
    return reinterpret_cast<std::uint8_t*>(mPicture.Request(static_cast<int>(length)));
}

void OmekMxfSmdkGCEssenceHandler::pictureElement(const smdk::ElementKey&, const std::uint8_t* data,
                                                 std::uint32_t length)
{
    if (mDestination) {
        // The caller's buffer gets what fits of the picture (it may have
        // been read there already).
        const std::int64_t n = std::min<std::int64_t>(length, std::max<std::int64_t>(mDestinationCapacity, 0));
        // When the element was read straight into the buffer, source and target are the same
        // memory and memcpy must not be called on it.
        if (n > 0 && data && data != reinterpret_cast<const std::uint8_t*>(mDestination))
            std::memcpy(mDestination, data, static_cast<std::size_t>(n));
        mCopied = data ? n : 0;
        mDestination = nullptr;
        mDestinationCapacity = 0;
        return;
    }
    // An empty element drops the kept picture, so GetPicture answers false instead of handing out
    // the one before.
    if (length == 0) {
        mPictureLength = 0;
        return;
    }
    char* kept = length <= 0x7FFFFFFFu ? mPicture.Request(static_cast<int>(length)) : nullptr;
    if (!kept || (!data && length > 0)) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          OMEK_MXF_SMDK_SOURCE "OmekMxfSmdkGCEssenceHandler::pictureElement - !mPicture.Request( length )");
        return;
    }
    if (length > 0 && data != reinterpret_cast<const std::uint8_t*>(kept))
        std::memcpy(kept, data, length);
    mPictureLength = static_cast<int>(length);
}

void OmekMxfSmdkGCEssenceHandler::soundElement(const smdk::ElementKey&, const std::uint8_t* data, std::uint64_t length)
{
    try {
        // Stored bytes a sample: 20-bit samples take 3.
        const int bytes = (mBits + 7) / 8;
        const bool counting = !mOutput && mOutputCapacity == 0 && mFirstSample == 0 && mWantedStart == 0 &&
                              mWantedCount == 0;
        if (counting) {
            // For 24-bit sound an element of 4806 bytes gives 4806 / 3 = 1602 samples. Unset bits
            // give 0 instead of a division by zero.
            mDelivered = bytes > 0 ? static_cast<std::int64_t>(length / static_cast<std::uint64_t>(bytes)) : 0;
            return;
        }
        // Refusing 8 bits and less also guarantees that bytes is at least 2 for the division
        // below. Elements arriving after the request is filled are ignored.
        if (mChannels < 1 || mBits <= 8 || !mOutput || mOutputCapacity < 1 || length == 0 || !data ||
            mDelivered >= mWantedCount)
            return;
        const std::int64_t m = static_cast<std::int64_t>(length / static_cast<std::uint64_t>(bytes));
        // Samples before the wanted start are skipped in the first edit unit. mDelivered stays 0
        // until its last channel is done, so each channel skips the same number.
        const std::int64_t skip = mDelivered == 0 ? mWantedStart - mFirstSample : 0;
        // Example: the first unit starts at 1602, 3000 frames are wanted from 2000, and units hold
        // 1601, 1602 and 1601 samples. The skip is 398, and the runs are 1203, 1602 and 195
        // frames.
        const std::int64_t n = std::min(mWantedCount - mDelivered, m - skip);
        if (n <= 0 || n > m) {
            GlobalOmekLog.Logf(OmekLogError, __LINE__,
                               OMEK_MXF_SMDK_SOURCE "OmekMxfSmdkGCEssenceHandler::soundElement - "
                                                    "samples_this_run <= 0 || samples_this_run > samples (%lld)",
                               static_cast<long long>(n));
            return;
        }
        // A negative skip can pass the test above when few frames are wanted, so it is tested by
        // itself; it would point before the element's data.
        if (skip < 0 || skip > m) {
            GlobalOmekLog.Logf(OmekLogError, __LINE__,
                               OMEK_MXF_SMDK_SOURCE "OmekMxfSmdkGCEssenceHandler::soundElement - "
                                                    "samples_to_skip < 0 || samples_to_skip > samples (%lld)",
                               static_cast<long long>(skip));
            return;
        }
        // Offsets here are bytes, while the pointer below advances in ints. Four channels with
        // 1203 frames delivered give 19248 bytes and 4812 ints.
        const std::int64_t offset = static_cast<std::int64_t>(mChannels) * mDelivered * 4;
        const std::int64_t room = mOutputCapacity - offset;
        const std::int64_t inSize = static_cast<std::int64_t>(length) - skip * bytes;
        const bool ok = room > 0 && room <= 0x7FFFFFFF && n <= 0x7FFFFFFF &&
                        QemCore::ImportAudioFrames(mOutput + mChannels * mDelivered, static_cast<int>(room),
                                                   mChannelCounter, mChannels, data + skip * bytes,
                                                   static_cast<int>(std::min<std::int64_t>(inSize, 0x7FFFFFFF)), 0,
                                                   1, 0, mBits, true, static_cast<int>(n), 1);
        if (!ok) {
            GlobalOmekLog.Logf(OmekLogTrace, __LINE__,
                               OMEK_MXF_SMDK_SOURCE "OmekMxfSmdkGCEssenceHandler::soundElement - "
                                                    "QemCore::ImportAudioFrames() failed (channel %d)",
                               mChannelCounter);
            return;
        }
        // Elements of an edit unit are taken as channels in order of arrival. The frame position
        // moves after the last channel, so the channels before it write to the same frames.
        if (++mChannelCounter >= mChannels) {
            mDelivered += n;
            mChannelCounter = 0;
        }
    } catch (const std::exception& e) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          OMEK_MXF_SMDK_SOURCE "OmekMxfSmdkGCEssenceHandler::soundElement - exception caught");
        GlobalOmekLog.Log(OmekLogTrace, __LINE__, e.what());
    } catch (...) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          OMEK_MXF_SMDK_SOURCE "OmekMxfSmdkGCEssenceHandler::soundElement - unknown exception caught");
    }
}

void OmekMxfSmdkGCEssenceHandler::dataElement(const smdk::ElementKey& key, const std::uint8_t* data,
                                              std::uint32_t length)
{
    if (mDataFlag || !smdk::SameLabel(key, kVancElement))
        return;
    try {
        const auto packets = smdk::ParseSt436Packets(data, length);
        // An element without packets leaves the flag clear, so the search goes on with the next
        // one.
        if (packets.empty())
            return;
        auto parser = smdk::createMXFAcquisitionMetadataModelParser();
        if (!parser)
            return;
        mAcquisition = smdk::CollectAcquisitionPayload(packets);
        if (!mAcquisition.empty()) {
            // The payload is wrapped as a single record because the parser takes a list of
            // records.
            std::vector<smdk::AcquisitionRecord> records(1);
            records[0].kind = smdk::kAcquisitionRecordKind;
            records[0].bytes = mAcquisition;
            smdk::AcquisitionMetadataList objects;
            parser->parse(objects, records);
            TakeAcquisitionObjects(objects, mCameraMetadata, "DATA ELEMENT");
        }
        // Set even when the packets carried no acquisition payload: the search ends here with an
        // empty payload.
        mDataFlag = true;
    } catch (const std::exception& e) {
        // A malformed element leaves the flag clear: the next one is tried.
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          OMEK_MXF_SMDK_SOURCE "OmekMxfSmdkGCEssenceHandler::dataElement - exception caught");
        GlobalOmekLog.Log(OmekLogTrace, __LINE__, e.what());
    } catch (...) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          OMEK_MXF_SMDK_SOURCE "OmekMxfSmdkGCEssenceHandler::dataElement - unknown exception caught");
    }
}
