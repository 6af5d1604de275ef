// The MXF reader: construction, opening with the descriptor parsing, the
// file model and its accessors.
#include "libqemmxf/MxfReader.h"

#include "libqemmxf/MxfHelpers.h"
#include "libqemmxf/MxfReaderInternal.h"
#include "platform/mxflib/Dictionary.h"
#include "platform/mxflib/ULMap.h"
#include "platform/qemlog/QemLog.h"
#include "qemcore/vastrelon/FileOperations.h"

#include <new>
#include <vector>

using namespace mxflib;

namespace QemMxf {

namespace reader {

// The caller passes its own line and function name, so the log entry points at the place that
// failed and not at this helper.
void Log(int level, int line, const char* function, const char* text)
{
    QemCore::Log(level, 0, "libqemmxf", text, kSource, line, function);
}

// The format must hold exactly one conversion, and it must suit a long long, such as %lld. Text
// past 255 characters is cut off by snprintf.
void Logf(int level, int line, const char* function, const char* format, long long value)
{
    char text[256];
    std::snprintf(text, sizeof text, format, value);
    Log(level, line, function, text);
}

// A null object gives a null property, so lookups can be chained without a test at each step; the
// caller checks only the last result.
MDObjectPtr Prop(const MDObjectPtr& object, const char* name)
{
    return object ? object->Child(std::string(name)) : MDObjectPtr();
}

// For a property that refers to another metadata object this returns the object referred to. A
// null object, a missing property and a reference that does not resolve all end as null.
MDObjectPtr Linked(const MDObjectPtr& object, const char* name)
{
    MDObjectPtr p = Prop(object, name);
    return p ? p->GetLink() : MDObjectPtr();
}

// True only means that the property exists; the denominator may still be zero. On false the
// outputs are left as they were, so callers set them beforehand.
bool RationalOf(const MDObjectPtr& object, const char* name, Int64* numerator, Int64* denominator)
{
    MDObjectPtr p = Prop(object, name);
    if (!p)
        return false;
    *numerator = p->GetInt64("Numerator");
    *denominator = p->GetInt64("Denominator");
    return true;
}

// Zero stands for an unknown rate: the property is missing or its denominator is not positive,
// which also keeps the division from dividing by zero. 30000/1001 gives about 29.97.
double RateOf(const MDObjectPtr& object, const char* name)
{
    Int64 n = 0, d = 0;
    if (!RationalOf(object, name, &n, &d) || d <= 0)
        return 0;
    return static_cast<double>(n) / static_cast<double>(d);
}

// Copies the first 16 bytes of the value. A shorter value is refused before the copy, which would
// otherwise read past its end, and out stays untouched.
bool LabelOf(const MDObjectPtr& object, const char* name, UInt8 out[16])
{
    MDObjectPtr p = Prop(object, name);
    if (!p)
        return false;
    const DataChunk& data = p->GetData();
    if (data.Size < 16 || !data.Data)
        return false;
    std::memcpy(out, data.Data, 16);
    return true;
}

} // namespace reader

using namespace reader;

namespace {

// Open and ParseDescriptor do their work inside lambdas, where __func__ would read operator(), so
// the names for the log are spelled out here.
#define FN_OPEN "QemMxf::MxfReader::Open"
#define FN_PARSE "QemMxf::MxfReader::ParseDescriptor"
#define FN_AS02 "QemMxf::MxfReader::IsAS02VersionFile"
#define FN_REEL "QemMxf::MxfReader::GetReelName"

// The largest track origin taken as the file gives it (edit units).
constexpr Int64 kMostOrigin = 1000000000;

bool IsPictureTrack(const TrackPtr& t)
{
    const int type = t->GetType();
    return type == TrackTypePictureEssence || type == TrackTypeAvidPicture;
}

// Tracks of other types, descriptive metadata for one, are left out, so FirstSourceClip does not
// follow a clip that carries no essence.
bool IsEssenceTrack(const TrackPtr& t)
{
    const int type = t->GetType();
    return type == TrackTypePictureEssence || type == TrackTypeAvidPicture || type == TrackTypeSoundEssence ||
           type == TrackTypeAvidSound || type == TrackTypeDataEssence;
}

// The 32 bytes of a package identifier property.
bool UmidOf(const MDObjectPtr& object, const char* name, UInt8 out[32])
{
    // The size must be exactly 32, since the callers compare all 32 bytes; unlike LabelOf, a
    // longer value is refused too.
    MDObjectPtr p = Prop(object, name);
    if (!p || p->GetData().Size != 32 || !p->GetData().Data)
        return false;
    std::memcpy(out, p->GetData().Data, 32);
    return true;
}

PackagePtr PackageOfUmid(const std::vector<PackagePtr>& packages, const UInt8 umid[32])
{
    // An all-zero identifier names no package. Without this test it would match a package whose
    // own identifier is all zero.
    static const UInt8 zero[32] = {};
    if (std::memcmp(umid, zero, 32) == 0)
        return PackagePtr();
    // The entries are used without a null test, so the list must hold none; Open leaves null
    // packages out when it fills it. With duplicate identifiers the first package wins.
    for (const PackagePtr& p : packages) {
        UInt8 own[32];
        if (UmidOf(p->Object, "PackageUID", own) && std::memcmp(own, umid, 32) == 0)
            return p;
    }
    return PackagePtr();
}

// The first SourceClip of the package's first essence track, and that
// track.
MDObjectPtr FirstSourceClip(const PackagePtr& package, TrackPtr* track)
{
    // An essence track without a SourceClip does not end the search; the next one is tried. *track
    // is set only together with a returned clip, so it may be used only when the result is not
    // null.
    for (const TrackPtr& t : package->Tracks) {
        if (!t || !IsEssenceTrack(t))
            continue;
        for (const ComponentPtr& c : t->Components)
            if (c && c->Object && c->Object->IsA("SourceClip")) {
                *track = t;
                return c->Object;
            }
    }
    return MDObjectPtr();
}

} // namespace

// Fills mpFilePackage and, if one is found, mpLowLevelSourcePackage. It needs mpMetadata and runs
// in Open before the check that a file package exists. Each fallback runs only while the step
// before it has found nothing.
void MxfReader::ChoosePackages(const std::vector<PackagePtr>& sources)
{
    // The file package holds the essence: the source package an essence
    // container links, else the last one described by a file descriptor
    // (picture, sound, data or multiple), else the last whose descriptor
    // resolves and describes no physical source. Tape, import and
    // recording packages are the lower packages the file package names.
    MDObjectPtr storage = Linked(mpMetadata->Object, "ContentStorage");
    MDObjectPtr containers = Prop(storage, "EssenceContainerData");
    if (containers) {
        for (auto& child : *containers) {
            MDObjectPtr ecd = child.second ? child.second->GetLink() : MDObjectPtr();
            UInt8 linked[32];
            // A container whose link is missing or malformed is passed over, so one bad entry does
            // not hide a good one after it.
            if (!ecd || !UmidOf(ecd, "LinkedPackageUID", linked))
                continue;
            PackagePtr p = PackageOfUmid(sources, linked);
            // The package must also have a descriptor that resolves, because Open later fails
            // without one. The first container that meets both conditions decides.
            if (p && Linked(p->Object, "Descriptor")) {
                mpFilePackage = p;
                break;
            }
        }
    }
    if (!mpFilePackage)
        for (const PackagePtr& p : sources) {
            // There is no break in this loop: each match replaces the one before, which is what
            // makes the last package win.
            MDObjectPtr d = Linked(p->Object, "Descriptor");
            if (d && d->IsA("FileDescriptor"))
                mpFilePackage = p;
        }
    if (!mpFilePackage)
        for (const PackagePtr& p : sources) {
            MDObjectPtr d = Linked(p->Object, "Descriptor");
            // A package without a descriptor does not qualify here, whereas the search for the
            // low-level package below accepts one.
            if (d && !d->IsA("PhysicalDescriptor"))
                mpFilePackage = p;
        }
    if (!mpFilePackage)
        return;
    // The low-level source package: the one the file package names, else
    // the last other one that holds no essence of this file.
    TrackPtr track;
    MDObjectPtr clip = FirstSourceClip(mpFilePackage, &track);
    UInt8 named[32];
    if (clip && UmidOf(clip, "SourcePackageID", named)) {
        PackagePtr lower = PackageOfUmid(sources, named);
        // A clip that refers back to the file package itself is not a lower package and leaves the
        // choice to the fallback.
        if (lower && lower != mpFilePackage) {
            mpLowLevelSourcePackage = lower;
            mLowLevelReferenced = true;
            // StartPosition counts edit units of the track that holds the
            // clip (a sound track's samples, say).
            mLowLevelStart = clip->GetInt64(std::string("StartPosition"), 0);
            // The start position means nothing without this rate: 48000 is one second on a track
            // of 48000 units per second, but 1920 seconds on one of 25. It comes from the clip's
            // own track, which need not be the picture track.
            mLowLevelStartRate = RateOf(track->Object, "EditRate");
        }
    }
    // A package picked here is a guess. mLowLevelReferenced and the start position are not set for
    // it, which tells it apart from a package the file package names.
    if (!mpLowLevelSourcePackage)
        for (const PackagePtr& p : sources) {
            MDObjectPtr d = Linked(p->Object, "Descriptor");
            if (p != mpFilePackage && !(d && d->IsA("FileDescriptor")))
                mpLowLevelSourcePackage = p;
        }
}

// Looks at the parsed descriptors first and falls back on the material package's tracks.
// mVideoTrackCount would not do instead, since ParseDescriptor also sets it to 1 for a lone ANC
// descriptor, without marking that entry as a picture.
bool MxfReader::HoldsPictures() const
{
    for (int i = 0; i < QEMMXF_MAX_DESCRIPTORS; ++i)
        if (mEssenceDescriptorArray[i].IsPicture)
            return true;
    if (!mpMetadata)
        return false;
    for (const PackagePtr& package : mpMetadata->Packages)
        if (package && package->IsA("MaterialPackage"))
            for (const TrackPtr& track : package->Tracks)
                if (track && IsPictureTrack(track))
                    return true;
    return false;
}

MxfReader::MxfReader(const std::string& fileName) : mFileName(fileName) {}

MxfReader::~MxfReader()
{
    // Open can fail before the file object exists or before it is open, so both are tested.
    if (mpMxfFile && mpMxfFile->IsOpen())
        mpMxfFile->Close();
    // The handlers for system items, ancillary data and video and the body parser are released
    // first, then the packages and the metadata, then the partition, and the file after them. The
    // explicit order does not depend on how the members are declared.
    mpSystemItemDataHandler.reset();
    mpAncDataHandler.reset();
    mpVideoDataHandler.reset();
    mpThisGCReader.reset();
    mpBodyParser.reset();
    mpLowLevelSourcePackage.reset();
    mpFilePackage.reset();
    mpMaterialPackage.reset();
    mpMetadata.reset();
    mpMasterPartition.reset();
    mpTable.reset();
    mpMxfFile.reset();
    for (auto& h : mpAudioDataHandlerArray)
        h.reset();
}

// Opens the file, reads its metadata, picks the packages and fills the rate, duration, track
// counts and origins. Later steps use members set by earlier ones, so the order matters. A failing
// step returns false at once and leaves in place what was set before, including an open file.
bool MxfReader::Open(const std::string& options, bool readOnly)
{
    return Guarded(kSource, FN_OPEN, [&]() -> bool {
        if (mpMxfFile && mpMxfFile->IsOpen()) {
            Log(2, __LINE__, FN_OPEN, "Already have a file object");
            return false;
        }
        // A file of fewer than 20 bytes is refused here as well, under the same message as a
        // missing one.
        if (!vastrelon::FileOperations::FileExists(mFileName) ||
            vastrelon::FileOperations::GetFileSize64(mFileName) < 20) {
            Log(2, __LINE__, FN_OPEN, "File does not exist.");
            return false;
        }
        // Auxiliary side files ("name.auxmxf") are MXF files too.
        if (mFileName.rfind(".MXF") == std::string::npos && mFileName.rfind(".mxf") == std::string::npos &&
            mFileName.rfind(".auxmxf") == std::string::npos && mFileName.rfind(".AUXMXF") == std::string::npos) {
            Log(2, __LINE__, FN_OPEN, "File extension is not MXF");
            return false;
        }
        mpMxfFile.reset(new (std::nothrow) QEMMXFFile());
        // The nothrow form of new gives null when memory runs out instead of throwing, so this
        // test is what catches it.
        if (!mpMxfFile) {
            Log(2, __LINE__, FN_OPEN, "!mpMxfFile");
            return false;
        }
        mpMxfFile->SetOptions(options);
        if (!mpMxfFile->Open(mFileName, readOnly)) {
            Log(2, __LINE__, FN_OPEN, "mpMxfFile->Open() failed");
            return false;
        }
        // MXFLib resolves property and type names such as "OperationalPattern" or "SourcePackage"
        // through its dictionary, so it must be loaded before any metadata is read.
        if (!LoadFreeMxfDictionary()) {
            Log(2, __LINE__, FN_OPEN, "LoadFreeMxfDictionary() failed");
            return false;
        }
        mpMasterPartition = mpMxfFile->ReadMasterPartition(0x100000);
        if (!mpMasterPartition) {
            Log(2, __LINE__, FN_OPEN, "mpMxfFile->ReadMasterPartition() failed");
            return false;
        }
        // Reads the metadata sets that ParseMetadata then links into packages and tracks, so it
        // has to come first. A result of zero counts as failure just as a negative one does.
        if (mpMasterPartition->ReadMetadata() <= 0) {
            Log(2, __LINE__, FN_OPEN, "mpMasterPartition->ReadMetadata() failed");
            return false;
        }
        mpMetadata = mpMasterPartition->ParseMetadata();
        if (!mpMetadata) {
            Log(2, __LINE__, FN_OPEN, "mpMasterPartition->ParseMetadata() failed");
            return false;
        }
        MDObjectPtr preface = mpMetadata->Object;
        MDObjectPtr op = Prop(preface, "OperationalPattern");
        UInt8 opBytes[16];
        if (!op || !LabelOf(preface, "OperationalPattern", opBytes)) {
            Log(2, __LINE__, FN_OPEN, "No operational pattern UL!");
            return false;
        }
        std::string opText;
        // A label the lookup does not know is passed on in its text form, so
        // OperationalPatternCode still gets something to judge.
        if (!FindLabelName(UL(opBytes), &opText))
            opText = UL(opBytes).GetString();
        mOperationalPattern = OperationalPatternCode(opText);
        // Only OpAtom and Op1a go on. An Op1b file that passes IsAS02VersionFile is refused too,
        // but mFileType is set to 14 first, so a caller can still tell it apart after the false
        // return.
        if (mOperationalPattern != OpAtom && mOperationalPattern != Op1a) {
            if (mOperationalPattern == Op1b && IsAS02VersionFile())
                mFileType = 14;
            Log(2, __LINE__, FN_OPEN, "Unsupported mOperationalPattern!");
            return false;
        }

        // Identification is optional: a missing or empty list is logged and opening goes on. Only
        // the first entry is read, and a name it lacks leaves the member as it was.
        MDObjectPtr idens = Prop(preface, "Identifications");
        if (!idens) {
            Log(2, __LINE__, FN_OPEN, "No Identifications_UL found!");
        } else if (idens->empty()) {
            Log(2, __LINE__, FN_OPEN, "idens->begin() == idens->end()!");
        } else if (MDObjectPtr iden = idens->begin()->second ? idens->begin()->second->GetLink() : MDObjectPtr()) {
            if (Prop(iden, "CompanyName"))
                mCompanyName = iden->GetString(std::string("CompanyName"));
            if (Prop(iden, "ProductName"))
                mProductName = iden->GetString(std::string("ProductName"));
        }

        std::vector<PackagePtr> sources;
        for (const PackagePtr& package : mpMetadata->Packages) {
            if (!package)
                continue;
            if (package->IsA("MaterialPackage")) {
                // With more than one material package, the last one in the list is kept.
                mpMaterialPackage = package;
                MDObjectPtr uid = package->Child(std::string("PackageUID"));
                if (uid && uid->GetData().Size == 32)
                    std::memcpy(mMaterialUmid, uid->GetData().Data, 32);
            } else if (package->IsA("SourcePackage")) {
                sources.push_back(package);
            }
        }
        ChoosePackages(sources);
        // Both checks log before the common return, so a file that lacks both packages gets both
        // messages.
        if (!mpFilePackage)
            Log(2, __LINE__, FN_OPEN, "No source package has been found!");
        if (!mpMaterialPackage)
            Log(2, __LINE__, FN_OPEN, "No material package has been found!");
        if (!mpFilePackage || !mpMaterialPackage)
            return false;

        // The first picture track and the first data track of the material package supply rate and
        // duration. The data values stay local, because whether they count is known only after
        // ParseDescriptor has run.
        bool pictureSeen = false, dataSeen = false;
        double dataRate = 0;
        int dataDuration = -1;
        for (const TrackPtr& track : mpMaterialPackage->Tracks) {
            if (pictureSeen && dataSeen)
                break;
            if (!track)
                continue;
            const bool picture = !pictureSeen && IsPictureTrack(track);
            const bool data = !dataSeen && track->GetType() == TrackTypeDataEssence;
            if (!picture && !data)
                continue;
            (picture ? pictureSeen : dataSeen) = true;
            // A track without a Sequence property is merely skipped, though it still counts as
            // seen, so no later track of its type takes its place. A property that is there but
            // does not resolve makes Open fail.
            if (!Prop(track->Object, "Sequence")) {
                Log(2, __LINE__, FN_OPEN, "!(*tracks_it)[TrackSegment_UL]!");
                continue;
            }
            MDObjectPtr sequence = Linked(track->Object, "Sequence");
            if (!sequence) {
                Log(2, __LINE__, FN_OPEN, "(*tracks_it)[TrackSegment_UL]->GetLink() failed!");
                return false;
            }
            Int64 n = 0, d = 0;
            RationalOf(track->Object, "EditRate", &n, &d);
            // A missing ComponentLength is kept as -1, so an unknown length differs from an empty
            // one.
            const int duration = static_cast<int>(sequence->GetInt64(std::string("ComponentLength"), -1));
            if (picture) {
                mFrameRate = d > 0 ? static_cast<double>(n) / d : 0;
                mDuration = duration;
            } else {
                // The larger number is divided by the smaller, so both ways of writing the rate
                // give the same result: 25/1 and 1/25 both yield 25. A zero or negative divisor
                // yields 0.
                if (n > d)
                    dataRate = d > 0 ? static_cast<double>(n) / d : 0;
                else
                    dataRate = n > 0 ? static_cast<double>(d) / n : 0;
                dataDuration = duration;
            }
        }

        // Searches the tracks of mpMaterialPackage as well, so it can run only after the packages
        // are chosen.
        mHasNrtMetadata = HasNonRealTimeMetadata();

        MDObjectPtr fileUid = mpFilePackage->Child(std::string("PackageUID"));
        if (fileUid && fileUid->GetData().Size == 32)
            std::memcpy(mFileUmid, fileUid->GetData().Data, 32);

        MDObjectPtr descriptor = Linked(mpFilePackage->Object, "Descriptor");
        if (!descriptor) {
            Log(2, __LINE__, FN_OPEN, "!p_descriptor!");
            return false;
        }
        if (!ParseDescriptor(descriptor)) {
            Log(2, __LINE__, FN_OPEN, "ParserDescriptor() failed!");
            return false;
        }
        // A file with nothing but ancillary data passes this test, because ParseDescriptor counts
        // its descriptor as a video track.
        if (mVideoTrackCount == 0 && mAudioTrackCount == 0 && mSubtitleTrackCount == 0) {
            Log(2, __LINE__, FN_OPEN, "mVideoTrackCount == 0 && mAudioTrackCount == 0 && mSubtitleTrackCount == 0");
            return false;
        }
        // A file with timed text alone takes its duration from the descriptor, which
        // ParseDescriptor has put in entry 0. If ContainerDuration is missing, the duration found
        // so far stays.
        if (mSubtitleTrackCount == 1 && mVideoTrackCount == 0 && mAudioTrackCount == 0) {
            MDObjectPtr d = mEssenceDescriptorArray[0].Descriptor;
            mDuration = static_cast<int>(d->GetInt64(std::string("ContainerDuration"), mDuration));
            mTimedTextNamespace = d->GetString(std::string("NamespaceURI"));
        }
        // ParseDescriptor sets 13 when the only descriptor is an ANC one. The data track's rate
        // and duration then replace the picture values, so this has to come after that call.
        if (mFileType == 13) {
            mFrameRate = dataRate;
            mDuration = dataDuration;
        }
        // A track's origin (edit units of essence before its zero point: a
        // long GOP's pre-charge) is a few units; one past a billion (a
        // damaged track) would carry every position the reader counts in
        // an int out of its range, and is taken as 0.
        const auto origin = [](const TrackPtr& track) -> Int64 {
            const Int64 o = track->Object->GetInt64(std::string("Origin"));
            // The limit itself still passes on either side: 1000000000 is kept and 1000000001
            // becomes 0.
            if (o > kMostOrigin || o < -kMostOrigin) {
                Logf(2, __LINE__, FN_OPEN, "the track's origin %lld is out of range and taken as 0",
                     static_cast<long long>(o));
                return 0;
            }
            return o;
        };
        // Origins come from the file package, whereas rate and duration came from the material
        // package. If several tracks share a type, the last one's origin stays.
        for (const TrackPtr& track : mpFilePackage->Tracks) {
            if (!track || !track->Object)
                continue;
            if (IsPictureTrack(track))
                mVideoOrigin = origin(track);
            else if (track->GetType() == TrackTypeDataEssence)
                mDataOrigin = origin(track);
        }
        return true;
    });
}

// Sorts the file package's descriptor, or each part of a MultipleDescriptor, into
// mEssenceDescriptorArray and counts the tracks. Open relies on the counts, on entry 0 and on
// mFileType afterwards.
bool MxfReader::ParseDescriptor(const MDObjectPtr& descriptor)
{
    return Guarded(kSource, FN_PARSE, [&]() -> bool {
        mVideoTrackCount = 0;
        mAudioTrackCount = 0;
        if (!descriptor)
            return false;
        if (descriptor->IsA("MultipleDescriptor")) {
            MDObjectPtr subs = Prop(descriptor, "FileDescriptors");
            if (!subs) {
                Log(2, __LINE__, FN_PARSE, "!p_sub_descriptors!");
                return false;
            }
            // Counts filled entries, not positions in the file's list, as a reference that does
            // not resolve takes no entry. One MPEG-2 picture, two wave sounds and one ANC part
            // fill entries 0 to 3, with one video track, two audio tracks and video index 0.
            int entry = 0;
            for (auto& child : *subs) {
                // Parts beyond the size of the array are ignored, without failing the parse.
                if (entry >= QEMMXF_MAX_DESCRIPTORS)
                    break;
                MDObjectPtr sub = child.second ? child.second->GetLink() : MDObjectPtr();
                if (!sub)
                    continue;
                EssenceDescriptorEntry& e = mEssenceDescriptorArray[entry];
                e = EssenceDescriptorEntry();
                e.Descriptor = sub;
                int kind = 0;
                bool picture = false, sound = false;
                // IsA also matches derived types. An MPEG2VideoDescriptor is a CDCI descriptor,
                // and that is a generic picture descriptor, so the most special type has to be
                // tested first or it would get the broader kind.
                if (sub->IsA("MPEG2VideoDescriptor"))
                    kind = DescriptorMpeg2Video, picture = true;
                else if (sub->IsA("CDCIEssenceDescriptor"))
                    kind = DescriptorCdci, picture = true;
                else if (sub->IsA("RGBAEssenceDescriptor"))
                    kind = DescriptorRgba, picture = true;
                else if (sub->IsA("GenericPictureEssenceDescriptor"))
                    kind = DescriptorGenericPicture, picture = true;
                else if (sub->IsA("MPEGAudioDescriptor"))
                    kind = DescriptorMpegAudio, sound = true;
                else if (sub->IsA("WaveAudioDescriptor"))
                    kind = DescriptorWave, sound = true;
                else if (sub->IsA("AES3PCMDescriptor"))
                    kind = DescriptorAes3, sound = true;
                else if (sub->IsA("GenericSoundEssenceDescriptor"))
                    kind = DescriptorGenericSound, sound = true;
                else if (!sub->IsA("ANCDataDescriptor") && !sub->IsA("VBIDataDescriptor")) {
                    // ANC and VBI parts do not get here: they take an entry with kind 0 and
                    // neither flag, and raise no count. Any other unknown type makes the whole
                    // parse fail.
                    Log(2, __LINE__, FN_PARSE, "No sub-picture descriptor from the top has been found!");
                    return false;
                }
                e.Kind = kind;
                e.IsPicture = picture;
                e.IsSound = sound;
                if (picture) {
                    ++mVideoTrackCount;
                    // With several picture parts the index ends on the last one.
                    mVideoDescriptorIndex = entry;
                }
                if (sound)
                    ++mAudioTrackCount;
                ++entry;
            }
            return true;
        }
        // A single descriptor uses entry 0 only. The entry is reset first, so nothing of an
        // earlier parse remains in it.
        EssenceDescriptorEntry& e = mEssenceDescriptorArray[0];
        e = EssenceDescriptorEntry();
        e.Descriptor = descriptor;
        if (descriptor->IsA("MPEG2VideoDescriptor"))
            e.Kind = DescriptorMpeg2Video;
        else if (descriptor->IsA("CDCIEssenceDescriptor"))
            e.Kind = DescriptorCdci;
        else if (descriptor->IsA("RGBAEssenceDescriptor"))
            e.Kind = DescriptorRgba;
        else if (descriptor->IsA("GenericPictureEssenceDescriptor"))
            e.Kind = DescriptorGenericPicture;
        // Zero means that no type matched so far, which works only while the Descriptor constants
        // tested above are not zero.
        if (e.Kind) {
            mVideoTrackCount = 1;
            e.IsPicture = true;
            mVideoDescriptorIndex = 0;
            return true;
        }
        // The AES3 type derives from the wave type, so it must be tested before it.
        if (descriptor->IsA("MPEGAudioDescriptor"))
            e.Kind = DescriptorMpegAudio;
        else if (descriptor->IsA("AES3PCMDescriptor"))
            e.Kind = DescriptorAes3;
        else if (descriptor->IsA("WaveAudioDescriptor"))
            e.Kind = DescriptorWave;
        if (e.Kind) {
            mAudioTrackCount = 1;
            e.IsSound = true;
            return true;
        }
        // Counted as a video track so that Open accepts the file, but not marked as a picture,
        // which keeps HoldsPictures from taking it for one.
        if (descriptor->IsA("ANCDataDescriptor")) {
            e.Kind = DescriptorAnc;
            mVideoTrackCount = 1;
            mFileType = 13;
            return true;
        }
        if (descriptor->IsA("TimedTextDescriptor")) {
            e.Kind = DescriptorTimedText;
            mSubtitleTrackCount = 1;
            return true;
        }
        Log(2, __LINE__, FN_PARSE, "No descriptor from the top has been found!");
        return false;
    });
}

// True when each source package whose descriptor resolves has at least one locator; the first
// without one ends the search with false. Packages without such a descriptor are passed over, so a
// file that has no other kind also gives true.
bool MxfReader::IsAS02VersionFile()
{
    if (!mpMetadata) {
        Log(2, __LINE__, FN_AS02, "mpMasterPartition->ParseMetadata() failed");
        return false;
    }
    for (const PackagePtr& package : mpMetadata->Packages) {
        if (!package || !package->IsA("SourcePackage"))
            continue;
        MDObjectPtr descriptor = Linked(package->Object, "Descriptor");
        if (!descriptor)
            continue;
        MDObjectPtr locators = Prop(descriptor, "Locators");
        if (!locators || locators->empty())
            return false;
    }
    return true;
}

// Looks for the text "NonRealTime" in two places, first in the XML document objects of the master
// partition, then in the descriptive tracks of the material package. One hit in either is enough.
bool MxfReader::HasNonRealTimeMetadata()
{
    if (!mpMetadata || !mpMasterPartition)
        return false;
    for (const MDObjectPtr& object : mpMasterPartition->AllMetadata) {
        if (!object || !object->IsA(XMLDocumentText_UL))
            continue;
        const DataChunk& data = object->GetData();
        // The string is built with an explicit length, because the raw value need not end in a
        // zero byte.
        if (data.Data && std::string(reinterpret_cast<const char*>(data.Data), data.Size).find("NonRealTime") !=
                             std::string::npos)
            return true;
    }
    if (!mpMaterialPackage)
        return false;
    for (const TrackPtr& track : mpMaterialPackage->Tracks) {
        if (!track || track->GetType() != TrackTypeDescriptiveMetadata)
            continue;
        MDObjectPtr sequence = track->GetSequence();
        MDObjectPtr components = Prop(sequence, "StructuralComponents");
        // Only a sequence with exactly one component is followed; with none or several the track
        // is skipped.
        if (!components || components->size() != 1)
            continue;
        MDObjectPtr component = components->begin()->second ? components->begin()->second->GetLink() : MDObjectPtr();
        // The path runs from the component over its framework and text object to the text. A link
        // missing anywhere turns the rest into null, so the one test at the end is enough.
        MDObjectPtr framework = Linked(component, "DMFramework");
        MDObjectPtr text = Linked(framework, "TextBasedObject");
        MDObjectPtr utf8 = Prop(text, "UTF8TextData");
        if (utf8 && utf8->GetString().find("NonRealTime") != std::string::npos)
            return true;
    }
    return false;
}

// The reel name is the PackageName of the low-level source package, which may be one that
// ChoosePackages guessed. An empty result can mean no package, no name or an empty name; only the
// log tells the first two apart.
std::string MxfReader::GetReelName()
{
    if (!mpLowLevelSourcePackage) {
        Log(2, __LINE__, FN_REEL, "No low level source package has been found!");
        return std::string();
    }
    MDObjectPtr name = mpLowLevelSourcePackage->Child(std::string("PackageName"));
    if (!name) {
        Log(2, __LINE__, FN_REEL, "!mpLowLevelSourcePackage[GenericPackage_Name_UL]");
        return std::string();
    }
    return name->GetString();
}

// Null is returned for an index out of range and also for a track whose handler has not been set,
// so callers have to test the result.
GCReadHandlerPtr MxfReader::GetAudioDataHandler(int track) const
{
    if (track < 0 || track >= QEMMXF_MAX_AUDIO_TRACKS)
        return GCReadHandlerPtr();
    return mpAudioDataHandlerArray[track];
}

// An index out of range gives a default description and no error, so the result alone does not
// show that the track exists.
AudioTrackDescription MxfReader::GetAudioTrackDescription(int track) const
{
    if (track < 0 || track >= QEMMXF_MAX_AUDIO_TRACKS)
        return AudioTrackDescription();
    return mAudioTrackDescriptions[track];
}

// The index follows the order in which ParseDescriptor filled the entries. The entry is returned
// as a copy, so changing it does not affect the reader.
EssenceDescriptorEntry MxfReader::GetEssenceDescriptor(int index) const
{
    if (index < 0 || index >= QEMMXF_MAX_DESCRIPTORS)
        return EssenceDescriptorEntry();
    return mEssenceDescriptorArray[index];
}

namespace {
// An identifier of 32 zero bytes gives an empty string instead of a row of zeros, so callers can
// test for "none" with empty().
std::string UmidText(const UInt8* umid)
{
    bool any = false;
    for (int i = 0; i < 32; ++i)
        any = any || umid[i];
    return any ? UmidToText(umid, 32) : std::string();
}
} // namespace

std::string MxfReader::GetMaterialUmidText() const
{
    return UmidText(mMaterialUmid);
}

// Belongs to the package ChoosePackages picked as file package; Open copies its identifier only
// when it is exactly 32 bytes long.
std::string MxfReader::GetFileUmidText() const
{
    return UmidText(mFileUmid);
}

} // namespace QemMxf
