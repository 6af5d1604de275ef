// qemml_path, the per-path context that every part of the library works
// on, with the parameter set that control lists change all or nothing. The
// path open (qemml_open.cpp) builds it; each member names its owner where
// another part of the library keeps it.
#pragma once

#include "qemml/base/qemml_devinfo.h"

#include "pcf/pcf/ColorFormat.h"
#include "pcf/pcf/DataFormat.h"
#include "pcf/pcf/ImageFormat.h"
#include "platform/board/BoardTransport.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include <pthread.h>

struct sv_handle;
struct sv_queue;
struct mlDIQueue;
struct qemml_bufferinfo;
struct QemRenderContext;
class QemmlMemory;
struct qemml_jp2kstate;
// The JPEG 2000 state of a path (qemml_renderapi.h), released with the path.
using qemml_jp2kstate_ptr = std::unique_ptr<qemml_jp2kstate, void (*)(qemml_jp2kstate*)>;
// The burn-in font and image table (qemml_burnin.h) and the subtitle
// renderer (qemml_subtitle.h), made by the path open, released with the path.
struct qemml_burnin_resources;
struct qemml_subtitlerender;
using qemml_burnin_ptr = std::unique_ptr<qemml_burnin_resources, void (*)(qemml_burnin_resources*)>;
using qemml_subtitle_ptr = std::unique_ptr<qemml_subtitlerender, void (*)(qemml_subtitlerender*)>;
struct qemml_image;
struct qemml_frameinfo;
struct qemml_path;

// The host's log callback: level and text; its result is not used.
using qemml_logcallback = int (*)(int level, const char* text);

struct qemml_videoparams {
    std::int32_t timing = 0;  // the last requested timing or raster value
    std::int32_t width = 0;
    std::int32_t height1 = 0;
    std::int32_t height2 = 0;
    double pixelaspect = 1.0;
    std::int32_t startx = 0;
    std::int32_t starty1 = 0;
    std::int32_t starty2 = 0;
    std::int32_t interlace = 0;  // raster interlace value: 1 progressive, 2 interlaced
    std::int32_t dominance = 0;
    std::int32_t fps = 0;        // whole frames per second
    std::int32_t dropframe = 0;  // the 1/1.001 rate flag
    std::int32_t routing = 0;
    std::int32_t colorspace = 0;
    std::int32_t precision = 0;
    std::int32_t sampling = 0;
    std::int32_t private1 = 0;  // HDCAM audio layout flag (jack query 0x10000)
    std::int32_t private2 = 0;  // header swap value (jack query 0x10003)
    std::int32_t private3 = 0;  // jack query 0x1000b
    std::int32_t nohwrender = 0;
    std::int32_t dpoutput = 0;
    std::int32_t dpbitdepth = 0;
    std::int32_t reserved = 0;
};

// Image members of the path's parameter set.
struct qemml_imageparams {
    std::int32_t changed = 0;
    std::int32_t width = 0;
    std::int32_t height1 = 0;
    std::int32_t height2 = 0;
    double pixelaspect = 1.0;
    std::int32_t dominance = 0;
    std::int32_t dataoffset = 0;
    std::int32_t pitch = 0;
    std::int32_t videomode = 0;  // an SV video mode word
    std::int32_t colourcode = 0;
    std::int32_t frametype = 0;
    std::int32_t fps = 0;
    std::int32_t dropframe = 0;
    std::int32_t orientation = 0;
    std::int32_t interleave = 0;
    std::int32_t colorspace = 0;
    std::int32_t sampling = 0;
    std::int32_t packing = 0;
    std::int32_t temporalsampling = 0;
};

struct qemml_audioparams {
    std::int32_t precision = 0;
    std::int32_t format = 0;
    std::int32_t channels = 0;
    std::int32_t rate = 0;
};

// Events that ML_DEVICE_EVENTS_INT32_ARRAY enables, in the order of the
// enable flags.
constexpr int QEMML_EVENT_KINDS = 7;

// The parameter set of a path: a control list changes it all or nothing
// (qemml_setcontrols works on a copy and takes it over when every control of
// the list succeeded).
struct qemml_paramset {
    // Enables of the events 0x40500, 0x40300, 0x40303, 0x40301, 0x40302,
    // 0x40304, 0x40305, and the number of entries of the last event list.
    std::int32_t events[QEMML_EVENT_KINDS] = {};
    std::int32_t eventcount = 0;
    qemml_videoparams video;
    qemml_imageparams image;
    qemml_audioparams audio;
    ProcessingCoreFramework::ColorFormat colorformat;  // of the buffers
};

// What the driver stage reads of the parameter set and the control values,
// copied under the control lock once per pass of the driver thread.
struct qemml_driversettings {
    std::int32_t retrace = 0;        // ML_EVENT_VIDEO_VERTICAL_RETRACE enabled
    std::int32_t sequencelost = 0;   // ML_EVENT_VIDEO_SEQUENCE_LOST enabled
    std::int32_t fps = 0;            // integer frame rate of the video mode
    std::int32_t audioformat = 0;    // ML_AUDIO_FORMAT_INT32
    std::int32_t audiochannels = 0;  // ML_AUDIO_CHANNELS_INT32 (host side)
    std::int32_t audioissueflag = 0; // control 0x3ea012
    std::int32_t hdmioutput = 0;
    std::int32_t hdcamlayout = 0;    // the HDCAM audio layout flag
    std::int32_t headerswap = 0;     // the header swap value
};

// The output window of controls 0xfd24016 to 0xfd27016: active when it
// differs from scale 1, 1 and offset 0, 0 in 16.16 fixed point.
struct qemml_outputwindow {
    std::int32_t active = 0;
    double scalex = 1.0;
    double scaley = 1.0;
    double offsetx = 0.0;
    double offsety = 0.0;
};

// Sources of the timecode readers whose valid flags the path keeps.
enum : int {
    QEMML_TC_LTC = 0,
    QEMML_TC_VITC = 1,
    QEMML_TC_DLTC = 2,
    QEMML_TC_DVITC = 3,
    QEMML_TC_PROD = 4,
    QEMML_TC_FILM = 5,
    QEMML_TC_APROD = 6,
    QEMML_TC_AFILM = 7,
    QEMML_TC_SOURCES = 8,
};

// A worker thread of a path. The entry runs while *running is non-zero and
// returns a status that nothing reads.
using qemml_thread_entry = std::int64_t (*)(qemml_path* path, std::atomic<std::int32_t>* running, int index);

struct qemml_thread {
    qemml_path* path = nullptr;
    pthread_t handle{};
    bool started = false;     // handle names a thread that is not joined yet
    std::uint32_t threadid = 0;
    std::int32_t index = 0;   // 0 and 1 for the two DMA threads, else 0
    qemml_thread_entry entry = nullptr;
    const char* name = "";
    bool timecritical = false;  // set before the thread starts; it raises its own priority
    std::atomic<std::int32_t> running{0};
    std::atomic<std::int32_t> finished{0};
    // Set when the stop ran on this thread itself (a queued device-state
    // control ended the transfer): the thread is joined by the next stop.
    std::atomic<std::int32_t> selfstopped{0};
};

// Open-mode flags of the open option 0xff00012.
struct qemml_open_mode {
    std::int32_t modeA = 0;
    std::int32_t ddr = 0;  // mode B: the DDR flag
};

// A coprocessor board of a path: JPEG 2000, RAW or security board.
struct qemml_renderdev {
    sv_handle* sv = nullptr;
    std::int32_t boardtype = 0;
    std::int32_t capabilities[QEMML_OPERATIONS] = {};
    // Frames given to this device in a row by the decode choice.
    std::int32_t usecount = 0;
};

// Events of one transfer, created by qemml_thread_createevents and closed by
// qemml_thread_closeevents.
constexpr int QEMML_RENDER_EVENTS = 4;
constexpr int QEMML_JOB_SLOTS = 48;

// A DMA queue of a path: queue 0 carries board-to-host work, queue 1
// host-to-board work. The driver thread appends, the queue's DMA thread
// takes; the lock guards the fields and the records' DMA links of this
// queue. The event is auto-reset: one append wakes the DMA thread once.
struct qemml_dmaqueue {
    qemml_bufferinfo* tail = nullptr;
    qemml_bufferinfo* head = nullptr;
    std::int32_t count = 0;
    std::mutex lock;
    qemboard::Event event;
};

// The VTR state that the VTR control and emulation controls keep between
// a fetch and the gets that read it.
constexpr int QEMML_DISPLAYLIST_ENTRIES = 150;
struct qemml_vtrstate {
    // Last VTR status read (VTR control): two words, 16 status bytes and two
    // 64-bit values.
    std::int32_t statusword1 = 0;
    std::int32_t statusword2 = 0;
    std::uint8_t statusbytes[16] = {};
    std::int64_t statusvalue1 = 0;
    std::int64_t statusvalue2 = 0;
    // Last display-list fetch (VTR emulation).
    std::int64_t listvalue1 = 0;
    std::int64_t listvalue2 = 0;
    std::int32_t listword1 = 0;
    std::int32_t listword2 = 0;
    std::uint8_t listbytes[16] = {};
    std::int32_t fraction[QEMML_DISPLAYLIST_ENTRIES] = {};
    std::int32_t step[QEMML_DISPLAYLIST_ENTRIES] = {};
    std::int32_t flag[QEMML_DISPLAYLIST_ENTRIES] = {};
    std::int32_t status[QEMML_DISPLAYLIST_ENTRIES] = {};
    std::int64_t value[QEMML_DISPLAYLIST_ENTRIES] = {};
    // Last VDCP information.
    std::int64_t vdcpvalue1 = 0;
    std::int64_t vdcpvalue2 = 0;
    std::uint8_t clipid[256] = {};
    std::uint8_t clipidlength = 0;
    std::int32_t vdcpword1 = 0;
    std::int32_t vdcpword2 = 0;
    // Last raw command reply.
    std::uint8_t rawreply[1024] = {};
    std::int32_t rawreplylength = 0;
};

struct qemml_path {
    // ML_DEVICE_STATE_INT32: 0 ready, 1 transferring, 3 aborting, 4 finishing.
    std::atomic<std::int32_t> state{0};
    std::int32_t direction = 0;  // the path index: 0 output, 1 input
    std::int32_t output = 0;     // 1 on a board output path
    std::atomic<std::int32_t> bufferserial{0};
    std::int32_t jack = 0;       // the board jack found at open
    qemml_open_mode openmode;
    // Installed by the device status control; null: warnings and errors go
    // to the standard error stream.
    std::atomic<qemml_logcallback> logcallback{nullptr};
    qemml_paramset params;
    QemRenderContext* render = nullptr;
    QemmlMemory* memory = nullptr;

    // Transfer bookkeeping of the issue thread. The flush control
    // (ML_IMAGE_FLUSHPENDING_INT32) increments the generation and clears the
    // issued-since-flush flag from the host's thread.
    std::atomic<std::int32_t> issuedsinceflush{0};
    std::atomic<std::int32_t> flushgeneration{0};
    std::atomic<std::int64_t> lastheaderid{0};

    qemml_devinfo* devinfo = nullptr;  // the registered record of the device
    std::int32_t pathindex = 0;
    std::int32_t deviceindex = 0;
    std::int32_t pathindex2 = 0;
    // 1 for board types 18 and 19, 2 for 21, 22, 25, 26, 3 for 28, 29, else 0.
    std::int32_t boardgeneration = 0;
    // The device record from its audio channel count on; its capability
    // words are the path's operation capability masks.
    qemml_devinfo_tail device;

    mlDIQueue* queues = nullptr;

    qemml_thread driverthread;
    qemml_thread driverlogthread;
    qemml_thread dmathread[2];
    qemml_thread issuethread;
    qemml_thread renderthread;
    qemml_thread renderapithread;
    qemml_thread tcpipthread;
    qemml_thread softwarethread;
    qemml_thread deinterlacethread;
    qemml_thread pulldownthread;
    qemml_thread softwarefinalizethread;
    qemml_thread pcfthread;

    // Held by qemml_setcontrols and qemml_getcontrols while they apply or
    // answer a list, and by the thread stop while it clears the run flags.
    std::recursive_mutex controllock;

    sv_handle* sv = nullptr;
    std::int32_t boardtype = 0;
    std::int32_t card = 0;
    std::int32_t channel = 0;

    // Processing state: the working format of the host processing path
    // (the processing-format controls write it directly) and its device hint.
    ProcessingCoreFramework::ColorFormat workingcolorformat;
    ProcessingCoreFramework::ImageFormat workingimageformat;
    ProcessingCoreFramework::DataFormat workingdataformat;
    std::int32_t devicehint = 0;
    // Control 0x3cf012: bit 0 forces software rendering in the render-mode
    // choice, bit 1 makes the JPEG 2000 validation skip its profile checks.
    // The JPEG 2000 engine choice reads value 2 as "JPEG 2000 in software
    // only" and value 4 as "no PelkaRAW or Pelka3" (qemml_jpeg2k.cpp).
    std::int32_t processingflags = 0;

    double renderfraction = 0.0;
    std::uint32_t idwords[4] = {};  // identification words, hidden by fixed masks

    sv_handle* security = nullptr;
    qemml_renderdev renderdev[4];
    std::int32_t jpeg2kfirst = 0;
    std::int32_t jpeg2kcount = 0;
    std::int32_t rawfirst = 0;
    std::int32_t rawcount = 0;
    std::int32_t coprocount = 0;

    // Held while the workers of a transfer are started or stopped, so that
    // two transitions (a host thread's and the issue thread's, or a
    // transition and the close) never start or join the same workers.
    std::mutex transitionlock;

    // The two DMA queues with their events, the render events and the
    // events of the render job slots (the events live for one transfer).
    qemml_dmaqueue dmaqueues[2];
    qemboard::Event renderevents[QEMML_RENDER_EVENTS];
    qemboard::Event jobevents[QEMML_JOB_SLOTS];

    // The board's current format, as the refresh and the controls keep it.
    std::int32_t videomode = 0;    // current SV video mode
    std::int32_t iomode = 0;       // current SV I/O mode word
    std::int32_t colourrange = 0;  // 1 when the I/O mode is head range
    std::int32_t layoutflag = 0;   // value of control 0x3df012
    std::int32_t hdmioutput = 0;
    qemml_outputwindow outputwindow;
    std::int32_t iostoragemode = 0;
    std::int32_t iostoragematrix = 0;
    // Audio demultiplex buffer of the HDCAM audio layout: the raw block, its
    // 4096-aligned usable start and the capacity from there.
    std::unique_ptr<std::uint8_t[]> audiodemuxblock;
    std::uint8_t* audiodemux = nullptr;
    std::int32_t audiodemuxcapacity = 0;

    // Multi-device synchronisation. The two control values (address text
    // and port) wait for the next role change; the rest is the sync state,
    // guarded by the sync lock: role 0 none, 1 master, 2 slave; state 0 idle,
    // 1 connect, 2 run, 3 disconnect; the address text and port in use, the
    // configured address and the send and bind addresses (IPv4, host order),
    // the UDP flag and the socket (-1 closed). The reported maximum is the
    // largest value the slave board answered since the last read.
    char syncaddresssetting[64] = {};
    std::int32_t syncportsetting = 0;
    std::mutex synclock;
    std::int32_t syncrole = 0;
    std::int32_t syncstate = 0;
    char syncaddress[64] = {};
    std::uint32_t syncconfigured = 0;
    std::uint32_t syncsendaddress = 0;
    std::uint32_t syncbindaddress = 0;
    std::int32_t syncport = 0;
    std::int32_t syncudp = 0;
    int syncsocket = -1;
    std::atomic<std::int32_t> syncreported{0};

    std::uint8_t isvirtual = 0;
    qemml_path* nextvirtual = nullptr;  // the device's list of virtual paths
    // Virtual path: frames delivered so far (replied for 0xfa0c013).
    std::int64_t framecounter = 0;

    // Control 0x3ea012, replied with every buffer.
    std::int32_t audioissueflag = 0;

    // The valid flags of the timecode readers (QEMML_TC_*), set by their
    // queries; the zoom parameters (controls 0xfd20016 to 0xfd23016, 16.16
    // fixed point) that ML_EFFECT_TIMECODE_INT32 sends; the directory of the
    // watermark embedder library (control 0xfd60021), stored for the host
    // processing path.
    std::int32_t tcvalid[QEMML_TC_SOURCES] = {};
    std::int32_t zoom[4] = {};
    char watermarkdir[1024] = {};

    // Burn-in: the defaults of the overlays (0 until set by the burn-in
    // controls), the path's burn-in flags and the second burn-in text, the
    // per-buffer text that the parameter walk collects (issue thread only).
    double burninscalex = 0.0;
    double burninscaley = 0.0;
    double burninfactor = 0.0;
    std::int32_t burninwidth = 0;
    std::int32_t burninheight = 0;
    std::int32_t burninflags = 0;
    char burnintext2[16384] = {};
    // Burn-in controls: the path's burn-in text (the wipe text) and wipe
    // mode, the settings of the next burn-in font, the image index, the
    // subtitle font settings, the 28 matrix values and the board overlay
    // (mode and the values A to G, some 16.16).
    char burnintext[16384] = {};
    std::int32_t burninwipemode = 0;
    char burninfontface[64] = {};
    std::int32_t burninfontwidth = 0;
    std::int32_t burninfontsize = 0;
    std::int32_t burninfontflags = 0;
    std::int32_t burninfontradius = 0;
    std::int32_t burninfontsoftness = 0;
    std::int32_t burninimageindex = 0;
    std::int32_t subtitlefontindex = 0;
    std::int64_t subtitlefontvalue = 0;
    std::int32_t subtitlefontword = 0;
    std::int64_t matrix[28] = {};
    std::int32_t overlaymode = 0;
    std::int32_t overlay[7] = {};  // A to G
    qemml_burnin_ptr burnin{nullptr, nullptr};
    qemml_subtitle_ptr subtitle{nullptr, nullptr};
    // The pulldown planner's previous picture: the first final picture of
    // the last pulldown buffer and that buffer's first frame record.
    qemml_image* previouspicture = nullptr;
    qemml_frameinfo* previousframe = nullptr;
    // Set by the pulldown thread when it lets a held buffer go without a
    // next one; the planner then forgets the previous picture.
    std::atomic<std::int32_t> pulldownreleased{0};

    // Driver stage (driver thread only, but the board queues, which the
    // thread opens at its start and closes at its exit).
    qemml_driversettings driver;
    // Held while the board queues are opened or closed by the driver thread
    // and while the flush control flushes them from another thread.
    std::mutex queuelock;
    sv_queue* videoqueue = nullptr;
    sv_queue* audioqueue = nullptr;
    qemml_bufferinfo* driverhead = nullptr;  // records of the driver stage, in arrival order
    qemml_bufferinfo* drivertail = nullptr;
    std::int64_t expectedmsc = 0;            // the MSC the next video buffer should have; 0 none
    std::int32_t framestep = 1;              // MSCs per frame of the video mode
    // Output audio in the board layout: the raw block, its 256-aligned start
    // and the usable size from there.
    std::unique_ptr<std::uint8_t[]> audioscratchblock;
    std::uint8_t* audioscratch = nullptr;
    std::int32_t audioscratchsize = 0;

    // The committed JPEG 2000 encoder parameters that the buffer planning
    // reads: the 4:2:2 flag and the interlace mode (0, 12 or 21).
    std::int32_t jpeg2000is422 = 0;
    std::int32_t jpeg2000interlace = 0;

    // JPEG 2000 engine choice (issue thread only): the option word of
    // control 0xf357012 (bit 0 decode in software only, bit 1 neither
    // PelkaRAW nor Pelka3), the resolution levels to discard (0xf352012,
    // never negative), the PelkaRAW 8-bit switch (0xf354012), the encode
    // option word (0xf383012, bit 0 encode in software only), the round-robin
    // indexes of decode and encode over the render devices and the committed
    // encoder parameter block (null until the JPEG 2000 controls set one).
    std::int32_t jp2koptions = 0;
    std::int32_t jp2kreduction = 0;
    std::int32_t jp2kraw8bit = 0;
    std::int32_t jp2kencodeoptions = 0;
    std::int32_t jp2kdecodenext = 0;
    std::int32_t jp2kencodenext = 0;
    const struct qemrender_jpeg2000_codestream_param* jpeg2000param = nullptr;

    // The JPEG 2000 controls' state and the render API of the path.
    qemml_jp2kstate_ptr jp2k{nullptr, nullptr};

    // VTR control and emulation: what the last VTR status read, display-list
    // fetch, VDCP get and raw command left for the gets that follow.
    qemml_vtrstate vtr;
};
