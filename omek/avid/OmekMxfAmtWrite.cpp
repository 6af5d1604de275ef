// The write side of the Avid clip: header checks, the choice of workflow,
// creating the clip and its tracks through the toolkit layer, writing video
// frames and the audio cache that keeps audio from running ahead of video.
#include "omek/avid/OmekMxfAmt.h"

#include "libqemmxf/MxfHelpers.h"
#include "omek/avid/OmekAvidLog.h"
#include "omek/avid/OmekMxfAmtConfig.h"
#include "omek/avid/OmekMxfAmtHelper.h"
#include "omek/avid/OmekMxfAmtProperties.h"
#include "omek/pixel/AudioPlanar.h"
#include "avidwebclient/AvidWebClient.h"
#include "platform/os/BufferedFile.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TransferFailure.h"
#include "qemcore/OmekOption.h"
#include "qemcore/vastrelon/FileOperations.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

namespace {

void WriteError(const char* text)
{
    GlobalOmekLog.Log(OmekLogError, __LINE__, text);
}

void WriteTrace(const char* text)
{
    GlobalOmekLog.Log(OmekLogTrace, __LINE__, text);
}

std::atomic<std::int64_t> gFramesWritten{0};
std::atomic<bool (*)(const std::string&)> gIsisCheck{nullptr};

bool OnIsis(const std::string& path)
{
    bool (*check)(const std::string&) = gIsisCheck.load();
    return check ? check(path) : awc::IsOnIsisStorage(path);
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool Rate23(double r) { return r > 23.9 && r < 24; }
bool Rate29(double r) { return r > 29.9 && r < 30; }
bool Rate59(double r) { return r > 59.9 && r < 60; }

bool SupportedWritePixel(int pixel)
{
    return OmekIo::IsDnxhdPixelType(pixel) || OmekIo::IsDvPixelType(pixel) || OmekIo::IsImxPixelType(pixel) ||
           pixel == 126 || (pixel >= 136 && pixel <= 138) || pixel == 166 || pixel == 142 || pixel == 143;
}

std::string Backslashes(std::string path)
{
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string Slashes(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

}  // namespace

// ---------------------------------------------------------------------------
// Header

bool OmekMxfAmt::CreateHeader()
{
    if (!mIsRecordable) {
        WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::CreateHeader - !mIsRecordable");
        SetErrorMessage("clip object not opened for writing", 2);
        return false;
    }
    const char* options = mOptions ? mOptions : "";
    EvaluateAudioOption(options);
    const auto defaultRate = [&] {
        if (mFrameRate <= 0 && !OmekOption("fps", mFrameRate, options)) {
            WriteTrace(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::CreateHeader(): mFrameRate == 0 && OmekOption(\"fps\") "
                                           "failed! Defaulting to '25'.");
            mFrameRate = 25;
        }
        if (mFrameRate <= 0)
            mFrameRate = 25;
    };
    if (mHasVideo) {
        mPixel = 0;
        OmekOption("pixel", mPixel, options);
        if (!SupportedWritePixel(mPixel)) {
            WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::CreateHeader - unsupported mPixel");
            SetErrorMessage("unsupported pixel type", 2);
            return false;
        }
        defaultRate();
        const bool interlacedDefault = IsImxPixelType(mPixel) || (mPixel >= 102 && mPixel <= 104) ||
                                       mPixel == 128 || mPixel == 129 || mPixel == 133;
        int fields = interlacedDefault ? OmekFieldsInterlaced : OmekFieldsProgressive;
        OmekOption("fields", fields, options);
        mFields = fields;
        mDataOffset = 0;
        mLinePitch = GetLinePitch(mPixel, mX);
        if (mLinePitch < 1) {
            WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::CreateHeader - OmekIo::GetLinePitch() failed");
            return false;
        }
        mDataSize = mLinePitch * mY;
    } else {
        // An audio clip is an Avid clip too: its properties text names the
        // picture compression of the clip it belongs to.
        OmekOption("pixel", mPixel, options);
    }
    if (mHeaderCreated)
        return true;
    defaultRate();
    if (mClipCount <= 0 && mClipCount != -1) {
        WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::CreateHeader - mClipCount <= 0 && mClipCount != -1");
        return false;
    }
    if (mAudio.mChannels == -1 && !OmekOption("channels", mAudio.mChannels, options))
        mAudio.mChannels = 0;
    if (mAudio.mBits == -1 && !OmekOption("bits", mAudio.mBits, options))
        mAudio.mBits = mPixel == 126 || mPixel == 166 ? 24 : 16;
    if (mAudio.mFrequency == -1 && !OmekOption("frequency", mAudio.mFrequency, options) &&
        !OmekOption("freq", mAudio.mFrequency, options))
        mAudio.mFrequency = 48000;
    if (mTimeReference == -1 && !OmekOption("timereference", mTimeReference, options))
        mTimeReference = 0;
    if (mAudio.mFrequency < 1000 || mAudio.mFrequency > 1000000) {
        WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::CreateHeader - unsupported mAudio.mFrequency");
        return false;
    }
    if (mAudio.mChannels < 0 || (mAudio.mChannels > 8 && mAudio.mChannels != 16)) {
        WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::CreateHeader - unsupported mAudio.mChannels");
        return false;
    }
    if (mAudio.mBits != 16 && mAudio.mBits != 24) {
        WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::CreateHeader - unsupported mAudio.mBits");
        return false;
    }
    mAudioTrackCount = mAudio.mChannels;
    mHeaderCreated = true;
    return true;
}

// ---------------------------------------------------------------------------
// Creating the clip

bool OmekMxfAmt::AcceptSupportedRecordRequests()
{
    const double r = mFrameRate;
    const bool progressive = mFields == OmekFieldsProgressive;
    const char* failure = nullptr;
    const char* errorText = nullptr;
    const int p = mPixel;
    if (IsDnxhdPixelType(p)) {
        if (!((r > 23.9 && r <= 24) || r == 25 || Rate29(r) || r == 50 || Rate59(r)))
            failure = "DNxHD: unsupported mFrameRate";
    } else if (p == 126 && mX == 1920 && mY == 1080) {
        if (!(Rate23(r) || r == 25 || Rate29(r)))
            failure = "Unsupported frame rate. XDCamHD422 1920x1080 but not 23.9|25|29.97";
    } else if (p == 126 && mX == 1280 && mY == 720 && !progressive) {
        if (!(r == 50 || r == 25 || Rate29(r) || Rate59(r)))
            failure = "Unsupported frame rate. XDCamHD422 1280x720 but not 50|25|29.97|59.9|progressive";
    } else if (p == 127) {
        if (r == 25 || Rate29(r)) {
            if (mX != 1920 || mY != 1080)
                failure = "mX != 1920 || mY != 1080";
        } else if (r == 50 || Rate59(r)) {
            if (mX != 1280 || mY != 720)
                failure = "mX != 1280 || mY != 720";
        } else {
            failure = "Unsupported frame rate. DVCProHD but not 25|29.97|50|59.94.";
        }
    } else if (p == 128 || p == 129 || p == 133) {
        if (r == 25) {
            if (mX != 720 || mY != 576)
                failure = "mX != 720 || mY != 576";
        } else if (Rate29(r)) {
            if (mX != 720 || (mY != 486 && mY != 480))
                failure = "mX != 720 || (mY != 486 && mY != 480)";
        } else {
            failure = "Unsupported frame rate. DVCPro SD but not 25|29.97.";
        }
    } else if (p >= 136 && p <= 138 && (mX == 1440 || mX == 1920) && mY == 1080) {
        if (!(r == 24 || r == 25 || Rate29(r)))
            failure = "Unsupported frame rate. XDCamHD420 1440x1080 but not 24|25|29.97";
    } else if (p == 166 && mX == 1920 && mY == 1080) {
        if (!(Rate23(r) || r == 25 || Rate29(r)))
            failure = "Unsupported frame rate. XDCamEX 1080 but not 23.9|25|29.97";
    } else if (p == 166 && mX == 1280 && mY == 720 && !progressive) {
        if (!(r == 50 || r == 25 || Rate23(r) || Rate29(r) || Rate59(r)))
            failure = "Unsupported frame rate. XDCamEX 1280x720 but not 50|25|23.97|29.97|59.9|progressive";
    } else if (IsImxPixelType(p)) {
        if (r == 25) {
            if (mX != 720 || mY != 576)
                failure = "mX != 720 || mY != 576";
        } else if (Rate29(r)) {
            if (mX != 720 || mY != 486)
                failure = "mX != 720 || mY != 486";
        } else {
            failure = "Unsupported frame rate. Not 25|29.97.";
        }
    } else if (p == 142 || p == 143) {
        const bool r23 = r > 23.9 && r < 23.99;
        const bool r29 = r > 29.9 && r < 29.99;
        if (mX == 1920 && mY == 1080) {
            if (!(r23 || r == 25 || r29))
                failure = "Wrong framerate. Not 23.98 | 25 | 29.97!";
            else if (r23 && !progressive)
                failure = "Frame rate 23.98 but not progressive!";
        } else if (mX == 1280 && mY == 720) {
            if (!(r23 || r == 25 || r29 || r == 50 || (r > 59.9 && r < 59.99)))
                failure = "Wrong framerate. Not 23.98 | 25 | 29.97 | 50 | 59.94!";
            else if (!progressive) {
                failure = "1280x720 but not progressive!";
                errorText = "resolution 1280x720 but not progressive!";
            }
        } else {
            failure = "Not supported resolution.";
        }
        if (failure)
            SetErrorMessage(errorText ? errorText : failure, 2);
    }
    if (!failure)
        return true;
    char text[512];
    std::snprintf(text, sizeof text, "%sOmekMxfAmt::AcceptSupportedRecordRequests - %s", OMEK_MXF_AMT_SOURCE,
                  failure);
    WriteError(text);
    return false;
}

bool OmekMxfAmt::Create()
{
    if (mAmtSession.amt_instance)
        return true;
    if (!AcceptSupportedRecordRequests()) {
        WriteError(OMEK_MXF_AMT_SOURCE
                   "OmekMxfAmt::Create - !AcceptSupportedRecordRequests() - cancel ingest process.");
        return false;
    }
    mCreateTime = std::chrono::duration_cast<std::chrono::seconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
    // A DNxHD pixel type is coded progressive or interlaced (its resolution
    // ID says so in the MXF): a fields request that says otherwise gives
    // way, so that the AAF describes the pictures the files hold.
    const int dnxhdScan = mPixel >= 102 && mPixel <= 104 ? OmekFieldsInterlaced : OmekFieldsProgressive;
    if (mHasVideo && IsDnxhdPixelType(mPixel) && mFields != dnxhdScan) {
        WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::Create - the fields request contradicts the DNxHD pixel type; "
                                       "the pixel type's scan is written");
        mFields = dnxhdScan;
    }
    int word = -1, userBits = 0;
    mStartTimecode = GetTimeCode(&word, &userBits) ? word : -1;
    if (!LoadPlugins()) {
        WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::Create - LoadPlugins() failed");
        return false;
    }
    // The toolkit layer writes MXF headers through the MXF library, which
    // needs its dictionary.
    if (!QemMxf::LoadFreeMxfDictionary()) {
        WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::Create - LoadFreeMxfDictionary() failed");
        return false;
    }
    if (!CreateAMTClip()) {
        WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::Create - CreateAMTClip() failed");
        return false;
    }
    if (!CreateAMTTracks()) {
        WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::Create - CreateAMTTracks() failed");
        // A clip without its tracks is given back, so that the next write
        // tries again from the start; the files its start made (the AAF and
        // properties written when the toolkit closes it among them) go,
        // since they describe essence that is not there.
        CloseAll();
        RemoveStartFiles();
        return false;
    }
    mStartFiles.clear();
    return true;
}

void OmekMxfAmt::NoteStartFiles(const std::string& mediaBase, const std::string& aafPath)
{
    mStartFiles.clear();
    const auto note = [this](const std::string& path, bool folder) {
        qemos::PathAttributes attributes;
        mStartFiles.push_back(StartFile{path, folder, qemos::ReadPathAttributes(path, attributes) == 0});
    };
    std::string sidecar = aafPath;
    if (sidecar.size() > 3)
        sidecar.replace(sidecar.size() - 3, 3, "XML");
    note(aafPath, false);
    note(sidecar, false);
    note(mediaBase + ".V01.mxf", false);
    char suffix[16];
    for (int i = 1; i <= std::max(mAudio.mChannels, 0) && i <= kMaxAudioTracks; ++i) {
        std::snprintf(suffix, sizeof suffix, ".A%02d.mxf", i);
        note(mediaBase + suffix, false);
    }
    const std::string folder = FolderOf(aafPath);
    if (!folder.empty())
        note(folder, true);
}

void OmekMxfAmt::RemoveStartFiles()
{
    // Files first, then the folder, which goes only when it is empty.
    for (const bool folders : {false, true}) {
        for (const StartFile& file : mStartFiles) {
            if (file.folder != folders || file.existed)
                continue;
            qemos::PathAttributes attributes;
            if (qemos::ReadPathAttributes(file.path, attributes) != 0)
                continue;
            const int error = folders ? qemos::RemoveDirectory(file.path) : qemos::RemoveFile(file.path);
            char text[2048];
            if (error == 0)
                std::snprintf(text, sizeof text, "%sOmekMxfAmt::Create - removed '%s' of the clip that did not start",
                              OMEK_MXF_AMT_SOURCE, file.path.c_str());
            else if (!folders || error != ENOTEMPTY)
                std::snprintf(text, sizeof text,
                              "%sOmekMxfAmt::Create - '%s' of the clip that did not start cannot be removed: %s",
                              OMEK_MXF_AMT_SOURCE, file.path.c_str(), qemos::ErrorText(error).c_str());
            else
                continue;
            WriteError(text);
        }
    }
    mStartFiles.clear();
}

bool OmekMxfAmt::GetOutputPath(std::string& path)
{
    std::unique_ptr<char[]> name(GetName(0));
    if (!name) {
        WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::GetOutputPath  - GetName() failed");
        return false;
    }
    path = name.get();
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos) {
        WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::GetOutputPath - rPath.find_last_of(\".\") failed");
        return false;
    }
    path = Backslashes(path.substr(0, dot));
    return true;
}

bool OmekMxfAmt::CheckISISFileSystemRestrictions(const std::string& path)
{
    if (!OnIsis(Slashes(path)))
        return true;
    const std::size_t slash = path.find_last_of("\\/");
    const std::string folder = Slashes(slash == std::string::npos ? std::string(".") : path.substr(0, slash));
    return vastrelon::FileOperations::CountFiles(folder) < static_cast<std::uint64_t>(GlobalMaxFilesInAvidFolder);
}

bool OmekMxfAmt::CheckLocalAafFilePath(const std::string& folder)
{
    try {
        const std::string f = Slashes(folder);
        if (vastrelon::FileOperations::Exists(f))
            return true;
        if (!vastrelon::FileOperations::MakeD(f)) {
            WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::CheckLocalAafFilePath - no valid Aaf folder defined. Break.");
            return false;
        }
        return true;
    } catch (...) {
        WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::CheckLocalAafFilePath - Local AAF Path check threw exception");
        return false;
    }
}

bool OmekMxfAmt::DetermineCreateInterplaySettings(const std::string& outputFolder, std::string& aafFolder)
{
    if (outputFolder.empty() || aafFolder.empty())
        return false;
    std::string rest = Slashes(outputFolder);
    for (int i = 0; i < 2; ++i) {
        const std::size_t slash = rest.find('/');
        rest = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
    }
    if (rest.find('/') == std::string::npos) {
        WriteError(OMEK_MXF_AMT_SOURCE
                   "OmekMxfAmt::DetermineCreateInterplaySettings - interplay root folder is not a valid destination. "
                   "Break.");
        return false;
    }
    std::random_device device;
    std::mt19937_64 random(device());
    unsigned char bytes[16];
    for (unsigned char& b : bytes)
        b = static_cast<unsigned char>(random());
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    char uuid[37];
    std::snprintf(uuid, sizeof uuid, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9],
                  bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    aafFolder += "\\.interplay\\";
    aafFolder += uuid;
    aafFolder += "\\";
    mInterplayDBPath = mAmtDrive.GetInterplayRoot() + "/" + rest + "/";
    return true;
}

bool OmekMxfAmt::CreateAMTClip()
{
    using namespace OmekMxfAmtProperties;
    std::uint32_t first = 0, second = 0;
    int code = CreateMobIDs(&first, &second);
    if (code != AMT_OK)
        AmtFailed(code, OMEK_MXF_AMT_SOURCE "OmekMxfAmt::CreateAMTClip - CreateMobIDs() failed!");
    const char* options = mOptions ? mOptions : "";
    mTotalFrames = 0;
    if (!OmekOption("totalframes", mTotalFrames, options) && !OmekOption("count", mTotalFrames, options))
        mTotalFrames = 0;
    if (mTotalFrames == 2147483647)
        mTotalFrames = 0;

    OmekMxfAmtFacts facts;
    facts.x = mX;
    facts.y = mY;
    facts.fields = mFields;
    facts.pixel = mPixel;
    facts.startTimecode = mStartTimecode;
    facts.frameRate = mFrameRate;
    facts.channels = mAudio.mChannels;
    facts.bits = mAudio.mBits;
    facts.reelName = mReelName;
    facts.options = options;
    std::string source, destination;
    if (!CreateMediaProperties(facts, source, destination)) {
        WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::CreateAMTClip - CreateMediaProperties() failed");
        return false;
    }
    mAmtDrive.FromOmekOption(options, true);
    mSharedStorage = !mAmtDrive.GetPathAafProjects().empty();
    const bool interplay = mAmtDrive.IsInterplay();

    std::string output;
    if (!GetOutputPath(output)) {
        WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::CreateAMTClip - GetOutputPath() failed");
        return false;
    }
    if (!CheckISISFileSystemRestrictions(output)) {
        WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::CreateAMTClip - CheckISISFileSystemRestrictions() failed");
        return false;
    }
    const std::string clipName = FileNameOfPath(Slashes(output));

    if (mSharedStorage) {
        std::string outputFolder = output.substr(0, output.size() - std::min(output.size(), clipName.size()));
        while (!outputFolder.empty() && (outputFolder.back() == '\\' || outputFolder.back() == '/'))
            outputFolder.pop_back();
        std::string media = interplay ? mAmtDrive.GetPathIsis() : outputFolder;
        if (interplay) {
            if (!OnIsis(Slashes(media))) {
                WriteError(OMEK_MXF_AMT_SOURCE
                           "OmekMxfAmt::CreateAMTClip - mAmtDrive.IsInterplay() && !is_on_isis_storage");
                return false;
            }
        } else if (!awc::MeetsAvidPathRestriction(Slashes(media))) {
            WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::CreateAMTClip - avid path restriction not met. Fallback to "
                                           "local workflow initiated.");
            mSharedStorage = false;
        }
        media = Backslashes(media);
        if (mSharedStorage) {
            std::string aafFolder = Backslashes(mAmtDrive.GetPathAafProjects());
            if (aafFolder.empty() || aafFolder.back() != '\\')
                aafFolder += '\\';
            if (interplay && !DetermineCreateInterplaySettings(outputFolder, aafFolder)) {
                WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::CreateAMTClip - !DetermineCreateInterplaySettings()");
                return false;
            }
            if (!CheckLocalAafFilePath(aafFolder)) {
                WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::CreateAMTClip - !CheckLocalAafFilePath()");
                return false;
            }
            aafFolder += clipName;
            mAafPath = aafFolder;
            if (interplay) {
                mTempFolder = aafFolder;
            } else if (vastrelon::FileOperations::Exists(Slashes(aafFolder))) {
                char text[2048];
                std::snprintf(text, sizeof text,
                              "%sAAF Directory for shared storage workflow already exists. Path: %s,\n. Abort "
                              "Ingest.\n",
                              OMEK_MXF_AMT_SOURCE, aafFolder.c_str());
                WriteTrace(text);
                return false;
            }
            mReadWhileRecordAafPath = aafFolder + "_rwr";
            mAafPath += "\\" + clipName + ".AAF";
            mReadWhileRecordAafPath += "\\" + clipName + ".AAF";
            std::string dump = std::string(OMEK_MXF_AMT_SOURCE) + "Dump Avid Path parameters: \n local_path: " +
                               aafFolder + ",\n shared storage path: " + media + ", \n  source_mediaproperties " +
                               source + ", \n destination media properties " + destination + " \n";
            WriteTrace(dump.c_str());
            std::string mediaFolder = Slashes(media);
            while (!mediaFolder.empty() && mediaFolder.back() == '/')
                mediaFolder.pop_back();
            NoteStartFiles(mediaFolder + "/" + clipName, Slashes(mAafPath));
            // The toolkit makes the clip's AAF folder when it writes the
            // clip's AAF there.
            code = CreateAmtInterplayClip(&mAmtSession, aafFolder.c_str(), destination.c_str(), source.c_str(), 0, 0,
                                          0, 0, 0, 0, media.c_str(), 0);
            if (code != AMT_OK)
                return AmtFailed(code,
                                 OMEK_MXF_AMT_SOURCE "OmekMxfAmt::CreateAMTClip - CreateAmtInterplayClip() failed!");
            if (mAmtSession.media_properties)
                WriteTrace(mAmtSession.media_properties);
            mFileOpen = true;
            WriteError(interplay ? OMEK_MXF_AMT_SOURCE "OmekMxfAmt::CreateAMTClip - Create( interplay ) succeeded!"
                                 : OMEK_MXF_AMT_SOURCE
                       "OmekMxfAmt::CreateAMTClip - Create( shared storage ) succeeded!");
            mProperties = destination;
            return true;
        }
    }
    mAafPath.clear();
    if (!GetOutputPath(output)) {
        WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::CreateAMTClip - GetOutputPath() failed");
        return false;
    }
    // The toolkit makes the clip's files in the output's folder: one that is
    // not there fails the recording with the system's reason.
    {
        const std::string folder = FolderOf(Slashes(output));
        qemos::PathAttributes attributes;
        int error = qemos::ReadPathAttributes(folder.empty() ? std::string(".") : folder, attributes);
        if (error == 0 && !attributes.directory)
            error = ENOTDIR;
        if (error != 0) {
            const qemos::FailureScope scope = LedgerScope();
            qemos::NoteInScope(qemos::MakeFailure(folder, "stat()", error, true));
            WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::CreateAMTClip - the output folder is not there");
            return false;
        }
    }
    NoteStartFiles(Slashes(output), Slashes(output) + ".AAF");
    code = CreateAmtFile(&mAmtSession, output.c_str(), destination.c_str(), source.c_str(), first, second);
    if (code != AMT_OK)
        return AmtFailed(code, OMEK_MXF_AMT_SOURCE "OmekMxfAmt::CreateAMTClip - CreateAmtFile() failed!");
    mFileOpen = true;
    mProperties = destination;
    WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::CreateAMTClip - Create( local ) succeeded!");
    return true;
}

bool OmekMxfAmt::CreateAMTTracks()
{
    int code = CreateAmtTrack(&mAmtSession, 0, 0);
    if (code != AMT_OK)
        return AmtFailed(code, OMEK_MXF_AMT_SOURCE "OmekMxfAmt::CreateAMTTracks - CreateAmtTrack( video ) failed!");
    WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::CreateAMTTracks - Successfully created video track.");
    mVideoTrackOpen = true;
    for (int i = 1; i <= mAudio.mChannels; ++i) {
        code = CreateAmtTrack(&mAmtSession, 1, i);
        if (code != AMT_OK)
            return AmtFailed(code,
                             OMEK_MXF_AMT_SOURCE "OmekMxfAmt::CreateAMTTracks - CreateAmtTrack( audio ) failed!");
        mAudioTracksOpen = true;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Video

bool OmekMxfAmt::PutFrame(const char* buffer, int allocated, int offset, int filled)
{
    const qemos::FailureScope scope = LedgerScope();
    if (!mIsRecordable) {
        WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::PutFrame - !mIsRecordable");
        SetErrorMessage("clip object not opened for writing", 2);
        return false;
    }
    const char* failure = !buffer          ? "OmekMxfAmt::PutFrame - !pBuffer"
                          : allocated <= 0 ? "OmekMxfAmt::PutFrame - allocated <= 0"
                          : filled <= 0    ? "OmekMxfAmt::PutFrame - filled <= 0"
                          : offset < 0 || static_cast<std::int64_t>(offset) + filled > allocated
                              ? "OmekMxfAmt::PutFrame - offset + filled > allocated"
                              : nullptr;
    if (failure) {
        WriteError((std::string(OMEK_MXF_AMT_SOURCE) + failure).c_str());
        return false;
    }
    if (!mAmtSession.amt_instance && !Create()) {
        WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::PutFrame - Create() failed");
        return false;
    }
    const auto* data = reinterpret_cast<const unsigned char*>(buffer);
    const bool uncompressed = !mVideo.mBypassCodec || filled == mLinePitch * mY;
    if (uncompressed) {
        int quality = 0;
        OmekOption("videoquality_level", quality, mOptions ? mOptions : "");
        int outputSize = 0;
        if (!EncodeImage(data, filled, outputSize, mPixel, mX, mY, mFrameRate,
                         [this](const std::uint8_t* d, int n) { EncodeImageCallbackMpeg(d, n); }, quality)) {
            WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::PutFrame - EncodeImage() failed");
            // The encoder's callback writes the coded picture: a refused
            // write fails it, and the message says why.
            return false;
        }
        // DV comes back at once; the other families write through their
        // callbacks.
        if (IsDvPixelType(mPixel) && !WriteVideoFrame(CompressedImage().data(), outputSize, true)) {
            WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::PutFrame - WriteVideoFrame() failed");
            return false;
        }
    } else if (!WriteVideoFrame(data, filled, true)) {
        WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::PutFrame - WriteVideoFrame() failed");
        return false;
    }
    char text[256];
    std::snprintf(text, sizeof text, "%sOmekMxfAmt::PutFrame - elapsed %lld", OMEK_MXF_AMT_SOURCE,
                  static_cast<long long>(++gFramesWritten));
    WriteTrace(text);
    WriteTrace(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::PutFrame - leaving");
    return true;
}

void OmekMxfAmt::WriteDnxhdData(int size, const std::uint8_t* data)
{
    if (!data || size <= 0) {
        WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::WriteDnxhdData - !pData || size <= 0");
        return;
    }
    if (!WriteVideoFrame(data, size, true))
        WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::WriteDnxhdData - WriteVideoFrame() failed");
}

void OmekMxfAmt::AvcIntraCallBack(int size, const std::uint8_t* data)
{
    if (!data || size <= 0) {
        WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::AvcIntraCallBack - !pData || size <= 0");
        return;
    }
    // A block of its own would count as a video frame: it goes in front of
    // the first frame instead, where readers look for it.
    if (size == 512 && mAvcHeader.empty() && VideoFramesWritten() == 0) {
        mAvcHeader.assign(data, data + size);
        return;
    }
    if (!mAvcHeader.empty()) {
        std::vector<std::uint8_t> first(mAvcHeader);
        first.insert(first.end(), data, data + size);
        mAvcHeader.clear();
        if (!WriteVideoFrame(first.data(), static_cast<int>(first.size()), true))
            WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::AvcIntraCallBack - WriteVideoFrame() failed");
        return;
    }
    if (!WriteVideoFrame(data, size, true))
        WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::AvcIntraCallBack - WriteVideoFrame() failed");
}

void OmekMxfAmt::EncodeImageCallbackMpeg(const std::uint8_t* data, int size)
{
    if (!data || size <= 0) {
        WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::EncodeImageCallbackMpeg - invalid input paratemer(s)!");
        return;
    }
    if (!WriteVideoFrame(data, size, true))
        WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::EncodeImageCallbackMpeg - WriteVideoFrame() failed!");
}

bool OmekMxfAmt::WriteVideoFrame(const unsigned char* data, int size, bool lock)
{
    if (!data || size < 1) {
        WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::WriteVideoFrame - invalid input paratemer(s)!");
        return false;
    }
    std::unique_lock<std::mutex> guard(mWriteLock, std::defer_lock);
    if (lock)
        guard.lock();
    const auto start = std::chrono::steady_clock::now();
    const int code = WriteAmtTrackSample(&mAmtSession, 0, data, size);
    if (code != AMT_OK)
        return AmtFailed(code, OMEK_MXF_AMT_SOURCE "OmekMxfAmt::WriteVideoFrame - WriteAmtTrackSample() failed!");
    char text[256];
    std::snprintf(text, sizeof text, "%sWriteAmtTrackSample(video) %lld us", OMEK_MXF_AMT_SOURCE,
                  static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                             std::chrono::steady_clock::now() - start)
                                             .count()));
    WriteTrace(text);
    ++mVideoFramesWritten;
    if (!mSharedStorage)
        WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::WriteVideoFrame - ProcessAvidMetadata() - omit Metadata "
                                       "processing. Assume valid Moravent Workflow!");
    else if (!ProcessAvidMetadata())
        WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::WriteVideoFrame - ProcessAvidMetadata() failed!");
    return true;
}

// ---------------------------------------------------------------------------
// Audio

// The first min(channels, clip channels) input channels as blocks of
// samples of the clip's bits (little-endian), channel after channel; the
// clip's further channels are silent.
bool OmekMxfAmt::PlanarAudio(const int* data, int samples, int channels, unsigned char* out)
{
    // 16- or 24-bit tracks (checked when the header is made), at most 32.
    const int bytes = mAudio.mBits / 8;
    const int n = std::min(channels, mAudio.mChannels);
    const std::size_t block = static_cast<std::size_t>(samples) * bytes;
    std::array<unsigned char*, 32> outs{};
    std::array<int, 32> sizes{};
    for (int c = 0; c < n; ++c) {
        outs[c] = out + block * c;
        sizes[c] = static_cast<int>(block);
    }
    // The caller checked that data holds 4 * channels * samples bytes.
    if (!QemCore::ExportAudioFramesPlanar(outs.data(), sizes.data(), 0, mAudio.mChannels, mAudio.mBits, mAudio.mBits,
                                          1, data, static_cast<int>(4LL * channels * samples), 0, channels, samples,
                                          n))
        return false;
    if (n < mAudio.mChannels) {
        WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::SaveAudioFrames - bloating file");
        std::memset(out + block * n, 0, block * (mAudio.mChannels - n));
    }
    return true;
}

bool OmekMxfAmt::WriteAudioUnit(const unsigned char* blocks, int samples)
{
    const std::size_t block = static_cast<std::size_t>(samples) * ((mAudio.mBits + 7) / 8);
    for (int i = 1; i <= mAudio.mChannels; ++i) {
        const int code = WriteAmtTrackSample(&mAmtSession, i, blocks + block * (i - 1), static_cast<int>(block));
        if (code != AMT_OK)
            return AmtFailed(code, OMEK_MXF_AMT_SOURCE "OmekMxfAmt::FlushAudioCache - WriteAmtTrackSample() failed!");
    }
    return true;
}

bool OmekMxfAmt::SaveAudioFrames(std::int64_t, int samples, int channels, int, const int* data, int size)
{
    const qemos::FailureScope scope = LedgerScope();
    if (!data && size == 0)
        return true;
    const char* failure =
        samples <= 0    ? "OmekMxfAmt::SaveAudioFrames - samples <= 0"
        : channels <= 0 ? "OmekMxfAmt::SaveAudioFrames - channels <= 0"
        : !data || static_cast<std::int64_t>(size) < 4LL * channels * samples
            ? "OmekMxfAmt::SaveAudioFrames - allocated < 4 * channels * samples"
            : nullptr;
    if (failure) {
        WriteError((std::string(OMEK_MXF_AMT_SOURCE) + failure).c_str());
        return false;
    }
    if (!mAmtSession.amt_instance && !Create()) {
        WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::SaveAudioFrames - Create() failed");
        return false;
    }
    if (mAudio.mChannels > 32) {
        WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::SaveAudioFrames - mAudio.mChannels > OMEK_MAX_AUDIOCLIP_CHANNELS");
        return false;
    }
    if (mAudio.mChannels <= 0)
        return true;  // a clip without audio tracks takes no audio
    const int bytes = (mAudio.mBits + 7) / 8;
    const std::size_t perChannel = static_cast<std::size_t>(samples) * bytes;
    const std::size_t request = perChannel * mAudio.mChannels;
    mAudioScratch.resize(std::max(mAudioScratch.size(), request));
    if (!PlanarAudio(data, samples, channels, mAudioScratch.data()))
        return false;

    // An audio-only clip has no video to wait for: its audio is written as
    // it comes.
    if (!mHasVideo) {
        std::lock_guard<std::mutex> guard(mWriteLock);
        if (!WriteAudioUnit(mAudioScratch.data(), samples))
            return false;
        ++mAudioUnitsWritten;
        return true;
    }
    if (!mpAudioBuffer) {
        mpAudioBuffer.reset(new (std::nothrow) AudioEntry[static_cast<std::size_t>(mAudioCacheSize)]);
        if (!mpAudioBuffer) {
            WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::SaveAudioFrames - !mpAudioBuffer");
            return false;
        }
    }
    const std::size_t unitSamples = static_cast<std::size_t>(std::ceil(mAudio.mFrequency / mFrameRate));
    const std::size_t slice = unitSamples * bytes * mAudio.mChannels;
    if (mAudioCache.size() < slice * mAudioCacheSize) {
        if (mAudioCacheFilled > 0) {
            // The cache is sized for an edit unit of the clip's rate; cached
            // entries keep their slices.
            WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::SaveAudioFrames - !mAudioCache.Request( request2 )");
            return false;
        }
        mAudioCache.assign(slice * mAudioCacheSize, 0);
        for (int i = 0; i < mAudioCacheSize; ++i)
            mpAudioBuffer[i] = {0, mAudioCache.data() + slice * i, static_cast<std::int32_t>(slice)};
    }
    if (!FlushAudioCache()) {
        WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::SaveAudioFrames - !FlushAudioCache()");
        return false;
    }
    std::lock_guard<std::mutex> guard(mWriteLock);
    if (mAudioCacheFilled + 1 > mAudioCacheSize) {
        WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::SaveAudioFrames - mAudioCacheFilled + 1 > mAudioCacheSize");
        return false;
    }
    const int next = (mAudioCacheHead + mAudioCacheFilled) % mAudioCacheSize;
    if (request > static_cast<std::size_t>(mpAudioBuffer[next].allocated)) {
        WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::SaveAudioFrames - size_per_channel * mAudio.mChannels > "
                                       "mpAudioBuffer[ next ].mAllocated");
        return false;
    }
    std::memcpy(mpAudioBuffer[next].data, mAudioScratch.data(), request);
    mpAudioBuffer[next].samples = samples;
    ++mAudioCacheFilled;
    char text[256];
    std::snprintf(text, sizeof text, "%sOmekMxfAmt::SaveAudioFrames - leaving  mAudioCacheFilled %d",
                  OMEK_MXF_AMT_SOURCE, mAudioCacheFilled);
    WriteTrace(text);
    return true;
}

bool OmekMxfAmt::PutAudioEditUnit(OmekSoundBuffer& in, OmekSoundProps& format, int, int)
{
    const qemos::FailureScope scope = LedgerScope();
    if (!in.mpBuffer && in.mAllocated == 0)
        return true;
    if (!in.mpBuffer || in.mAllocated == 0 ||
        static_cast<long long>(in.mDataOffset) + in.mDataSize > in.mAllocated || !format.IsValid()) {
        WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::PutAudioEditUnit - invalid parameters");
        return false;
    }
    const int samples = format.mSamples;
    if (samples < 1) {
        WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::PutAudioEditUnit - samples <= 0");
        return false;
    }
    if (!mAmtSession.amt_instance && !Create()) {
        WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::PutAudioEditUnit - Create() failed");
        return false;
    }
    if (format.mChannels < mAudio.mChannels) {
        WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::PutAudioEditUnit - channels < mAudio.mChannels");
        return false;
    }
    if (mAudio.mChannels <= 0)
        return true;
    OmekSoundProps clip;
    clip.mFrequency = mAudio.mFrequency;
    clip.mChannels = mAudio.mChannels;
    clip.mBits = mAudio.mBits;
    clip.mContainerBits = mAudio.mContainerBits > 0 ? mAudio.mContainerBits : (mAudio.mBits + 7) / 8 * 8;
    clip.mSamples = samples;
    clip.mPlanar = true;
    const long long bytes = static_cast<long long>(samples) * (clip.mContainerBits / 8) * clip.mChannels;
    if (bytes <= 0 || bytes > INT32_MAX) {
        WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::PutAudioEditUnit - scratch.Request() failed");
        return false;
    }
    std::vector<unsigned char> scratch(static_cast<std::size_t>(bytes));
    OmekSoundProps cleared;
    OmekSound converted(reinterpret_cast<char*>(scratch.data()), static_cast<int>(bytes), cleared, clip);
    OmekSound input(in, cleared, format);
    if (!ConvertAudio(converted, input)) {
        WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::PutAudioEditUnit - OmekIo::ConvertAudio() failed");
        return false;
    }
    const std::size_t block = static_cast<std::size_t>(samples) * (clip.mContainerBits / 8);
    // Written as it comes, under the write lock that the video writes of
    // the encoders take too.
    std::lock_guard<std::mutex> guard(mWriteLock);
    for (int i = 1; i <= mAudio.mChannels; ++i) {
        const int code = WriteAmtTrackSample(&mAmtSession, i, scratch.data() + block * (i - 1), static_cast<int>(block));
        if (code != AMT_OK)
            return AmtFailed(code, OMEK_MXF_AMT_SOURCE "OmekMxfAmt::PutAudioEditUnit - WriteAmtTrackSample() failed!");
    }
    return true;
}

// Writes cached edit units while the video is ahead. The write lock is
// always taken: video of the encoder families arrives on other threads,
// and the counters are shared with the video writes.
bool OmekMxfAmt::FlushAudioCache()
{
    WriteTrace(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::FlushAudioCache - waiting for lock");
    std::lock_guard<std::mutex> guard(mWriteLock);
    WriteTrace(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::FlushAudioCache - got lock");
    while (mpAudioBuffer && mAudioCacheFilled > 0 && mAudioUnitsWritten < mVideoFramesWritten) {
        AudioEntry& entry = mpAudioBuffer[mAudioCacheHead];
        if (!WriteAudioUnit(entry.data, entry.samples))
            return false;
        entry.samples = 0;
        ++mAudioUnitsWritten;
        mAudioCacheHead = (mAudioCacheHead + 1) % mAudioCacheSize;
        --mAudioCacheFilled;
    }
    return true;
}

// ---------------------------------------------------------------------------
// AAF metadata while recording

void OmekMxfAmt::SetIsisStorageCheck(bool (*check)(const std::string& path))
{
    gIsisCheck = check;
}

bool OmekMxfAmt::ProcessAvidMetadata()
{
    const std::int64_t frame = mVideoFramesWritten - 1;
    char text[4096];
    std::snprintf(text, sizeof text, "%sOmekMxfAmt::ProcessAvidMetadata - entering %lld", OMEK_MXF_AMT_SOURCE,
                  static_cast<long long>(frame));
    WriteTrace(text);
    const bool interplay = mAmtDrive.IsInterplay();
    if (!mAmtDrive.IsValid()) {
        WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::ProcessAvidMetadata - !mAmtDrive.IsValid()");
        return false;
    }
    if (interplay && mInterplayDBPath.empty()) {
        WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::ProcessAvidMetadata - mAmtDrive.IsInterplay() && "
                                       "mInterplayDBPath.empty()");
        return false;
    }
    if (mReadWhileRecordAafPath.empty()) {
        WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::ProcessAvidMetadata - mReadWhileRecordAafPath.empty()");
        return false;
    }
    const std::string rwr = Slashes(mReadWhileRecordAafPath);
    const std::string rwrFolder = FolderOf(rwr);
    if (!rwrFolder.empty() && !vastrelon::FileOperations::Exists(rwrFolder))
        vastrelon::FileOperations::MakeD(rwrFolder);
    const int interval = GlobalAsyncCheckInAafInterval > 0 ? GlobalAsyncCheckInAafInterval : 1;
    const bool checkIn = interplay && frame % interval == 0;
    const bool write = !interplay && frame == 0;
    if (!checkIn && !write)
        return true;
    std::int32_t size = 0;
    unsigned char* data = nullptr;
    const int code = GetUpdatedAaf(&mAmtSession, &size, &data, 0);
    if (code != AMT_OK || !data || size <= 0) {
        AmtFailed(code, OMEK_MXF_AMT_SOURCE "OmekMxfAmt::ProcessAvidMetadata - GetUpdatedAAF() failed!");
        return false;
    }
    if (write) {
        std::int64_t frames = mTotalFrames;
        if (frames == 0) {
            const double rate = std::floor(mFrameRate * 100) / 100;
            frames = std::llround(rate * 3600 * GlobalDefaultIngestDurationHours);
        }
        PatchAafDuration(data, size, frames);
        // Written whole through the media I/O layer.
        // A refused write of it is a failed write of the recording: its
        // end of writing fails, naming the reason.
        qemos::BufferedFile f;
        if (f.Open(rwr, qemos::BufferedFile::Create) != 0) {
            WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::ProcessAvidMetadata - Open AAF Metadata File() failed!");
        } else if (f.WriteAt(0, data, static_cast<std::size_t>(size)) != 0 || f.Close() != 0) {
            WriteError((std::string(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::ProcessAvidMetadata - writing the AAF failed: ") +
                        f.Failure()).c_str());
        }
    } else {
        unsigned char* copy = new (std::nothrow) unsigned char[static_cast<std::size_t>(size)];
        if (!copy) {
            WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::ProcessAvidMetadata - new AAF buffer failed");
            return false;
        }
        std::memcpy(copy, data, static_cast<std::size_t>(size));
        std::snprintf(text, sizeof text,
                      "%sOmekMxfAmt::ProcessAvidMetadata - check-in of %s at %s into %s as %s", OMEK_MXF_AMT_SOURCE,
                      mReadWhileRecordAafPath.c_str(), mAmtDrive.GetWebServiceUrl().c_str(), mInterplayDBPath.c_str(),
                      mAmtDrive.GetUser().c_str());
        WriteTrace(text);
        awc::AvidWebClient client(mAmtDrive, 3000);
        if (!client.AsyncCheckInAaf(copy, static_cast<std::uint32_t>(size), mInterplayDBPath)) {
            delete[] copy;
            WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::ProcessAvidMetadata - awc . AsyncCheckInAaf() failed!");
            return false;
        }
    }
    std::snprintf(text, sizeof text, "%sOmekMxfAmt::ProcessAvidMetadata - leaving %lld", OMEK_MXF_AMT_SOURCE,
                  static_cast<long long>(frame));
    WriteTrace(text);
    return true;
}

bool OmekMxfAmt::PatchAafDurationValue(unsigned char* p, std::int64_t value)
{
    if (!p) {
        WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::PatchAafDurationValue - !p");
        return false;
    }
    const auto v = static_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<unsigned char>(v >> (56 - 8 * i));
    return true;
}

namespace {

const unsigned char kSetPrefix[14] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01,
                                      0x01, 0x0D, 0x01, 0x01, 0x01, 0x01, 0x01};
const unsigned char kContainerDurationHeader[4] = {0x30, 0x02, 0x00, 0x08};
const unsigned char kDurationHeader[4] = {0x02, 0x02, 0x00, 0x08};

// The set of a 17-byte key prefix (key and the BER byte 0x88) at p.
bool IsSetKey(const unsigned char* p, unsigned char kind)
{
    return std::memcmp(p, kSetPrefix, sizeof kSetPrefix) == 0 && p[14] == kind && p[15] == 0x00 && p[16] == 0x88;
}

// The first set key of one of the kinds at a position in [from, to); -1
// when none.
std::int64_t FindSet(const unsigned char* b, std::int64_t size, std::int64_t from, std::int64_t to,
                     std::initializer_list<unsigned char> kinds, unsigned char* found)
{
    to = std::min(to, size - 17);
    for (std::int64_t q = std::max<std::int64_t>(from, 0); q < to; ++q) {
        for (unsigned char kind : kinds) {
            if (IsSetKey(b + q, kind)) {
                if (found)
                    *found = kind;
                return q;
            }
        }
    }
    return -1;
}

// The first property header in a set's window [key + 17, min(key + 529,
// size - 4)) whose 8-byte value lies wholly inside the buffer; -1 when none.
std::int64_t FindHeader(const unsigned char* b, std::int64_t size, std::int64_t key, const unsigned char* header)
{
    const std::int64_t end = std::min(key + 529, size - 4);
    for (std::int64_t q = key + 17; q < end; ++q)
        if (std::memcmp(b + q, header, 4) == 0)
            return q + 12 <= size ? q : -1;
    return -1;
}

}  // namespace

bool OmekMxfAmt::PatchAafDuration(unsigned char* buffer, std::int64_t size, std::int64_t frames)
{
    if (!buffer || size <= 0 || frames <= 0 || mFrameRate <= 0) {
        WriteError(OMEK_MXF_AMT_SOURCE
                   "OmekMxfAmt::PatchAafDuration - !buf || size <= 0 || frameNr <= 0 || mFrameRate <= 0");
        return false;
    }
    const double rate = std::floor(mFrameRate * 100) / 100;
    if (rate <= 0) {
        WriteError(OMEK_MXF_AMT_SOURCE
                   "OmekMxfAmt::PatchAafDuration - !buf || size <= 0 || frameNr <= 0 || mFrameRate <= 0");
        return false;
    }
    const std::int64_t samples = static_cast<std::int64_t>(mAudio.mFrequency * static_cast<double>(frames) / rate);
    bool failed = false;
    const auto patch = [&](std::int64_t header, std::int64_t value) {
        if (!PatchAafDurationValue(buffer + header + 4, value)) {
            WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::PatchAafDuration - PatchAafDurationValue() failed");
            failed = true;
        }
        return !failed;
    };
    // The Sequence and Source Clip behind a descriptor's ContainerDuration:
    // true when both got their Duration; *last is behind the last patched
    // Duration.
    const auto patchPair = [&](std::int64_t header, std::int64_t* last) {
        bool sequence = false, clip = false;
        // The window runs from behind the 4-byte header to header + 516.
        const std::int64_t limit = std::min(header + 516, size - 17);
        std::int64_t at = header + 4;
        while (!(sequence && clip) && !failed) {
            unsigned char kind = 0;
            const std::int64_t key = FindSet(buffer, size, at, limit, {0x0F, 0x11}, &kind);
            if (key < 0)
                break;
            const std::int64_t header = FindHeader(buffer, size, key, kDurationHeader);
            if (header >= 0 && patch(header, frames)) {
                (kind == 0x0F ? sequence : clip) = true;
                *last = header + 12;
            }
            at = key + 17;
        }
        return sequence && clip;
    };
    int tracks = 0;
    // Video.
    const std::int64_t cdci = FindSet(buffer, size, 0, size - 17, {0x28}, nullptr);
    if (cdci >= 0) {
        const std::int64_t header = FindHeader(buffer, size, cdci, kContainerDurationHeader);
        if (header >= 0 && patch(header, frames)) {
            std::int64_t last = header + 12;
            if (patchPair(header, &last))
                ++tracks;
        }
    }
    // Sound tracks.
    std::int64_t at = 0;
    while (!failed) {
        const std::int64_t wave = FindSet(buffer, size, at, size - 17, {0x48}, nullptr);
        if (wave < 0)
            break;
        at = wave + 17;
        const std::int64_t header = FindHeader(buffer, size, wave, kContainerDurationHeader);
        if (header < 0 || !patch(header, samples))
            continue;
        std::int64_t last = header + 12;
        if (patchPair(header, &last))
            ++tracks;
        at = std::max(at, last);
    }
    // The Material Package's pairs.
    const std::int64_t package = failed ? -1 : FindSet(buffer, size, 0, size - 17, {0x36}, nullptr);
    if (package >= 0) {
        int pairs = 0;
        bool sequence = false, clip = false;
        at = package + 17;
        while (pairs < tracks && !failed) {
            unsigned char kind = 0;
            const std::int64_t key = FindSet(buffer, size, at, size - 17, {0x0F, 0x11}, &kind);
            if (key < 0)
                break;
            const std::int64_t header = FindHeader(buffer, size, key, kDurationHeader);
            if (header >= 0 && patch(header, frames)) {
                (kind == 0x0F ? sequence : clip) = true;
                if (sequence && clip) {
                    ++pairs;
                    sequence = clip = false;
                }
            }
            at = key + 17;
        }
        // The file mobs' timecodes, behind the Material Package's pairs,
        // cover the clip.
        while (!failed) {
            const std::int64_t timecode = FindSet(buffer, size, at, size - 17, {0x14}, nullptr);
            if (timecode < 0)
                break;
            const std::int64_t header = FindHeader(buffer, size, timecode, kDurationHeader);
            if (header >= 0)
                patch(header, frames);
            at = timecode + 17;
        }
    }
    return !failed;
}

// ---------------------------------------------------------------------------
// End of a clip

bool OmekMxfAmt::TerminateAmtSession()
{
    bool ok = true;
    if (mVideoTrackOpen) {
        WriteTrace(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::TerminateAmtSession - CloseAmtTrack( video )");
        const int code = CloseAmtTrack(&mAmtSession, 0);
        if (code != AMT_OK)
            ok = AmtFailed(code, OMEK_MXF_AMT_SOURCE "OmekMxfAmt::TerminateAmtSession - CloseAmtTrack( video ) failed!");
        mVideoTrackOpen = false;
    }
    if (mAudioTracksOpen) {
        WriteTrace(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::TerminateAmtSession - CloseAmtTrack( audio )");
        for (int i = 1; i <= mAudio.mChannels; ++i) {
            const int code = CloseAmtTrack(&mAmtSession, i);
            if (code != AMT_OK)
                ok = AmtFailed(code,
                               OMEK_MXF_AMT_SOURCE "OmekMxfAmt::TerminateAmtSession - CloseAmtTrack( audio ) failed!");
        }
        mAudioTracksOpen = false;
    }
    if (mFileOpen || mAmtSession.amt_instance) {
        WriteTrace(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::TerminateAmtSession - CloseAmtFile()");
        const int code = CloseAmtFile(&mAmtSession);
        if (code != AMT_OK)
            ok = AmtFailed(code, OMEK_MXF_AMT_SOURCE "OmekMxfAmt::TerminateAmtSession - CloseAmtFile() failed!");
        mFileOpen = false;
    }
    return ok;
}

// Ends a clip being written: the audio that the video has caught up with
// is written, the toolkit closes the clip (writing its final AAF), an
// Interplay clip's final AAF is checked in, and only then is its temporary
// folder removed. False when a step the clip needs failed (the encoders,
// the audio, the toolkit's close of the track files, the check-in); every
// step is still tried.
bool OmekMxfAmt::EndWritingClip()
{
    if (!mIsRecordable || !mAmtSession.amt_instance)
        return true;
    bool ok = true;
    // The encoders' last frames reach the clip before its audio is flushed
    // and the toolkit closes it.
    if (!FinishEncoders()) {
        WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::~OmekMxfAmt - finishing the encoders failed");
        ok = false;
    }
    if (!FlushAudioCache()) {
        WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::~OmekMxfAmt - !FlushAudioCache()");
        ok = false;
    }
    // The clip's AAF folder, which the toolkit writes the final AAF into
    // when the clip is closed. A folder that is there already is a stale
    // one: an Interplay clip's is removed first (its final AAF is written
    // anew, checked in and only then removed with the temporary folder);
    // a shared-storage clip's is left alone and the toolkit clip is not
    // closed over it.
    bool skipTerminate = false;
    const std::string aafFolder = FolderOf(Slashes(mAafPath));
    if (mSharedStorage && !aafFolder.empty() && vastrelon::FileOperations::Exists(aafFolder)) {
        char text[2048];
        if (mAmtDrive.IsInterplay()) {
            std::snprintf(text, sizeof text,
                          "%sTemp directory for Interplay already exists - Delete it. local_meta_path: %s \n",
                          OMEK_MXF_AMT_SOURCE, aafFolder.c_str());
            WriteTrace(text);
            if (!vastrelon::FileOperations::DeleteDirectory(aafFolder, true)) {
                WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::~OmekMxfAmt - Deletion of temp folder failed.");
                skipTerminate = true;
            }
        } else if (!mAmtDrive.GetPathAafProjects().empty()) {
            WriteError(OMEK_MXF_AMT_SOURCE
                       "OmekMxfAmt::~OmekMxfAmt - AAF Directory for Isis and Local workflows already exists.");
            std::snprintf(text, sizeof text,
                          "%sAAF Directory for Isis and Local workflows already exists. local_meta_path: %s \n",
                          OMEK_MXF_AMT_SOURCE, aafFolder.c_str());
            WriteTrace(text);
            skipTerminate = true;
        }
    }
    if (skipTerminate) {
        WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::~OmekMxfAmt - Skip TerminateAmtSession() to avoid crash. Undefined "
                                       "behaviour and leaks possible.");
        mLeaveAmtSessionOpen = true;
        ok = false;
    } else if (!TerminateAmtSession()) {
        ok = false;
    }
    const bool interplay = mSharedStorage && mAmtDrive.IsInterplay();
    if (interplay && !mAafPath.empty() && !mInterplayDBPath.empty()) {
        awc::AvidWebClient client(mAmtDrive, 3000);
        awc::AssetMap assets;
        std::string errors;
        if (!client.CheckInAaf(&assets, &errors, Slashes(mAafPath), mInterplayDBPath, awc::CallModeDirect)) {
            WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::~OmekMxfAmt - awc . CheckInAaf() failed!");
            if (!errors.empty())
                WriteError((std::string(OMEK_MXF_AMT_SOURCE) + errors).c_str());
            ok = false;
        }
    }
    if (!mTempFolder.empty()) {
        char text[2048];
        std::snprintf(text, sizeof text, "%sOmekMxfAmt::~OmekMxfAmt - deleting folder: '%s'", OMEK_MXF_AMT_SOURCE,
                      mTempFolder.c_str());
        WriteTrace(text);
        std::string folder = Slashes(mTempFolder);
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        const std::string parent = FolderOf(folder);
        if (parent.empty() || !vastrelon::FileOperations::Exists(parent))
            WriteError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::~OmekMxfAmt - vastrelon::FileOperations::Exists() failed");
        else if (!vastrelon::FileOperations::DeleteDirectory(parent, true))
            WriteError(OMEK_MXF_AMT_SOURCE
                       "OmekMxfAmt::~OmekMxfAmt - vastrelon::FileOperations::DeleteDirectory() failed");
    }
    return ok;
}
