// P2 shots: a card's CONTENTS folders, one OP-Atom file per stream task
// (the picture file in VIDEO, each sound file in AUDIO, each essence
// clip-wrapped) assembled into one clip, and the clip's XML file in CLIP.
#include "platform/os/BufferedFile.h"
#include "platform/sdk/vivev/MxfTkFile.h"
#include "platform/sdk/vivev/MxfTkKit.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ctime>
#include <sstream>
#include <new>

namespace opencube {
namespace mxf_tk_2_7 {
namespace detail {
namespace {

// Edit rate of a P2 format.
bool RateOfFormat(int format, int* n, int* d)
{
    // The rates are exact fractions, so 30000/1001 stands for about 29.97 pictures a second. An
    // unknown format leaves n and d untouched.
    switch (format) {
    case 38: case 48: case 33: case 43:
        *n = 24000, *d = 1001;
        return true;
    case 31: case 15: case 14: case 13: case 39: case 49: case 41: case 51: case 34: case 44:
        *n = 25, *d = 1;
        return true;
    case 27: case 3: case 2: case 1: case 40: case 50: case 42: case 52: case 35: case 45:
        *n = 30000, *d = 1001;
        return true;
    case 24: case 36: case 46:
        *n = 50, *d = 1;
        return true;
    case 19: case 37: case 47:
        *n = 60000, *d = 1001;
        return true;
    default:
        return false;
    }
}

// Holds one clip from NewP2ShotFromStream, which fills it, to WaitEndNewP2Shot, which closes its
// files, writes the XML and deletes it.
class Shot : public I_p2_shot {
public:
    // One file of the clip. The task is only borrowed and serves as the key for Find; it must
    // outlive the shot, because the XML reads the sound format from it at the end.
    struct Member {
        I_essence_stream_task* task = nullptr;
        std::unique_ptr<FileOf<I_avid_op_atom_file>> file;
        I_stream_material* material = nullptr;  // owned by the file
        std::string name;
        bool video = false;
    };
    int file_count() const override { return static_cast<int>(mMembers.size()); }
    const char* file_name(int i) const override
    {
        // An index out of range gives null. The text belongs to the member, so it lasts no longer
        // than the shot.
        return i >= 0 && i < file_count() ? mMembers[std::size_t(i)].name.c_str() : nullptr;
    }
    I_mxf_file* file(int i) const override
    {
        return i >= 0 && i < file_count() ? mMembers[std::size_t(i)].file.get() : nullptr;
    }
    // Matches by pointer, and the first match wins. The result points into mMembers, which no
    // longer grows once the shot has been handed out.
    Member* Find(I_essence_stream_task* task)
    {
        for (Member& m : mMembers)
            if (m.task == task)
                return &m;
        return nullptr;
    }
    bool WriteClipXml();

    std::vector<Member> mMembers;
    std::string mRoot, mBase;
    int mFormat = 0;
    int mRateN = 25, mRateD = 1;
    unsigned char mUmid[32] = {};
    bool mHasTimecode = false;
    // Hours, minutes, seconds and frames, in that order.
    int mTc[4] = {};
    bool mDrop = false;
};

// Two upper-case digits a byte, leading zero kept: 0x0A gives 0A, and a 32-byte UMID gives 64
// characters.
std::string Hex(const unsigned char* bytes, int size)
{
    std::string out;
    char two[3];
    for (int i = 0; i < size; ++i) {
        std::snprintf(two, sizeof two, "%02X", bytes[i]);
        out += two;
    }
    return out;
}

bool Shot::WriteClipXml()
{
    const std::string path = mRoot + "/CONTENTS/CLIP/" + mBase + ".XML";
    // Made in memory, then written whole through the media I/O layer.
    std::ostringstream xml;
    std::int64_t duration = 0;
    // The first task's file speaks for the whole clip; without a member or a stream the duration
    // stays 0.
    if (!mMembers.empty() && !mMembers[0].file->mStreams.empty())
        duration = mMembers[0].file->mStreams[0].elements;
    char tc[32] = "00:00:00:00";
    // Drop-frame timecode has a semicolon before the frames, as in 01:00:00;00. Without a timecode
    // the text above stays at midnight.
    if (mHasTimecode)
        std::snprintf(tc, sizeof tc, "%02d:%02d:%02d%c%02d", mTc[0], mTc[1], mTc[2], mDrop ? ';' : ':', mTc[3]);
    // The edit unit is the length of one unit in seconds, so the rate is written upside down:
    // 30000/1001 becomes 1001/30000.
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
        << "<P2Main xmlns=\"urn:schemas-Professional-Plug-in:P2:ClipMetadata:v3.1\">\n"
        << "\t<ClipContent>\n"
        << "\t\t<ClipName>" << mBase << "</ClipName>\n"
        << "\t\t<GlobalClipID>" << Hex(mUmid, 32) << "</GlobalClipID>\n"
        << "\t\t<Duration>" << duration << "</Duration>\n"
        << "\t\t<EditUnit>" << mRateD << "/" << mRateN << "</EditUnit>\n"
        << "\t\t<EssenceList>\n";
    for (const Member& m : mMembers) {
        const std::string file = std::filesystem::path(m.name).filename().string();
        if (m.video)
            xml << "\t\t\t<Video>\n\t\t\t\t<VideoFormat>MXF</VideoFormat>\n\t\t\t\t<Codec>P2-" << mFormat
                << "</Codec>\n\t\t\t\t<StartTimecode>" << tc << "</StartTimecode>\n\t\t\t</Video>\n";
        else
            xml << "\t\t\t<Audio>\n\t\t\t\t<AudioFormat>MXF</AudioFormat>\n\t\t\t\t<SamplingRate>"
                << m.task->sound_frequency() << "</SamplingRate>\n\t\t\t\t<BitsPerSample>" << m.task->sound_bits()
                << "</BitsPerSample>\n\t\t\t</Audio>\n";
    }
    // The clip metadata a camera writes: when the clip was made and by what.
    char date[40] = "";
    // The clock is read once, so the creation, update, start and end dates are identical.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S%z", &local);
    xml << "\t\t</EssenceList>\n"
        << "\t\t<ClipMetadata>\n"
        << "\t\t\t<Access>\n\t\t\t\t<CreationDate>" << date << "</CreationDate>\n\t\t\t\t<LastUpdateDate>" << date
        << "</LastUpdateDate>\n\t\t\t</Access>\n"
        << "\t\t\t<Device>\n\t\t\t\t<ModelName>VIVEv kit</ModelName>\n\t\t\t</Device>\n"
        << "\t\t\t<Shoot>\n\t\t\t\t<StartDate>" << date << "</StartDate>\n\t\t\t\t<EndDate>" << date
        << "</EndDate>\n\t\t\t</Shoot>\n"
        << "\t\t</ClipMetadata>\n"
        << "\t</ClipContent>\n</P2Main>\n";
    const std::string text = xml.str();
    qemos::BufferedFile file;
    if (file.Open(path, qemos::BufferedFile::Create) != 0) {
        Error(__LINE__, "WaitEndNewP2Shot", ("the clip XML file cannot be created: " + file.Failure()).c_str());
        return false;
    }
    // Closing is part of the test, so a failure that shows only at the close also fails the clip.
    if (file.WriteAt(0, text.data(), text.size()) != 0 || file.Close() != 0) {
        Error(__LINE__, "WaitEndNewP2Shot", ("the clip XML file cannot be written: " + file.Failure()).c_str());
        return false;
    }
    return true;
}

}  // namespace
}  // namespace detail

namespace detail {
namespace {

const char* const kShotEntry = "NewP2ShotFromStream";

// A shot of the card at root: its rate, base name, UMID and start
// timecode, with the card's folders made; null when the format or the
// folders fail (logged).
std::unique_ptr<Shot> NewShot(const p2_card_root& root, const char* clipBaseName, int p2Format,
                              const I_timecode* timecode, const I_umid* umid)
{
    auto made = std::make_unique<Shot>();
    // Checked before anything touches the disk: an unknown format leaves no folders behind.
    if (!RateOfFormat(p2Format, &made->mRateN, &made->mRateD)) {
        Error(__LINE__, kShotEntry, "unknown P2 format");
        return nullptr;
    }
    made->mRoot = root.path;
    // Trailing separators go, so /card// becomes /card. The size test keeps a root of a single
    // slash from becoming empty.
    while (made->mRoot.size() > 1 && (made->mRoot.back() == '/' || made->mRoot.back() == '\\'))
        made->mRoot.pop_back();
    made->mBase = clipBaseName;
    made->mFormat = p2Format;
    std::memcpy(made->mUmid, umid->bytes(), 32);
    if (timecode) {
        made->mHasTimecode = true;
        made->mTc[0] = timecode->hours();
        made->mTc[1] = timecode->minutes();
        made->mTc[2] = timecode->seconds();
        made->mTc[3] = timecode->frames();
        made->mDrop = timecode->drop_frame();
    }
    std::error_code code;
    // Missing parents are made too, and a folder that already exists is no error, so a further
    // clip can go onto the same card.
    for (const char* folder : {"CLIP", "VIDEO", "AUDIO", "ICON", "PROXY", "VOICE"}) {
        std::filesystem::create_directories(made->mRoot + "/CONTENTS/" + folder, code);
        if (code) {
            Error(__LINE__, kShotEntry, "the card folders cannot be made");
            return nullptr;
        }
    }
    return made;
}

// The start timecode of a card file's low-level source package.
void SetShotTimecode(KitFile& file, const I_timecode* timecode, I_rational* rate)
{
    // All three start at null, so the clean-up below can run whichever step failed.
    I_package_list* packages = nullptr;
    I_timecode_component* component = nullptr;
    I_timecode_material* tcMaterial = nullptr;
    // The duration of -1 leaves the length open, since it is not known before the essence has
    // come. A failure here is not reported to the caller: a package without a timecode gets a
    // track starting at midnight.
    if (file.get_low_level_source_packages(&packages) && packages->size() == 1 &&
        NewTimecodeMaterialInterface(&tcMaterial, 0, rate) && NewTimecodeComponentInterface(&component, timecode, -1) &&
        tcMaterial->append_component(component)) {
        // The material owns the component by now, so freeing the material is enough when the
        // package refuses it.
        if (!(*packages->at(0))->set_timecode(tcMaterial))
            FreeTimecodeMaterialInterface(&tcMaterial);
    } else {
        delete component;
        delete tcMaterial;
    }
    if (packages)
        packages->release();
}

// The OP-Atom file of one stream task of a shot: VIDEO/<base>.MXF for the
// picture, AUDIO/<base><nn>.MXF for each sound stream (audio counts them);
// false when it cannot be made (logged).
bool AddShotFile(Shot& made, I_essence_stream_task* task, const I_timecode* timecode, I_rational* rate, int* audio)
{
    Shot::Member m;
    m.task = task;
    int code0 = 0;
    bool flag = false;
    int value = 0;
    if (!m.task || !m.task->get_stream_info(0, &code0, &flag, &value)) {
        Error(__LINE__, kShotEntry, "a stream task without its stream");
        return false;
    }
    // The essence code of stream 0 decides: whatever is not essence_bwf goes to the VIDEO folder.
    m.video = code0 != essence_bwf;
    char name[64];
    // Sound files count from 00 and pictures leave the counter alone: with base CLIP1, a picture
    // and two sounds give CLIP1.MXF, CLIP100.MXF and CLIP101.MXF.
    if (m.video)
        std::snprintf(name, sizeof name, "/CONTENTS/VIDEO/%s.MXF", made.mBase.c_str());
    else
        std::snprintf(name, sizeof name, "/CONTENTS/AUDIO/%s%02d.MXF", made.mBase.c_str(), (*audio)++);
    m.name = made.mRoot + name;
    m.file.reset(new (std::nothrow) FileOf<I_avid_op_atom_file>(KitFile::Flavour::OpAtom, m.name));
    if (!m.file || !NewStreamMaterialInterface(&m.material, m.task, material_op_atom, rate, 0))
        return false;
    // The identification items of a card's files lie at a fixed place:
    // further in for AVC-Intra pictures, whose header holds more.
    m.file->mIdentificationAt = m.video && made.mFormat >= 33 && made.mFormat <= 52 ? 2036 : 1658;
    // A card's files hold their essence clip-wrapped, as cameras write
    // them.
    m.file->mClipWrapped = !P2FrameWrapped();
    // Until the file accepts the material it is still ours to delete; afterwards the file owns it.
    if (!m.file->set_material(m.material)) {
        delete m.material;
        return false;
    }
    if (timecode)
        SetShotTimecode(*m.file, timecode, rate);
    made.mMembers.push_back(std::move(m));
    return true;
}

}  // namespace
}  // namespace detail

// Builds the shot in steps: folders, one file per task, the clip's UMID, then a flush of each
// file. On failure the shot pointer is not set and the objects made so far are freed, though
// folders already made stay on the card.
bool NewP2ShotFromStream(I_p2_shot** shot, I_essence_stream_task** tasks, int count, const p2_card_root& root,
                         const char* clipBaseName, int p2Format, const I_timecode* timecode, const I_umid* umid, int)
{
    static const char* const kEntry = "NewP2ShotFromStream";
    using detail::Error;
    if (!detail::Enter(kEntry))
        return false;
    // The pointers are tested before their first characters are read. The timecode may be null;
    // the UMID may not.
    if (!shot || !tasks || count <= 0 || !root.path || !*root.path || !clipBaseName || !*clipBaseName || !umid) {
        Error(__LINE__, kEntry, "bad arguments");
        return false;
    }
    std::unique_ptr<detail::Shot> made = detail::NewShot(root, clipBaseName, p2Format, timecode, umid);
    if (!made)
        return false;
    I_rational* rate = nullptr;
    if (!NewRationalInterface(&rate, made->mRateN, made->mRateD))
        return false;
    std::unique_ptr<I_rational> rateOwner(rate);
    I_mxf_file_list* list = nullptr;
    if (!GetEmptyMxfFileListInterface(&list))
        return false;
    // Declared after the shot, so on an early return the list goes before the files it points to.
    std::unique_ptr<I_mxf_file_list> listOwner(list);
    int audio = 0;
    for (int i = 0; i < count; ++i) {
        if (!detail::AddShotFile(*made, tasks[i], timecode, rate, &audio))
            return false;
        // The list gets the address of the file object, not of the member, so it stays right when
        // the vector moves its members.
        list->add(made->mMembers.back().file.get());
    }
    // A camera's card: each file's material package holds its own track,
    // every file under the clip's UMID. The frame-wrapped layout of before
    // joined the files' tracks in one material package in each file.
    if (detail::P2FrameWrapped()) {
        I_op_atom_assembler* assembler = nullptr;
        if (!NewOpAtomAssemblerInterface(&assembler, list))
            return false;
        // Only the making of the assembler is needed here; the files themselves live on in the
        // shot.
        delete assembler;
    }
    // A loop of its own, so no file is flushed before all of them have been made and, where asked
    // for, assembled.
    for (detail::Shot::Member& m : made->mMembers) {
        m.file->SetUmid(made->mUmid);
        if (!m.file->flush())
            return false;
    }
    *shot = made.release();
    // The caller now holds the shot and must end it with WaitEndNewP2Shot, which deletes it.
    return true;
}

int P2WriteStream(I_p2_shot* shot, I_essence_stream_task* task, int, const void* data, int size)
{
    // The cast gives null for a null shot as well as for one of another class, so both end in the
    // error below.
    auto* s = dynamic_cast<detail::Shot*>(shot);
    detail::Shot::Member* m = s ? s->Find(task) : nullptr;
    if (!m) {
        detail::Error(__LINE__, "P2WriteStream", "no shot or a stream task of another shot");
        return 0;
    }
    const int written = m->material->write(0, data, size);
    // A negative result becomes 0, so the caller sees failure and nothing written as the same
    // value.
    return written > 0 ? written : 0;
}

// Ends the stream of this task alone. The file is closed later, in WaitEndNewP2Shot.
bool P2EndOfStream(I_p2_shot* shot, I_essence_stream_task* task, int)
{
    if (!detail::Enter("P2EndOfStream"))
        return false;
    auto* s = dynamic_cast<detail::Shot*>(shot);
    detail::Shot::Member* m = s ? s->Find(task) : nullptr;
    if (!m) {
        detail::Error(__LINE__, "P2EndOfStream", "no shot or a stream task of another shot");
        return false;
    }
    return m->material->end_of_stream(-1);
}

// The last call on a shot. Once the shot is recognised it is deleted even when the result is
// false, so the pointer must not be used again.
bool WaitEndNewP2Shot(I_p2_shot* shot)
{
    if (!detail::Enter("WaitEndNewP2Shot"))
        return false;
    auto* s = dynamic_cast<detail::Shot*>(shot);
    if (!s) {
        detail::Error(__LINE__, "WaitEndNewP2Shot", "no shot");
        return false;
    }
    bool ok = true;
    // close() stands before ok, so the remaining files are still closed after one has failed.
    for (detail::Shot::Member& m : s->mMembers)
        ok = m.file->close() && ok;
    // Comes after the closes, because the XML takes its duration from the elements counted by
    // then, and before the delete, because it reads the members. It is written even when a close
    // failed.
    ok = s->WriteClipXml() && ok;
    delete s;
    return ok;
}

}  // namespace mxf_tk_2_7
}  // namespace opencube
