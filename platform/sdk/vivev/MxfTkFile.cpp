// The kit's MXF files over our MXF library layer. One writer serves every
// file interface; the flavour fixes the operational pattern and the
// packages it makes. Essence written through the stream material is held
// per stream (up to the stream's buffer size). A file of one stream writes
// an element per write; a file of several streams gathers each edit
// unit's elements into one content package (system item, picture, sound,
// data, the order of ST 379-1; sound cut into the samples of each edit
// unit) and writes it whole once every stream has its part. The file's
// flush thread writes the packages; the index table has an entry at the
// first byte of each package and delta entries that say where its
// elements lie.
#include "platform/sdk/vivev/MxfTkFile.h"

#include "platform/mxflib/Dictionary.h"
#include "platform/mxflib/Index.h"
#include "platform/mxflib/Klv.h"
#include "platform/mxflib/PictureLayout.h"
#include "platform/mxflib/ULMap.h"
#include "platform/sdk/vivev/MxfTkAnc.h"
#include "platform/sdk/vivev/MxfTkKit.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

namespace opencube {
namespace mxf_tk_2_7 {
namespace detail {

using mxflib::UInt8;
using mxflib::UInt16;
using mxflib::UInt32;

namespace {

struct EssenceLabels {
    int code;
    UInt8 container[16];
    UInt8 coding[16];  // zero: none
    UInt8 item;        // generic container item type
    UInt8 element;     // element type
};

// clang-format off
const EssenceLabels kLabels[] = {
    {essence_d10,
     {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x02, 0x01, 0x01, 0x01},
     {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x04, 0x01, 0x02, 0x02, 0x01, 0x02, 0x01, 0x01}, 0x05, 0x01},
    {essence_dv_iec,
     {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x02, 0x02, 0x7F, 0x01},
     {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x04, 0x01, 0x02, 0x02, 0x02, 0x01, 0x02, 0x00}, 0x18, 0x01},
    {essence_dv_smpte,
     {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x02, 0x02, 0x7F, 0x01},
     {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x04, 0x01, 0x02, 0x02, 0x02, 0x02, 0x01, 0x00}, 0x18, 0x01},
    {essence_mpeg_es,
     {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x02, 0x0D, 0x01, 0x03, 0x01, 0x02, 0x04, 0x60, 0x01},
     {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x03, 0x04, 0x01, 0x02, 0x02, 0x01, 0x04, 0x03, 0x00}, 0x15, 0x05},
    {essence_bwf,
     {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x02, 0x06, 0x01, 0x00},
     {}, 0x16, 0x01},
    {essence_jpeg2000,
     {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x07, 0x0D, 0x01, 0x03, 0x01, 0x02, 0x0C, 0x01, 0x00},
     {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x07, 0x04, 0x01, 0x02, 0x02, 0x03, 0x01, 0x01, 0x7F}, 0x15, 0x08},
    {essence_vc3,
     {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0A, 0x0D, 0x01, 0x03, 0x01, 0x02, 0x11, 0x01, 0x00},
     {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0A, 0x04, 0x01, 0x02, 0x02, 0x71, 0x00, 0x00, 0x00}, 0x15, 0x0C},
    {essence_anc,
     {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x09, 0x0D, 0x01, 0x03, 0x01, 0x02, 0x0E, 0x00, 0x00},
     {}, 0x17, 0x02},
    {essence_avc_intra,
     {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0A, 0x0D, 0x01, 0x03, 0x01, 0x02, 0x10, 0x60, 0x01},
     {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0A, 0x04, 0x01, 0x02, 0x02, 0x01, 0x32, 0x21, 0x01}, 0x15, 0x10},
};
// OP1a (internal essence, stream file, multi-track) and OP-Atom.
const UInt8 kOp1a[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x01, 0x09, 0x00};
const UInt8 kOpAtom[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x02, 0x0D, 0x01, 0x02, 0x01, 0x10, 0x00, 0x00, 0x00};
const UInt8 kMultipleWrappings[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x03,
                                      0x0D, 0x01, 0x03, 0x01, 0x02, 0x7F, 0x01, 0x00};
const UInt8 kSystemItemKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                  0x0D, 0x01, 0x03, 0x01, 0x04, 0x01, 0x01, 0x00};
const UInt8 kElementPrefix[12] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01};
// clang-format on

const EssenceLabels* LabelsOf(int code)
{
    for (const EssenceLabels& l : kLabels)
        if (l.code == code)
            return &l;
    return nullptr;
}

bool IsSound(int code)
{
    return code >= 16 && code <= 19;
}

// The element type of a clip-wrapped element: DV and sound 0x02 (ST 383,
// ST 382), MPEG pictures 0x06 (ST 381), JPEG 2000 0x09 (ST 422); VC-3 as
// OP-Atom VC-3 files have it.
UInt8 ClipElementType(int code)
{
    switch (code) {
    case essence_dv_iec:
    case essence_dv_smpte: return 0x02;
    case essence_mpeg_es:
    case essence_avc_intra: return 0x06;
    case essence_jpeg2000: return 0x09;
    case essence_vc3: return 0x0D;
    default: return IsSound(code) ? 0x02 : LabelsOf(code)->element;
    }
}

// The bit rate of D10 pictures: the sequence header's, or where it gives
// none (a variable rate) the 50 Mbit/s D10 is written at by default.
std::int64_t D10BitRate(const PictureFacts& facts)
{
    return facts.bitRate > 0 ? facts.bitRate : 50000000;
}

mxflib::UMIDPtr UmidOf(const UInt8* bytes)
{
    return mxflib::UMIDPtr(new (std::nothrow) mxflib::UMID(bytes));
}

void SetRational(const mxflib::MDObjectPtr& object, const mxflib::UL& key, int n, int d)
{
    mxflib::MDObjectPtr child = object->AddChild(key);
    if (child) {
        child->SetInt("Numerator", n);
        child->SetInt("Denominator", d);
    }
}

void SetRational(const mxflib::MDObjectPtr& object, const std::string& name, int n, int d)
{
    mxflib::MDObjectPtr child = object->AddChild(name);
    if (child) {
        child->SetInt("Numerator", n);
        child->SetInt("Denominator", d);
    }
}

// The ColorRange of CDCI levels of depth bits: the code values the colour
// difference components span. Full range (black 0, white 2^depth - 1)
// spans 2^depth values; narrow range (black 16, white 235, scaled to the
// depth) spans 224 x 2^(depth - 8) + 1, the colour difference components
// running from 16 to 240. 0 for other levels, whose colour difference span
// they do not tell.
UInt32 ColorRangeOf(int depth, int black, int white)
{
    if (depth < 8 || depth > 16)
        return 0;
    if (black == 0 && white == (1 << depth) - 1)
        return UInt32(1) << depth;
    if (black == 16 << (depth - 8) && white == 235 << (depth - 8))
        return (UInt32(224) << (depth - 8)) + 1;
    return 0;
}

void SetLabel(const mxflib::MDObjectPtr& object, const mxflib::UL& key, const UInt8* label)
{
    mxflib::MDObjectPtr child = object->AddChild(key);
    if (child)
        child->SetValue(label, 16);
}

void SetLabel(const mxflib::MDObjectPtr& object, const std::string& name, const UInt8* label)
{
    mxflib::MDObjectPtr child = object->AddChild(name);
    if (child)
        child->SetValue(label, 16);
}

std::string Utf16ToUtf8(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

template <class T>
class List : public I_list<T> {
public:
    explicit List(std::vector<T*> entries) : mEntries(std::move(entries)) {}
    int size() const override { return static_cast<int>(mEntries.size()); }
    T** at(int i) override { return i >= 0 && i < size() ? &mEntries[std::size_t(i)] : nullptr; }
    void release() override { delete this; }

private:
    std::vector<T*> mEntries;
};

}  // namespace

// ---------------------------------------------------------------------------
// Stream material

int Material::write(int stream, const void* data, int size)
{
    if (!data || size <= 0) {
        Error(__LINE__, "I_stream_material::write", "no data");
        return -1;
    }
    if (!WriteAllowed())
        return 0;
    std::lock_guard<std::mutex> guard(mLock);
    if (!mFile)
        return 0;
    const int taken = mFile->Queue(stream, static_cast<const UInt8*>(data), size);
    if (taken > 0)
        RecordWrite(mFile->file_name(), stream, taken);
    return taken;
}

bool Material::set_system_item(I_system_item* item)
{
    if (!item) {
        Error(__LINE__, "I_stream_material::set_system_item", "null system item");
        return false;
    }
    mSystemItem.reset(item);
    return true;
}

bool Material::end_of_stream(int stream)
{
    std::lock_guard<std::mutex> guard(mLock);
    if (mFile)
        mFile->EndOfStream(stream);
    return true;
}

bool Material::finish(int waitMs)
{
    if (!Enter("I_stream_material::finish"))
        return false;
    std::lock_guard<std::mutex> guard(mLock);
    if (!mFile)
        return true;
    mFile->EndOfStream(-1);
    if (waitMs <= 0)
        return true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (mFile->is_flush_thread_busy()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void Material::Attach(KitFile* file)
{
    std::lock_guard<std::mutex> guard(mLock);
    mFile = file;
}

I_timecode_generator* Material::Generator() const
{
    auto* item = dynamic_cast<SystemItem*>(mSystemItem.get());
    return item ? item->mGenerator : nullptr;
}

// ---------------------------------------------------------------------------
// Packages and identification

bool PackageRef::set_timecode(I_timecode_material* material)
{
    auto* tc = dynamic_cast<TimecodeMaterial*>(material);
    if (!tc || tc->mComponents.empty()) {
        Error(__LINE__, "I_package::set_timecode", "no timecode material or no component");
        return false;
    }
    std::lock_guard<std::mutex> guard(mFile.mMetaLock);
    mTimecode.reset(tc);
    return true;
}

bool PackageRef::set_material_name(const char16_t* name, int byteSize)
{
    if (!name || byteSize < 2) {
        Error(__LINE__, "I_package::set_material_name", "no name");
        return false;
    }
    std::u16string text(name, std::size_t(byteSize / 2));
    text = text.substr(0, text.find(u'\0'));
    std::lock_guard<std::mutex> guard(mFile.mMetaLock);
    mName = Utf16ToUtf8(text);
    return true;
}

bool IdentificationRef::set_property(const I_property* property)
{
    if (!property || !property->value()) {
        Error(__LINE__, "I_identification::set_property", "no property");
        return false;
    }
    std::lock_guard<std::mutex> guard(mFile.mMetaLock);
    mxflib::UL id(property->id());
    const I_value* v = property->value();
    std::vector<UInt8> bytes(v->data(), v->data() + v->size());
    // UTF-16 texts (15) and version records (16) arrive as 16-bit values
    // in the caller's order; the file holds them big-endian.
    if (v->type() == 15 || v->type() == 16) {
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            std::uint16_t unit = 0;
            std::memcpy(&unit, &bytes[i], 2);
            bytes[i] = UInt8(unit >> 8);
            bytes[i + 1] = UInt8(unit & 0xFF);
        }
    }
    mProperties[id] = std::move(bytes);
    return true;
}

// ---------------------------------------------------------------------------
// The file

KitFile::KitFile(Flavour flavour, const std::string& name)
    : mFlavour(flavour), mName(name), mMaterialPackage(*this), mFilePackage(*this), mLowLevelPackage(*this),
      mIdentification(*this)
{
    UInt8 bytes[32];
    mxflib::UMIDPtr a = mxflib::MakeUMID(0x0D);
    mxflib::UMIDPtr b = mxflib::MakeUMID(0x0D);
    mxflib::UMIDPtr c = mxflib::MakeUMID(0x0F);
    std::memset(bytes, 0, sizeof bytes);
    std::memcpy(mMaterialUmid, a ? a->GetValue() : bytes, 32);
    std::memcpy(mFileUmid, b ? b->GetValue() : bytes, 32);
    std::memcpy(mLowLevelUmid, c ? c->GetValue() : bytes, 32);
    FileOpened();
}

KitFile::~KitFile()
{
    close();
    FileClosed();
}

bool KitFile::set_parameter(int index, const char* text)
{
    if (!text || index < 0) {
        Error(__LINE__, "I_mxf_file::set_parameter", "bad parameter");
        return false;
    }
    std::lock_guard<std::mutex> guard(mMetaLock);
    mParameters[index] = text;
    return true;
}

std::string KitFile::Parameter(int index) const
{
    std::lock_guard<std::mutex> guard(mMetaLock);
    auto found = mParameters.find(index);
    return found == mParameters.end() ? std::string() : found->second;
}

bool KitFile::set_material(I_stream_material* material)
{
    static const char* const kEntry = "I_mxf_file::set_material";
    auto* m = dynamic_cast<Material*>(material);
    if (!m || !m->mTask) {
        Error(__LINE__, kEntry, "no stream material or no stream task");
        return false;
    }
    if (mMaterial) {
        Error(__LINE__, kEntry, "the file has its material");
        return false;
    }
    if (!mxflib::MDOType::Find(mxflib::Preface_UL)) {
        Error(__LINE__, kEntry, "the MXF dictionary is not loaded");
        return false;
    }
    I_essence_stream_task* task = m->mTask;
    const int count = task->get_nb_streams();
    if (count <= 0 || count > 64) {
        Error(__LINE__, kEntry, "bad number of streams");
        return false;
    }
    std::vector<Stream> streams;
    int picture = 0, sound = 0, data = 0;
    for (int i = 0; i < count; ++i) {
        Stream s;
        bool flag = false;
        int value = 0;
        if (!task->get_stream_info(i, &s.code, &flag, &value) || !LabelsOf(s.code)) {
            Error(__LINE__, kEntry, "a stream of no known essence");
            return false;
        }
        s.sound = IsSound(s.code);
        s.data = s.code == essence_anc;
        s.bufferSize = std::max(task->get_buffer_size(i), 4096);
        s.expected = task->duration(i);
        s.separateFields = task->get_active_blocking_mode(i);
        I_mxf_descriptor* descriptor = nullptr;
        if (!s.sound && !s.data && task->get_video_mxf_file_descriptor(i, &descriptor) && descriptor)
            s.descriptor.reset(dynamic_cast<Descriptor*>(descriptor));
        const EssenceLabels* l = LabelsOf(s.code);
        UInt8 number = 0;
        if (s.sound)
            number = UInt8(++sound);
        else if (s.data)
            number = UInt8(++data);
        else
            number = UInt8(++picture);
        std::memcpy(s.key, kElementPrefix, 12);
        s.key[12] = l->item;
        s.key[13] = 0;  // element count, set below
        s.key[14] = l->element;
        s.key[15] = number;
        // OP-Atom VC-3 is clip-wrapped, and so is every stream of a file
        // that asks for it (P2 cards): the whole stream is one element.
        s.clipWrapped = mFlavour == Flavour::OpAtom && !s.data && (s.code == essence_vc3 || mClipWrapped);
        if (s.clipWrapped)
            s.key[14] = ClipElementType(s.code);
        streams.push_back(std::move(s));
    }
    for (Stream& s : streams)
        s.key[13] = UInt8(s.sound ? sound : s.data ? data : picture);
    mEditRate = mxflib::Rational(m->mRateN, m->mRateD);
    mSoundFrequency = task->sound_frequency();
    mSoundBits = task->sound_bits();
    mSoundChannels = std::max(1, task->sound_channels());
    mStreams = std::move(streams);
    mMaterial.reset(m);
    m->Attach(this);
    return true;
}

// The bytes of a RIFF or RF64 WAVE header up to the sample data of its
// "data" chunk; 0 for bytes that do not start with such a header, -1 for a
// header whose "data" chunk is not within the bytes.
int KitFile::WaveHeaderSize(const UInt8* data, int size)
{
    if (size < 12 || (std::memcmp(data, "RIFF", 4) != 0 && std::memcmp(data, "RF64", 4) != 0) ||
        std::memcmp(data + 8, "WAVE", 4) != 0)
        return 0;
    long long at = 12;
    while (at + 8 <= size) {
        const UInt8* chunk = data + at;
        const long long length = (long long)chunk[4] | (long long)chunk[5] << 8 | (long long)chunk[6] << 16 |
                                 (long long)chunk[7] << 24;
        if (std::memcmp(chunk, "data", 4) == 0)
            return static_cast<int>(at + 8);
        at += 8 + length + (length & 1);
    }
    return -1;
}

std::int64_t KitFile::SoundBytes(std::int64_t unit) const
{
    const std::int64_t n = mEditRate.Numerator, d = mEditRate.Denominator, f = mSoundFrequency;
    if (n <= 0 || d <= 0 || f <= 0 || unit < 0)
        return 0;
    // Samples up to the start of an edit unit, rounded up: 1602, 1602,
    // 1601, 1602, 1601 at 30000/1001 and 48 kHz.
    auto before = [&](std::int64_t k) { return (k * f * d + n - 1) / n; };
    const std::int64_t align = std::int64_t(std::max(1, (mSoundBits + 7) / 8)) * mSoundChannels;
    return (before(unit + 1) - before(unit)) * align;
}

// Essence that comes for an edit unit whose package went with silence or
// an empty ANC element in its place is left out (and counted); true when
// nothing of the write is left.
bool KitFile::TakeOwed(Stream& s, const UInt8** data, int* size)
{
    if (s.owed <= 0)
        return false;
    if (s.data) {
        --s.owed;
        ++s.late;
        *size = 0;
        return true;
    }
    const int skip = static_cast<int>(std::min<std::int64_t>(s.owed, *size));
    s.owed -= skip;
    s.late += skip;
    *data += skip;
    *size -= skip;
    return *size == 0;
}

int KitFile::Queue(int stream, const UInt8* data, int size)
{
    static const char* const kEntry = "I_stream_material::write";
    std::lock_guard<std::mutex> guard(mQueueLock);
    if (stream < 0 || stream >= static_cast<int>(mStreams.size())) {
        Error(__LINE__, kEntry, "unknown stream");
        return -1;
    }
    Stream& s = mStreams[std::size_t(stream)];
    // A file whose writes the disk refused takes nothing more: refused for
    // good, so that a writer does not wait for room that never comes.
    if (mFailed && !mClosed) {
        if (!mRefusalSaid) {
            mRefusalSaid = true;
            Error(__LINE__, kEntry, "the file failed: an essence element could not be written");
        }
        return -1;
    }
    if (mClosed || mFailed || s.ended)
        return 0;
    // A stream takes an element while what it holds (waiting for its
    // package or for the flush thread) is less than its buffer size; an
    // element larger than the buffer goes into an empty stream.
    if (s.queued > 0 && s.queued + size > s.bufferSize) {
        if (Interleaved() && !s.sound)
            ForcePackages(s, size);
        if (s.queued > 0 && s.queued + size > s.bufferSize)
            return 0;
    }
    const int taken = size;
    if (s.sound && !s.waveChecked) {
        const int header = WaveHeaderSize(data, size);
        if (header < 0) {
            Error(__LINE__, kEntry, "a WAVE header without a data chunk");
            return -1;
        }
        s.waveChecked = true;
        data += header;
        size -= header;
        if (size == 0)
            return taken;
    }
    // An AVC-Intra picture stream takes the 512-byte parameter set block
    // written on its own in front of the next access unit: both make one
    // edit unit.
    if (s.code == essence_avc_intra && !s.sound && !s.data && size == 512 && s.pendingHeader.empty()) {
        s.pendingHeader.assign(data, data + size);
        return taken;
    }
    if (Interleaved() && TakeOwed(s, &data, &size))
        return taken;
    std::vector<UInt8> bytes;
    bool absent = false;
    if (s.data) {
        // The caller's ANC record becomes an ST 436 element; a record that
        // cannot be translated gives its edit unit no ANC element.
        std::string why;
        if (!AncRecordToSt436(data, std::size_t(size), &bytes, &why)) {
            char text[256];
            std::snprintf(text, sizeof text, "an ANC record of %d bytes is left out of the file: %s", size,
                          why.c_str());
            Warn(__LINE__, kEntry, text);
            absent = true;
        }
    } else {
        if (!s.pendingHeader.empty()) {
            bytes.swap(s.pendingHeader);
            s.pendingHeader.clear();
        }
        bytes.insert(bytes.end(), data, data + size);
    }
    const int held = static_cast<int>(bytes.size());
    if (!Interleaved()) {
        if (absent)
            return taken;
        Package p;
        p.elements.push_back(Element{stream, std::move(bytes)});
        s.queued += held;
        mQueue.push_back(std::move(p));
        mQueueChanged.notify_all();
        return taken;
    }
    if (s.sound) {
        s.samples.insert(s.samples.end(), bytes.begin(), bytes.end());
    } else {
        s.units.push_back(std::move(bytes));
        s.absent.push_back(absent);
    }
    s.held += held;
    s.queued += held;
    Assemble(false);
    return taken;
}

// A package is whole when every picture and data stream has its element
// and every sound stream the bytes of its edit unit. The newest picture
// stays back until the next one comes, so that sound beyond the cadence
// at the end of the file joins the last package.
bool KitFile::PackageReady() const
{
    const std::int64_t need = SoundBytes(mNextUnit);
    for (const Stream& s : mStreams) {
        if (s.sound) {
            if (std::int64_t(s.samples.size() - s.soundAt) < need)
                return false;
        } else if (s.units.size() < (s.data ? 1u : 2u)) {
            return false;
        }
    }
    return true;
}

KitFile::Package KitFile::TakePackage(bool force, bool last)
{
    Package p;
    const std::int64_t unit = mNextUnit++;
    const std::int64_t need = SoundBytes(unit);
    bool picture = false;
    // ST 379-1 order: picture items, sound items, data items.
    for (int pass = 0; pass < 3; ++pass) {
        for (std::size_t i = 0; i < mStreams.size(); ++i) {
            Stream& s = mStreams[i];
            if ((s.sound ? 1 : s.data ? 2 : 0) != pass)
                continue;
            Element e;
            e.stream = static_cast<int>(i);
            if (s.sound) {
                const std::int64_t available = std::int64_t(s.samples.size() - s.soundAt);
                const std::int64_t take = last ? available : std::min(available, need);
                e.bytes.assign(s.samples.begin() + std::ptrdiff_t(s.soundAt),
                               s.samples.begin() + std::ptrdiff_t(s.soundAt + std::size_t(take)));
                s.soundAt += std::size_t(take);
                s.held -= static_cast<int>(take);
                if (take < need && picture) {
                    // Sound that has not come: silence in its place.
                    const std::int64_t pad = need - take;
                    e.bytes.resize(e.bytes.size() + std::size_t(pad), 0);
                    s.queued += static_cast<int>(pad);
                    if (force)
                        s.owed += pad;
                }
                if (s.soundAt > (1u << 20) || s.soundAt * 2 > s.samples.size()) {
                    s.samples.erase(s.samples.begin(), s.samples.begin() + std::ptrdiff_t(s.soundAt));
                    s.soundAt = 0;
                }
            } else if (!s.units.empty()) {
                const bool absent = s.absent.front();
                e.bytes.swap(s.units.front());
                s.units.pop_front();
                s.absent.pop_front();
                s.held -= static_cast<int>(e.bytes.size());
                if (absent)
                    continue;
                if (!s.data)
                    picture = true;
            } else if (s.data && force) {
                e.bytes = EmptySt436();
                s.queued += static_cast<int>(e.bytes.size());
                ++s.owed;
            } else {
                continue;
            }
            if (!e.bytes.empty())
                p.elements.push_back(std::move(e));
        }
    }
    return p;
}

void KitFile::ForcePackages(Stream& full, int size)
{
    // Only what waits for other streams counts here; what waits for the
    // flush thread makes the write wait (the caller tries again).
    for (;;) {
        if (full.held <= 0 || full.held + size <= full.bufferSize)
            return;
        // Only a package whose pictures are here can go.
        for (const Stream& s : mStreams)
            if (!s.sound && !s.data && s.units.empty())
                return;
        const std::int64_t need = SoundBytes(mNextUnit);
        for (std::size_t i = 0; i < mStreams.size(); ++i) {
            Stream& s = mStreams[i];
            const bool lags = s.sound ? std::int64_t(s.samples.size() - s.soundAt) < need : s.data && s.units.empty();
            if (lags && !s.lagLogged) {
                s.lagLogged = true;
                char text[256];
                std::snprintf(text, sizeof text,
                              "stream %zu lags the picture by more than its buffer: edit unit %lld and those that "
                              "still lack it go with %s in its place",
                              i, static_cast<long long>(mNextUnit), s.sound ? "silence" : "an empty ANC element");
                Warn(__LINE__, "I_stream_material::write", text);
            }
        }
        mQueue.push_back(TakePackage(true, false));
        mQueueChanged.notify_all();
    }
}

void KitFile::Assemble(bool final)
{
    if (!Interleaved())
        return;
    while (PackageReady())
        mQueue.push_back(TakePackage(false, false));
    while (final) {
        bool pictures = false, rest = false, allLast = true;
        for (const Stream& s : mStreams) {
            if (s.sound) {
                rest = rest || s.soundAt < s.samples.size();
            } else if (s.data) {
                rest = rest || !s.units.empty();
            } else {
                pictures = pictures || !s.units.empty();
                allLast = allLast && s.units.size() <= 1;
            }
        }
        if (pictures) {
            mQueue.push_back(TakePackage(false, allLast));
            continue;
        }
        if (!rest)
            break;
        // No picture is left for what remains: ANC elements of pictures
        // that never came are left out; sound without any picture goes in
        // packages of its own.
        bool sound = false;
        for (Stream& s : mStreams) {
            if (s.data) {
                mLeftOut += std::int64_t(s.units.size());
                s.units.clear();
                s.absent.clear();
                s.held = 0;
            }
            sound = sound || (s.sound && s.soundAt < s.samples.size());
        }
        if (!sound)
            break;
        mQueue.push_back(TakePackage(false, SoundBytes(mNextUnit) <= 0));
    }
    mQueueChanged.notify_all();
}

void KitFile::EndOfStream(int stream)
{
    std::lock_guard<std::mutex> guard(mQueueLock);
    bool all = true;
    for (std::size_t i = 0; i < mStreams.size(); ++i) {
        if (stream < 0 || int(i) == stream)
            mStreams[i].ended = true;
        all = all && mStreams[i].ended;
    }
    // Nothing more comes: what is held goes to the file.
    if (all)
        Assemble(true);
}

bool KitFile::flush()
{
    static const char* const kEntry = "I_mxf_file::flush";
    if (!mMaterial) {
        Error(__LINE__, kEntry, "no material");
        return false;
    }
    if (!mHeaderWritten) {
        if (!WriteHeader())
            return false;
        mHeaderWritten = true;
        mThread = std::thread([this] { FlushThread(); });
        return true;
    }
    std::lock_guard<std::mutex> guard(mFileLock);
    if (mFile)
        mFile->Flush();
    return true;
}

bool KitFile::is_flush_thread_busy()
{
    if (FlushForcedBusy())
        return true;
    std::lock_guard<std::mutex> guard(mQueueLock);
    return !mQueue.empty() || mWriting;
}

const char* KitFile::file_name() const
{
    return mName.c_str();
}

bool KitFile::get_material_packages(I_package_list** list)
{
    return MakeList(list, {&mMaterialPackage});
}

bool KitFile::get_top_level_source_packages(I_package_list** list)
{
    return MakeList(list, {&mFilePackage});
}

bool KitFile::get_low_level_source_packages(I_package_list** list)
{
    if (mFlavour == Flavour::OpAtom)
        return MakeList(list, {&mLowLevelPackage});
    return MakeList(list, {&mFilePackage});
}

bool KitFile::MakeList(I_package_list** list, std::vector<I_package*> entries)
{
    if (!list) {
        Error(__LINE__, "I_mxf_file::get_packages", "null result pointer");
        return false;
    }
    *list = new (std::nothrow) List<I_package>(std::move(entries));
    return *list != nullptr;
}

bool KitFile::get_identifications(I_identification_list** list)
{
    if (!list) {
        Error(__LINE__, "I_mxf_file::get_identifications", "null result pointer");
        return false;
    }
    *list = new (std::nothrow) List<I_identification>({&mIdentification});
    return *list != nullptr;
}

void KitFile::SetAssembly(const std::shared_ptr<Assembly>& assembly)
{
    std::lock_guard<std::mutex> guard(mMetaLock);
    mAssembly = assembly;
}

void KitFile::SetUmid(const UInt8* umid)
{
    std::lock_guard<std::mutex> guard(mMetaLock);
    std::memcpy(mAssembly ? mAssembly->umid : mMaterialUmid, umid, 32);
}

mxflib::Length KitFile::StreamDuration(std::size_t i, bool final) const
{
    const Stream& s = mStreams[i];
    if (!final)
        return s.expected >= 0 ? s.expected : -1;
    // An ANC track spans the pictures, also where an edit unit has no ANC
    // element.
    if (s.data && !mStreams[0].sound && !mStreams[0].data && i != 0)
        return mStreams[0].elements;
    if (!s.sound)
        return s.elements;
    const int bytesPerSample = std::max(1, (mSoundBits + 7) / 8) * mSoundChannels;
    const double samples = double(s.bytes) / bytesPerSample;
    if (mSoundFrequency <= 0 || mEditRate.Numerator <= 0)
        return 0;
    return mxflib::Length(samples * mEditRate.Numerator / (double(mSoundFrequency) * mEditRate.Denominator) + 0.5);
}

// The essence container label of a stream: the table's, with the wrapping
// of a clip-wrapped stream; D10 and DV by what their first element says of
// their bit rate and line system once it has come (before, the D10 label of
// the table and DV of an undefined source).
std::array<UInt8, 16> KitFile::ContainerOf(const Stream& s)
{
    std::array<UInt8, 16> label{};
    std::memcpy(label.data(), LabelsOf(s.code)->container, 16);
    UInt8 coding[16];
    const bool dv = s.code == essence_dv_iec || s.code == essence_dv_smpte;
    if (dv || s.code == essence_d10) {
        const PictureFacts facts = s.head.empty() ? PictureFacts() : FactsOf(s.code, s.head);
        if (dv && !mxflib::DvLabels(facts, s.clipWrapped, coding, label.data()))
            mxflib::DvUndefinedContainer(s.clipWrapped, label.data());
        if (s.code == essence_d10 && facts.standardKnown)
            mxflib::D10Labels(D10BitRate(facts), facts.fiftyHz, coding, label.data());
        return label;
    }
    if (!s.clipWrapped)
        return label;
    // The wrapping byte: 14 for VC-3, sound and JPEG 2000, 15 for MPEG
    // picture mappings (MPEG-2, AVC).
    if (s.code == essence_mpeg_es || s.code == essence_avc_intra)
        label[15] = 0x02;
    else
        label[14] = 0x02;
    return label;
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

// Files whose first stream is a picture get an index table of it, and so
// do OP-Atom sound files (an entry per element).
bool KitFile::IndexesPicture() const
{
    return !mStreams.empty() && !mStreams[0].data && (!mStreams[0].sound || mFlavour == Flavour::OpAtom);
}

// Where each edit unit of the file's first stream starts in its essence: at
// each package written, and for a clip-wrapped sound stream (written in
// pieces of any size) at the samples of each edit unit.
std::vector<mxflib::UInt64> KitFile::EditUnitOffsets() const
{
    if (mStreams.empty() || !mStreams[0].clipWrapped || !mStreams[0].sound)
        return mPackageOffsets;
    std::vector<mxflib::UInt64> offsets;
    const mxflib::Length units = StreamDuration(0, true);
    mxflib::UInt64 at = 0;
    for (mxflib::Length k = 0; k < units && at < mxflib::UInt64(mStreams[0].bytes); ++k) {
        offsets.push_back(at);
        at += mxflib::UInt64(SoundBytes(k));
    }
    return offsets;
}

// The bytes of every edit unit of a clip-wrapped stream when they are all
// alike; 0 when they are not, or the stream is not clip-wrapped.
mxflib::UInt64 KitFile::ConstantEditUnitBytes(const std::vector<mxflib::UInt64>& offsets) const
{
    if (mStreams.empty() || !mStreams[0].clipWrapped || offsets.empty())
        return 0;
    const mxflib::UInt64 total = mxflib::UInt64(mStreams[0].bytes);
    const mxflib::UInt64 unit = offsets.size() > 1 ? offsets[1] - offsets[0] : total - offsets[0];
    if (unit == 0 || unit > 0xFFFFFFFFu || offsets[0] != 0)
        return 0;
    for (std::size_t k = 0; k < offsets.size(); ++k) {
        const mxflib::UInt64 end = k + 1 < offsets.size() ? offsets[k + 1] : total;
        if (end - offsets[k] != unit)
            return 0;
    }
    return unit;
}

mxflib::Length KitFile::ClipDuration(bool final) const
{
    return mStreams.empty() ? 0 : StreamDuration(0, final);
}

bool ParseMpegPicture(const std::vector<UInt8>& e, MpegPicture* picture)
{
    *picture = MpegPicture();
    for (std::size_t i = 0; i + 5 < e.size(); ++i) {
        if (e[i] != 0 || e[i + 1] != 0 || e[i + 2] != 1)
            continue;
        const UInt8 code = e[i + 3];
        if (code == 0xB3) {
            picture->sequenceHeader = true;
        } else if (code == 0xB8 && i + 7 < e.size()) {
            // time_code (25 bits), then closed_gop.
            picture->gopHeader = true;
            picture->closedGop = (e[i + 7] & 0x40) != 0;
        } else if (code == 0x00) {
            // temporal_reference (10 bits), picture_coding_type (3 bits).
            picture->temporalReference = int(e[i + 4]) << 2 | e[i + 5] >> 6;
            picture->type = (e[i + 5] >> 3) & 0x07;
            return picture->type >= 1 && picture->type <= 3;
        }
        i += 3;
    }
    return false;
}

mxflib::PictureCoding CodingOf(int code)
{
    switch (code) {
    case essence_d10: return mxflib::PictureCoding::D10;
    case essence_mpeg_es: return mxflib::PictureCoding::Mpeg2;
    case essence_dv_iec:
    case essence_dv_smpte: return mxflib::PictureCoding::Dv;
    case essence_vc3: return mxflib::PictureCoding::Vc3;
    case essence_avc_intra: return mxflib::PictureCoding::AvcIntra;
    case essence_jpeg2000: return mxflib::PictureCoding::Jpeg2000;
    default: return mxflib::PictureCoding::Other;
    }
}

PictureFacts FactsOf(int code, const std::vector<UInt8>& h)
{
    return mxflib::ReadPictureFacts(CodingOf(code), h.data(), h.size());
}

mxflib::PictureLayout LayoutOf(int code, const PictureFacts& f, bool fields)
{
    return mxflib::PictureLayoutOf(CodingOf(code), f, fields);
}

namespace {

// The coding label the table gives an essence kind, for the metadata
// written before the essence: false where it has none.
bool DefaultCodingLabel(int code, UInt8 label[16])
{
    const EssenceLabels* l = LabelsOf(code);
    static const UInt8 kNone[16] = {};
    if (!l || std::memcmp(l->coding, kNone, 16) == 0)
        return false;
    std::memcpy(label, l->coding, 16);
    return true;
}

}  // namespace

// The coding label of a picture stream from its code stream: MPEG-2 by
// profile and level and whether every picture is an I-picture, D10 by bit
// rate and line system, DV by family, system and bit rate, VC-3 by its
// compression id, AVC-Intra by class, raster and rate; false where the
// stream does not say (the item is then left out).
bool KitFile::CodingLabel(const Stream& s, const PictureFacts& facts, UInt8 label[16]) const
{
    UInt8 container[16];
    switch (s.code) {
    case essence_mpeg_es:
        return mxflib::Mpeg2CodingLabel(facts.profileAndLevel, s.elements > 0 && !mMpegLongGop, label);
    case essence_d10:
        return facts.standardKnown && mxflib::D10Labels(D10BitRate(facts), facts.fiftyHz, label, container);
    case essence_dv_iec:
    case essence_dv_smpte:
        return mxflib::DvLabels(facts, s.clipWrapped, label, container);
    case essence_vc3:
        mxflib::Vc3CodingLabel(facts.vc3Id, label);
        return true;
    case essence_avc_intra:
        DefaultCodingLabel(s.code, label);
        if (s.elements > 0)
            mxflib::AvcIntraCodingLabel(facts, s.bytes / s.elements, mEditRate.Numerator, mEditRate.Denominator,
                                        label);
        return true;
    default:
        return DefaultCodingLabel(s.code, label);
    }
}

// The essence descriptor of one stream.
mxflib::MDObjectPtr KitFile::MakeDescriptor(std::size_t i, bool final, UInt32 trackId) const
{
    const Stream& s = mStreams[i];
    mxflib::MDObjectPtr d;
    if (s.sound) {
        d.reset(new (std::nothrow) mxflib::MDObject(mxflib::WaveAudioDescriptor_UL));
        if (!d)
            return d;
        SetRational(d, mxflib::AudioSamplingRate_UL, mSoundFrequency, 1);
        const UInt32 align = UInt32((mSoundBits + 7) / 8 * mSoundChannels);
        d->SetUInt(mxflib::ChannelCount_UL, UInt32(mSoundChannels));
        d->SetUInt(mxflib::QuantizationBits_UL, UInt32(mSoundBits));
        d->SetUInt("BlockAlign", align);
        d->SetUInt("AvgBps", UInt32(mSoundFrequency) * align);
        d->SetUInt("Locked", 1);
    } else if (s.data) {
        d.reset(new (std::nothrow) mxflib::MDObject(mxflib::ANCDataDescriptor_UL));
        if (!d)
            return d;
    } else {
        const Descriptor* given = s.descriptor.get();
        const bool mpeg = s.code == essence_d10 || s.code == essence_mpeg_es;
        const mxflib::UL& key = given && given->mKind == I_mxf_descriptor::rgba ? mxflib::RGBAEssenceDescriptor_UL
                                : (given && given->mKind == I_mxf_descriptor::mpeg2) || mpeg
                                    ? mxflib::MPEG2VideoDescriptor_UL
                                    : mxflib::CDCIEssenceDescriptor_UL;
        d.reset(new (std::nothrow) mxflib::MDObject(key));
        if (!d)
            return d;
        // The final metadata carries what the essence says of its coding:
        // the coding label chosen from the stream's parameters, the raster
        // (per field for separate fields), the frame layout, line map and
        // aspect of the pictures, the component depth and subsampling, and
        // the MPEG-2 bit rate. What the caller gives wins over the code
        // stream: the frame layout here, the other items below.
        const PictureFacts facts = final ? FactsOf(s.code, s.head) : PictureFacts();
        const bool givenLayout = given && given->mFrameLayout >= 0;
        bool fields = givenLayout ? given->mFrameLayout == 1 : s.separateFields;
        UInt8 coding[16];
        if (final ? CodingLabel(s, facts, coding) : DefaultCodingLabel(s.code, coding))
            SetLabel(d, "PictureEssenceCoding", coding);
        if (key != mxflib::RGBAEssenceDescriptor_UL)
            mxflib::SetSamplingItems(d, facts);
        if (facts.width > 0 && facts.height > 0) {
            PictureFacts scan = facts;
            if (givenLayout)
                scan.scanKnown = false;
            const mxflib::PictureLayout layout = LayoutOf(s.code, scan, fields);
            fields = layout.fields;
            mxflib::SetPictureLayout(d, layout);
            int an = 0, ad = 0;
            mxflib::DisplayAspectOf(facts, &an, &ad);
            SetRational(d, "AspectRatio", an, ad);
        } else {
            d->SetUInt("FrameLayout", fields ? 1 : 0);
        }
        if (facts.bitRate > 0 && key == mxflib::MPEG2VideoDescriptor_UL)
            d->SetUInt("BitRate", UInt32(facts.bitRate));
        if (given) {
            if (given->mAspectX > 0)
                SetRational(d, "AspectRatio", given->mAspectX, given->mAspectY);
            if (given->mStoredHeight > 0)
                d->SetUInt("StoredHeight", UInt32(given->mStoredHeight));
            if (given->mLineMap[0] >= 0) {
                d->RemoveChild(mxflib::VideoLineMap_UL);
                mxflib::MDObjectPtr map = d->AddChild(mxflib::VideoLineMap_UL);
                if (map)
                    for (int v : given->mLineMap) {
                        mxflib::MDObjectPtr e = map->AddChild();
                        if (e)
                            e->SetInt(v);
                    }
            }
            if (key != mxflib::RGBAEssenceDescriptor_UL) {
                if (given->mDepth > 0)
                    d->SetUInt("ComponentDepth", UInt32(given->mDepth));
                if (given->mHorizontalSubsampling > 0)
                    d->SetUInt("HorizontalSubsampling", UInt32(given->mHorizontalSubsampling));
                if (given->mBlack >= 0)
                    d->SetUInt("BlackRefLevel", UInt32(given->mBlack));
                if (given->mWhite >= 0)
                    d->SetUInt("WhiteReflevel", UInt32(given->mWhite));
                // The colour difference range that goes with the levels, so
                // that a reader tells full from narrow range.
                const UInt32 range = ColorRangeOf(given->mDepth, given->mBlack, given->mWhite);
                if (range > 0)
                    d->SetUInt("ColorRange", range);
            } else {
                if (given->mMin >= 0)
                    d->SetUInt("ComponentMinRef", UInt32(given->mMin));
                if (given->mMax >= 0)
                    d->SetUInt("ComponentMaxRef", UInt32(given->mMax));
            }
        }
    }
    SetRational(d, mxflib::SampleRate_UL, mEditRate.Numerator, mEditRate.Denominator);
    SetLabel(d, mxflib::EssenceContainer_UL, ContainerOf(s).data());
    d->SetUInt(mxflib::LinkedTrackID_UL, trackId);
    const mxflib::Length duration = StreamDuration(i, final);
    if (duration >= 0)
        d->SetInt64(mxflib::ContainerDuration_UL, duration);
    return d;
}

namespace {

mxflib::TrackPtr AddEssenceTrack(const mxflib::PackagePtr& package, bool sound, bool data, UInt32 number,
                                 mxflib::Rational rate)
{
    if (sound)
        return package->AddSoundTrack(number, rate, "Sound Track");
    if (data)
        return package->AddDataTrack(number, rate, "Data Track");
    return package->AddPictureTrack(number, rate, "Picture Track");
}

// A timecode track of the package from a timecode material, or else one
// component starting at midnight.
void AddTimecodeTrack(const mxflib::PackagePtr& package, const TimecodeMaterial* tc, mxflib::Rational rate,
                      mxflib::Length duration)
{
    mxflib::TrackPtr track = package->AddTimecodeTrack(rate);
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

}  // namespace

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
    std::vector<mxflib::UL> containers;
    auto add = [&containers](const mxflib::UL& label) {
        if (std::find(containers.begin(), containers.end(), label) == containers.end())
            containers.push_back(label);
    };
    std::size_t declared = 0;
    for (std::size_t i = 0; i < mStreams.size(); ++i)
        if (Declared(i, final)) {
            add(mxflib::UL(ContainerOf(mStreams[i]).data()));
            ++declared;
        }
    if (declared > 1)
        add(mxflib::UL(kMultipleWrappings));
    return containers;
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

mxflib::PartitionPtr KitFile::BuildPartition(const char* key, bool final)
{
    static const char* const kEntry = "I_mxf_file::BuildMetadata";
    mxflib::ULPtr partitionKey = mxflib::FindLabel(key);
    mxflib::PartitionPtr partition(partitionKey ? new (std::nothrow) mxflib::Partition(*partitionKey) : nullptr);
    if (!partition || !partition->Object) {
        Error(__LINE__, kEntry, "no partition pack");
        return mxflib::PartitionPtr();
    }
    partition->SetUInt(mxflib::KAGSize_UL, 1);
    std::lock_guard<std::mutex> guard(mMetaLock);
    mxflib::Metadata metadata;
    const mxflib::UL op(mFlavour == Flavour::OpAtom ? kOpAtom : kOp1a);
    if (!metadata.Object || !metadata.SetOP(op)) {
        Error(__LINE__, kEntry, "no preface");
        return mxflib::PartitionPtr();
    }
    for (const mxflib::UL& container : EssenceContainers(final))
        metadata.AddEssenceType(container);
    if (!LabelPartition(partition, final)) {
        Error(__LINE__, kEntry, "no partition labels");
        return mxflib::PartitionPtr();
    }
    const mxflib::Length duration = ClipDuration(final);

    // Source packages: the file package, and for OP-Atom the low-level one
    // it comes from.
    mxflib::PackagePtr low;
    if (mFlavour == Flavour::OpAtom) {
        low = metadata.AddSourcePackage(0, mLowLevelPackage.mName, UmidOf(mLowLevelUmid));
        if (low)
            AddTimecodeTrack(low, mLowLevelPackage.mTimecode.get(), mEditRate, duration);
    }
    mxflib::PackagePtr file = metadata.AddSourcePackage(0, mFilePackage.mName, UmidOf(mFileUmid));
    if (!file) {
        Error(__LINE__, kEntry, "no file package");
        return mxflib::PartitionPtr();
    }
    AddTimecodeTrack(file, mFilePackage.mTimecode.get(), mEditRate, duration);
    if (!metadata.AddEssenceContainerData(UmidOf(mFileUmid), 1, IndexesPicture() ? 2 : 0)) {
        Error(__LINE__, kEntry, "no essence container data");
        return mxflib::PartitionPtr();
    }
    std::vector<mxflib::TrackPtr> fileTracks(mStreams.size());
    std::vector<mxflib::MDObjectPtr> descriptors;
    for (std::size_t i = 0; i < mStreams.size(); ++i) {
        if (!Declared(i, final))
            continue;
        const Stream& s = mStreams[i];
        const UInt32 number = (UInt32(s.key[12]) << 24) | (UInt32(s.key[13]) << 16) | (UInt32(s.key[14]) << 8) |
                              s.key[15];
        mxflib::TrackPtr track = AddEssenceTrack(file, s.sound, s.data, number, mEditRate);
        if (!track) {
            Error(__LINE__, kEntry, "no file package track");
            return mxflib::PartitionPtr();
        }
        mxflib::SourceClipPtr clip = track->AddSourceClip(StreamDuration(i, final));
        if (low && clip) {
            mxflib::TrackPtr lowTrack = AddEssenceTrack(low, s.sound, s.data, 0, mEditRate);
            if (lowTrack && lowTrack->AddSourceClip(StreamDuration(i, final)))
                clip->MakeLink(lowTrack, 0);
        }
        fileTracks[i] = track;
        descriptors.push_back(MakeDescriptor(i, final, UInt32(track->GetUInt(mxflib::TrackID_UL))));
    }
    mxflib::MDObjectPtr descriptor;
    if (descriptors.size() == 1) {
        descriptor = descriptors.front();
    } else {
        descriptor.reset(new (std::nothrow) mxflib::MDObject(mxflib::MultipleDescriptor_UL));
        if (descriptor) {
            SetRational(descriptor, mxflib::SampleRate_UL, mEditRate.Numerator, mEditRate.Denominator);
            SetLabel(descriptor, mxflib::EssenceContainer_UL, kMultipleWrappings);
            descriptor->AddChild(mxflib::FileDescriptors_UL);
            for (const mxflib::MDObjectPtr& d : descriptors)
                if (d)
                    descriptor->AddRef(mxflib::FileDescriptors_UL, d);
            if (duration >= 0)
                descriptor->SetInt64(mxflib::ContainerDuration_UL, duration);
        }
    }
    mxflib::MDObjectPtr ref = file->AddChild(mxflib::Descriptor_UL);
    if (!descriptor || !ref || !ref->MakeRef(descriptor)) {
        Error(__LINE__, kEntry, "no descriptor");
        return mxflib::PartitionPtr();
    }

    // The material package: a track per stream of this file, or for an
    // assembled OP-Atom clip a track per file of the clip.
    const UInt8* materialUmid = mAssembly ? mAssembly->umid : mMaterialUmid;
    std::string materialName = mMaterialPackage.mName;
    if (mAssembly && !mAssembly->name.empty() && materialName.empty())
        materialName = mAssembly->name;
    mxflib::PackagePtr material = metadata.AddMaterialPackage(materialName, UmidOf(materialUmid));
    if (!material) {
        Error(__LINE__, kEntry, "no material package");
        return mxflib::PartitionPtr();
    }
    AddTimecodeTrack(material, mMaterialPackage.mTimecode.get(), mEditRate, duration);
    if (mAssembly) {
        for (const Assembly::Member& m : mAssembly->members) {
            mxflib::TrackPtr track = AddEssenceTrack(material, m.sound, m.data, 0, mEditRate);
            mxflib::SourceClipPtr clip = track ? track->AddSourceClip(duration) : mxflib::SourceClipPtr();
            if (clip)
                clip->MakeLink(UmidOf(m.fileUmid), 2, 0);
        }
    } else {
        for (std::size_t i = 0; i < mStreams.size(); ++i) {
            if (!Declared(i, final))
                continue;
            const Stream& s = mStreams[i];
            mxflib::TrackPtr track = AddEssenceTrack(material, s.sound, s.data, 0, mEditRate);
            mxflib::SourceClipPtr clip = track ? track->AddSourceClip(StreamDuration(i, final)) : mxflib::SourceClipPtr();
            if (clip)
                clip->MakeLink(fileTracks[i], 0);
        }
    }

    // The identification of the writing application.
    mxflib::MDObjectPtr identification(new (std::nothrow) mxflib::MDObject(mxflib::Identification_UL));
    if (identification && mIdentificationAt > 0) {
        // P2 files: company name, product name and version string follow
        // each other in fields of 32, 32 and 8 bytes, at a fixed place in the
        // file; the platform text before them is padded to put them there.
        auto utf16 = [](const char* text, std::size_t size) {
            std::vector<UInt8> field(size, 0);
            for (std::size_t i = 0; text[i] && 2 * i + 1 < size; ++i)
                field[2 * i + 1] = UInt8(text[i]);
            return field;
        };
        // The platform names itself (an empty item is not valid) and
        // takes the padding after its text.
        static const char kPlatform[] = "VIVEv";
        const std::vector<UInt8> platform =
            utf16(kPlatform, 2 * (sizeof kPlatform - 1) + std::size_t(std::max(0, mIdentificationPad)));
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
            const std::vector<UInt8> value = utf16(f.text, f.size);
            item = identification->AddChild(f.key);
            if (item)
                item->SetValue(value.data(), value.size());
        }
    } else if (identification) {
        identification->SetString(mxflib::CompanyName_UL, "OpenCube");
        identification->SetString(mxflib::ProductName_UL, "VIVEv kit");
        identification->SetString(mxflib::VersionString_UL, "2.7");
    }
    if (identification) {
        UInt8 product[16] = {0x3A, 0x4F, 0x5D, 0x10, 0x27, 0x00, 0x4C, 0x2B,
                             0x9C, 0x61, 0x0E, 0x51, 0x2F, 0x7B, 0x10, 0x27};
        identification->SetValue(mxflib::ProductUID_UL, mxflib::DataChunk(16, product));
        identification->SetString(mxflib::ModificationDate_UL, metadata.GetTime());
        for (const auto& p : mIdentification.mProperties) {
            mxflib::MDObjectPtr child = identification->AddChild(p.first);
            if (child)
                child->SetValue(p.second.data(), p.second.size());
        }
        metadata.UpdateGenerations(identification, metadata.GetTime());
    }
    partition->AddMetadata(metadata.Object);
    return partition;
}

bool KitFile::WriteHeader()
{
    static const char* const kEntry = "I_mxf_file::flush";
    mxflib::PartitionPtr header = BuildPartition("OpenIncompleteHeaderPartition", false);
    if (!header)
        return false;
    std::lock_guard<std::mutex> guard(mFileLock);
    mFile.reset(new (std::nothrow) mxflib::MXFFile());
    // Written behind: the flush thread's packages gather into aligned
    // blocks that go to the disk while it takes the next ones.
    if (!mFile || !mFile->OpenNewWriteBehind(mName)) {
        Error(__LINE__, kEntry, "the file cannot be created");
        mFile.reset();
        return false;
    }
    // Room behind the metadata, so that the final metadata can replace it.
    if (!mFile->WritePartition(header, true, mxflib::DataChunkPtr(), kHeaderReserve)) {
        Error(__LINE__, kEntry, "the header partition cannot be written");
        return false;
    }
    mHeader = header;
    mxflib::ULPtr bodyKey = mxflib::FindLabel("OpenIncompleteBodyPartition");
    mxflib::PartitionPtr body(bodyKey ? new (std::nothrow) mxflib::Partition(*bodyKey) : nullptr);
    if (!body || !body->Object) {
        Error(__LINE__, kEntry, "no body partition pack");
        return false;
    }
    body->SetUInt(mxflib::KAGSize_UL, 1);
    body->SetUInt(mxflib::BodySID_UL, 1);
    bool labelled = false;
    {
        std::lock_guard<std::mutex> meta(mMetaLock);
        labelled = LabelPartition(body, false);
    }
    if (!labelled) {
        Error(__LINE__, kEntry, "no body partition labels");
        return false;
    }
    if (!mFile->WritePartition(body, false)) {
        Error(__LINE__, kEntry, "the body partition cannot be written");
        return false;
    }
    mBodyPack = body;
    mBodyStart = mFile->Tell();
    mFile->Flush();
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
        Stream before;
        before.code = s.code;
        before.clipWrapped = s.clipWrapped;
        const std::array<UInt8, 16> was = ContainerOf(before), is = ContainerOf(s);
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

// The system item of a content package: a system metadata pack with the
// timecode of the picture that follows as its user date-time stamp.
bool KitFile::WriteSystemItem()
{
    I_timecode_generator* generator = mMaterial ? mMaterial->Generator() : nullptr;
    if (!generator)
        return true;
    I_timecode* tc = generator->tc_request();
    UInt8 pack[57] = {};
    pack[0] = 0x5C;
    pack[1] = UInt8(((mEditRate.Numerator / std::max(1, mEditRate.Denominator)) & 0x1F) << 1);
    pack[2] = 0x01;
    if (tc) {
        auto bcd = [](int v) { return UInt8(((v / 10) << 4) | (v % 10)); };
        pack[40] = 0x81;
        pack[41] = UInt8(bcd(tc->frames() % 100) | (tc->drop_frame() ? 0x40 : 0));
        pack[42] = bcd(tc->seconds());
        pack[43] = bcd(tc->minutes());
        pack[44] = bcd(tc->hours());
        ++mTimecodesWritten;
        FreeTimecodeInterface(&tc);
    }
    return mFile->Write(kSystemItemKey, 16) == 16 && mFile->WriteBER(sizeof pack, 4) &&
           mFile->Write(pack, sizeof pack) == sizeof pack;
}

// Writes one content package: the system item when the file has one and
// the package a picture, then its elements; notes where the package and
// each element start for the index.
bool KitFile::WritePackage(Package& p)
{
    std::lock_guard<std::mutex> guard(mFileLock);
    if (p.elements.size() == 1 && mStreams[std::size_t(p.elements[0].stream)].clipWrapped) {
        // One element for the stream: its key and a length that close
        // sets, then every edit unit's bytes. The index counts from the
        // first byte of the value.
        const Stream& s = mStreams[std::size_t(p.elements[0].stream)];
        const std::vector<UInt8>& bytes = p.elements[0].bytes;
        bool ok = true;
        if (s.elements == 0) {
            ok = mFile->Write(s.key, 16) == 16;
            mClipLengthAt = mFile->Tell();
            ok = ok && mFile->WriteBER(0, 9);
        }
        mPackageOffsets.push_back(mxflib::UInt64(s.bytes));
        return ok && mFile->Write(bytes.data(), bytes.size()) == bytes.size();
    }
    bool picture = false;
    for (const Element& e : p.elements) {
        const Stream& s = mStreams[std::size_t(e.stream)];
        picture = picture || (!s.sound && !s.data);
    }
    const mxflib::Position start = mFile->Tell();
    const bool indexed = IndexesPicture() && start >= mBodyStart;
    Layout layout;
    bool ok = true;
    if (picture && mMaterial && mMaterial->Generator()) {
        layout.ids.push_back(-1);
        layout.offsets.push_back(0);
        ok = WriteSystemItem();
    }
    for (const Element& e : p.elements) {
        const Stream& s = mStreams[std::size_t(e.stream)];
        const std::size_t size = e.bytes.size();
        layout.ids.push_back(e.stream);
        layout.offsets.push_back(UInt32(mFile->Tell() - start));
        ok = ok && mFile->Write(s.key, 16) == 16 && mFile->WriteBER(size, size < (1u << 24) ? 4 : 9) &&
             mFile->Write(e.bytes.data(), size) == size;
    }
    if (ok && indexed) {
        const std::int64_t position = std::int64_t(mPackageOffsets.size());
        CodedEntry entry;
        for (const Element& e : p.elements)
            if (e.stream == 0 && mStreams[0].code == essence_mpeg_es)
                entry = IndexMpegPicture(e.bytes, position);
        mCodedEntries.push_back(entry);
        mPackageOffsets.push_back(mxflib::UInt64(start - mBodyStart));
        mLayouts.push_back(std::move(layout));
    }
    return ok;
}

// The index entry of a long GOP picture (the counter follows ST 381-1);
// its temporal offset goes to the entry of its display position.
KitFile::CodedEntry KitFile::IndexMpegPicture(const std::vector<UInt8>& element, std::int64_t position)
{
    CodedEntry entry;
    MpegPicture picture;
    mxflib::Mpeg2IndexEntry counted;
    const bool parsed = ParseMpegPicture(element, &picture);
    if (parsed && picture.type != 1)
        mMpegLongGop = true;
    if (!parsed ||
        !mMpegIndex.Next(position, picture.type, picture.temporalReference, picture.sequenceHeader,
                         picture.gopHeader, picture.closedGop, &counted)) {
        if (!mPictureParseWarned) {
            mPictureParseWarned = true;
            Warn(__LINE__, "I_mxf_file::write", "an MPEG-2 picture without a picture header is indexed as a random access point");
        }
        mMpegIndex.Skip();
        return entry;
    }
    entry.flags = counted.Flags;
    entry.keyFrameOffset = counted.KeyFrameOffset;
    if (counted.HasTemporalOffset && counted.DisplayPosition >= 0) {
        const std::size_t displayed = std::size_t(counted.DisplayPosition);
        if (mTemporalOffsets.size() <= displayed)
            mTemporalOffsets.resize(displayed + 1, 0);
        mTemporalOffsets[displayed] = counted.TemporalOffset;
    }
    return entry;
}

void KitFile::FlushThread()
{
    for (;;) {
        Package p;
        {
            std::unique_lock<std::mutex> lock(mQueueLock);
            mQueueChanged.wait(lock, [this] { return !mQueue.empty() || mStop; });
            if (mQueue.empty())
                return;
            p = std::move(mQueue.front());
            mQueue.pop_front();
            mWriting = true;
        }
        const bool ok = WritePackage(p);
        std::lock_guard<std::mutex> lock(mQueueLock);
        for (const Element& e : p.elements) {
            Stream& s = mStreams[std::size_t(e.stream)];
            s.queued -= static_cast<int>(e.bytes.size());
            if (!ok)
                continue;
            if (s.elements == 0 && s.head.empty())
                s.head.assign(e.bytes.begin(),
                              e.bytes.begin() + std::ptrdiff_t(std::min<std::size_t>(e.bytes.size(), 1024)));
            ++s.elements;
            s.bytes += static_cast<std::int64_t>(e.bytes.size());
        }
        if (!ok && !mFailed) {
            mFailed = true;
            Error(__LINE__, "I_mxf_file::flush_thread", "an essence element cannot be written");
        }
        mWriting = false;
        mQueueChanged.notify_all();
    }
}

bool KitFile::close()
{
    static const char* const kEntry = "I_mxf_file::close";
    if (mClosed)
        return !mFailed;
    {
        std::lock_guard<std::mutex> guard(mQueueLock);
        // What still waits for the rest of its package goes as it is.
        Assemble(true);
        mClosed = true;
        mStop = true;
        mQueueChanged.notify_all();
    }
    if (mThread.joinable())
        mThread.join();
    if (mMaterial)
        mMaterial->Attach(nullptr);
    // Essence that came after its edit unit had gone without it, or that
    // has no picture to go with, is not in the file: the file fails.
    for (std::size_t i = 0; i < mStreams.size() && mHeaderWritten; ++i) {
        if (mStreams[i].late <= 0)
            continue;
        char text[256];
        std::snprintf(text, sizeof text,
                      "%lld %s of stream %zu came after their edit units had been written without them and are "
                      "not in the file",
                      static_cast<long long>(mStreams[i].late), mStreams[i].sound ? "bytes" : "ANC elements", i);
        Error(__LINE__, kEntry, text);
        mFailed = true;
    }
    if (mLeftOut > 0 && mHeaderWritten) {
        char text[160];
        std::snprintf(text, sizeof text, "%lld ANC elements have no picture to go with and are not in the file",
                      static_cast<long long>(mLeftOut));
        Error(__LINE__, kEntry, text);
        mFailed = true;
    }
    if (!mHeaderWritten) {
        // Essence taken for a file that was never flushed is lost: say so.
        if (!mQueue.empty()) {
            Error(__LINE__, kEntry, "essence was written to a file that was never flushed");
            mQueue.clear();
            mFailed = true;
        }
        return !mFailed;
    }
    std::lock_guard<std::mutex> guard(mFileLock);
    bool ok = !mFailed;
    if (mClipLengthAt > 0 && !mStreams.empty()) {
        // The length of the clip-wrapped element, now that it is known.
        const bool set = mFile->Seek(mClipLengthAt) && mFile->WriteBER(mxflib::UInt64(mStreams[0].bytes), 9) &&
                         mFile->SeekEnd();
        if (!set) {
            Error(__LINE__, kEntry, "the length of the clip-wrapped essence cannot be written");
            ok = false;
        }
    }
    mxflib::PartitionPtr footer = BuildPartition("CompleteFooterPartition", true);
    mxflib::DataChunkPtr index;
    const std::vector<mxflib::UInt64> offsets = EditUnitOffsets();
    if (footer && IndexesPicture() && !offsets.empty()) {
        // A VBR index table of the picture: an entry per content package,
        // or per edit unit of clip-wrapped sound. Clip-wrapped essence
        // whose edit units all have one size (VC-3 frames of one
        // compression id, AVC-Intra frames of one class, DV, sound at 25
        // and 50 frames a second) gets a CBR index instead: the bytes of an
        // edit unit and the edit units it covers, as readers that cut a
        // clip-wrapped element into edit units expect it.
        mxflib::IndexTable table;
        table.IndexSID = 2;
        table.BodySID = 1;
        table.EditRate = mEditRate;
        const mxflib::UInt64 unit = ConstantEditUnitBytes(offsets);
        if (unit > 0) {
            table.EditUnitByteCount = UInt32(unit);
            table.Duration = mxflib::Length(offsets.size());
        }
        bool reordered = false;
        for (std::size_t k = 0; unit == 0 && k < offsets.size(); ++k) {
            mxflib::IndexEntry entry;
            entry.StreamOffset = offsets[k];
            if (k < mCodedEntries.size()) {
                entry.Flags = mCodedEntries[k].flags;
                entry.KeyFrameOffset = mCodedEntries[k].keyFrameOffset;
            }
            if (k < mTemporalOffsets.size())
                entry.TemporalOffset = mTemporalOffsets[k];
            reordered = reordered || entry.TemporalOffset != 0;
            table.Entries.push_back(entry);
        }
        // The delta entries: where each element of a package lies (the
        // elements every package has, in their order).
        if (mLayouts.size() == mPackageOffsets.size() && !mLayouts.empty()) {
            std::vector<int> common = mLayouts.front().ids;
            for (const Layout& l : mLayouts) {
                std::size_t n = 0;
                while (n < common.size() && n < l.ids.size() && common[n] == l.ids[n])
                    ++n;
                common.resize(n);
            }
            table.ElementIDs = common;
            table.ElementPosTableIndex.assign(common.size(), 0);
            // A picture element shown in another order than it is coded
            // has its delta entry say so (-1, ST 377-1).
            for (std::size_t k = 0; k < common.size(); ++k)
                if (common[k] == 0 && reordered)
                    table.ElementPosTableIndex[k] = -1;
            for (const Layout& l : mLayouts)
                table.ElementOffsets.insert(table.ElementOffsets.end(), l.offsets.begin(),
                                            l.offsets.begin() + std::ptrdiff_t(common.size()));
        }
        index.reset(new (std::nothrow) mxflib::DataChunk());
        if (!index || !table.WriteIndex(*index)) {
            Error(__LINE__, kEntry, "the index table cannot be made");
            index.reset();
        } else {
            footer->SetUInt(mxflib::IndexSID_UL, 2);
        }
    }
    if (!footer || !mFile->WritePartition(footer, true, index) || !mFile->WriteRIP()) {
        Error(__LINE__, kEntry, "the footer cannot be written");
        ok = false;
    } else {
        if (!RelabelBody()) {
            Error(__LINE__, kEntry, "the body partition pack cannot be given the essence container labels");
            ok = false;
        }
        // The header gets the final metadata, closed and complete.
        if (mIdentificationAt > 0)
            PlaceIdentification();
        mxflib::PartitionPtr header = BuildPartition("ClosedCompleteHeaderPartition", true);
        if (header) {
            header->SetInt64(mxflib::ThisPartition_UL, 0);
            header->SetInt64(mxflib::FooterPartition_UL, footer->GetInt64(mxflib::ThisPartition_UL));
            header->SetInt64(mxflib::HeaderByteCount_UL, mHeader->GetInt64(mxflib::HeaderByteCount_UL));
        }
        if (!header || !mFile->ReWritePartition(header)) {
            Error(__LINE__, kEntry, "the final header metadata does not fit the header partition");
            ok = false;
        }
    }
    if (!mFile->Close()) {
        Error(__LINE__, kEntry, "the file cannot be closed");
        ok = false;
    }
    mFailed = !ok;
    return ok;
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Entries

namespace {

template <class Interface>
bool NewFile(const char* entry, Interface** file, const mxf_file_name& name, detail::KitFile::Flavour flavour)
{
    if (!detail::Enter(entry))
        return false;
    if (!file || !name.name || !*name.name) {
        detail::Error(__LINE__, entry, "no result pointer or no file name");
        return false;
    }
    if (!detail::Started()) {
        detail::Error(__LINE__, entry, "the kit is not started");
        return false;
    }
    *file = new (std::nothrow) detail::FileOf<Interface>(flavour, name.name);
    if (!*file) {
        detail::Error(__LINE__, entry, "out of memory");
        return false;
    }
    return true;
}

template <class Interface>
bool FreeFile(const char* entry, Interface** file)
{
    if (!detail::Enter(entry))
        return false;
    if (!file || !*file) {
        detail::Error(__LINE__, entry, "no file");
        return false;
    }
    auto* kit = dynamic_cast<detail::KitFile*>(*file);
    const bool ok = kit ? kit->close() : true;
    delete *file;
    *file = nullptr;
    return ok;
}

}  // namespace

bool NewXdcamImxFileInterface(I_xdcam_imx_file** file, const mxf_file_name& name)
{
    return NewFile("NewXdcamImxFileInterface", file, name, detail::KitFile::Flavour::Imx);
}
bool NewXdcamHdFileInterface(I_xdcam_hd_file** file, const mxf_file_name& name)
{
    return NewFile("NewXdcamHdFileInterface", file, name, detail::KitFile::Flavour::Hd);
}
bool NewXdcamDvFileInterface(I_xdcam_dv_file** file, const mxf_file_name& name)
{
    return NewFile("NewXdcamDvFileInterface", file, name, detail::KitFile::Flavour::Dv);
}
bool NewOp1aFileInterface(I_op1a_file** file, const mxf_file_name& name)
{
    return NewFile("NewOp1aFileInterface", file, name, detail::KitFile::Flavour::Op1a);
}
bool NewAvidOpAtomFileInterface(I_avid_op_atom_file** file, const mxf_file_name& name)
{
    return NewFile("NewAvidOpAtomFileInterface", file, name, detail::KitFile::Flavour::OpAtom);
}
bool FreeXdcamImxFileInterface(I_xdcam_imx_file** file)
{
    return FreeFile("FreeXdcamImxFileInterface", file);
}
bool FreeXdcamHdFileInterface(I_xdcam_hd_file** file)
{
    return FreeFile("FreeXdcamHdFileInterface", file);
}
bool FreeXdcamDvFileInterface(I_xdcam_dv_file** file)
{
    return FreeFile("FreeXdcamDvFileInterface", file);
}
bool FreeOp1aFileInterface(I_op1a_file** file)
{
    return FreeFile("FreeOp1aFileInterface", file);
}
bool FreeAvidOpAtomFileInterface(I_avid_op_atom_file** file)
{
    return FreeFile("FreeAvidOpAtomFileInterface", file);
}

bool NewStreamMaterialInterface(I_stream_material** material, I_essence_stream_task* task, int kind,
                                const I_rational* editRate, int)
{
    static const char* const kEntry = "NewStreamMaterialInterface";
    if (!detail::Enter(kEntry))
        return false;
    if (!material || !task || !editRate ||
        (kind != material_op1a && kind != material_xdcam && kind != material_op_atom)) {
        detail::Error(__LINE__, kEntry, "bad arguments");
        return false;
    }
    *material = new (std::nothrow) detail::Material(task, kind, editRate->numerator(), editRate->denominator());
    if (!*material) {
        detail::Error(__LINE__, kEntry, "out of memory");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Avid OP-Atom clips

namespace detail {
namespace {

class FileList : public I_mxf_file_list {
public:
    bool add(I_avid_op_atom_file* file) override
    {
        auto* kit = dynamic_cast<KitFile*>(file);
        if (!kit) {
            Error(__LINE__, "I_mxf_file_list::add", "no file");
            return false;
        }
        mFiles.push_back(kit);
        return true;
    }
    int size() const override { return static_cast<int>(mFiles.size()); }
    std::vector<KitFile*> mFiles;
};

class Assembler : public I_op_atom_assembler {
public:
    explicit Assembler(FileList* list) : mList(list) {}
    bool assemble() override
    {
        if (!mList || mList->mFiles.empty()) {
            Error(__LINE__, "I_op_atom_assembler::assemble", "no files");
            return false;
        }
        auto assembly = std::make_shared<Assembly>();
        mxflib::UMIDPtr umid = mxflib::MakeUMID(0x0D);
        if (umid)
            std::memcpy(assembly->umid, umid->GetValue(), 32);
        for (KitFile* f : mList->mFiles) {
            if (f->mStreams.empty()) {
                Error(__LINE__, "I_op_atom_assembler::assemble", "a file without material");
                return false;
            }
            Assembly::Member m;
            m.sound = f->mStreams[0].sound;
            m.data = f->mStreams[0].data;
            std::memcpy(m.fileUmid, f->mFileUmid, 32);
            assembly->members.push_back(m);
        }
        for (KitFile* f : mList->mFiles)
            f->SetAssembly(assembly);
        return true;
    }

private:
    FileList* mList;
};

}  // namespace
}  // namespace detail

bool GetEmptyMxfFileListInterface(I_mxf_file_list** list)
{
    if (!detail::Enter("GetEmptyMxfFileListInterface"))
        return false;
    if (!list) {
        detail::Error(__LINE__, "GetEmptyMxfFileListInterface", "null result pointer");
        return false;
    }
    *list = new (std::nothrow) detail::FileList();
    return *list != nullptr;
}

bool NewOpAtomAssemblerInterface(I_op_atom_assembler** assembler, I_mxf_file_list* list)
{
    if (!detail::Enter("NewOpAtomAssemblerInterface"))
        return false;
    auto* files = dynamic_cast<detail::FileList*>(list);
    if (!assembler || !files) {
        detail::Error(__LINE__, "NewOpAtomAssemblerInterface", "no result pointer or no file list");
        return false;
    }
    auto* made = new (std::nothrow) detail::Assembler(files);
    if (!made || !made->assemble()) {
        delete made;
        return false;
    }
    *assembler = made;
    return true;
}

bool FreeMxfFileListInterface(I_mxf_file_list** list)
{
    if (!detail::Enter("FreeMxfFileListInterface"))
        return false;
    if (!list || !*list) {
        detail::Error(__LINE__, "FreeMxfFileListInterface", "no list");
        return false;
    }
    delete *list;
    *list = nullptr;
    return true;
}

bool FreeOpAtomAssemblerInterface(I_op_atom_assembler** assembler)
{
    if (!detail::Enter("FreeOpAtomAssemblerInterface"))
        return false;
    if (!assembler || !*assembler) {
        detail::Error(__LINE__, "FreeOpAtomAssemblerInterface", "no assembler");
        return false;
    }
    delete *assembler;
    *assembler = nullptr;
    return true;
}

}  // namespace mxf_tk_2_7
}  // namespace opencube
