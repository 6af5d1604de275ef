// Test support of the clip descriptor: a plain 1080 MXF clip, a present
// clip of one video file, and a clip written to XML and read back.
#pragma once

#include "broadcast/lib/values/ClipParameter.h"
#include "testing/channel/SettingsTestSupport.h"

#include <QDomDocument>
#include <QDomElement>
#include <QString>
#include <QStringList>

namespace cliptest {

// 250 frames of 1920 x 1080 at 25 in the FREEMXF format, video only.
inline bc::ClipParameter Mxf1080()
{
    bc::ClipParameter clip;
    clip.mVideoEnabled = true;
    clip.mFrameCount = 250;
    clip.mVideoFormat = QStringLiteral("FREEMXF");
    clip.mFrameRate = 25.0;
    clip.mSizeX = 1920;
    clip.mSizeY = 1080;
    return clip;
}

// The clip of the video file at path, present and enabled: frames frames
// from its start, at 25 a second, named after its path.
inline bc::ClipParameter PresentClip(const char* path, int frames = 100)
{
    bc::ClipParameter clip;
    clip.mVideoNames = QStringList{QString::fromUtf8(path)};
    clip.mVideoPresent = true;
    clip.mVideoEnabled = true;
    clip.mFrameStart = 0;
    clip.mFrameCount = frames;
    clip.mFrameRate = 25.0;
    clip.mClipName = QString::fromUtf8(path);
    return clip;
}

// The clip as its XML element gives it back.
inline bc::ClipParameter RoundTrip(const bc::ClipParameter& clip)
{
    QDomDocument document = settingstest::Empty();
    QDomElement root = document.documentElement();
    clip.ToXml(root);
    bc::ClipParameter back;
    back.FromXml(settingstest::Parse(settingstest::Text(root)).documentElement());
    return back;
}

}  // namespace cliptest
