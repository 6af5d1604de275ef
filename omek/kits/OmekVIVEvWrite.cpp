// OmekVIVEv writing: the adapters of each flavour (one file, an Avid OP-Atom
// file per essence, a P2 card's files), frames and sound handed to them, the
// MXF ancillary packet record, and closing.
#include "omek/kits/OmekVIVEv.h"

#include "omek/io/OmekImage.h"
#include "omek/io/OmekSound.h"
#include "omek/io/OmekWrapContext.h"
#include "omek/kits/OmekKitsLog.h"
#include "omek/kits/OmekVIVEvImp.h"
#include "platform/qemlog/OmekLog.h"
#include "platform/sdk/vivev/mxf_tk.h"
#include "qemcore/OmekOption.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

namespace mxftk = opencube::mxf_tk_2_7;

namespace {

#define WRITE_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_VIVEV_SOURCE text)
#define WRITE_TRACE(text, value) GlobalOmekLog.Log(OmekLogTrace, (value), OMEK_VIVEV_SOURCE text)

constexpr std::size_t kMaxWriters = 17;

std::string NameOfFrame0(OmekVIVEv& clip)
{
    std::unique_ptr<char[]> name(clip.GetName(0));
    return name ? std::string(name.get()) : std::string();
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// 32-bit interleaved samples to the stored sample format (the upper 16 or
// 24 bits, 16-bit in the clip's byte order, 24-bit little-endian), planar or
// interleaved over the clip's channels. Channels the input lacks stay as
// they are in out.
void ConvertSoundSamples(std::uint8_t* out, const int* in, int samples, int channels, int clipChannels, int bps,
                         bool planar, bool littleEndian)
{
    const int used = std::min(clipChannels, channels);
    for (int s = 0; s < samples; ++s) {
        if (channels < clipChannels)
            WRITE_TRACE("OmekVIVEv::SaveAudioFrames - bloating file", s);
        for (int c = 0; c < used; ++c) {
            const auto value = static_cast<std::uint32_t>(in[static_cast<std::size_t>(s) * channels + c]);
            std::uint8_t* at = out + (planar ? (static_cast<std::size_t>(c) * samples + s) * bps
                                             : (static_cast<std::size_t>(s) * clipChannels + c) * bps);
            if (bps == 2) {
                const auto word = static_cast<std::uint16_t>(value >> 16);
                at[littleEndian ? 0 : 1] = static_cast<std::uint8_t>(word & 0xFF);
                at[littleEndian ? 1 : 0] = static_cast<std::uint8_t>(word >> 8);
            } else {
                at[0] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
                at[1] = static_cast<std::uint8_t>((value >> 16) & 0xFF);
                at[2] = static_cast<std::uint8_t>((value >> 24) & 0xFF);
            }
        }
    }
}

}  // namespace

void OmekVIVEv::ConvertSound(std::uint8_t* out, const int* in, int samples, int channels, int clipChannels, int bps,
                             bool planar) const
{
    ConvertSoundSamples(out, in, samples, channels, clipChannels, bps, planar, mLittleEndian);
}

int OmekVIVEv::GetVideoQualityLevel() const
{
    int level = 0;
    if (mOptions)
        OmekOption("videoquality_level", level, mOptions);
    return level;
}

VIVEvImp* OmekVIVEv::GetActiveImp()
{
    return mImps.empty() ? nullptr : mImps[0].get();
}

bool OmekVIVEv::InitImpObject()
{
    if (!mImps.empty())
        return true;
    if (mFileType == TypeAvidOpAtom) {
        if (!CreateAvidOpAtomVIVEvImpArray()) {
            WRITE_ERROR("OmekVIVEv::InitImpObject - CreateAvidOpAtomVIVEvImpArray() failed!");
            return false;
        }
        return true;
    }
    if (mFileType == TypeP2) {
        if (!CreateP2VIVEvImpArray()) {
            WRITE_ERROR("OmekVIVEv::InitImpObject - CreateP2VIVEvImpArray() failed!");
            return false;
        }
        if (!mEncodeVideoTo && !mImps[0]->StartP2Shot(P2CardRoot(), mP2BaseName)) {
            WRITE_ERROR("OmekVIVEv::InitImpObject - StartP2Shot() failed!");
            mImps.clear();
            return false;
        }
        return true;
    }
    const std::string name = NameOfFrame0(*this);
    if (name.empty()) {
        WRITE_ERROR("OmekVIVEv::InitImpObject - GetName() failed!");
        return false;
    }
    std::unique_ptr<VIVEvImp> imp(new (std::nothrow) VIVEvImp(*this, name));
    if (!imp) {
        WRITE_ERROR("OmekVIVEv::InitImpObject - new class MxfImp() failed");
        return false;
    }
    mImps.push_back(std::move(imp));
    return true;
}

bool OmekVIVEv::CreateAvidOpAtomVIVEvImpArray()
{
    const std::string name = NameOfFrame0(*this);
    if (name.empty()) {
        WRITE_ERROR("OmekVIVEv::CreateAvidOpAtomVIVEvImpArray - GetName() failed!");
        return false;
    }
    const bool audioOnly = mEssenceType == Omek::EssenceTypeAudio || !mHasVideo;
    const int channels = mHasAudio ? std::max(0, mAudio.mChannels) : 0;
    const std::size_t count = static_cast<std::size_t>(audioOnly ? channels : channels + 1);
    if (count == 0 || count > kMaxWriters) {
        WRITE_ERROR("OmekVIVEv::CreateAvidOpAtomVIVEvImpArray - unsupported number of files");
        return false;
    }
    std::vector<std::unique_ptr<VIVEvImp>> imps;
    for (std::size_t i = 0; i < count; ++i) {
        std::string file = name;
        const bool video = !audioOnly && i == 0;
        if (!video && !CreateAvidOpAtomAudioFileName(file, static_cast<int>(audioOnly ? i : i - 1), false)) {
            WRITE_ERROR("OmekVIVEv::CreateAvidOpAtomVIVEvImpArray - CreateAvidOpAtomAudioFileName() failed");
            return false;
        }
        imps.emplace_back(new (std::nothrow) VIVEvImp(*this, file));
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!imps[i]) {
            WRITE_ERROR("OmekVIVEv::CreateAvidOpAtomVIVEvImpArray - new class VIVEvImp() failed");
            return false;
        }
        if (!imps[i]->Create(!audioOnly && i == 0)) {
            WRITE_ERROR("OmekVIVEv::CreateAvidOpAtomVIVEvImpArray - mpVIVEvImpArray[i]->Create( i==0 ) failed");
            return false;
        }
    }
    mxftk::I_mxf_file_list* list = nullptr;
    if (!mxftk::GetEmptyMxfFileListInterface(&list) || !list) {
        WRITE_ERROR("OmekVIVEv::CreateAvidOpAtomVIVEvImpArray - GetEmptyMxfFileListInterface() failed!");
        LogVivEvErrors();
        return false;
    }
    for (auto& imp : imps)
        list->add(static_cast<mxftk::I_avid_op_atom_file*>(imp->GetKitFile()));
    mxftk::I_op_atom_assembler* assembler = nullptr;
    if (!mxftk::NewOpAtomAssemblerInterface(&assembler, list) || !assembler) {
        WRITE_ERROR("OmekVIVEv::CreateAvidOpAtomVIVEvImpArray - NewOpAtomAssemblerInterface() failed!");
        LogVivEvErrors();
        mxftk::FreeMxfFileListInterface(&list);
        return false;
    }
    mxftk::FreeOpAtomAssemblerInterface(&assembler);
    mxftk::FreeMxfFileListInterface(&list);
    for (auto& imp : imps)
        if (!imp->OverwriteLowLevelSourcePackageName())
            WRITE_TRACE("OmekVIVEv::CreateAvidOpAtomVIVEvImpArray - OverwriteLowLevelSourcePackageName() failed",
                        __LINE__);
    if (!imps[0]->OverwriteMaterialPackageName())
        WRITE_TRACE("OmekVIVEv::CreateAvidOpAtomVIVEvImpArray - OverwriteMaterialPackageName() failed", __LINE__);
    // Each file of the clip writes its header now, so that its essence has
    // a place to go.
    for (auto& imp : imps) {
        mxftk::I_mxf_file* file = imp->GetKitFile();
        if (!file || !file->flush()) {
            WRITE_ERROR(
                "VIVEvImp::CreateAvidOpAtomVIVEvImpArray - mpVIVEvImpArray[i]->mpAvidOpAtomFile->flush() failed!");
            LogVivEvErrors();
            return false;
        }
    }
    mImps = std::move(imps);
    return true;
}

bool OmekVIVEv::CreateP2VIVEvImpArray()
{
    std::string path = NameOfFrame0(*this);
    if (path.empty()) {
        WRITE_ERROR("OmekVIVEv::CreateP2VIVEvImpArray - GetName() failed!");
        return false;
    }
    const std::string frame0 = path;
    std::string base;
    if (!CreateP2VideoFileName(path, base, mP2Uuid, true)) {
        WRITE_ERROR("OmekVIVEv::CreateP2VIVEvImpArray - CreateP2VideoFileName( video_file_name ) failed.");
        return false;
    }
    int bytes = 0;
    for (std::size_t i = 0; i + 1 < mP2Uuid.size() && bytes < 16; i += 2) {
        const int high = HexValue(mP2Uuid[i]), low = HexValue(mP2Uuid[i + 1]);
        if (high < 0 || low < 0)
            break;
        mP2UuidBytes[bytes++] = static_cast<unsigned char>(high * 16 + low);
    }
    if (bytes < 16) {
        WRITE_ERROR("OmekVIVEv::CreateP2VIVEvImpArray - Kumu::hex2bin() failed.");
        return false;
    }
    const std::size_t contents = path.rfind("CONTENTS");
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (contents == std::string::npos) {
        WRITE_ERROR("OmekVIVEv::CreateP2VIVEvImpArray - video_file_name.rfind( \"/CONTENTS\" ) failed.");
        return false;
    }
    if (slash == std::string::npos || dot == std::string::npos || !(contents < slash && slash < dot)) {
        WRITE_ERROR("OmekVIVEv::CreateP2VIVEvImpArray - Something wrong with video_file_name.");
        return false;
    }
    SetP2VideoPath(path, path.substr(slash + 1, dot - slash - 1));
    if (mP2UserClipName.empty())
        mP2UserClipName = mP2BaseName;
    const std::size_t count = static_cast<std::size_t>(std::max(0, mAudio.mChannels)) + 1;
    if (count > kMaxWriters) {
        WRITE_ERROR("OmekVIVEv::CreateP2VIVEvImpArray - unsupported number of files");
        return false;
    }
    std::vector<std::unique_ptr<VIVEvImp>> imps;
    for (std::size_t i = 0; i < count; ++i)
        imps.emplace_back(new (std::nothrow) VIVEvImp(*this, frame0));
    for (std::size_t i = 0; i < count; ++i) {
        if (!imps[i]) {
            WRITE_ERROR("OmekVIVEv::CreateP2VIVEvImpArray - new class VIVEvImp() failed");
            return false;
        }
        if (!imps[i]->Create(i == 0)) {
            WRITE_ERROR("OmekVIVEv::CreateP2VIVEvImpArray - mpVIVEvImpArray[i]->Create( i==0 ) failed");
            return false;
        }
    }
    mImps = std::move(imps);
    return true;
}

bool OmekVIVEv::PutFrame(const char* buffer, int allocated, int offset, int filled)
{
    const qemos::FailureScope scope = LedgerScope();
    if (!mIsRecordable) {
        WRITE_ERROR("OmekVIVEv::PutFrame - !mIsRecordable");
        mpErrorMessage = "clip object not opened for writing";
        return false;
    }
    if (!buffer) {
        WRITE_ERROR("OmekVIVEv::PutFrame - !pBuffer");
        return false;
    }
    if (allocated <= 0) {
        WRITE_ERROR("OmekVIVEv::PutFrame - allocated <= 0");
        return false;
    }
    if (filled <= 0) {
        WRITE_ERROR("OmekVIVEv::PutFrame - filled <= 0");
        return false;
    }
    if (offset < 0 || static_cast<long long>(offset) + filled > allocated) {
        WRITE_ERROR("OmekVIVEv::PutFrame - offset + filled > allocated");
        return false;
    }
    if (!InitImpObject()) {
        WRITE_ERROR("OmekVIVEv::PutFrame - InitImpObject() failed");
        return false;
    }
    VIVEvImp* imp = GetActiveImp();
    if (!imp || !imp->PutFrame(buffer + offset, filled)) {
        WRITE_TRACE("OmekVIVEv::PutFrame - !ok", __LINE__);
        return false;
    }
    // The card's icon comes from the first frame that makes one.
    if (mFileType == TypeP2 && !mEncodeVideoTo && !mIconWritten) {
        if (CreateIconNew(buffer + offset, filled, mX, mY, 80, 60))
            mIconWritten = true;
        else
            WRITE_ERROR("OmekVIVEv::PutFrame - CreateIconNew() failed");
    }
    return true;
}

bool OmekVIVEv::PutFrame(OmekImage* frame, const QemCore::Raster& raster, const OmekWrapContext* wrap)
{
    const qemos::FailureScope scope = LedgerScope();
    if (!frame || !frame->mpBuffer || !wrap || !wrap->mpDecoder || wrap->mFrame < 0)
        return OmekIo::PutFrame(frame, raster, wrap);
    const OmekWrapContext* previous = mpFrameRecord;
    mpFrameRecord = wrap;
    const bool result = OmekIo::PutFrame(frame, raster, wrap);
    mpFrameRecord = previous;
    return result;
}

bool OmekVIVEv::SetEncodeVideoTo(const std::shared_ptr<OmekCallback>& target)
{
    if (!IsDnxhdPixelType(mPixel) && !IsDvPixelType(mPixel) && !IsAvcIntraPixelType(mPixel) &&
        !IsImxPixelType(mPixel) && !IsXdcamHdPixelType(mPixel))
        return false;
    mEncodeVideoTo = target;
    return true;
}

bool OmekVIVEv::SaveAudioFrames(std::int64_t, int samples, int channels, int, const int* buffer, int size)
{
    const qemos::FailureScope scope = LedgerScope();
    if (!buffer && size == 0) {
        // The flush call: only a JPEG 2000 clip with separate fields holds
        // sound back.
        VIVEvImp* imp = mFileType == TypeOp1aJp2k && mFields == 2 ? GetActiveImp() : nullptr;
        if (imp && imp->Jp2kCacheInUse() &&
            !imp->SaveAudioFrames(0, imp->CachedSamples(), mAudio.mChannels, nullptr, 0)) {
            WRITE_ERROR("OmekVIVEv::SaveAudioFrames - mpImp->SaveAudioFrames() failed!");
            return false;
        }
        return true;
    }
    if (samples <= 0) {
        WRITE_ERROR("OmekVIVEv::SaveAudioFrames - samples <= 0");
        return false;
    }
    // Sound already in the stored layout (GenericPutAudioEditUnit) goes to
    // the adapters as it is.
    const bool stored = mAudio.mBypassCodec;
    if (stored) {
        OmekSoundProps props;
        GetSoundProps(&props, samples);
        const int needed = props.GetNeededDataSize(samples);
        if (!buffer || needed <= 0 || size < needed) {
            WRITE_ERROR("OmekVIVEv::SaveAudioFrames - allocated < GetSoundProps( samples ).GetUsedDataSize()");
            return false;
        }
    } else if (!buffer || channels <= 0 ||
               static_cast<long long>(size) < static_cast<long long>(samples) * channels * 4) {
        WRITE_ERROR("OmekVIVEv::SaveAudioFrames - allocated <= 0");
        return false;
    }
    if (!InitImpObject()) {
        WRITE_ERROR("OmekVIVEv::SaveAudioFrames - InitImpObject() failed");
        return false;
    }
    if (mSoundWriteOffset < 0)
        mSoundWriteOffset = 0;
    const std::int64_t position = static_cast<std::int64_t>(mClipStart) + mSoundWriteOffset;
    const int clipChannels = std::max(0, mAudio.mChannels);
    const int bps = (mAudio.mBits + 7) / 8;
    if (bps != 2 && bps != 3) {
        WRITE_ERROR("OmekVIVEv::SaveAudioFrames - unsupported bps");
        return false;
    }
    const std::uint8_t* data = reinterpret_cast<const std::uint8_t*>(buffer);
    const int used = stored ? clipChannels : std::min(clipChannels, channels);
    if (!stored) {
        const std::size_t bytes = static_cast<std::size_t>(clipChannels) * samples * 4;
        if (mSoundScratch.size() < bytes)
            mSoundScratch.resize(bytes);
        if (channels < clipChannels)
            std::fill(mSoundScratch.begin(), mSoundScratch.begin() + static_cast<std::ptrdiff_t>(bytes), 0);
        ConvertSound(mSoundScratch.data(), buffer, samples, channels, clipChannels, bps, IsPlanarAudio());
        data = mSoundScratch.data();
    }
    if (mFileType != TypeAvidOpAtom && mFileType != TypeP2) {
        if (!mImps[0]->SaveAudioFrames(position, samples, clipChannels, data, clipChannels * bps * samples)) {
            WRITE_ERROR("OmekVIVEv::SaveAudioFrames - mpImp->SaveAudioFrames() failed");
            return false;
        }
        mSoundWriteOffset += samples;
        return true;
    }
    const bool audioOnly = mEssenceType == Omek::EssenceTypeAudio || !mHasVideo;
    const int first = audioOnly ? 0 : 1;
    bool ok = true;
    for (int k = 0; k < used; ++k) {
        const std::size_t index = static_cast<std::size_t>(first + k);
        if (index >= mImps.size()) {
            WRITE_ERROR("OmekVIVEv::SaveAudioFrames - channel_index >= mNumberVIVEvImpArrayObjects.");
            return false;
        }
        if (!mImps[index]) {
            WRITE_ERROR("OmekVIVEv::SaveAudioFrames - !mpVIVEvImpArray[ channel_index ]");
            return false;
        }
        if (!mImps[index]->SaveAudioFrames(position, samples, 1, data + static_cast<std::size_t>(k) * bps * samples,
                                           samples * bps)) {
            WRITE_ERROR("OmekVIVEv::SaveAudioFrames - mpImp->SaveAudioFrames() failed");
            ok = false;
        }
    }
    if (ok)
        mSoundWriteOffset += samples;
    return ok;
}

bool OmekVIVEv::PackAuxData(int wordOffset, bool secondField, std::uint32_t tag, const void* header, int headerBytes,
                            std::uint8_t* out, int capacity, int* length) const
{
    if (!out || !header || capacity < 12) {
        WRITE_ERROR("OmekVIVEv::PackAuxData - !pHeader || !pAncPacket || ancPacketSize < 12");
        return false;
    }
    const int count = static_cast<int>(tag >> 24);
    int line = static_cast<int>(tag & 0x3F);
    if (secondField)
        line += mX > 1500 ? 563 : mY > 500 ? 312 : mY > 400 ? 262 : 0;
    const bool vanc = (tag & 0x40) != 0;
    std::uint8_t wrapping = 0;
    if (mFields == 1)
        wrapping = vanc ? 0x04 : 0x14;
    else
        wrapping = static_cast<std::uint8_t>((vanc ? 0x02 : 0x12) + (secondField ? 1 : 0));
    out[0] = static_cast<std::uint8_t>(line >> 8);
    out[1] = static_cast<std::uint8_t>(line & 0xFF);
    out[2] = wrapping;
    out[3] = 4;
    out[4] = static_cast<std::uint8_t>((count + 7) >> 8);
    out[5] = static_cast<std::uint8_t>((count + 7) & 0xFF);
    out[6] = 0x00;
    out[7] = 0xFF;
    out[8] = 0xFF;
    out[9] = static_cast<std::uint8_t>((tag >> 8) & 0xFF);
    out[10] = static_cast<std::uint8_t>((tag >> 16) & 0xFF);
    out[11] = static_cast<std::uint8_t>(count);
    // The data must lie within the header's bytes and the packet within
    // the output.
    if (capacity < count + 13 || wordOffset < 0 || static_cast<long long>(wordOffset) * 4 + count > headerBytes) {
        WRITE_ERROR("OmekVIVEv::PackAuxData - anc_packet_overflow || header_overflow");
        return false;
    }
    std::memcpy(out + 12, static_cast<const std::uint8_t*>(header) + static_cast<std::size_t>(wordOffset) * 4,
                static_cast<std::size_t>(count));
    unsigned sum = 0;
    for (int i = 3; i < 12 + count; ++i)
        sum += out[i];
    out[12 + count] = static_cast<std::uint8_t>(sum & 0xFF);
    if (length)
        *length = count + 13;
    return true;
}

bool OmekVIVEv::FinishWriting()
{
    if (mImps.empty())
        return true;
    bool ok = true;
    if (mFileType == TypeAvidOpAtom) {
        for (auto& imp : mImps)
            if (imp && !imp->Flush()) {
                WRITE_ERROR("OmekVIVEv::~OmekVIVEv - Flush() failed");
                ok = false;
            }
        // Each file's essence is complete; writer 0's file carries the
        // clip: wait for its flush thread, at most 3000 polls, then close
        // it.
        if (!mEncodeVideoTo) {
            for (auto& imp : mImps)
                if (imp && imp->GetStreamMaterial())
                    imp->GetStreamMaterial()->finish(0);
            mxftk::I_mxf_file* file = mImps[0] ? mImps[0]->GetKitFile() : nullptr;
            if (!file) {
                WRITE_ERROR("OmekVIVEv::~OmekVIVEv - !p_avid_file");
                ok = false;
            } else {
                int polls = 0;
                while (file->is_flush_thread_busy() && polls++ < 3000)
                    std::this_thread::sleep_for(VIVEvImp::RetrySleep());
                if (file->is_flush_thread_busy()) {
                    WRITE_ERROR("OmekVIVEv::~OmekVIVEv - flush thread still running");
                    LogVivEvErrors();
                    ok = false;
                }
                if (!file->close()) {
                    WRITE_ERROR("OmekVIVEv::~OmekVIVEv - close() failed");
                    LogVivEvErrors();
                    ok = false;
                }
            }
        }
    } else if (mFileType == TypeP2) {
        for (auto& imp : mImps)
            if (imp && !imp->FinishEncoders())
                ok = false;
        bool ended = true;
        if (!mEncodeVideoTo) {
            for (std::size_t i = mImps.size(); i-- > 0;)
                if (mImps[i] && mImps[i]->GetP2Shot() && !mImps[i]->EndP2Stream()) {
                    WRITE_ERROR("OmekVIVEv::DestroyP2VIVEvImpArray - mpVIVEvImpArray[i]->EndP2Stream() failed!");
                    ended = false;
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (mImps[0] && mImps[0]->GetP2Shot() && !mImps[0]->EndP2Shot()) {
                WRITE_ERROR("OmekVIVEv::DestroyP2VIVEvImpArray - mpVIVEvImpArray[0]->EndP2Shot() failed!");
                ended = false;
            }
        }
        mImps.clear();
        if (!mEncodeVideoTo && !PatchP2XML())
            WRITE_TRACE("OmekVIVEv::~OmekVIVEv( ): PatchP2XML() failed.", __LINE__);
        if (!ended)
            WRITE_ERROR("OmekVIVEv::~OmekVIVEv - DestroyP2VIVEvImpArray() failed");
        if (mEncodeVideoTo)
            return ok && ended;
        if (!CreateP2LastClipFile()) {
            WRITE_ERROR("OmekVIVEv::~OmekVIVEv - CreateP2LastClipFile() failed");
            ok = false;
        }
        if (!PatchP2MxfFiles()) {
            WRITE_ERROR("OmekVIVEv::~OmekVIVEv - PatchP2MxfFiles() failed");
            ok = false;
        }
        return ok && ended;
    } else {
        // Each file is finished and closed here; what its destructor does
        // afterwards no longer writes essence.
        for (auto& imp : mImps)
            if (imp && !imp->Flush()) {
                WRITE_ERROR("OmekVIVEv::FinishWriting - Flush() failed");
                ok = false;
            }
    }
    mImps.clear();
    return ok;
}
