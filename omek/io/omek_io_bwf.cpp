// Broadcast-wave metadata: the iXML chunk the WAV and RF64 writers create
// (timecode rate and flag, sample rate) and the values their readers take
// from the iXML chunk and the bext description (scene, take and tape names).
// Chunks come from files: every parse stays inside the bytes it was given.

#include "omek/io/OmekIoExProp.h"
#include "omek/io/OmekIoLog.h"
#include "omek/io/OmekXmlWriter.h"
#include "omek/io/omek_io.h"
#include "qemcore/OmekOption.h"
#include "qemcore/TextCut.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// A decimal number as atof reads it, in the "C" locale: white space, then
// the longest number; 0 when there is none.
double ReadNumber(const char* text)
{
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\f' || *text == '\v')
        ++text;
    if (*text == '+')
        ++text;
    double value = 0;
    const char* end = text + std::strlen(text);
    if (std::from_chars(text, end, value).ec != std::errc())
        return 0;
    return value;
}

// Zero-terminates a chunk in its last byte for the parse and restores it.
class TerminatedChunk {
public:
    TerminatedChunk(char* chunk, int filled) : mpLast(chunk + filled - 1), mSaved(*mpLast) { *mpLast = 0; }
    ~TerminatedChunk() { *mpLast = mSaved; }
    TerminatedChunk(const TerminatedChunk&) = delete;
    TerminatedChunk& operator=(const TerminatedChunk&) = delete;

private:
    char* mpLast;
    char mSaved;
};

const char* const kNameKeys[3] = { "BroadcastAudioSceneName", "BroadcastAudioTakeName", "BroadcastAudioTapeName" };

}  // namespace

bool OmekIo::GetIXmlValue(double* pValue, const char* pXml, const char* pKey)
{
    if (pValue)
        *pValue = 0;
    if (!pValue || !pXml || !pKey) {
        OMEK_IO_ERROR("OmekIo::GetIXmlValue - !pValue || !pXml || !pKey");
        return false;
    }
    const char* key = std::strstr(pXml, pKey);
    if (!key)
        return false;
    const char* end = std::strstr(key, "</");
    if (!end)
        return false;
    const char* behind = key + std::strlen(pKey);
    double value = ReadNumber(behind);
    const char* slash = std::strchr(key, '/');
    if (slash && slash < end) {
        const double denominator = ReadNumber(slash + 1);
        if (denominator != 0)
            value /= denominator;
    }
    *pValue = value;
    return true;
}

bool OmekIo::GetIXmlValue(char* pOut, int allocated, const char* pXml, const char* pKey)
{
    if (!pOut || allocated <= 0) {
        OMEK_IO_ERROR("OmekIo::GetIXmlValue = !pOut || allocated <= 0");
        return false;
    }
    if (!pXml || !pKey) {
        OMEK_IO_ERROR("OmekIo::GetIXmlValue = !pXml || !pKey");
        return false;
    }
    const char* key = std::strstr(pXml, pKey);
    if (!key)
        return false;
    const char* behind = key + std::strlen(pKey);
    const char* end = std::strstr(behind, "</");
    if (!end)
        return false;
    // A longer text keeps the whole characters that fit.
    const std::size_t n = QemCore::Utf8CutLength(behind, static_cast<std::size_t>(end - behind),
                                                 static_cast<std::size_t>(allocated - 1));
    std::memcpy(pOut, behind, n);
    pOut[n] = 0;
    return true;
}

bool OmekIo::CreateIxml(char* chunk, int* filled, int allocated)
{
    if (filled)
        *filled = 0;
    if (!chunk) {
        OMEK_IO_ERROR("OmekIo::CreateIxml - !pChunk");
        return false;
    }
    if (allocated <= 0) {
        OMEK_IO_ERROR("OmekIo::CreateIxml - allocated <= 0");
        return false;
    }
    OmekXmlWriter writer;
    writer.Start(chunk, allocated);
    OmekXmlTag root(&writer, "BWFXML");
    root.Open("BWFXML");
    writer.AppendChar('\n');
    {
        OmekXmlTag version(&writer, "IXML_VERSION");
        version.Open("IXML_VERSION");
        writer.PutEscaped("1.52");
        version.Close("IXML_VERSION");
    }
    OmekXmlTag speed(&writer, "SPEED");
    speed.Open("SPEED");
    writer.AppendChar('\n');

    double rate = mIxmlTimecodeRate;
    if (rate <= 0) {
        OmekOption("fps", rate, mOptions);
        OmekOption("audiotcrate", rate, mOptions);
    }
    if (rate > 0) {
        // A rate read from a file may be any number: one whose ratio does not
        // fit the element's integers is left out.
        const double rounded = std::floor(rate + 0.5);
        long long n = rounded < 2147483.0 ? static_cast<long long>(rounded) : -1;
        long long d = 1;
        if (n >= 0 && std::fabs(static_cast<double>(n) / rate - 1.001) < 0.0005) {
            n *= 1000;
            d = 1001;
        }
        if (n >= 0)
            speed.WriteRational("TIMECODE_RATE", static_cast<int>(n), static_cast<int>(d));
        else
            OMEK_IO_ERROR("OmekIo::CreateIxml - timecode rate out of range");
    }
    int drop = mIxmlDropFrame;
    if (drop < 0)
        OmekOption("audiodftc", drop, mOptions);
    {
        OmekXmlTag flag(&writer, "TIMECODE_FLAG");
        flag.Open("TIMECODE_FLAG");
        writer.PutEscaped(drop > 0 ? "DF" : "NDF");
        flag.Close("TIMECODE_FLAG");
    }
    double sampleRate = mIxmlSampleRate;
    if (sampleRate <= 0)
        OmekOption("audiotrrate", sampleRate, mOptions);
    if (sampleRate <= 0)
        sampleRate = mAudio.mFrequency;
    if (sampleRate > 0) {
        const double rounded = std::floor(sampleRate + 0.5);
        if (rounded <= 2147483647.0)
            speed.WriteInt("TIMESTAMP_SAMPLE_RATE", static_cast<int>(rounded));
        else
            OMEK_IO_ERROR("OmekIo::CreateIxml - sample rate out of range");
    }
    speed.End();
    root.End();
    if (filled)
        *filled = writer.mFilled;
    if (!writer.mGood)
        OMEK_IO_ERROR("OmekIo::CreateIxml - the document does not fit");
    return writer.mGood;
}

bool OmekIo::ParseIXml(char* chunk, int filled)
{
    if (!chunk) {
        OMEK_IO_ERROR("OmekIo::ParseIXml - !pChunk");
        return false;
    }
    if (filled <= 0) {
        OMEK_IO_ERROR("OmekIo::ParseIXml - filled <= 0");
        return false;
    }
    TerminatedChunk terminated(chunk, filled);
    double value = 0;
    if (GetIXmlValue(&value, chunk, "<TIMESTAMP_SAMPLE_RATE>"))
        mIxmlSampleRate = value;
    if (GetIXmlValue(&value, chunk, "<TIMECODE_RATE>"))
        mIxmlTimecodeRate = value;
    char flag[4];
    if (GetIXmlValue(flag, sizeof flag, chunk, "<TIMECODE_FLAG>")) {
        if (std::strcmp(flag, "NDF") == 0)
            mIxmlDropFrame = 0;
        else if (std::strcmp(flag, "DF") == 0)
            mIxmlDropFrame = 1;
    }
    if (auto* clip = dynamic_cast<OmekIoExProp*>(this)) {
        const char* const tags[3] = { "<SCENE>", "<TAKE>", "<TAPE>" };
        for (int i = 0; i < 3; ++i) {
            int index = 0;
            if (clip->mProperties.Find(kNameKeys[i], &index))
                continue;  // the bext description wins
            char text[32];
            if (GetIXmlValue(text, sizeof text, chunk, tags[i]))
                clip->mProperties.SetProperty(kNameKeys[i], text);
        }
    }
    return true;
}

bool OmekIo::ParseBextDescription(char* description, int filled)
{
    if (!description) {
        OMEK_IO_ERROR("OmekIo::ParseBextDescription - !pChunk");
        return false;
    }
    if (filled <= 0) {
        OMEK_IO_ERROR("OmekIo::ParseBextDescription - filled <= 0");
        return false;
    }
    TerminatedChunk terminated(description, filled);
    if (auto* clip = dynamic_cast<OmekIoExProp*>(this)) {
        const char* const keys[3] = { "aSCENE=", "aTAKE=", "aTAPE=" };
        for (int i = 0; i < 3; ++i) {
            char text[32];
            if (GetBextDescriptionValue(text, sizeof text, description, keys[i]))
                clip->mProperties.SetProperty(kNameKeys[i], text);
        }
    }
    return true;
}

bool OmekIo::GetBextDescriptionValue(char* out, int allocated, const char* description, const char* key)
{
    if (!out || allocated <= 0) {
        OMEK_IO_ERROR("OmekIo::GetBextDescriptionValue = !pOut || allocated <= 0");
        return false;
    }
    if (!description || !key) {
        OMEK_IO_ERROR("OmekIo::GetBextDescriptionValue = !pDesc || !pKey");
        return false;
    }
    const char* found = std::strstr(description, key);
    if (!found)
        return false;
    const char* value = found + std::strlen(key);
    const char* end = std::strpbrk(value, "\r\n");
    if (!end)
        return false;
    const std::size_t n = QemCore::Utf8CutLength(value, static_cast<std::size_t>(end - value),
                                                 static_cast<std::size_t>(allocated - 1));
    std::memcpy(out, value, n);
    out[n] = 0;
    return true;
}
