// OmekIo::UpdateSequence: prepares a clip for writing, either creating its
// sequence or re-opening an existing container file so that writing goes on
// at its end.

#include "omek/io/omek_io.h"
#include "omek/io/OmekIoLog.h"
#include "qemcore/OmekOption.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#define UPDATE_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_IOBROKER_SOURCE text)

namespace {

// The file a template names, without a clip proxy prefix ":Avatar<n>:".
std::string WithoutProxyPrefix(const char* fileTemplate)
{
    if (std::strncmp(fileTemplate, ":Avatar", 7) == 0 && fileTemplate[7] && fileTemplate[8] == ':')
        return fileTemplate + 9;
    return fileTemplate;
}

}  // namespace

bool OmekIo::UpdateSequence(const char* pFileTemplate, int offset, int frames, int x, int y, const char* pOptions)
{
    mIsValid = false;
    if (!mIsContainer) {
        // One file per frame: the sequence is simply created.
        UPDATE_ERROR("OmekIo::UpdateSequence - !mIsContainer");
        if (!mHasVideo)
            return false;
        if (offset < 0 || frames <= 0) {
            UPDATE_ERROR("OmekIo::UpdateSequence - offset < 0 || frames <= 0");
            return false;
        }
        const int end = static_cast<int>(std::min<long long>(static_cast<long long>(offset) + frames, INT_MAX));
        if (!CreateSequence(pFileTemplate, 0, end, x, y, pOptions)) {
            UPDATE_ERROR("OmekIo::UpdateSequence - CreateSequence() failed");
            return false;
        }
        return true;
    }

    if (!pFileTemplate) {
        UPDATE_ERROR("OmekIo::UpdateSequence - !pFileTemplate");
        return false;
    }
    for (const char* p = pFileTemplate; *p; ++p) {
        if (*p != '%')
            continue;
        if (p[1] == '%') {
            UPDATE_ERROR("OmekIo::UpdateSequence - pFileTemplate contains '%%'");
            ++p;
        } else {
            UPDATE_ERROR("OmekIo::UpdateSequence - pFileTemplate contains '%'");
        }
    }

    mReloadPermitted = true;
    int render = 0;
    OmekOption("render", render, pOptions);
    if (render != 0 || !Exists(WithoutProxyPrefix(pFileTemplate).c_str(), false)) {
        if (offset < 0 || (frames <= 0 && frames != -1)) {
            UPDATE_ERROR("OmekIo::UpdateSequence - offset < 0 || ( frames <= 0 && frames != -1 )");
            return false;
        }
        const int end = frames == -1 ? -1
                                     : static_cast<int>(std::min<long long>(static_cast<long long>(offset) + frames,
                                                                            INT_MAX));
        if (!CreateSequence(pFileTemplate, 0, end, x, y, pOptions)) {
            UPDATE_ERROR("OmekIo::UpdateSequence - CreateSequence() failed");
            return false;
        }
        mAppendFrame = 0;
        return true;
    }

    const bool opened = OpenSequenceEx(pFileTemplate, 0, -1, pOptions, false);
    Close();
    if (!opened) {
        UPDATE_ERROR("OmekIo::UpdateSequence - OpenSequence() failed");
        return false;
    }
    if (!Exists(pFileTemplate, true)) {
        UPDATE_ERROR("OmekIo::UpdateSequence - not writable");
        return false;
    }
    mAppendFrame = static_cast<std::int64_t>(mClipStart + mClipCount);
    mIsRecordable = true;
    return true;
}
