#include "omek/io/OmekClipList.h"

#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/OmekHeap.h"
#include "omek/io/OmekIoLog.h"
#include "omek/io/OmekIoSettings.h"
#include "omek/io/omek_io.h"
#include "platform/os/BufferedFile.h"
#include "qemcore/OmekOption.h"
#include "qemcore/Trigraph.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <strings.h>

#define CLIPLIST_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_IOFACTORY_SOURCE text)

namespace {

constexpr std::size_t MaxLineLength = 4095;
constexpr std::size_t DecodedNameSize = 2048;
constexpr int AuxNameSize = 1024;
constexpr int ClipWithoutAudio = 1;
constexpr int ClipWithAudio = 2;
const char kHeader[] = "## Omek Meta Clip ##";

// Lines of a clip list, from a file or from text in memory.
class LineSource {
public:
    LineSource(qemos::BufferedFile* file, const char* text) : mFile(file), mText(text) {}

    // The next line without its line end; false at the end or on a read
    // error (error set). A line longer than MaxLineLength sets tooLong.
    bool Next(std::string& line, bool& tooLong, bool& error)
    {
        line.clear();
        tooLong = false;
        error = false;
        if (mFile)
            return NextFromFile(line, tooLong, error);
        while (*mText) {
            const char* end = std::strchr(mText, '\n');
            const std::size_t length = end ? static_cast<std::size_t>(end - mText) : std::strlen(mText);
            line.assign(mText, length);
            mText += end ? length + 1 : length;
            Trim(line);
            if (line.empty())
                continue;  // empty lines of a text are skipped
            tooLong = line.size() > MaxLineLength;
            return true;
        }
        return false;
    }

private:
    // The next byte of the file, EOF at its end or on a read error (mFailed
    // set); the file reads ahead, so a byte costs a copy.
    int Get()
    {
        unsigned char byte = 0;
        std::size_t got = 0;
        if (const int error = mFile->Read(&byte, 1, &got)) {
            mFailed = true;
            errno = error;  // the caller logs the system error
            return EOF;
        }
        return got == 1 ? byte : EOF;
    }

    bool NextFromFile(std::string& line, bool& tooLong, bool& error)
    {
        int c = Get();
        if (c == EOF) {
            error = mFailed;
            return false;
        }
        // The length of the whole line decides, not that of the part kept.
        std::size_t length = 0;
        int last = 0;
        for (; c != EOF && c != '\n'; c = Get()) {
            if (line.size() <= MaxLineLength)
                line.push_back(static_cast<char>(c));
            ++length;
            last = c;
        }
        if (c == EOF && mFailed) {
            error = true;
            return false;
        }
        Trim(line);
        tooLong = (last == '\r' ? length - 1 : length) > MaxLineLength;
        return true;
    }
    // Files written on other systems end their lines with CR LF.
    static void Trim(std::string& line)
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
    }

    qemos::BufferedFile* mFile;
    const char* mText;
    bool mFailed = false;
};

// Splits a clip or effect line into its name and options (null when the
// line has none). False for a quoted name without its closing quote.
bool SplitLine(const std::string& line, std::string& name, std::string& options, bool& hasOptions)
{
    std::size_t pos = 0;
    if (!line.empty() && line[0] == '"') {
        const std::size_t close = line.find('"', 1);
        if (close == std::string::npos)
            return false;
        name = line.substr(1, close - 1);
        pos = close + 1;
    } else {
        pos = line.find_first_of(" \t,");
        if (pos == std::string::npos)
            pos = line.size();
        name = line.substr(0, pos);
    }
    pos = line.find_first_not_of(" \t,", pos);
    hasOptions = pos != std::string::npos;
    options = hasOptions ? line.substr(pos) : std::string();
    return true;
}

bool IsSkippedEffect(const std::string& name)
{
    return strcasecmp(name.c_str(), "eechannels") == 0 || strcasecmp(name.c_str(), "imagepanzoom") == 0 ||
           strcasecmp(name.c_str(), "imageresize") == 0;
}

// IMX clips are displayed top field first unless the configuration says
// otherwise: the first character of a "topfield" value becomes '0'.
void ForceImxTopField(std::string& options)
{
    if (GlobalOmekIoSettings().imxBottomFirstDisplay)
        return;
    const char* type = nullptr;
    const char* topfield = nullptr;
    if (!OmekGetOptionValue("type", type, options.c_str()) || strncasecmp(type, "XDCAMIMXMXFTK", 13) != 0)
        return;
    if (!OmekGetOptionValue("topfield", topfield, options.c_str()) || !*topfield || *topfield == ',')
        return;
    options[static_cast<std::size_t>(topfield - options.c_str())] = '0';
}

// The text for the trace: entries whose key is "key" or ends in "key" (key
// material) are left out.
std::string WithoutKeys(const std::string& text)
{
    std::string out;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t comma = text.find(',', pos);
        if (comma == std::string::npos)
            comma = text.size();
        const std::string entry = text.substr(pos, comma - pos);
        const std::size_t eq = entry.find('=');
        const bool key = eq != std::string::npos && eq >= 3 && strncasecmp(entry.c_str() + eq - 3, "key", 3) == 0;
        if (!key) {
            if (pos > 0)
                out += ',';
            out += entry;
        }
        pos = comma + 1;
    }
    return out;
}

}  // namespace

bool SetAuxMxf(OmekIo* clip, const char* options)
{
    char auxName[AuxNameSize] = {};
    if (!clip || clip->HasAudio() || clip->mpAuxMxf || !OmekOption("auxname", auxName, AuxNameSize, options) ||
        !*auxName)
        return false;
    const std::string auxOptions = std::string("type=auxmxf,force_type=1,") + (options ? options : "");
    OmekIo* aux = nullptr;
    if (!OmekAuxHeap().Attach(aux, auxName, auxOptions.c_str(), false, false, 0))
        return false;
    if (OmekFormatRegistry::IsClipOf(aux, "auxmxf")) {
        clip->mpAuxMxf = aux;
        aux->SetParent(clip);
        return true;
    }
    if (!OmekAuxHeap().Detach(aux, nullptr))
        delete aux;
    return false;
}

bool omek_open_single_clip(OmekIo** ppHead, int* clipKind, int* pixelType, const char* name, const char* options,
                           OmekClipFactory factory, int factoryFlags, OmekErrorList* errors, bool secondary)
{
    OmekIo* clip = factory ? factory(name, options, factoryFlags | OpenAsListMember, errors) : nullptr;
    if (!clip) {
        GlobalOmekLog.Logf(OmekLogTrace, __LINE__, "offending clip: \"%s\",%s\n", name ? name : "",
                           WithoutKeys(options ? options : "").c_str());
        CLIPLIST_ERROR("omek_open_single_clip - pFactory() failed");
        return false;
    }
    if (pixelType)
        *pixelType = clip->GetPixel();
    if (!SetAuxMxf(clip, options))
        GlobalOmekLog.Log(OmekLogTrace, __LINE__, OMEK_IOFACTORY_SOURCE "omek_cliplist_open(): SetAuxMxf() failed");
    const bool withAudio = clip->HasAudio();
    if (clipKind)
        *clipKind = withAudio ? ClipWithAudio : ClipWithoutAudio;

    bool linked = false;
    OmekIo* head = *ppHead;
    if (!head) {
        linked = clip->Append(nullptr, secondary);
        if (linked)
            *ppHead = clip;
        else
            CLIPLIST_ERROR("omek_open_single_clip - pClip->Append() failed");
    } else if (head->HasVideo()) {
        if (withAudio) {
            linked = head->AppendAudio(clip, secondary);
            if (!linked)
                CLIPLIST_ERROR("omek_open_single_clip - (*ppHead)->AppendAudio() failed");
        } else {
            linked = head->Append(clip, secondary);
            if (!linked)
                CLIPLIST_ERROR("omek_open_single_clip - (*ppHead)->Append() failed");
        }
    } else if (withAudio) {
        linked = head->Append(clip, secondary);
        if (!linked)
            CLIPLIST_ERROR("omek_open_single_clip - (*ppHead)->Append() failed");
    } else {
        CLIPLIST_ERROR("omek_open_single_clip - video clip must precede any audio clip(s)!");
    }
    if (!linked)
        delete clip;
    return linked;
}

bool omek_cliplist_open(OmekIo** ppHead, const char* fileName, const char* listText, const std::string& baseFolder,
                        OmekClipFactory factory, int factoryFlags, OmekErrorList* errors)
{
    if (!ppHead) {
        CLIPLIST_ERROR("omek_cliplist_open - !ppHead");
        return false;
    }
    // The list file is read through the media I/O layer.
    std::unique_ptr<qemos::BufferedFile> file;
    if (!listText) {
        file.reset(new qemos::BufferedFile);
        const int error = fileName ? file->Open(fileName, qemos::BufferedFile::ReadOnly) : EINVAL;
        if (error != 0) {
            errno = error;
            GlobalOmekLog.LogLastError("fopen()", fileName);
            CLIPLIST_ERROR("omek_cliplist_open - fopen() failed");
            return false;
        }
    }
    const bool fromFile = file != nullptr;
    LineSource source(file.get(), listText);

    bool result = false;
    bool first = true;
    int lastKind = 0;
    std::string line;
    bool tooLong = false;
    bool readError = false;
    while (source.Next(line, tooLong, readError)) {
        if (tooLong) {
            CLIPLIST_ERROR("omek_cliplist_open - line too long");
            return false;
        }
        if (first) {
            first = false;
            if (line.compare(0, 3, "\xEF\xBB\xBF") == 0)
                line.erase(0, 3);
            if (strncasecmp(line.c_str(), kHeader, sizeof kHeader - 1) != 0) {
                CLIPLIST_ERROR("omek_cliplist_open - not an omek meta clip");
                return false;
            }
        }
        if (line.empty() || line[0] == '#')
            continue;
        if (fromFile)
            GlobalOmekLog.Log(OmekLogTrace, __LINE__, WithoutKeys(line).c_str());

        bool secondary = false;
        bool effect = false;
        if (line.compare(0, 2, "++") == 0) {
            secondary = true;
            line.erase(0, 2);
        } else if (line.compare(0, 2, "**") == 0) {
            effect = true;
            line.erase(0, 2);
        }
        std::string name;
        std::string options;
        bool hasOptions = false;
        if (!SplitLine(line, name, options, hasOptions)) {
            CLIPLIST_ERROR("omek_cliplist_open - !p");
            return false;
        }

        if (effect) {
            if (!*ppHead) {
                CLIPLIST_ERROR("omek_cliplist_open - !*ppHead");
                return false;
            }
            if (IsSkippedEffect(name))
                continue;
            OmekIo* target = lastKind == ClipWithAudio && (*ppHead)->mpAudioStub ? (*ppHead)->mpAudioStub : *ppHead;
            result = target->AppendEffect(name.c_str(), hasOptions ? options.c_str() : nullptr);
            if (!result) {
                CLIPLIST_ERROR("omek_cliplist_open - unknown or invalid effect | operator");
                return false;
            }
            continue;
        }

        char decoded[DecodedNameSize];
        if (QemCore::FromTrigraph(decoded, sizeof decoded, name.c_str(), name.size())) {
            name = decoded;
        } else {
            CLIPLIST_ERROR("omek_cliplist_open - QemCore::FromTrigraph() failed");
        }
        if (name.compare(0, 2, "./") == 0)
            name = baseFolder + name.substr(2);
        ForceImxTopField(options);
        OmekOptionRemove(options, "metadata_only");

        int pixel = 0;
        result = omek_open_single_clip(ppHead, &lastKind, &pixel, name.c_str(), hasOptions ? options.c_str() : nullptr,
                                       factory, factoryFlags, errors, secondary);
        if (!result) {
            CLIPLIST_ERROR("omek_cliplist_open - oemk_open_single_clip() failed");
            return false;
        }
        if (fromFile)
            GlobalOmekLog.Log(OmekLogTrace, __LINE__, WithoutKeys(options).c_str());
    }
    if (readError) {
        GlobalOmekLog.LogLastError("fgets()", fileName);
        CLIPLIST_ERROR("omek_cliplist_open - fgets() failed");
        return false;
    }
    if (first) {
        // Nothing at all: not even the header line.
        CLIPLIST_ERROR("omek_cliplist_open - not an omek meta clip");
        return false;
    }
    return result;
}
