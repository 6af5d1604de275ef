// OmekFileFormat: one record of the format registry. The registry ties the
// type names of the media library (a clip's "type=" option or its file-name
// extension: "mxf", "wav", "op1aas11freemxf", ...) to the clip classes that
// read and write those formats.
//
// The built-in table holds the library's formats in a fixed order, which
// decides Find; a format module's descriptor fills its own row with the
// create function and a prototype when it registers (OmekFormatRegistry,
// omek/io/OmekFormatRegistry.h, which also says how to write a module). Rows
// whose module is not part of the program have neither: creating a clip of
// them fails with a logged reason. Rows that modules bring for formats the
// table does not hold come after it. The engine client
// builds run-time records (owned, with a capability object) from a server's
// format list; they describe remote formats and cannot create clips.
//
// The built-in table is set up while the program starts and only read
// afterwards (no lock); run-time records are guarded by their engine
// client's lock.
#pragma once

#include "omek/io/FileFormatCapability.h"

#include <cstdint>
#include <vector>

class OmekIo;
class OmekCreateContext;

class OmekFileFormat {
public:
    using CreateFunction = OmekIo* (*)(const OmekCreateContext& context);
    using InitFunction = void (*)(bool* available, bool* read, bool* write, bool* record, bool* display,
                                  bool* hwsupport, bool* hwfinalize);

    // Fields in the order of the record. With owned set the record frees
    // name, prototype, the texts and lists, the pixel list and capability
    // (all made with new / new[]); the capability object gets a pointer to
    // the new record.
    OmekFileFormat(const char* name, OmekIo* prototype, CreateFunction create, InitFunction init,
                   const char** typeNames, const char** extensions, int* pixelTypes, int pixelTypeCount, bool owned,
                   bool available, bool video, bool audio, bool container, bool aiv, bool read, bool write,
                   bool record, bool display, bool hwsupport, bool hwfinalize, bool broadcast,
                   Omek::FileFormatCapabilityGeneric* capability);
    ~OmekFileFormat();
    OmekFileFormat(const OmekFileFormat&) = delete;
    OmekFileFormat& operator=(const OmekFileFormat&) = delete;

    // The built-in record whose type names match type (see the .cpp for the
    // two passes); record is set to null first.
    static bool Find(const char* type, OmekFileFormat** record);
    // A new clip object of the format that type names, or null.
    static OmekIo* New(const char* type, const OmekCreateContext& context);
    // Runs the init function of every record, in table order.
    static void InitAll();
    // name, else the prototype's type key, else null.
    static const char* GetTypeName(const OmekFileFormat* record);
    // The record's own pixel types, else its prototype's, else none; true.
    static bool SupportedPixelTypes(const OmekFileFormat* record, const int** list, int* count);
    // The capability questions of the record's capability object (false
    // without one).
    static bool GetCapabilities(const OmekFileFormat* record, std::vector<std::int32_t>& ordinals,
                                const QemCore::RasterList& rasters, int pixel, const AudioCapabilityQuery* audio,
                                const char* options);
    static bool MatchCapabilities(const OmekFileFormat* record, FormatCapabilityFlags& flags, int pixel,
                                  const QemCore::Raster* raster, const char* options);
    static bool ListCapabilities(const OmekFileFormat* record, std::vector<std::int32_t>& pixels,
                                 const QemCore::Raster* raster, const AudioCapabilityQuery* audio,
                                 const char* options);

    // The built-in table.
    static int BuiltInCount();
    static OmekFileFormat* BuiltIn(int index);  // 0-based; null outside the table
    // Type names of the FreeMxf and VIVEv writer pairs from the environment
    // (USENEWMXFWRITER, LEGACYMXFWRITER); run while the program starts.
    static void SetupWriterAliases();

    char* name;
    OmekIo* prototype;
    CreateFunction create;
    InitFunction init;
    const char** typeNames;   // null-terminated
    const char** extensions;  // null-terminated; "*" = any name
    int* pixelTypes;
    int pixelTypeCount;
    bool owned;
    bool available;
    bool video;
    bool audio;
    bool container;
    bool aiv;
    bool read;
    bool write;
    bool record;
    bool display;
    bool hwsupport;
    bool hwfinalize;
    bool broadcast;
    Omek::FileFormatCapabilityGeneric* capability;
};
