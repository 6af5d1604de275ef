/*
 * Finds clip formats by type name, creates clip objects from them and answers questions about a
 * single record. New goes through Find, which has Match walk the built-in rows and then the added
 * ones, and hands over to the create function of the row found. InitAll walks the same rows and
 * lets their init functions overwrite flags, so the flags are final only after it has run. The
 * other static methods accept a null record and read its own data, its prototype or its capability
 * object. The code here takes no lock of its own, so rows must not change during a lookup.
 */
#include "omek/io/OmekFileFormat.h"

#include "omek/io/OmekCreateContext.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/omek_io.h"
#include "omek/io/OmekIoLog.h"

#include <cstring>
#include <strings.h>

// The text must be a string literal, since it is joined to the source prefix at compile time.
#define FILE_FORMAT_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_FILE_FORMAT_SOURCE text)

namespace {

// Stops at the null entry, so a list without one would be read past its end.
void FreeList(const char** list)
{
    if (!list)
        return;
    for (const char** text = list; *text; ++text)
        delete[] * text;
    delete[] list;
}

// The rows in the order Find takes them: the built-in table, then the rows
// that format modules brought.
OmekFileFormat* Row(int index)
{
    // With 83 built-in rows, index 82 is the last of them and index 83 becomes Added(0). Callers
    // use the result unchecked, so index must stay below RowCount().
    const int builtIn = OmekFileFormat::BuiltInCount();
    return index < builtIn ? OmekFileFormat::BuiltIn(index) : OmekFormatRegistry::Added(index - builtIn);
}
int RowCount()
{
    return OmekFileFormat::BuiltInCount() + OmekFormatRegistry::AddedCount();
}

// Pass 1 wants a name of exactly the first n characters of type; pass 2 a
// name that type begins with (the text may go on past a ',').
OmekFileFormat* Match(const char* type, std::size_t n, bool exact)
{
    for (int i = 0; i < RowCount(); ++i) {
        OmekFileFormat* record = Row(i);
        if (!record->typeNames)
            continue;
        for (const char** name = record->typeNames; *name; ++name) {
            const std::size_t length = std::strlen(*name);
            // Comparing lengths lets "mpgx" reach row 76 in the exact pass; as a prefix, "mpg" of
            // row 13 would win first. In the prefix pass an empty name would match everything,
            // hence length > 0.
            if (exact ? (length == n && strncasecmp(*name, type, n) == 0)
                      : (length > 0 && strncasecmp(*name, type, length) == 0))
                return record;
        }
    }
    return nullptr;
}

}  // namespace

OmekFileFormat::OmekFileFormat(const char* name_, OmekIo* prototype_, CreateFunction create_, InitFunction init_,
                               const char** typeNames_, const char** extensions_, int* pixelTypes_,
                               int pixelTypeCount_, bool owned_, bool available_, bool video_, bool audio_,
                               bool container_, bool aiv_, bool read_, bool write_, bool record_, bool display_,
                               bool hwsupport_, bool hwfinalize_, bool broadcast_,
                               Omek::FileFormatCapabilityGeneric* capability_)
    : name(const_cast<char*>(name_)), prototype(prototype_), create(create_), init(init_), typeNames(typeNames_),
      extensions(extensions_), pixelTypes(pixelTypes_), pixelTypeCount(pixelTypeCount_), owned(owned_),
      available(available_), video(video_), audio(audio_), container(container_), aiv(aiv_), read(read_),
      write(write_), record(record_), display(display_), hwsupport(hwsupport_), hwfinalize(hwfinalize_),
      broadcast(broadcast_), capability(capability_)
{
    // The object keeps the address of this record, which stays right because records cannot be
    // copied.
    if (capability)
        capability->mpFormat = this;
}

OmekFileFormat::~OmekFileFormat()
{
    // Built-in rows point to static arrays and string literals, which must not be deleted.
    if (!owned)
        return;
    delete[] name;
    delete prototype;
    FreeList(typeNames);
    FreeList(extensions);
    delete[] pixelTypes;
    delete capability;
}

bool OmekFileFormat::Find(const char* type, OmekFileFormat** record)
{
    *record = nullptr;
    if (!type) {
        FILE_FORMAT_ERROR("OmekFileFormat::Find - !pType");
        return false;
    }
    // For "wav,x" n is 3, so the exact pass compares "wav" alone; without a comma n is the whole
    // length.
    const std::size_t n = std::strcspn(type, ",");
    *record = Match(type, n, true);
    if (!*record)
        *record = Match(type, n, false);
    return *record != nullptr;
}

OmekIo* OmekFileFormat::New(const char* type, const OmekCreateContext& context)
{
    if (!type || !*type)
        return nullptr;
    OmekFileFormat* record = nullptr;
    if (!Find(type, &record)) {
        FILE_FORMAT_ERROR("OmekFileFormat::New - unsupported type");
        return nullptr;
    }
    // Find does not skip rows without a create function, so a later row with the same name is not
    // tried.
    if (!record->create) {
        // The format is known, but its module is not part of this program.
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           OMEK_FILE_FORMAT_SOURCE "OmekFileFormat::New - format not available: %s", type);
        return nullptr;
    }
    return record->create(context);
}

void OmekFileFormat::InitAll()
{
    for (int i = 0; i < RowCount(); ++i) {
        OmekFileFormat* r = Row(i);
        // Rows without an init function keep the flags they were constructed with.
        if (r->init)
            r->init(&r->available, &r->read, &r->write, &r->record, &r->display, &r->hwsupport, &r->hwfinalize);
    }
}

const char* OmekFileFormat::GetTypeName(const OmekFileFormat* record)
{
    if (!record)
        return nullptr;
    if (record->name)
        return record->name;
    return record->prototype ? record->prototype->GetTypeKey() : nullptr;
}

bool OmekFileFormat::SupportedPixelTypes(const OmekFileFormat* record, const int** list, int* count)
{
    *list = nullptr;
    *count = 0;
    if (!record)
        return true;
    // An own list with a count of 0 counts as no list, and the prototype is asked instead.
    if (record->pixelTypes && record->pixelTypeCount > 0) {
        *list = record->pixelTypes;
        *count = record->pixelTypeCount;
    } else if (record->prototype && !record->prototype->SupportedPixelTypes(list, count)) {
        *list = nullptr;
        *count = 0;
    }
    return true;
}

bool OmekFileFormat::GetCapabilities(const OmekFileFormat* record, std::vector<std::int32_t>& ordinals,
                                     const QemCore::RasterList& rasters, int pixel, const AudioCapabilityQuery* audio,
                                     const char* options)
{
    // Without a record or capability object the call ends here and ordinals is left untouched.
    return record && record->capability &&
           record->capability->GetCapabilities(ordinals, rasters, pixel, audio, options);
}

bool OmekFileFormat::MatchCapabilities(const OmekFileFormat* record, FormatCapabilityFlags& flags, int pixel,
                                       const QemCore::Raster* raster, const char* options)
{
    return record && record->capability && record->capability->MatchCapabilities(flags, pixel, raster, options);
}

bool OmekFileFormat::ListCapabilities(const OmekFileFormat* record, std::vector<std::int32_t>& pixels,
                                      const QemCore::Raster* raster, const AudioCapabilityQuery* audio,
                                      const char* options)
{
    return record && record->capability && record->capability->ListCapabilities(pixels, raster, audio, options);
}
