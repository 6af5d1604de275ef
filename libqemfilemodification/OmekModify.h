// OmekModify (type "modify", key "MODIFY"): an output clip that writes
// nothing of its own. CreateHeader opens an existing clip (a single P2
// essence file, or a meta clip whose members are the essence files of a P2
// clip); the frames and sound edit units then handed to it replace, in
// place, those that the option "modify_list" selects, through one
// in-place modifier per essence file. Everything outside the list is
// accepted and dropped. Frames arrive as stored essence (mBypassCodec),
// and only AVC-Intra 100 clips are accepted.
//
// Options: "name" (must be given), "modify_list" (a list; each element an
// option text with the integer keys "start", "count" and "essence": bit 0
// picture, bit 1 sound; the first entry covering an edit unit decides);
// every other option but the first "type=modify," opens the clip.
#pragma once

#include "libqemfilemodification/FileModification.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/OmekSound.h"
#include "omek/io/omek_io.h"

#include <cstdint>
#include <memory>
#include <vector>

class OmekModify : public OmekIo {
public:
    static constexpr int MaxSoundFiles = 32;

    struct ModifyEntry {
        int start = 0;
        int count = 0;
        int essence = 0;
    };

    OmekModify();
    ~OmekModify() override;

    const char* GetTypeKey() override { return "MODIFY"; }
    // The module cannot be opened for reading.
    bool AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache) override;
    bool ExportHeader(char* out, int allocated, int* filled) override;
    bool PutFrame(const char* buffer, int allocated, int offset, int filled) override;
    using OmekIo::PutFrame;
    bool CreateCF(int channels, double frequency) override;
    bool PutAudioEditUnit(OmekSoundBuffer& in, OmekSoundProps& format, int first, int second) override;
    OmekSoundProps* GetSoundProps(OmekSoundProps* out, int samples) override;
    bool CreateHeader() override;

    // The member clip that shows edit unit e and the frame within it.
    OmekIo* LookupVideo(int* clipFrame, int editUnit);
    // The sound clip that holds channel of edit unit e and its edit unit.
    OmekIo* LookupAudio(std::int64_t* clipEditUnit, int editUnit, int channel);

    const std::vector<ModifyEntry>& GetModifyList() const { return mModifyList; }
    OmekIo* GetClip() const { return mClip.get(); }

private:
    // The essence bits of the first entry covering e; false when none does.
    bool LookupEntry(int editUnit, int* essence) const;
    OmekIo* PictureHead() const;
    bool CopyAudioFacts(const OmekIo* other);

    std::vector<ModifyEntry> mModifyList;
    int mVideoEditUnit = 0;
    int mAudioEditUnit = 0;
    bool mHeaderCreated = false;
    std::unique_ptr<OmekIo> mClip;
    OmekIo* mpSoundHead = nullptr;
    std::unique_ptr<QemFileModification::FileModification> mVideoInterface;
    std::unique_ptr<QemFileModification::FileModification> mAudioInterface[MaxSoundFiles];
};

// The module's descriptor (row "modify").
const OmekFormatModule& OmekModifyFormat();
