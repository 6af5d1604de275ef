// OmekFormatRegistry: how format modules join the media library. The media
// I/O core (omek/io) knows no format module; each module describes itself
// with an OmekFormatModule and the registry takes the description in.
//
// Writing a format module
// -----------------------
// A format module lives in its own folder (omek/<module>/). Next to its clip
// class (derived from OmekIo, see omek_io.h) it defines one descriptor per
// class, as a function that returns a constant OmekFormatModule:
//
//     // omek/image/OmekTga.h
//     const OmekFormatModule& OmekTgaFormat();
//
//     // omek/image/OmekTga.cpp
//     const OmekFormatModule& OmekTgaFormat()
//     {
//         static const OmekFormatModule module = [] {
//             OmekFormatModule m;
//             m.typeName = "tga";          // its row of the built-in table
//             m.typeKey = "TGA";           // what OmekTga::GetTypeKey answers
//             m.create = OmekCreate<OmekTga>;
//             m.probeRank = 8;             // see the rank table below
//             return m;
//         }();
//         return module;
//     }
//
// and adds one line, "OmekTgaFormat,", to the list in
// omek/formats/OmekFormats.cpp (the aggregator that links every module). It
// touches nothing else: the names, extensions and flags of the format are
// in the registry's row table (omek/io/OmekFileFormatTable.cpp) already; a
// format the table does not hold brings its row along (ownRow). Every field
// but the ones a module needs may stay empty:
//
// - typeName, typeKey, create: the row the descriptor fills, the type key of
//   its class and the create function (OmekCreate<T> follows the creation
//   context; a module that cannot make clips yet leaves create null, and
//   creating a clip of its row fails with "format not available").
// - configSection, resetSettings: the recogniser of the module's section of
//   the configuration files (omek/io/OmekConfig.h, usually a call of
//   OmekConfigClaimSection) and the function that puts every setting of
//   that section back to its default. A module that has settings but no
//   clip class registers a descriptor with these two fields only.
// - probeRank, probe: header detection (OmekIo::ProbeHeader). Readers are
//   asked in the order of their ranks, equal ranks in row order; rank 0
//   takes no part. Without a probe function a reader object is made and its
//   AnalyzeHeader judges the bytes; a probe function must be a pure
//   function of the bytes. The ranks of the formats detected by their
//   header bytes: 1 BMP, 2 DPX, 3 CINEON, 4 AIFF, 5 WAVE, 6 JP2, 7 JPC,
//   8 TGA, 9 TIFF, 10 SGI, 11 JPEG, 12 exr, 13 PHANTOMCINE, 14 ARRIRAW,
//   15 GXF, 16 MEDIASTREAM, 17 LXF, 18 MOV.
// - beforeOpen, openFailed, stillFailed, otherReaders, audioRetryType,
//   detectedType, fallbackAllowed: the module's part in the fallback ladder
//   of automatic opening (OmekIo::AutoOpen, omek/io/OmekIoFactory.h), each
//   called for a clip of the module's row; see the fields below.
// - storage: free-space and path checks of a format whose media lives on
//   storage of its own kind.
// - init, capabilityLine: the row's availability flags and capability
//   answers, for a module that gives its own (see the fields below).
//
// Registration happens while the program starts (OmekFormats::RegisterAll,
// or a test's OmekFormatRegistry::Register), before any clip exists and
// before other threads run; afterwards the registry is only read.
#pragma once

#include "omek/io/OmekConfig.h"
#include "omek/io/OmekCreateContext.h"
#include "omek/io/OmekFileFormat.h"

#include <cstdint>
#include <new>
#include <string>

class OmekIo;
struct OmekFormatModule;

// The state of one automatic opening as a module's ladder hooks see it: the
// clip at hand (made through the registry row that the registry remembers),
// the working options and the operations of the ladder. Every replacement
// is made like OmekIo::New (empty creation context); a clip that gives way
// is deleted first.
class OmekAutoOpenStep {
public:
    virtual ~OmekAutoOpenStep() = default;

    // The clip at hand; null when a replacement could not be made.
    virtual OmekIo* Clip() const = 0;
    // The clip at hand was made through the row that type names.
    virtual bool Is(const char* type) const = 0;
    virtual const char* FileName() const = 0;
    // The working options (with "metadata_only=1," in front for flag 0x10).
    virtual const std::string& Options() const = 0;
    virtual int Flags() const = 0;  // autoopenflags (OmekAutoOpenFlags)
    // The clip may be retried as an audio clip (clip with audio and video,
    // no "audio" option, not a clip-list member).
    virtual bool AudioRetry() const = 0;
    // The "audio" option's value when the clip has audio and video; else -1.
    virtual int AudioChoice() const = 0;

    // The clip gives way to a new clip of type, which is not opened; false,
    // with failure logged, when it cannot be made (Clip() is then null).
    virtual bool Become(const char* type, const char* failure) = 0;
    // Opens the clip at hand with the working options; false when it
    // refuses.
    virtual bool Open() = 0;
    // Become(type), then open with the working options (with audio,
    // "audio=1," in front); true when it opened. A refusal is recorded in
    // the error list.
    virtual bool OpenAs(const char* type, const char* failure, bool audio) = 0;
    // A new clip of type is opened with the working options beside the clip
    // at hand; when it opens and accept (if given) takes it, it replaces the
    // clip and the result is true; otherwise it is deleted and the clip
    // stays. failure is logged when the clip cannot be made.
    virtual bool TryBeside(const char* type, const char* failure,
                           bool (*accept)(OmekAutoOpenStep& step, OmekIo* candidate)) = 0;
    // The module registered for the row that type names allows automatic
    // opening to fall back to its reader (its fallbackAllowed; true without
    // one).
    virtual bool FallbackAllowed(const char* type) const = 0;
    // A type the reader of the clip at hand detected in the file (its
    // module's detectedType, for the audio file with audio set); empty when
    // there is none, null when its module cannot say.
    virtual const char* DetectedType(bool audio) = 0;
    // Phase 3 as the module of the row that type names runs it (its
    // otherReaders, else the default); true when a clip opened.
    virtual bool OtherReadersOf(const char* type) = 0;
    // Phase 3 for a clip whose module has no ladder of its own: the audio
    // retry through the file's own type, then through the module's
    // audioRetryType; true when a clip opened.
    virtual bool DefaultOtherReaders() = 0;

    // Records the refusal of the clip at hand in the error list (stage 1).
    virtual void RecordErrors() = 0;
    // The information line of an audio retry.
    virtual void LogAudioRetry() = 0;
    // An error line of the factory's source ("vrel/omek/omek_iofactory: ").
    virtual void Log(const char* text) = 0;
};

// The facts of a registry row that a module brings for a format the built-in
// table does not hold. Its row comes after the built-in rows for Find.
struct OmekFormatRow {
    const char** typeNames = nullptr;   // null-terminated
    const char** extensions = nullptr;  // null-terminated; "*" = any name
    bool available = true;
    bool video = false;
    bool audio = false;
    bool container = false;
    bool aiv = false;
    bool read = false;
    bool write = false;
    bool record = false;
    bool display = false;
    bool hwsupport = false;
    bool hwfinalize = false;
    bool broadcast = false;
};

// The checks of a format that keeps its media on storage of its own kind,
// answering OmekIo::CheckFreeDiskSpaceSpecific for the option
// "fileformat=<its type key>" in place of the file system's answers. Each
// fails with its failure text logged by the caller.
struct OmekStorageCheck {
    // Whether path exists, was created (with create set) and is writable.
    bool (*checkPath)(const char* options, bool* exists, bool* writable, bool* created, const char* path, bool create,
                      bool folder, bool file) = nullptr;
    const char* checkPathFailure = nullptr;
    // Used and free bytes of path's volume.
    bool (*checkVolume)(const char* options, std::int64_t* used, std::int64_t* free, const char* path, bool folder,
                        bool file) = nullptr;
    const char* checkVolumeFailure = nullptr;
};

// What a format module tells the registry about one clip class (or, with
// typeName null, about its settings only).
struct OmekFormatModule {
    // The row the descriptor fills, by one of its type names ("tga"; the
    // name that Find takes in its first pass), and the type key of the
    // class ("TGA"), which the header probe answers.
    const char* typeName = nullptr;
    const char* typeKey = nullptr;
    // A row of its own, for a format the built-in table does not hold.
    const OmekFormatRow* ownRow = nullptr;
    OmekFileFormat::CreateFunction create = nullptr;

    // The module's section of the configuration files and the reset of its
    // settings to their defaults.
    OmekConfigSectionRecogniser configSection = nullptr;
    void (*resetSettings)() = nullptr;

    // Header detection: rank 1 first, 0 none; probe is a pure function of
    // the bytes (null: a reader object's AnalyzeHeader judges them).
    int probeRank = 0;
    bool (*probe)(const char* bytes, int size) = nullptr;

    // Automatic opening, for a clip of this row:
    // - beforeOpen: before the reader the type names is opened (it may let
    //   the clip give way to another type, or mark it from the flags);
    void (*beforeOpen)(OmekAutoOpenStep& step) = nullptr;
    // - openFailed: when that reader refused the file; true when a clip
    //   opened;
    bool (*openFailed)(OmekAutoOpenStep& step) = nullptr;
    // - stillFailed: afterwards, when the clip at hand (possibly made by
    //   openFailed) is of this row; true when a clip opened;
    bool (*stillFailed)(OmekAutoOpenStep& step) = nullptr;
    // - otherReaders: phase 3, the further readers for the file; true when
    //   a clip opened. Without it the default runs (DefaultOtherReaders).
    bool (*otherReaders)(OmekAutoOpenStep& step) = nullptr;
    // - audioRetryType: the type the default phase 3 tries when the audio
    //   retry through the file's own type fails;
    const char* audioRetryType = nullptr;
    // - detectedType: the registry type of the file type the reader
    //   detected in the file (audio: of its audio file); "" when none;
    const char* (*detectedType)(OmekIo* clip, bool audio) = nullptr;
    // - fallbackAllowed: whether another module's ladder may try this
    //   module's reader (a setting of the module).
    bool (*fallbackAllowed)() = nullptr;

    // Storage checks of the format's own storage; null: the file system's.
    const OmekStorageCheck* storage = nullptr;

    // The row's initialisation callback, which OmekFileFormat::InitAll runs
    // to write the row's availability flags; null keeps the row's own.
    OmekFileFormat::InitFunction init = nullptr;
    // The capability lines of the format ("cap ..." and "ext_meta ..."
    // lines, as OmekIo::GetCapability gives them): line index i, or null
    // for none at that index; false past the last index. With it, the row
    // answers the capability questions (OmekFileFormat::GetCapabilities,
    // MatchCapabilities, ListCapabilities) from these lines; null keeps the
    // row's own capability object.
    bool (*capabilityLine)(int index, const char** line) = nullptr;
};

// The create function of a registry row for a default-constructible clip
// class: the clip proxy when the context asks for one, else a new T (null
// when it cannot be had).
template <class T>
OmekIo* OmekCreate(const OmekCreateContext& context)
{
    if (context.useProxy)
        return context.NewAvatar();
    return new (std::nothrow) T;
}

class OmekFormatRegistry {
public:
    // Takes the descriptor in (it must live as long as the program, or until
    // Unregister): fills its row with the create function and a prototype,
    // or adds its own row, and offers its section recogniser and header
    // probe. False, with the reason logged, when its row does not exist, is
    // filled by another descriptor already, or the descriptor is registered
    // already.
    static bool Register(const OmekFormatModule& module);
    // Takes the descriptor out again and leaves its row as it was.
    static void Unregister(const OmekFormatModule& module);

    // Registered descriptors in the order they came.
    static int Count();
    static const OmekFormatModule* At(int index);
    // The descriptor that fills record; null when none.
    static const OmekFormatModule* ModuleOf(const OmekFileFormat* record);
    // The descriptor of the row that type names (Find); null when none.
    static const OmekFormatModule* ModuleOf(const char* type);
    // The clip is of the class registered for the row that type names: its
    // type key is that descriptor's type key.
    static bool IsClipOf(OmekIo* clip, const char* type);
    // The storage checks of the registered module whose type key is typeKey
    // (ignoring case); null when none has any.
    static const OmekStorageCheck* StorageOf(const char* typeKey);

    // Rows that descriptors brought (after the built-in table).
    static int AddedCount();
    static OmekFileFormat* Added(int index);
};
