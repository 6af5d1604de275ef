// OmekFreeMxf: the sound of an OP-Atom video file that lies in files of its
// own beside it (one mono file a channel, as editing systems and P2 cards
// keep it, or one stereo file a pair on GFCam cards). The scan only counts
// the channels and takes the sound facts of the first file; the files are
// read as clips of their own.
#include "omek/io/OmekErrorList.h"
#include "omek/mxfclip/OmekFreeMxf.h"
#include "omek/mxfclip/OmekMxfClipLog.h"

#include <memory>
#include <string>
#include <sys/stat.h>

#define SCAN_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_FREEMXF_SOURCE "OmekFreeMxf::ScanAudioFiles - " text)

namespace {

OmekFreeMxf::AudioFileNaming& Naming()
{
    static OmekFreeMxf::AudioFileNaming naming;
    return naming;
}

bool FileExists(const std::string& name)
{
    struct stat info;
    return !name.empty() && ::stat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

void OmekFreeMxf::SetAudioFileNaming(const AudioFileNaming& naming)
{
    Naming() = naming;
}

void OmekFreeMxf::TakeAudioFacts(const OmekIo& audio)
{
    mAudioTrackCount = 1;
    mAudio.mBits = audio.mAudio.mBits;
    mAudio.mFrequency = audio.mAudio.mFrequency;
    mAudio.mTotalFrames = audio.mAudio.mTotalFrames;
}

// The first file of a card (P2, GFCam) opened through the format ladder
// as a "freemxf" sound clip.
bool OmekFreeMxf::TakeAudioFactsOfCardFile(const std::string& name)
{
    OmekErrorList errors;
    std::unique_ptr<OmekIo> audio(OmekIo::AutoOpen(name.c_str(), "audio=1,type=freemxf", 0, &errors));
    if (!audio) {
        SCAN_ERROR("OmekIo::AutoOpen() failed");
        return false;
    }
    TakeAudioFacts(*audio);
    return true;
}

bool OmekFreeMxf::ScanAudioFiles()
{
    mAudio.mChannels = 0;
    const AudioFileNaming naming = Naming();
    if (!naming.opAtom || !naming.p2 || !naming.gfcam) {
        SCAN_ERROR("no naming rules of sound files installed");
        return false;
    }
    const std::string video = GetFileName() ? GetFileName() : "";
    if (video.empty()) {
        SCAN_ERROR("!GetFileName()");
        return false;
    }
    // Files named by the OP-Atom rules: every index that names an existing
    // file is one channel.
    for (int i = 0; i < 32; ++i) {
        std::string name = video;
        if (!naming.opAtom(name, i))
            continue;
        ++mAudio.mChannels;
        if (i != 0)
            continue;
        std::unique_ptr<OmekFreeMxf> audio(new (std::nothrow) OmekFreeMxf());
        if (!audio || !audio->OpenSequenceEx(name.c_str(), 0, -1, "audio=1", false)) {
            SCAN_ERROR("OpenSequenceEx() of the first audio file failed");
            mAudio.mChannels = 0;
            return false;
        }
        TakeAudioFacts(*audio);
    }
    // P2 cards: AUDIO beside VIDEO, the channel number before the
    // extension; the first missing channel ends the list.
    if (mAudio.mChannels == 0) {
        for (int j = 0; j < 32; ++j) {
            std::string name = video;
            if (!naming.p2(name, j))
                continue;
            if (!FileExists(name))
                break;
            ++mAudio.mChannels;
            if (j == 0 && !TakeAudioFactsOfCardFile(name)) {
                mAudio.mChannels = 0;
                return false;
            }
        }
    }
    // GFCam cards: up to four stereo files named A to D.
    if (mAudio.mChannels == 0) {
        for (int k = 0; k < 4; ++k) {
            std::string name = video;
            if (!naming.gfcam(name, k) || !FileExists(name))
                break;
            mAudio.mChannels += 2;
            if (k == 0 && !TakeAudioFactsOfCardFile(name)) {
                mAudio.mChannels = 0;
                return false;
            }
        }
    }
    return mAudio.mChannels > 0;
}
