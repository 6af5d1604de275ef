// The GFL imaging library: still images of many file formats, one format
// per index, read through caller callbacks or from memory into bitmaps.
// Every call that can fail returns GFL_NO_ERROR (0) on success, an error
// code otherwise.
//
// This layer decodes with FFmpeg's image decoders, one GFL format each, and
// the formats FFmpeg lacks (DICOM, MNG, MIFF, CALS, Cineon, WBMP) with
// GraphicsMagick's coders. It has no plug-ins: the formats are built in, and no folder is searched for
// more code. Every image comes top line first (origin 0) and holds one
// page; the decoders give no compression details.
#pragma once

#include <cstdint>

extern "C" {

typedef int GFL_ERROR;
enum {
    GFL_NO_ERROR = 0,
    GFL_ERROR_FILE_READ = 2,
    GFL_ERROR_NO_MEMORY = 5,
    GFL_UNKNOWN_FORMAT = 6,
    GFL_ERROR_BAD_PARAMETERS = 7,
    GFL_ERROR_BAD_FORMAT_INDEX = 8,
    GFL_ERROR_DECODING = 9,
    GFL_ERROR_UNSUPPORTED_IMAGE = 10,
    GFL_ERROR_NOT_INITIALISED = 11,
};

// Bitmap types, the colour model a load may ask for.
enum {
    GFL_GREY = 2,
    GFL_RGB = 16,
    GFL_RGBA = 32,
};

// Colour models of files.
enum {
    GFL_CM_RGB = 0,
    GFL_CM_GREY = 1,
    GFL_CM_PALETTE = 2,
    GFL_CM_CMYK = 3,
    GFL_CM_YCBCR = 4,
    GFL_CM_YUV = 5,
};

// Load flags.
enum {
    GFL_LOAD_SKIP_ALPHA = 0x0001,        // the alpha of the file is dropped
    GFL_LOAD_FORCE_COLOR_MODEL = 0x0010,  // colour images come in ColorModel; grey ones stay grey
    GFL_LOAD_ORIGINAL_DEPTH = 0x0200,    // 10, 12 and 16 bits per component are kept, else 8
};

// Format status bits.
enum {
    GFL_READ = 0x01,
    GFL_WRITE = 0x02,
};

#define GFL_MAX_EXTENSIONS 16

typedef struct GFL_FORMAT_INFORMATION {
    std::int32_t Index;
    char Name[32];
    char Description[64];
    std::uint32_t Status;
    std::uint32_t NumberOfExtension;
    char Extension[GFL_MAX_EXTENSIONS][8];
} GFL_FORMAT_INFORMATION;

typedef struct GFL_FILE_INFORMATION {
    std::int32_t Type;  // bitmap type of a default load
    std::int32_t Origin;  // 0 top left, 1 top right, 16 bottom left, 17 bottom right
    std::int32_t Width;
    std::int32_t Height;
    std::int32_t FormatIndex;
    char FormatName[8];
    char Description[64];
    std::uint16_t Xdpi;  // 0: not set
    std::uint16_t Ydpi;
    std::uint16_t BitsPerComponent;
    std::uint16_t ComponentsPerPixel;
    std::int32_t NumberOfImages;
    std::uint32_t FileSize;
    std::int32_t ColorModel;
    std::int32_t Compression;
    char CompressionDescription[64];
} GFL_FILE_INFORMATION;

// How the library reads a file: read gives the bytes read (0 at the end or
// on failure); seek (origin 0 from the start, 1 from the position, 2 from
// the end) gives 0 or -1; tell gives the position.
typedef std::uint32_t (*GFL_READ_CALLBACK)(void* handle, void* buffer, std::uint32_t size);
typedef std::uint32_t (*GFL_TELL_CALLBACK)(void* handle);
typedef std::int32_t (*GFL_SEEK_CALLBACK)(void* handle, std::int32_t offset, std::int32_t origin);

typedef struct GFL_LOAD_CALLBACKS {
    GFL_READ_CALLBACK Read;
    GFL_TELL_CALLBACK Tell;
    GFL_SEEK_CALLBACK Seek;
} GFL_LOAD_CALLBACKS;

typedef struct GFL_LOAD_PARAMS {
    std::uint32_t Flags;
    std::int32_t FormatIndex;  // -1: any format, found by the file's bytes
    std::int32_t ImageWanted;  // page, from 0
    std::int32_t Origin;
    std::int32_t ColorModel;  // GFL_RGB or GFL_RGBA with GFL_LOAD_FORCE_COLOR_MODEL
    std::uint32_t LinePadding;  // lines are padded to a multiple of this (1 or 0: none)
    std::int32_t Reserved1[11];
    float Gamma;  // display gamma of formats that store linear light; unused by the built-in formats
    std::int32_t Reserved2[8];
    GFL_LOAD_CALLBACKS Callbacks;
} GFL_LOAD_PARAMS;

typedef struct GFL_BITMAP {
    std::int32_t Type;  // GFL_GREY, GFL_RGB or GFL_RGBA; two components are grey and alpha
    std::int32_t Origin;
    std::int32_t Width;
    std::int32_t Height;
    std::uint32_t BytesPerLine;
    std::int16_t LinePadding;
    std::uint16_t BitsPerComponent;  // 8, 10, 12 or 16; above 8 one native 16-bit word per sample
    std::uint16_t ComponentsPerPixel;
    std::uint16_t BytesPerPixel;
    std::uint16_t Xdpi;
    std::uint16_t Ydpi;
    std::uint8_t* Data;
    void* Private;  // the library's own
} GFL_BITMAP;

GFL_ERROR gflLibraryInit(void);
void gflLibraryExit(void);
void gflEnableLZW(int enable);

std::int32_t gflGetNumberOfFormat(void);
GFL_ERROR gflGetFormatInformationByIndex(std::int32_t index, GFL_FORMAT_INFORMATION* info);
// The name of a format, "" for an index out of range.
const char* gflGetFormatNameByIndex(std::int32_t index);
// The index of the format with that exact name, -1 for none.
std::int32_t gflGetFormatIndexByName(const char* name);

void gflGetDefaultLoadParams(GFL_LOAD_PARAMS* params);

// The format of the file's first bytes, among the formats the library can
// read; -1 when none claims them.
std::int32_t gflDetectFormat(const std::uint8_t* data, std::uint32_t size);

GFL_ERROR gflGetFileInformationFromHandle(void* handle, std::int32_t index, const GFL_LOAD_CALLBACKS* callbacks,
                                          GFL_FILE_INFORMATION* info);
GFL_ERROR gflGetFileInformationFromMemory(const std::uint8_t* data, std::uint32_t size, std::int32_t index,
                                          GFL_FILE_INFORMATION* info);
void gflFreeFileInformation(GFL_FILE_INFORMATION* info);

GFL_ERROR gflLoadBitmapFromMemory(const std::uint8_t* data, std::uint32_t size, GFL_BITMAP** bitmap,
                                  const GFL_LOAD_PARAMS* params, GFL_FILE_INFORMATION* info);
void gflFreeBitmap(GFL_BITMAP* bitmap);

const char* gflGetErrorString(GFL_ERROR error);
const char* gflGetColorModelLabel(std::int32_t model);

}  // extern "C"
