// The configuration file reader of the media library: OmekIo::Config reads
// one file, OmekIo::ConfigSection offers each section head to the module
// recognisers in their fixed order, OmekIo::IoConfigLine reads "[IO]".

#include "omek/io/OmekConfig.h"
#include "omek/io/OmekIoSettings.h"
#include "omek/io/OmekManifold.h"
#include "omek/io/omek_io.h"
#include "qemcore/UnbufferedIo.h"

#include "omek/avid/OmekMxfAmtConfig.h"
#include "omek/client/OmekClientIoNet.h"
#include "omek/codec/AvcIntraConfig.h"
#include "omek/codec/McMpegEncoder.h"
#include "omek/codec/OmekFFMedia.h"
#include "omek/codec/OmekMpeg.h"
#include "omek/container/OmekBaseMetaClip.h"
#include "omek/container/OmekLxf.h"
#include "omek/gxf/OmekGxf.h"
#include "omek/image/OmekArriRaw.h"
#include "omek/image/OmekCineon.h"
#include "omek/image/OmekDpx.h"
#include "omek/image/OmekExr.h"
#include "omek/image/OmekGfl.h"
#include "omek/image/OmekR3D.h"
#include "omek/image/OmekTiff.h"
#include "omek/kits/OmekMxf.h"
#include "omek/kits/OmekMxfSmdk.h"
#include "omek/kits/OmekVIVEv.h"
#include "omek/mxfclip/OmekAuxMxf.h"
#include "omek/mxfclip/OmekFreeMxf.h"
#include "omek/mxfclip/OmekFreeMxfWriter.h"
#include "omek/quicktime/OmekQT.h"
#include "platform/qemlog/OmekLog.h"
#include "qemcore/OmekOption.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#define CONFIG_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, "vrel/omek/omek_gfl: " text)

namespace {

// Longest line the reader takes; a longer line is refused whole.
constexpr std::size_t MaxLineLength = 1023;

// Codes of the information line that echoes each line read.
constexpr int LineTaken = 1;
constexpr int LineRefused = 0;
constexpr int LineWithoutSection = 255;

bool IoConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[IO]", &OmekIo::IoConfigLine,
                                  "vrel/omek/omek_gfl: OmekIo::ConfigSection - !pLine");
}

// The engine client's VMCI transport recognises its head by itself.
bool VmciConfigSection(OmekConfigContext* context, const char* head)
{
    const bool claimed = OmekClientIoVMCI::ConfigSection(head);
    if (context)
        context->handler = claimed ? &OmekClientIoVMCI::ConfigLine : nullptr;
    return claimed && context != nullptr;
}

using Recogniser = bool (*)(OmekConfigContext*, const char*);

// The recognisers in the order in which a section head is offered to them.
const Recogniser gRecognisers[] = {
    &OmekGfl::ConfigSection,
    &OmekR3D::ConfigSection,
    &OmekArriRaw::ConfigSection,
    &OmekDpx::ConfigSection,
    &OmekCineon::ConfigSection,
    &OmekMxf::ConfigSection,
    &OmekGxf::ConfigSection,
    &OmekAuxMxf::ConfigSection,
    &OmekVIVEv::ConfigSection,
    &OmekFreeMxf::ConfigSection,
    &OmekFreeMxfWriter::ConfigSection,
    &OmekQT::ConfigSection,
    &avcintra::ConfigSection,
    &OmekBaseMetaClip::ConfigSection,
    &OmekMpeg::ConfigSection,
    &mcmpeg::Encoder::ConfigSection,
    &OmekTiff::ConfigSection,
    &OmekProxyConfig::ConfigSection,
    &Omek::CoreConfigSection,
    &VmciConfigSection,
    &omek_mxf_amt_config::ConfigSection,
    &OmekManifold::ConfigSection,
    &OmekExr::ConfigSection,
    &IoConfigSection,
    &Omek::AvatarConfigSection,
    &OmekLxf::ConfigSection,
    &OmekMxfSmdk::ConfigSection,
    &OmekFFMedia::ConfigSection,
};

// Reads the next line without its line feed. A line longer than
// MaxLineLength is read to its end but not kept (tooLong). False at the end
// of the file or on a read error.
bool ReadLine(std::FILE* file, std::string& line, bool& tooLong)
{
    line.clear();
    tooLong = false;
    int c = std::getc(file);
    if (c == EOF)
        return false;
    // Characters behind the kept ones count only when they are not trailing
    // white space: a line is too long when its trimmed length is.
    bool textBehind = false;
    for (; c != EOF && c != '\n'; c = std::getc(file)) {
        if (line.size() <= MaxLineLength)
            line.push_back(static_cast<char>(c));
        else if (c != '\r' && c != '\t' && c != ' ')
            textBehind = true;
    }
    // Trailing carriage returns, tabs and blanks do not count.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\t' || line.back() == ' '))
        line.pop_back();
    tooLong = textBehind || line.size() > MaxLineLength;
    return true;
}

// A size value below 4 GiB for one of the request limits.
bool ReadRequestLimit(const char* text, std::uint32_t& limit)
{
    std::uint32_t value = 0;
    if (!OmekGetOptionValueSize(value, text))
        return false;
    limit = value;
    return true;
}

bool Begins(const char* line, const char* prefix)
{
    return std::strncmp(line, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

bool OmekIo::Config(const char* pFilename)
{
    if (!pFilename || !*pFilename) {
        CONFIG_ERROR("OmekIo::Config - !pFilename || !*pFilename");
        return false;
    }
    std::FILE* file = std::fopen(pFilename, "r");
    if (!file) {
        const int error = errno;
        CONFIG_ERROR("OmekIo::Config - fopen() failed");
        GlobalOmekLog.Log(OmekLogTrace, error, pFilename);
        return false;
    }

    OmekConfigContext context;
    std::string line;
    bool tooLong = false;
    while (ReadLine(file, line, tooLong)) {
        if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '*')
            continue;
        if (tooLong) {
            // Refused whole: a cut piece could be taken for a setting of its own.
            CONFIG_ERROR("OmekIo::Config - line too long, ignored");
            continue;
        }
        if (line[0] == '[') {
            context.handler = nullptr;
            if (ConfigSection(&context, line.c_str()) && context.handler) {
                GlobalOmekLog.Log(OmekLogTrace, LineTaken, line.c_str());
            } else {
                context.handler = nullptr;
                CONFIG_ERROR("OmekIo::Config - OmekIo::ConfigSection() failed");
                GlobalOmekLog.Log(OmekLogTrace, LineRefused, line.c_str());
            }
            continue;
        }
        int code = LineWithoutSection;
        if (context.handler)
            code = context.handler(line.c_str()) ? LineTaken : LineRefused;
        GlobalOmekLog.Log(OmekLogTrace, code, line.c_str());
    }
    std::fclose(file);
    return true;
}

bool OmekIo::ConfigSection(OmekConfigContext* context, const char* pLine)
{
    if (!pLine) {
        CONFIG_ERROR("OmekIo::ConfigSection - !pLine");
        return false;
    }
    for (const Recogniser recognise : gRecognisers)
        if (recognise(context, pLine) && context && context->handler)
            return true;
    return false;
}

namespace {

// The clips' file requests are made by the core library's unbuffered I/O:
// the configured maximum sizes become its request sizes (it clamps them to
// at least 1 MiB and at most the system transfer limit).
void ApplyRequestSizes(const OmekIoSettings& settings)
{
    const auto asInt = [](std::uint32_t value) { return static_cast<int>(std::min<std::uint32_t>(value, INT_MAX)); };
    QemCore::UnbufferedIo::ReadRequestSize = asInt(settings.maxRead);
    QemCore::UnbufferedIo::WriteRequestSize = asInt(settings.maxWrite);
}

}  // namespace

bool OmekIo::IoConfigLine(const char* pLine)
{
    OmekIoSettings& settings = GlobalOmekIoSettings();
    if (pLine) {
        if (Begins(pLine, "maxdma=")) {
            std::uint32_t limit = 0;
            if (!ReadRequestLimit(pLine + 7, limit))
                return false;
            settings.maxRead = limit;
            settings.maxWrite = limit;
            ApplyRequestSizes(settings);
            return true;
        }
        if (Begins(pLine, "maxread=") || Begins(pLine, "maxwrite=")) {
            const bool read = Begins(pLine, "maxread=");
            if (!ReadRequestLimit(pLine + (read ? 8 : 9), read ? settings.maxRead : settings.maxWrite))
                return false;
            ApplyRequestSizes(settings);
            return true;
        }
        const char* value = nullptr;
        if (OmekGetOptionValue("cache_refresh_before_eof", value, pLine)) {
            OmekOption("cache_refresh_before_eof", settings.cacheRefreshBeforeEof, pLine);
            return true;
        }
        if (OmekGetOptionValue("cache_refresh_at_eof", value, pLine)) {
            OmekOption("cache_refresh_at_eof", settings.cacheRefreshAtEof, pLine);
            return true;
        }
    }
    CONFIG_ERROR("OmekIo::IoConfigLine - unsupported configuration");
    return false;
}

void OmekConfigReadStartupFiles()
{
    const char* main = std::getenv("OMEKINIFILE");
    OmekIo::Config(main ? main : "omek.ini");
    const char* user = std::getenv("OMEKUSERINIFILE");
    OmekIo::Config(user ? user : "omek_user.ini");
}
