// The configuration file reader of the media library: OmekIo::Config reads
// one file through OmekConfigRead, which takes the text from a file or from
// memory; OmekIo::ConfigSection offers each section head to the core
// sections' recognisers and then to the registered format modules';
// OmekIo::IoConfigLine reads "[IO]". OmekConfigResetSettings puts every
// setting back to its default.

#include "omek/io/OmekConfig.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/OmekIoLog.h"
#include "omek/io/OmekIoSettings.h"
#include "omek/io/OmekManifold.h"
#include "omek/io/omek_io.h"
#include "omek/pixel/OmekLut.h"
#include "qemcore/OmekOption.h"
#include "qemcore/UnbufferedIo.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#define CONFIG_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_CONFIG_SOURCE text)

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
                                  OMEK_CONFIG_SOURCE "OmekIo::ConfigSection - !pLine");
}

// The sections of the media I/O core, offered before the modules' ones.
const OmekConfigSectionRecogniser gCoreRecognisers[] = {
    &OmekProxyConfig::ConfigSection, &Omek::CoreConfigSection, &OmekManifold::ConfigSection,
    &IoConfigSection,                &Omek::AvatarConfigSection,
};

// Where the reader takes its characters from: an open file or a span of
// memory.
class LineSource {
public:
    explicit LineSource(std::FILE* file) : mFile(file) {}
    LineSource(const char* text, std::size_t size) : mText(text), mSize(size) {}

    int Next()
    {
        if (mFile)
            return std::getc(mFile);
        return mAt < mSize ? static_cast<unsigned char>(mText[mAt++]) : EOF;
    }

private:
    std::FILE* mFile = nullptr;
    const char* mText = nullptr;
    std::size_t mSize = 0;
    std::size_t mAt = 0;
};

// Reads the next line without its line feed. A line longer than
// MaxLineLength is read to its end but not kept (tooLong). False at the end
// of the file or on a read error.
bool ReadLine(LineSource& source, std::string& line, bool& tooLong)
{
    line.clear();
    tooLong = false;
    int c = source.Next();
    if (c == EOF)
        return false;
    // Characters behind the kept ones count only when they are not trailing
    // white space: a line is too long when its trimmed length is.
    bool textBehind = false;
    for (; c != EOF && c != '\n'; c = source.Next()) {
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

// Reads every line of source: heads go to the recognisers, the other lines
// to the handler of their section; every line is echoed at trace level.
void ReadLines(LineSource& source)
{
    OmekConfigContext context;
    std::string line;
    bool tooLong = false;
    while (ReadLine(source, line, tooLong)) {
        if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '*')
            continue;
        if (tooLong) {
            // Refused whole: a cut piece could be taken for a setting of its own.
            CONFIG_ERROR("OmekIo::Config - line too long, ignored");
            continue;
        }
        if (line[0] == '[') {
            context.handler = nullptr;
            if (OmekIo::ConfigSection(&context, line.c_str()) && context.handler) {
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
}

}  // namespace

bool OmekConfigRead(std::FILE* file)
{
    if (!file) {
        CONFIG_ERROR("OmekConfigRead - !pFile");
        return false;
    }
    LineSource source(file);
    ReadLines(source);
    return true;
}

bool OmekConfigRead(const char* text, std::size_t size)
{
    if (!text && size > 0) {
        CONFIG_ERROR("OmekConfigRead - !pText");
        return false;
    }
    LineSource source(text, size);
    ReadLines(source);
    return true;
}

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
    OmekConfigRead(file);
    std::fclose(file);
    return true;
}

bool OmekIo::ConfigSection(OmekConfigContext* context, const char* pLine)
{
    if (!pLine) {
        CONFIG_ERROR("OmekIo::ConfigSection - !pLine");
        return false;
    }
    for (const OmekConfigSectionRecogniser recognise : gCoreRecognisers)
        if (recognise(context, pLine) && context && context->handler)
            return true;
    for (int i = 0; i < OmekFormatRegistry::Count(); ++i) {
        const OmekConfigSectionRecogniser recognise = OmekFormatRegistry::At(i)->configSection;
        if (recognise && recognise(context, pLine) && context && context->handler)
            return true;
    }
    return false;
}

void OmekConfigResetSettings()
{
    GlobalOmekIoSettings() = OmekIoSettings();
    GlobalOmekCoreSettings() = OmekCoreSettings();
    GlobalOmekAvatarSettings() = OmekAvatarSettings();
    OmekManifold::GlobalSettings() = OmekManifold::Settings();
    QemCore::UnbufferedIo::ReadRequestSize = QemCore::UnbufferedIo::MaxRequestSize;
    QemCore::UnbufferedIo::WriteRequestSize = QemCore::UnbufferedIo::MaxRequestSize;
    OmekEffectFiles::ClearFolders();
    OmekEffectFiles::SetDecryptKey("");
    for (int i = 0; i < OmekFormatRegistry::Count(); ++i)
        if (const auto reset = OmekFormatRegistry::At(i)->resetSettings)
            reset();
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

namespace {

// A settings file of the start that may be absent: read when it is there;
// without it, one note says that the settings stay as they are.
void ReadOptionalSettings(const char* path)
{
    if (*path && ::access(path, F_OK) != 0) {
        GlobalOmekLog.Logf(OmekLogInfo, __LINE__,
                           OMEK_CONFIG_SOURCE "OmekConfigReadStartupFiles - no settings file %s: the built-in "
                                              "settings stay",
                           path);
        return;
    }
    OmekIo::Config(path);
}

}  // namespace

void OmekConfigReadStartupFiles()
{
    const char* main = std::getenv("OMEKINIFILE");
    ReadOptionalSettings(main ? main : "omek.ini");
    const char* user = std::getenv("OMEKUSERINIFILE");
    ReadOptionalSettings(user ? user : "omek_user.ini");
}
