// qemml_bufferinfo, the record of one buffer that an application hands to
// mlSendBuffers: created when the buffers message is posted, owned by the
// message, freed with it. It is one flat block with fixed arrays: up to 64
// images (qemml_image, a picture or one processing step), 32 render entries
// with their order (qemml_render, the render plan), 32 render buffers and
// two frame records (qemml_frameinfo, the metadata of up to two pictures).
// It owns no heap memory of its own apart from the internal render memory
// chained to it, the burn-in overlays and the processed frame of a virtual
// path, all released by qemml_free_renderinternal.
//
// A record belongs to one stage thread at a time (it changes hands through
// the path's stage queues); nothing in it is locked.
#pragma once

#include "pcf/pcf/ColorFormat.h"
#include "qemml/ml.h"
#include "qemmemorymanagement/QemMemoryManager.h"

#include <cstdint>
#include <optional>

struct QemRenderPrimaryCCParams;

struct qemml_message;
struct qemml_path;
struct qemml_renderinternal;
struct qemml_bufferinfo;

constexpr int QEMML_IMAGES = 64;
constexpr int QEMML_RENDERS = 32;
constexpr int QEMML_RENDERBUFFERS = 32;
constexpr int QEMML_ALLOCATIONS = 96;
constexpr int QEMML_ENCODEBUFFERS = 12;
constexpr int QEMML_TAG = 128;

// Image flags: the processing groups and marks. A group's values are valid
// only while its flag is set.
enum : std::uint32_t {
    QEMML_IMAGE_FINAL = 0x1,            // the result that leaves the buffer
    QEMML_IMAGE_BURNINWIPE = 0x2,       // burn-in composite (planner)
    QEMML_IMAGE_BURNINDATA = 0x4,       // burn-in data image (planner)
    QEMML_IMAGE_SINK = 0x8,             // output sink added at the end of the walk
    QEMML_IMAGE_TEMPORARY = 0x10,       // made by the library, memory not the host's
    QEMML_IMAGE_OVERLAY = 0x20,         // overlay copy (planner)
    QEMML_IMAGE_FRAMETYPE = 0x100,      // frame type given
    QEMML_IMAGE_GEOMETRY = 0x200,       // scale and position
    QEMML_IMAGE_GEOMETRY2A = 0x400,     // value of parameter 0xfd2a016
    QEMML_IMAGE_CROP = 0x800,
    QEMML_IMAGE_FLIP = 0x1000,
    QEMML_IMAGE_PRIMARY = 0x2000,
    QEMML_IMAGE_MATRIX = 0x4000,
    QEMML_IMAGE_LUT = 0x8000,
    QEMML_IMAGE_INPUT = 0x10000,        // input variant of the matrix or LUT group
    QEMML_IMAGE_OUTPUT = 0x20000,       // output variant of the matrix or LUT group
    QEMML_IMAGE_SECONDARY = 0x40000,
    QEMML_IMAGE_LUT1 = 0x80000,
    QEMML_IMAGE_LUT2 = 0x100000,
    QEMML_IMAGE_DEBAYER = 0x200000,
    QEMML_IMAGE_DEINTERLACE = 0x400000,
    QEMML_IMAGE_ENCODESOURCE = 0x800000,  // source of a JPEG 2000 encode (planner)
    QEMML_IMAGE_MATRIXOPTION = 0x1000000,
    QEMML_IMAGE_PULLDOWN = 0x2000000,     // pulldown phase given (frame type 1 to 4)
    QEMML_IMAGE_RESULT = 0x4000000,       // result marker (planner)
    QEMML_IMAGE_SWFINALIZE = 0x8000000,
    QEMML_IMAGE_LUT3D = 0x10000000,
};

// Masks of the planner: every processing group except debayer (P), with
// debayer (P+D), and with the frame-type flag (P+D+I).
constexpr std::uint32_t QEMML_GROUPS_P = 0x195ffe00;
constexpr std::uint32_t QEMML_GROUPS_PD = 0x197ffe00;
constexpr std::uint32_t QEMML_GROUPS_PDI = 0x197fff00;

// Raster flags of a buffer: the field order of the raster its pictures are
// shown in, read from the path when the buffer's list is read. Either bit
// means that field 2 (the odd lines) comes first in time.
enum : std::uint32_t {
    QEMML_RASTER_VIDEOFIELD2 = 0x8000,      // the video raster is interlaced, field 2 first
    QEMML_RASTER_IMAGEFIELD2 = 0x80000000,  // the image parameters say field 2 first
    QEMML_RASTER_FIELD2FIRST = QEMML_RASTER_VIDEOFIELD2 | QEMML_RASTER_IMAGEFIELD2,
};

// Image kinds (vbuffercmd): the parameter that made the image, or the
// planner's kind.
enum : std::int64_t {
    QEMML_KIND_PICTURE = 0xb49021,      // ML_IMAGE_BUFFER_POINTER
    QEMML_KIND_RENDER = 0x4f8021,       // "*RENDER*" render buffer
    QEMML_KIND_IMAGE_DD = 0x4dd021,
    QEMML_KIND_IMAGE_F5 = 0x4f5021,
    QEMML_KIND_IMAGE_F6 = 0x4f6021,
    QEMML_KIND_TEMPORARY = 0x4ac012,
    QEMML_KIND_PASS = 0x4a7012,
    QEMML_KIND_AF = 0x4af012,
    QEMML_KIND_VIDEOIO = 0x4a8012,
    QEMML_KIND_STEREOIO = 0x4a9012,
    QEMML_KIND_QUADIO = 0x4aa012,
    QEMML_KIND_MONOIO = 0x4ab012,
    QEMML_KIND_ANAGLYPHIO = 0x4a5012,
    QEMML_KIND_JPEG2000 = 0x400103,
    QEMML_KIND_BURNIN = 0xf940021,
    QEMML_KIND_BURNINWIPE = 0xf945021,
    QEMML_KIND_PLACEMENT = 0xf970021,
    QEMML_KIND_WIPE = 0xfd00012,
    QEMML_KIND_ALPHAWIPE = 0xfd04012,
    QEMML_KIND_KEYWIPE = 0xfd06012,
    QEMML_KIND_RENDERSTEP = 0xfd07012,
    QEMML_KIND_ANAGLYPH = 0xfd08012,
};

// Board JPEG 2000 encode layout of a step image: the mode word, the render
// buffers of the encoder and per render buffer two regions (offset and size
// in bytes from the start of the step's memory), beside the render API's
// per-buffer words and status word.
struct qemml_encodelayout {
    std::uint32_t mode = 0;  // 1, 2, 4, 0x100, 0x200; + 0x10000 or 0x30000 by the interlace mode
    std::int32_t count = 0;  // render buffers, at most 12
    std::int32_t total = 0;  // bytes
    std::int32_t offset1[QEMML_ENCODEBUFFERS] = {};
    std::int32_t size1[QEMML_ENCODEBUFFERS] = {};
    std::int32_t offset2[QEMML_ENCODEBUFFERS] = {};
    std::int32_t size2[QEMML_ENCODEBUFFERS] = {};
    std::int32_t apiwords[QEMML_ENCODEBUFFERS] = {};
    std::int32_t status = 0;
};

// Field layout of a JPEG 2000 picture: coding by fields with the two
// codestreams and the gap between them.
struct qemml_fieldlayout {
    std::int32_t interlace = 0;  // 0, 12 or 21
    std::int32_t length1 = 0;    // parameter 0xf370012
    std::int32_t length2 = 0;    // parameter 0xf371012
    std::int32_t gap = 0;        // parameter 0xf372012
};

// A host allocation of the processing bridge: address, allocation cookie and
// size; given back by qemml_free_renderinternal when it has a cookie.
struct qemml_hostalloc {
    void* address = nullptr;
    void* cookie = nullptr;
    std::int64_t size = 0;
};

// Memory and board fields of an image.
struct qemml_imagememory {
    void* pbufferdata = nullptr;  // the framework buffer of the image
    // Stage 't': the image's source or sink node in the buffer's render tree.
    std::optional<std::uint64_t> nodeid;
    std::uint32_t boardvalue = 0;
    std::int32_t listindex = -1;  // index in the record's allocation list
    qemml_hostalloc host[2];
    // The board LUT of the image (its data, byte size and board value).
    void* lutdata = nullptr;
    std::int32_t lutsize = 0;
    std::uint32_t lutboardvalue = 0;
    // Driver stage: the bytes of the image's queue buffer, the board values
    // of its 3D and 1D LUT buffers, the last entry of each channel of its
    // board LUT and the correction values of a primary correction LUT.
    std::int32_t boardsize = 0;
    std::uint32_t lut3dboardvalue = 0;
    std::uint32_t lut1dboardvalue = 0;
    std::uint32_t lutends[4] = {};
    double primaryvalues[13] = {};
    // Software stages: non-zero while host[1] holds the image in float form
    // (written by an operation of an earlier step of the buffer).
    std::int32_t floatvalid = 0;
};

struct qemml_geometry {
    double scalex = 1.0;
    double scaley = 1.0;
    double offsetx = 0.0;
    double offsety = 0.0;
    double value2a = 0.0;  // 0xfd2a016, accumulated (flag 0x400)
    double value2b = 0.0;  // 0xfd2b016, accumulated
    double value2f = 0.0;  // 0xfd2f016
    std::int32_t value2c = 0;  // 0xfd2c012
    std::uint32_t flipflags = 0;  // 0x1000000 and 0x2000000 (flag 0x1000)
    std::int32_t value29 = 0;  // 0xfd29012, neither copied nor cleared with the group
    // Pending gain and offset of x and y (0xfd20016, 0xfd22016, 0xfd21016,
    // 0xfd23016) until both of one axis have arrived.
    double pendinggainx = 0.0;
    double pendingoffsetx = 0.0;
    double pendinggainy = 0.0;
    double pendingoffsety = 0.0;
    std::int32_t pendingx = 0;  // bit 0 gain, bit 1 offset arrived
    std::int32_t pendingy = 0;
};

struct qemml_lutgroup {
    std::int64_t handle = 0;       // 0xfd19013, 0xfd2e013
    void* table = nullptr;         // 0xfd14022, 0xfd15022, 0xfd2d022
    std::int32_t tablebytes = 0;   // 4 per entry
    std::int32_t tableflags = 0;   // bit 0 for 0xfd15022
    std::int32_t mode = 0;         // 0xfd16012
};

struct qemml_lut1 {
    std::int64_t value = 0;  // 0xfd1d013
    void* table = nullptr;   // 0xfd1c022
    std::int32_t tablebytes = 0;
};

struct qemml_lut2 {
    std::int64_t value = 0;  // 0xfd1b013
    void* table = nullptr;   // 0xfd1a022
    std::int32_t entries = 0;
};

struct qemml_polarpair {
    double magnitude = 0.0;
    double angle = 0.0;
};

struct qemml_primary {
    std::int32_t issdtv = 0;     // "issdtv;"
    std::int32_t holdgamut = 0;  // "holdgamut;"
    std::int32_t mode = 0;       // 1 "phantom;", 2 "cineform;", 3 "phantomv709;"
    double values[17] = {};      // sets of 3, 3, 4, 3 and 4
    qemml_polarpair pairs[3];
    double pendingamount[3] = {};
    double pendingangle[3] = {};
    std::int32_t pending[3] = {};  // bit 0 amount, bit 1 angle arrived
};

struct qemml_lut3d {
    std::int64_t handle = 0;      // 0xf402013
    void* table = nullptr;        // 0xf401022
    std::int32_t tablebytes = 0;
    double real = 0.0;            // cleared by 0xf403022
    void* table2 = nullptr;       // 0xf403022
    std::int32_t entries2 = 0;
    std::int32_t word405 = 0;     // 0xf405013
    std::int32_t word404 = 0;     // 0xf404013
};

struct qemml_debayer {
    std::int32_t mode = 0;   // 0xfd50012
    std::int32_t word = 0;   // 0xfd54012
    double values[3] = {};   // 0xfd51016, 0xfd52016, 0xfd53016
};

// The description of an image that a render job saves and gives back when
// it moves the image's data for a while.
struct qemml_imagedesc {
    std::int32_t width = 0;
    std::int32_t height = 0;
    void* vbufferaddr = nullptr;
    std::int32_t vbuffersize = 0;
    std::int32_t allocsize = 0;
    std::int32_t dataoffset = 0;
    std::uint32_t videomode = 0;
    std::int32_t pitch = 0;
};

// Scaling at the decoder: the prescale of a decode source (enable, factors,
// resolution levels discarded) and the two values handed on to the scaler.
struct qemml_scale {
    std::int32_t enable = 0;
    double x = 1.0;
    double y = 1.0;
    std::int32_t mode = 0;  // resolution levels the decoder discards
    double real = 0.0;
    std::int32_t word = 0;
};

// Working fields of a render API job, kept in its source image (the marks
// in its destination).
struct qemml_jp2kjob {
    std::int32_t decodeerror = 0;
    std::int32_t cpufallback = 0;  // non-zero: the job may fall back to the CPU
    std::int32_t decoderetries = 0;
    std::int32_t encodeerror = 0;
    std::int32_t encoderetries = 0;
    std::int32_t previousop = 0;   // the operation before the last switch
    qemml_imagedesc saved;
    void* cpujob = nullptr;        // qemrender_jpeg2000_work of a CPU job
    std::int32_t decodefailed = 0;  // destination marks
    std::int32_t encodefailed = 0;
    // Board encode reply: the region sizes of the codestream parts, and the
    // two fields of an encode that the board leaves in host memory.
    std::int32_t size1[QEMML_ENCODEBUFFERS] = {};
    std::int32_t size2[QEMML_ENCODEBUFFERS] = {};
    void* fieldaddress[2] = {};
    std::int32_t fieldsize[2] = {};
};

// One image of a buffer: a picture or one processing step.
struct qemml_image {
    char tag[QEMML_TAG] = {};
    void* vbufferaddr = nullptr;
    std::int64_t vbuffercmd = 0;
    std::int64_t extravalue = 0;      // 0x4f7013
    std::int32_t vbuffersize = 0;     // valid bytes
    std::int32_t allocsize = 0;       // the entry's maximum length
    qemml_imagememory pcf;
    std::int32_t frametype = 0;       // ML_IMAGE_FRAMETYPE
    std::uint32_t flags = 0;
    std::uint32_t transfermarks = 0;  // low 16 bits read, high 16 bits written by an executor kind
    std::uint32_t outputselector = 0; // low nibble output channel, high nibble field selector
    std::int32_t queueoption = 0;     // 0x3d5012
    std::int32_t layoutflag = 0;      // 0x3df012
    std::uint32_t videomode = 0;      // SV video mode word
    std::int32_t colourcode = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    double pixelaspect = 0.0;         // 0x4de016
    std::int32_t fps = 0;             // 0x4df012
    std::int32_t dropframe = 0;       // 0x4e0012
    std::int32_t pitch = 0;
    std::int32_t dataoffset = 0;
    std::int32_t dominance = 0;
    std::int32_t compression = 0;     // 0 or 0x400103
    std::int32_t coprooperation = 0;
    std::int32_t renderdevice = 0;
    std::int32_t orientation = 0;
    std::int32_t interleave = 0;
    std::int32_t colorspace = 0;
    std::int32_t sampling = 0;
    std::int32_t packing = 0;
    std::int32_t temporalsampling = 0;
    std::uint32_t cipher = 0;         // "AES " or 0
    std::int32_t cipherwords[4] = {}; // 0xf311012, 0xf312012, 0xf314012, 0xf313012
    // JPEG 2000 fields.
    std::int32_t codingword = 0;      // 0xf358012
    qemml_encodelayout encode;
    std::int32_t codingreply = 0;     // 0xf33e012
    std::int32_t levels = 0;          // resolution levels
    std::int32_t prescale = 0;
    qemml_fieldlayout fields;
    qemml_scale scale;
    qemml_jp2kjob job;
    // Render step of wipes, keys and burn-in with its three values.
    std::int32_t steptype = 0;
    double stepvalues[3] = {};
    qemml_lutgroup lut;
    qemml_geometry geometry;
    qemml_lut1 lut1;
    qemml_lut2 lut2;
    qemml_primary primary;
    qemml_lut3d lut3d;
    double secondary[70] = {};
    double crop[4] = {};
    double matrix[16] = {};           // 14 used
    std::int32_t deinterlace[3] = {}; // 0xfd40012, 0xfd41012, 0xfd42012
    qemml_debayer debayer;
    std::int32_t swfinalize[2] = {};
    std::uint8_t optionalpresent = 0;
    std::int64_t optionalvalue = 0;
    std::int64_t workingword = 0;
    ProcessingCoreFramework::ColorFormat colorformat;
    // Planner: set by the LUT share pass when this picture and its partner
    // of a two-input step share one LUT.
    std::int32_t lutshare = 0;
    // The host memory of an "OVERLAY" copy for a virtual path (from the
    // host's memory manager); delivered to the virtual path's buffer.
    QemMemoryManagement::QemMemoryBuffer overlaymemory;
};

// The transfer marks of an image of another record (qemml_bufferinfo).
struct qemml_sharedmarks {
    const qemml_image* image = nullptr;
    std::uint32_t marks = 0;
};
constexpr int QEMML_SHAREDMARKS = 4;

// One render entry of the plan.
struct qemml_render {
    qemml_image* psource[4] = {};
    qemml_image* pimagedest = nullptr;
    std::int32_t sourcecount = 0;
    std::int32_t driver[3] = {};     // the driver I/O's queue values
    std::int32_t outputkind = 0;     // 0 plain, 1 mono, 2 stereo, 4 quad
    std::int32_t overlay = 0;
    std::int32_t executor = 0;       // one bit of 1 to 128; 0 unassigned, -1 removed
    std::int32_t inuse = 0;
    qemml_path* overlaypath = nullptr;
    // Driver stage: the queue entry id of the issued video buffer (0 when
    // none is on the board), the board value and size of the header buffer.
    std::uint32_t cookie = 0;
    std::uint32_t headerboardvalue = 0;
    std::int32_t headersize = 0;
};

// Executor kinds of render entries and their stage letters.
enum : std::int32_t {
    QEMML_EXEC_DRIVER = 1,      // 'd'
    QEMML_EXEC_SOFTWARE = 2,    // 'c'
    QEMML_EXEC_DECODE = 4,      // 'r'
    QEMML_EXEC_ENCODE = 8,      // 'e'
    QEMML_EXEC_DEINTERLACE = 16,  // 'j'
    QEMML_EXEC_PULLDOWN = 32,   // 'p'
    QEMML_EXEC_FINALIZE = 64,   // 'f'
    QEMML_EXEC_PCF = 128,       // 't'
};

// Metadata of one picture. "valid" words are 1 when the following values
// were given.
struct qemml_tcblock {
    std::int32_t valid = 0;
    std::int32_t valid2 = 0;
    std::int32_t timecode1[2] = {};  // first timecode of field 1 and field 2
    std::int32_t userbits1[2] = {};
    std::int32_t timecode2[2] = {};  // second timecode of field 1 and field 2
    std::int32_t userbits2[2] = {};
};

struct qemml_validpair {
    std::int32_t valid = 0;
    std::int32_t value = 0;
};

struct qemml_frameinfo {
    qemml_validpair audiotc;    // 0x107d012
    qemml_validpair virtualtc;  // 0x107e012
    qemml_validpair sourcetc;   // 0x107f012
    std::int32_t vitcvalid = 0;
    std::int32_t vitcvalid2 = 0;
    std::int32_t vitc[2] = {};
    std::int32_t vitcuser[2] = {};
    std::int32_t vitcline[2] = {};
    std::int32_t ltcvalid = 0;
    std::int32_t ltc = 0;
    std::int32_t ltcuser = 0;
    std::int32_t dvitcvalid = 0;
    std::int32_t dvitcvalid2 = 0;
    std::int32_t dvitc[2] = {};
    std::int32_t dvitcuser[2] = {};
    std::int32_t dltcvalid = 0;
    std::int32_t dltc = 0;
    std::int32_t dltcuser = 0;
    qemml_tcblock film;
    qemml_tcblock production;
    std::int32_t outvitcvalid = 0;
    std::int32_t outvitcvalid2 = 0;
    std::int32_t outvitc[2] = {};
    std::int32_t outvitcuser[2] = {};
    std::int32_t outltcvalid = 0;
    std::int32_t outltc = 0;
    std::int32_t outltcuser = 0;
    qemml_tcblock outfilm;
    std::int32_t rp215length = 0;
    std::uint8_t rp215[256] = {};
    std::int32_t gpi = 0;
    std::int32_t vtrvalid = 0;
    std::int32_t vtrtc = 0;
    std::int32_t vtruser = 0;
    std::int32_t vtrwords[2] = {};
    std::uint8_t vtrid[16] = {};
    std::int32_t tcpair[2] = {};
    std::int64_t timeoffset = 0;
    std::int32_t framenumber = 0;
    std::int32_t timelinetc = 0;
    std::int32_t timelineframe = 0;
    std::int32_t timelineword = 0;
    char keycode[32] = {};
    std::int32_t boardwords[4] = {};
    char filepath[256] = {};
    char clip[7][128] = {};  // bin clip name, camera id, camera reel, lab reel, scene, shot/take, sound reel
    char shootdate[16] = {};
    char description[256] = {};
    char comment[256] = {};
    char tapeid[32] = {};
    char circletake[4] = {};
    char production2[3][128] = {};  // production name, title, facility
    char production3[2][64] = {};   // production operator, scanner id
    char transferdate[16] = {};
    char reelname[32] = {};
    char virtualreel[32] = {};
    char raw[4][32] = {};  // raw colour space, gamma space, edge code, time of day
    std::int32_t rawiso = 0;
    qemml_validpair rawaudioedge;
    qemml_validpair rawaudiotime;
    qemml_validpair rawkelvin;
    std::int32_t rawtintvalid = 0;
    float rawtint = 0.0f;
    std::int32_t timelinecopies[2] = {};
};

// A DMA queue link of a record.
struct qemml_dmalink {
    qemml_bufferinfo* next = nullptr;
    std::int32_t inqueue = 0;
    std::int32_t queue = 0;
};

// One entry of the record's allocation list (driver buffer operations).
struct qemml_allocation {
    std::int32_t kind = 0;  // 1 host memory, 2 video, 3 audio, 4 header queue buffer
    std::int32_t size = 0;
    std::uint32_t* target = nullptr;
    std::uint32_t boardvalue = 0;
    std::uint32_t secondvalue = 0;
    void* address = nullptr;
};

// A burn-in overlay of one picture: RGBA memory of the path's memory
// interface.
struct qemml_overlay {
    std::uint8_t* address = nullptr;
    void* cookie = nullptr;
    std::int64_t size = 0;
};

// The render API's list of a buffer: links in the path's queue and the jobs.
struct qemml_renderjob {
    std::int32_t state = 0;  // 0 waiting, 1 taken, 2 done
    qemml_image* source = nullptr;
    qemml_image* dest = nullptr;
};

struct qemml_renderapilist {
    qemml_bufferinfo* next = nullptr;
    qemml_bufferinfo* prev = nullptr;
    std::int32_t jobcount = 0;
    qemml_renderjob jobs[QEMML_RENDERS];
};

// Timing modes of a buffer.
enum : std::uint32_t {
    QEMML_TIMING_MSC = 1,
    QEMML_TIMING_UST = 2,
    QEMML_TIMING_VTR = 3,
    QEMML_TIMING_LTC = 4,
    QEMML_TIMING_VITC = 5,
    QEMML_TIMING_DVITC = 6,
    QEMML_TIMING_LTC2 = 7,
    QEMML_TIMING_NOW = 8,
};

struct qemml_bufferinfo {
    qemml_bufferinfo* next = nullptr;
    std::uint32_t driverstate = 0;
    qemml_message* message = nullptr;
    MLpv* pv = nullptr;
    qemml_renderinternal* renderinternal = nullptr;  // chain of internal render memory
    qemml_dmalink dma[2];
    void* boardheader = nullptr;      // the header block read last (board or host buffer)
    std::int32_t boardheaderbytes = 0;  // its bytes that may be read
    std::int32_t bufferid = 0;
    std::int32_t audiomode = 0;       // 0xee0012
    std::int32_t videoflag = 0;       // 0x3e0012
    std::int32_t flushgeneration = 0;
    std::int32_t flushed = 0;
    std::int32_t aborted = 0;
    std::int32_t rendermode = 0;
    std::int32_t imagecount = 0;
    std::int32_t audiocontrol = 0;
    void* headerdata = nullptr;       // 0x4fa021 with the registered picture
    std::int32_t headerlength = 0;
    std::uint32_t bufferflags = 0;
    std::uint32_t rasterflags = 0;    // QEMML_RASTER_* of the path when the list was read
    // Non-zero: a JPEG 2000 encode of more than 10 bits stores 16 bits.
    std::int32_t encode16 = 0;
    std::int64_t framenumber = 0;
    qemml_image images[QEMML_IMAGES];
    qemml_allocation allocations[QEMML_ALLOCATIONS];
    std::int32_t allocationcount = 0;
    qemml_render renders[QEMML_RENDERS];
    std::int32_t renderorder[QEMML_RENDERS] = {};
    std::int32_t renderordercount = 0;
    qemml_image* renderbuffers[QEMML_RENDERBUFFERS] = {};
    std::int32_t renderbuffercount = 0;
    // Transfer marks that this record's plan gives to images of another
    // record (the previous buffer's picture that a pulldown step and its
    // burn-in read). They stay here, so that the other record's stages,
    // which may be running while this one is planned, see only the marks of
    // their own plan.
    qemml_sharedmarks sharedmarks[QEMML_SHAREDMARKS];
    std::int32_t sharedmarkcount = 0;
    void* audiodata = nullptr;
    std::int64_t audioparam = 0;
    std::int64_t audioextra = 0;      // 0xef2013
    std::int32_t audiolength = 0;
    std::int32_t audiocookie = 0;
    std::int32_t audioboardvalue = 0;
    std::int32_t realvalueflag = 0;   // |0x3d6016| above 0.001
    std::int32_t processing = 0;
    std::int32_t eye = 0;
    qemml_image* anaglyphimage = nullptr;
    std::int32_t anaglyphmode = 0;
    double mixvalues[3] = {};
    std::uint32_t flipflags[2] = {};
    std::int64_t videoust = 0;
    std::int64_t videomsc = 0;
    std::int32_t videoreply = 0;      // replied for 0x3f6012
    std::int32_t videoresult = 0;
    std::int64_t audioust = 0;
    std::int64_t audiomsc = 0;
    std::int32_t audioreply = 0;      // replied for 0xef3012
    std::int32_t audioresult = 0;
    std::uint32_t timingmode = 0;
    std::int64_t timingvalue = 0;
    qemml_frameinfo frames[2];
    void* captiondata = nullptr;
    std::int32_t captionlength = 0;
    std::int64_t captionvalue = 0;
    std::int32_t captionmode = 0;
    std::int32_t boardwords[4] = {};  // item DUA; the second is replied for 0x3db012
    std::int32_t frametype = 0;
    std::int64_t burninplacement[2] = {};
    qemml_renderapilist renderapi;
    qemml_overlay overlays[2];
    float burninscalex = 0.0f;
    float burninscaley = 0.0f;
    std::int32_t burninwidth = 0;
    std::int32_t burninheight = 0;
    double burninfactor = 0.0;
    std::int32_t burninflags = 0;
    std::int32_t previouspicturecount = 0;
    std::int32_t pictureindex = 0;
    std::uint32_t burninimageindex = 0;
    qemml_image* pictures[2] = {};
    float burninopacity = 1.0f;
    // The picture table: burn-in composite of view 0 and 1, picture of view 0
    // and 1 (planner).
    qemml_image* planning[4] = {};
    float burninx = 0.0f;
    float burniny = 0.0f;
    std::int32_t temporarycount = 0;
    std::int32_t outputwindowset = 0;
    std::int32_t outputwindow[2] = {};
    std::int32_t windowreply = 0;     // replied for 0xfd64012
    // Driver stage: the first failure of a DMA transfer of the record, by DMA
    // queue (0 board to host, 1 host to board); 0 none.
    std::int32_t dmaresult[2] = {};
    // On a virtual path's buffer: the picture memory that an overlay
    // delivery hands over.
    QemMemoryManagement::QemMemoryBuffer processedframe;
};

// A zeroed record with its images initialised, or null when memory is short.
qemml_bufferinfo* qemml_bufferinfo_new();
// Releases the record (not its internal render memory: see
// qemml_free_renderinternal).
void qemml_bufferinfo_free(qemml_bufferinfo* record);

// Images of a record. qemml_image_new and qemml_image_copy append (null
// when all 64 are in use); qemml_image_droplast undoes the last append only.
qemml_image* qemml_image_new(qemml_bufferinfo* record);
qemml_image* qemml_image_copy(qemml_bufferinfo* record, const qemml_image* image);
void qemml_image_droplast(qemml_bufferinfo* record, qemml_image* image);
qemml_image* qemml_image_first(qemml_bufferinfo* record);

// Iteration over the images in order; restart takes a snapshot of the image
// count, so images appended during the walk are not visited.
struct qemml_image_iterator {
    std::int32_t position = 0;
    std::int32_t count = 0;
};
qemml_image* qemml_image_next(qemml_bufferinfo* record, qemml_image_iterator* iterator, int restart);

void qemml_image_assign(qemml_image* destination, const qemml_image* source);
// Whether the image is one of the record's own.
bool qemml_image_owned(const qemml_bufferinfo* record, const qemml_image* image);
// The transfer marks that the record's plan gives to the image: the
// record's shared marks for an image of another record that the plan
// marked, else the image's own field.
std::uint32_t qemml_image_transfermarks(const qemml_bufferinfo* record, const qemml_image* image);
// The render library's controls of the image's primary correction; the
// colour standard is left to the caller (the host and board forms take it
// differently).
void qemml_image_primaryparams(const qemml_image* image, QemRenderPrimaryCCParams* params);
// Copies or clears the processing groups named by the mask; option bit 1
// also takes the step type and the step values.
void qemml_image_copygroups(qemml_image* destination, const qemml_image* source, std::uint32_t mask, int options);
void qemml_image_cleargroups(qemml_image* image, std::uint32_t mask, int options);

// Render entries.
qemml_render* qemml_render_find(qemml_bufferinfo* record, std::int32_t mask);

// Iteration over a snapshot of the render order, taken at restart. current
// is the order position of the entry returned last.
struct qemml_render_iterator {
    std::int32_t order[QEMML_RENDERS] = {};
    std::int32_t count = 0;
    std::int32_t position = 0;
    qemml_render* current = nullptr;
    std::int32_t source = 0;  // next source of the current entry (nextsource)
};
qemml_render* qemml_render_insert(qemml_bufferinfo* record, qemml_render_iterator* iterator, int before);
void qemml_render_remove(qemml_bufferinfo* record, qemml_render* entry);
qemml_render* qemml_render_next(qemml_bufferinfo* record, qemml_render_iterator* iterator, std::int32_t mask,
                                int restart);
qemml_image* qemml_render_nextsource(qemml_bufferinfo* record, qemml_render_iterator* iterator, std::int32_t mask,
                                     int restart);
