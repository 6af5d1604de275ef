// Test readers for the clip factory: each stands for one registry row and
// behaves as the test's script says (opens or refuses, carries audio or
// video, reports detected types), recording every opening attempt. A
// ScopedFormat registers a reader's create function for a row as a test
// format module for the test's lifetime.
#pragma once

#include "omek/io/OmekCreateContext.h"
#include "omek/io/OmekFileFormat.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/omek_io.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

namespace scripted {

struct Behaviour {
    bool opens = false;           // OpenSequenceEx succeeds
    bool opensAsAudio = false;    // ... when the options begin "audio=1"
    bool hasAudio = false;
    bool hasVideo = true;
    bool container = false;
    int audioTracks = -1;
    int essence = 0;
    int mxfFileType = 0;          // FreeMxf readers
    bool audioFileMissing = false;
    bool holdsPictures = false;   // ... the file describes pictures
    int videoFileType = 0;        // VIVEv readers
    int audioFileType = 0;
    std::string subformat;        // GetVideoSubformat
    std::string headerMagic;      // AnalyzeHeader accepts headers beginning with it
    std::int64_t videoFrames = -1;  // lengths the reader finds in the file
    std::int64_t audioFrames = -1;
};

struct Attempt {
    std::string key;
    std::string name;
    std::string options;
    double start;
    double count;
};

inline std::map<std::string, Behaviour>& Script()
{
    static std::map<std::string, Behaviour> script;
    return script;
}
inline std::vector<Attempt>& Attempts()
{
    static std::vector<Attempt> attempts;
    return attempts;
}
inline std::vector<std::string> AttemptKeys()
{
    std::vector<std::string> keys;
    for (const Attempt& a : Attempts())
        keys.push_back(a.key);
    return keys;
}

template <class Base, const char* Key>
class Reader : public Base {
public:
    Reader()
    {
        const Behaviour& b = Script()[Key];
        this->mHasAudio = b.hasAudio;
        this->mHasVideo = b.hasVideo;
        this->mIsContainer = b.container;
        this->mAudioTrackCount = b.audioTracks;
    }
    const char* GetTypeKey() override { return Key; }
    bool AnalyzeHeader(const char* header, std::int64_t, int filled, OmekFileCache*) override
    {
        const std::string& magic = Script()[Key].headerMagic;
        const bool accepted = !magic.empty() && header && filled >= static_cast<int>(magic.size()) &&
                              std::memcmp(header, magic.data(), magic.size()) == 0;
        if (!accepted)
            this->mpErrorMessage = "header refused";
        return accepted;
    }
    bool ExportHeader(char*, int, int* filled) override
    {
        *filled = 0;
        return false;
    }
    bool CreateHeader() override { return false; }
    bool GetVideoSubformat(char* out, int allocated) override
    {
        const std::string& text = Script()[Key].subformat;
        if (text.empty())
            return false;
        std::strncpy(out, text.c_str(), static_cast<std::size_t>(allocated) - 1);
        return true;
    }
    bool OpenSequenceEx(const char* name, double start, double count, const char* options, bool) override
    {
        Attempts().push_back(Attempt{Key, name ? name : "", options ? options : "", start, count});
        const Behaviour& b = Script()[Key];
        const bool audio = options && std::strncmp(options, "audio=1", 7) == 0;
        this->mClipStart = start;
        this->mClipCount = count;
        this->mVideo.mTotalFrames = b.videoFrames;
        this->mAudio.mTotalFrames = b.audioFrames;
        this->mIsValid = b.opens || (b.opensAsAudio && audio);
        this->mEssenceType = static_cast<Omek::EssenceType>(b.essence);
        if (!this->mIsValid)
            this->mpErrorMessage = "open refused";
        return this->mIsValid;
    }
    bool AppendEffect(const char* name, const char* options) override
    {
        effects.push_back(std::string(name) + "|" + (options ? options : ""));
        return true;
    }

    std::vector<std::string> effects;
};

template <class T>
OmekIo* Create(const OmekCreateContext& context)
{
    if (context.useProxy)
        return context.NewAvatar();
    return new T;
}

// Registers a test format module for a row for the object's lifetime: the
// create function given, the type key given (else the one its clips
// answer), and, unless a descriptor is given, the hooks of the module
// registered for the row already, which gives way meanwhile and is
// registered again afterwards.
class ScopedFormat {
public:
    ScopedFormat(const char* typeName, OmekFileFormat::CreateFunction create, const char* typeKey = nullptr,
                 const OmekFormatModule* base = nullptr)
    {
        mReplaced = OmekFormatRegistry::ModuleOf(typeName);
        if (mReplaced && !RegisteredForRow(typeName))
            mReplaced = nullptr;  // the row was found by a prefix only
        mModule = base ? *base : mReplaced ? *mReplaced : OmekFormatModule();
        mModule.typeName = typeName;
        mModule.create = create;
        if (typeKey) {
            mModule.typeKey = typeKey;
        } else if (create) {
            std::unique_ptr<OmekIo> probe(create(OmekCreateContext()));
            mKey = probe ? probe->GetTypeKey() : "";
            mModule.typeKey = mKey.c_str();
        }
        if (mReplaced)
            OmekFormatRegistry::Unregister(*mReplaced);
        OmekFormatRegistry::Register(mModule);
    }
    ~ScopedFormat()
    {
        OmekFormatRegistry::Unregister(mModule);
        if (mReplaced)
            OmekFormatRegistry::Register(*mReplaced);
    }
    ScopedFormat(const ScopedFormat&) = delete;
    ScopedFormat& operator=(const ScopedFormat&) = delete;

    const OmekFormatModule& Module() const { return mModule; }

private:
    static bool RegisteredForRow(const char* typeName)
    {
        OmekFileFormat* record = nullptr;
        if (!OmekFileFormat::Find(typeName, &record) || !record->typeNames)
            return false;
        for (const char** name = record->typeNames; *name; ++name)
            if (strcasecmp(*name, typeName) == 0)
                return true;
        return false;
    }

    OmekFormatModule mModule;
    const OmekFormatModule* mReplaced = nullptr;
    std::string mKey;
};

// Type keys of the test readers (the registry's texts).
inline constexpr char kFreeMxf[] = "FREEMXF";
inline constexpr char kAs02[] = "AS02CLIP";
inline constexpr char kFFMedia[] = "ffmedia";
inline constexpr char kMov[] = "MOV";
inline constexpr char kMpeg[] = "MPEG";
inline constexpr char kMpegExt[] = "MPEG2EXT";
inline constexpr char kOpenCube[] = "OPENCUBEMXFTK";
inline constexpr char kP2[] = "P2VIVEV";
inline constexpr char kSmdk[] = "SMDK";
inline constexpr char kWave[] = "WAVE";
inline constexpr char kRf64[] = "RF64";
inline constexpr char kGfl[] = "GFL";
inline constexpr char kTga[] = "TGA";
inline constexpr char kBmp[] = "BMP";
inline constexpr char kDpx[] = "DPX";
inline constexpr char kMute[] = "MUTE";
inline constexpr char kBlack[] = "BLACK";
inline constexpr char kMetaClip[] = "MetaClip";
inline constexpr char kAuxMxf[] = "AUXMXF";
inline constexpr char kPlain[] = "PLAIN";

using As02 = Reader<OmekIo, kAs02>;
using FFMedia = Reader<OmekIo, kFFMedia>;
using Mov = Reader<OmekIo, kMov>;
using Mpeg = Reader<OmekIo, kMpeg>;
using MpegExt = Reader<OmekIo, kMpegExt>;
using Smdk = Reader<OmekIo, kSmdk>;
using Wave = Reader<OmekIo, kWave>;
using Rf64 = Reader<OmekIo, kRf64>;
using Gfl = Reader<OmekIo, kGfl>;
using Tga = Reader<OmekIo, kTga>;
using Bmp = Reader<OmekIo, kBmp>;
using Dpx = Reader<OmekIo, kDpx>;
using Mute = Reader<OmekIo, kMute>;
using Black = Reader<OmekIo, kBlack>;
using Plain = Reader<OmekIo, kPlain>;

// Resets the script and the attempts for one test.
struct Fresh {
    Fresh()
    {
        Script().clear();
        Attempts().clear();
    }
};

}  // namespace scripted
