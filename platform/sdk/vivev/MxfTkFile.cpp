// The kit's MXF files over our MXF library layer. One writer serves every
// file interface; the flavour fixes the operational pattern and the
// packages it makes. Essence written through the stream material is held
// per stream (up to the stream's buffer size). A file of one stream writes
// an element per write; a file of several streams gathers each edit
// unit's elements into one content package (system item, picture, sound,
// data, the order of ST 379-1; sound cut into the samples of each edit
// unit) and writes it whole once every stream has its part. The file's
// flush thread writes the packages, the header in front of the first one;
// the index table has an entry at the first byte of each package and delta
// entries that say where its elements lie. Frame-wrapped files of pictures
// in coded order start a body partition every half second whose pack
// carries the index of the partition before (the footer that of the last),
// and a clip-wrapped element has its length written as far as its essence
// goes with every package and at each flush: readers of the growing file
// find what is there.
#include "platform/sdk/vivev/MxfTkFile.h"

#include "platform/mxflib/Dictionary.h"
#include "platform/mxflib/Klv.h"
#include "platform/mxflib/ULMap.h"
#include "platform/sdk/vivev/MxfTkAnc.h"
#include "platform/sdk/vivev/MxfTkKit.h"
#include "platform/sdk/vivev/MxfTkLabels.h"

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

// A surrogate pair is one character of four bytes; a surrogate without its
// other half, which no UTF-8 text may hold, becomes U+FFFD.
std::string Utf16ToUtf8(const std::u16string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (std::uint32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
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
    {
        std::lock_guard<std::mutex> guard(mFile.mMetaLock);
        mProperties[id] = std::move(bytes);
    }
    mFile.IdentificationGiven();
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
    bool absent = false;
    std::vector<UInt8> bytes = ElementOf(s, data, size, &absent);
    Hold(stream, std::move(bytes), absent);
    return taken;
}

// The element of a write: an ANC record as an ST 436 element (absent: the
// record could not be translated and its edit unit has no ANC element), a
// picture with the parameter set block held in front of it, sound as it
// comes.
std::vector<UInt8> KitFile::ElementOf(Stream& s, const UInt8* data, int size, bool* absent)
{
    std::vector<UInt8> bytes;
    if (s.data) {
        std::string why;
        if (!AncRecordToSt436(data, std::size_t(size), &bytes, &why)) {
            char text[256];
            std::snprintf(text, sizeof text, "an ANC record of %d bytes is left out of the file: %s", size,
                          why.c_str());
            Warn(__LINE__, "I_stream_material::write", text);
            *absent = true;
        }
        return bytes;
    }
    if (!s.pendingHeader.empty()) {
        bytes.swap(s.pendingHeader);
        s.pendingHeader.clear();
    }
    bytes.insert(bytes.end(), data, data + size);
    return bytes;
}

// A file of one stream queues each element for the flush thread as its
// own package; a file of several holds it until its package is whole.
void KitFile::Hold(int stream, std::vector<UInt8> bytes, bool absent)
{
    Stream& s = mStreams[std::size_t(stream)];
    const int held = static_cast<int>(bytes.size());
    if (!Interleaved()) {
        if (absent)
            return;
        Package p;
        p.elements.push_back(Element{stream, std::move(bytes)});
        s.queued += held;
        Enqueue(std::move(p));
        mQueueChanged.notify_all();
        return;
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
        Enqueue(TakePackage(true, false));
        mQueueChanged.notify_all();
    }
}

void KitFile::Assemble(bool final)
{
    if (!Interleaved())
        return;
    while (PackageReady())
        Enqueue(TakePackage(false, false));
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
            Enqueue(TakePackage(false, allLast));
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
        Enqueue(TakePackage(false, SoundBytes(mNextUnit) <= 0));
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
        // The file is made now; its header goes in front of the first
        // package, once the pictures have said what they are.
        if (!OpenFile())
            return false;
        mHeaderWritten = true;
        mHeaderPending = true;
        mThread = std::thread([this] { FlushThread(); });
        return true;
    }
    std::lock_guard<std::mutex> guard(mFileLock);
    if (mFile) {
        WriteGrowingClipLength();
        mFile->Flush();
    }
    return true;
}

// The length of the clip-wrapped element as far as its essence is written
// (the close writes the whole length).
bool KitFile::WriteGrowingClipLength()
{
    if (mClipLengthAt <= 0)
        return true;
    if (mFile->Seek(mClipLengthAt) && mFile->WriteBER(mClipBytes, 9) && mFile->SeekEnd())
        return true;
    Error(__LINE__, "I_mxf_file::flush", "the length of the clip-wrapped essence cannot be written");
    return false;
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

mxflib::Length KitFile::ClipDuration(bool final) const
{
    return mStreams.empty() ? 0 : StreamDuration(0, final);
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
        ok = ok && mFile->Write(bytes.data(), bytes.size()) == bytes.size();
        if (ok)
            mClipBytes += bytes.size();
        // With every package, not every so often: packages that come in a
        // burst (coders catching up) would lie beyond the length the disk
        // has until the next. The head's block, used so often, stays in the
        // writer's memory: the write costs no read, and the write-back
        // timer puts it on the disk with the essence.
        return ok && WriteGrowingClipLength();
    }
    bool picture = false;
    for (const Element& e : p.elements) {
        const Stream& s = mStreams[std::size_t(e.stream)];
        picture = picture || (!s.sound && !s.data);
    }
    bool ok = true;
    if (SprinklesIndex() && mPackageOffsets.size() - mIndexedUnits >= UnitsPerPartition()) {
        const std::size_t units = mPackageOffsets.size();
        ok = WriteBodyPartition(IndexSegment(mIndexedUnits, units));
        mIndexedUnits = units;
    }
    const mxflib::Position start = mFile->Tell();
    const bool indexed = IndexesPicture() && start >= mBodyStart;
    PackageLayout layout;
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
        mPackageOffsets.push_back(mStreamBytes);
        mLayouts.push_back(std::move(layout));
    }
    if (start >= mBodyStart)
        mStreamBytes += mxflib::UInt64(mFile->Tell() - start);
    return ok;
}

void KitFile::LearnStreams(const Package& first)
{
    for (const Element& e : first.elements) {
        Stream& s = mStreams[std::size_t(e.stream)];
        if (!s.head.empty() || e.bytes.empty())
            continue;
        s.head.assign(e.bytes.begin(), e.bytes.begin() + std::ptrdiff_t(std::min<std::size_t>(e.bytes.size(), 1024)));
        s.firstBytes = static_cast<std::int64_t>(e.bytes.size());
    }
    mOpenLongGop = OpenLongGop(first);
}

// Whether a P- or B-picture is among the MPEG-2 pictures known before the
// first package goes: its own, those queued and those held behind it (the
// package of a file with sound goes when the next picture has come, the
// second picture of a long GOP in coded order).
bool KitFile::OpenLongGop(const Package& first) const
{
    auto predicted = [](const std::vector<UInt8>& bytes) {
        MpegPicture picture;
        return ParseMpegPicture(bytes, &picture) && picture.type != 1;
    };
    auto inPackage = [&](const Package& p) {
        for (const Element& e : p.elements)
            if (mStreams[std::size_t(e.stream)].code == essence_mpeg_es && predicted(e.bytes))
                return true;
        return false;
    };
    if (inPackage(first))
        return true;
    for (const Package& p : mQueue)
        if (inPackage(p))
            return true;
    for (const Stream& s : mStreams)
        if (s.code == essence_mpeg_es && !s.sound && !s.data)
            for (const std::vector<UInt8>& unit : s.units)
                if (predicted(unit))
                    return true;
    return false;
}

void KitFile::Enqueue(Package package)
{
    if (!mOpenHeaderMade) {
        // The header written in front of the essence is made from what
        // the writer has given when its first package is queued, not when
        // the flush thread gets to it: what comes later (the close's
        // identification among it) goes into the final header only, so
        // that the header's room, and the file, are the same however fast
        // the flush thread is.
        mOpenHeaderMade = true;
        LearnStreams(package);
        mOpenHeader = BuildPartition("OpenIncompleteHeaderPartition", false);
    }
    mQueue.push_back(std::move(package));
    PackagesQueued(1);
}

void KitFile::IdentificationGiven()
{
    {
        std::lock_guard<std::mutex> lock(mQueueLock);
        mIdentificationGiven = true;
    }
    mQueueChanged.notify_all();
}

void KitFile::FlushThread()
{
    for (;;) {
        Package p;
        {
            std::unique_lock<std::mutex> lock(mQueueLock);
            mQueueChanged.wait(lock, [this] { return !mQueue.empty() || mStop; });
            if (mQueue.empty()) {
                // The writers that wait for room learn that none comes.
                NoteFlushProgress();
                return;
            }
            p = std::move(mQueue.front());
            mQueue.pop_front();
            mWriting = true;
        }
        bool ok = true;
        if (mHeaderPending) {
            if (HeadersHeld()) {
                // The tests' hold: the header waits for the close's
                // identification, as behind a slow flush thread.
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                std::unique_lock<std::mutex> lock(mQueueLock);
                while (HeadersHeld() && !mIdentificationGiven && !mStop &&
                       std::chrono::steady_clock::now() < until)
                    mQueueChanged.wait_for(lock, std::chrono::milliseconds(20));
            }
            mHeaderPending = false;
            ok = WriteHeader();
        }
        ok = ok && WritePackage(p);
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
        PackagesQueued(-1);
        mQueueChanged.notify_all();
        NoteFlushProgress();
    }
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

bool SetAvidOpAtomPackageUmids(I_avid_op_atom_file* file, const unsigned char material[32],
                               const unsigned char filePackage[32], const unsigned char lowLevel[32])
{
    static const char* const kEntry = "SetAvidOpAtomPackageUmids";
    if (!detail::Enter(kEntry))
        return false;
    auto* kit = dynamic_cast<detail::KitFile*>(file);
    if (!kit) {
        detail::Error(__LINE__, kEntry, "no file");
        return false;
    }
    std::lock_guard<std::mutex> guard(kit->mMetaLock);
    if (material)
        std::memcpy(kit->mMaterialUmid, material, 32);
    if (filePackage)
        std::memcpy(kit->mFileUmid, filePackage, 32);
    if (lowLevel)
        std::memcpy(kit->mLowLevelUmid, lowLevel, 32);
    return true;
}

bool SetAvidOpAtomClipTracks(I_avid_op_atom_file* file, const avid_clip_track* tracks, int count)
{
    static const char* const kEntry = "SetAvidOpAtomClipTracks";
    if (!detail::Enter(kEntry))
        return false;
    auto* kit = dynamic_cast<detail::KitFile*>(file);
    if (!kit || count < 0 || (count > 0 && !tracks)) {
        detail::Error(__LINE__, kEntry, "bad arguments");
        return false;
    }
    std::lock_guard<std::mutex> guard(kit->mMetaLock);
    kit->mClipTracks.assign(tracks, tracks + count);
    return true;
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
