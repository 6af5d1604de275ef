/* A host program of the ML API in plain C whose output buffers are scaled
   on the host by the processing framework (stage 't'): it uses only the
   exported header and the shared library, over the simulated board of
   QEM_BOARD_PROFILE (a board of type 21, whose output buffers render in the
   processing framework), and opens the path with its own memory: the
   allocation callbacks of the other host programs and the getter of the
   host's memory manager (HostPcfMemory.cpp), whose pools the processing
   framework renders in.

   Each 1080-line picture carries a horizontal luma ramp that rises by one
   step every 16 pixels from a base of the picture's own number, and asks
   for a scale of 2/3 on both axes into a 720-line render buffer. The render
   buffers come back in the order the pictures were sent, each the scaler's
   picture of its own ramp: at output pixel x the luma of the source at
   (x + 0.5) * 1.5 - 0.5, on every line, with neutral chroma. Every block of
   the host's memory callbacks and of its memory manager's pool is back when
   the path is closed.

   Exit status 0 when every step answered as expected. */
#define _POSIX_C_SOURCE 200112L
#include "HostMemoryManager.h"

enum {
    kPictures = 6,
    kOutWidth = 1280,
    kOutHeight = 720,
    kOutPitch = kOutWidth * 2,
    kOutBytes = kOutPitch * kOutHeight,
    kNeutralC = 128
};

static int Base(int n)
{
    return 30 + 8 * n;
}

/* The ramp's luma at source pixel x (a real position between pixels gives
   the straight line through the steps' centres). */
static double Ramp(int n, double x)
{
    return Base(n) + (x - 7.5) / 16.0;
}

static void FillRamp(uint8_t* picture, int n)
{
    int y, x;
    for (y = 0; y < kHeight; ++y) {
        uint8_t* line = picture + (size_t)y * kPitch;
        for (x = 0; x < kWidth; ++x) {
            line[2 * x] = kNeutralC;
            line[2 * x + 1] = (uint8_t)(Base(n) + x / 16);
        }
    }
}

/* Every line of the render buffer holds the scaled ramp of picture n
   (within the steps of the source and the rounding of the float round
   trip); the few pixels and lines at each edge, where the filter reaches
   into the black border around the picture, are not compared. */
static int Scaled(const uint8_t* frame, int n)
{
    int y, x, bad = 0;
    for (y = 8; y < kOutHeight - 8; y += 7) {
        const uint8_t* line = frame + (size_t)y * kOutPitch;
        for (x = 8; x < kOutWidth - 8; ++x) {
            const double expected = Ramp(n, (x + 0.5) * 1.5 - 0.5);
            const double d = line[2 * x + 1] - expected;
            const int c = line[2 * x] - kNeutralC;
            if (d < -2.0 || d > 2.0 || c < -2 || c > 2) {
                if (bad++ == 0)
                    fprintf(stderr, "picture %d line %d pixel %d: luma %d chroma %d, expected %.2f\n", n, y, x,
                            line[2 * x + 1], line[2 * x], expected);
            }
        }
    }
    return bad == 0;
}

/* The host's memory manager (HostPcfMemory.cpp). */
size_t HostPcfBlocksInUse(void);
void HostPcfColourIds(int64_t* representation, int64_t* range);

/* The pixel aspect ratio and the processing framework's colour format of
   the picture before them: Y'PbPr 709 at full range, colour space,
   transfer function, 3D LUT and gamut control bypassed (data ID 1); seven
   entries. */
static MLpv* Colour(MLpv* list)
{
    int64_t ids[6] = {1, 1, 0, 0, 1, 1};
    int i;
    HostPcfColourIds(&ids[2], &ids[3]);
    *list = Entry(ML_IMAGE_QEM_PIXEL_ASPECT_REAL64, 0);
    list->value.real64 = 1.0;
    ++list;
    for (i = 0; i < 6; ++i) {
        *list = Entry(0xf100013 + ((MLint64)i << 12), 0);
        list->value.int64 = ids[i];
        ++list;
    }
    return list;
}

/* The processing framework's working format of the path: the size and
   active area of the output pictures with square pixels, and a working colour format whose colour space,
   transfer function, 3D LUT and gamut control are bypassed (data ID 1),
   so the float pictures keep the stored picture's colours. */
static void SetWorkingFormat(MLopenid handle)
{
    MLpv set[12];
    int i;
    set[0] = Entry(0xf131012, kOutWidth);
    set[1] = Entry(0xf132012, kOutHeight);
    set[2] = Entry(0xf133012, 0);
    set[3] = Entry(0xf134012, kOutWidth - 1);
    set[4] = Entry(0xf135012, 0);
    set[5] = Entry(0xf136012, kOutHeight - 1);
    set[6] = Entry(0xf130016, 0);
    set[6].value.real64 = 1.0;
    set[7] = Entry(0xf110013, 0);
    set[8] = Entry(0xf111013, 0);
    set[9] = Entry(0xf114013, 0);
    set[10] = Entry(0xf115013, 0);
    for (i = 7; i < 11; ++i)
        set[i].value.int64 = 1;
    set[11] = End();
    CHECK(mlSetControls(handle, set) == ML_STATUS_NO_ERROR);
}

/* Picture memory on page boundaries, as the host's devices and the
   processing framework's CPU device expect it. */
static uint8_t* PageAligned(size_t bytes)
{
    void* memory = NULL;
    return posix_memalign(&memory, 4096, bytes) == 0 ? (uint8_t*)memory : NULL;
}

static MLpv Real(MLint64 param, double value)
{
    MLpv pv = Entry(param, 0);
    pv.value.real64 = value;
    return pv;
}

int main(void)
{
    MLopenid handle = OpenWithMemoryManager("VideoOut");
    uint8_t* pictures[kPictures];
    uint8_t* render[kPictures];
    MLpv lists[kPictures][48];
    int i, received = 0;
    SetFormat(handle, ML_TIMING_1125_1920x1080_5994i, 1);
    SetWorkingFormat(handle);
    for (i = 0; i < kPictures; ++i) {
        pictures[i] = PageAligned(kBytes);
        render[i] = PageAligned(kOutBytes);
        if (!pictures[i] || !render[i])
            return 1;
        FillRamp(pictures[i], i + 1);
        memset(render[i], 0, kOutBytes);
    }
    CHECK(mlBeginTransfer(handle) == ML_STATUS_NO_ERROR);
    for (i = 0; i < kPictures; ++i) {
        MLpv* pv = lists[i];
        *pv++ = Pointer(ML_IMAGE_BUFFER_POINTER, pictures[i], kBytes);
        pv = Describe(pv);
        pv = Colour(pv);
        /* Scale 2/3 on both axes: gain and offset of x and of y. */
        *pv++ = Real(0xfd20016, 2.0 / 3.0);
        *pv++ = Real(0xfd22016, 0.0);
        *pv++ = Real(0xfd21016, 2.0 / 3.0);
        *pv++ = Real(0xfd23016, 0.0);
        *pv++ = Entry(0xfd07012, 0); /* a render step: the final picture */
        *pv++ = Pointer(0x4f8021, render[i], kOutBytes);
        *pv++ = Entry(ML_IMAGE_WIDTH_INT32, kOutWidth);
        *pv++ = Entry(ML_IMAGE_HEIGHT_1_INT32, kOutHeight);
        *pv++ = Entry(ML_IMAGE_QEM_PITCH_INT32, kOutPitch);
        *pv++ = Entry(ML_IMAGE_PACKING_INT32, ML_PACKING_8);
        *pv++ = Entry(ML_IMAGE_SAMPLING_INT32, ML_SAMPLING_422);
        *pv++ = Entry(ML_IMAGE_COLORSPACE_INT32, ML_COLORSPACE_CBYCR_709_HEAD);
        *pv++ = Entry(ML_IMAGE_INTERLEAVE_MODE_INT32, 0);
        pv = Colour(pv);
        *pv = End();
        CHECK(mlSendBuffers(handle, lists[i]) == ML_STATUS_NO_ERROR);
    }
    while (received < kPictures) {
        MLint32 type = 0;
        MLpv* reply = NULL;
        const MLpv* picture;
        if (Receive(handle, &type, &reply) != ML_STATUS_NO_ERROR) {
            fprintf(stderr, "no reply after %d of %d\n", received, kPictures);
            ++failures;
            break;
        }
        if (type != ML_BUFFERS_COMPLETE)
            fprintf(stderr, "picture %d: reply type 0x%x\n", received + 1, (unsigned)type);
        CHECK(type == ML_BUFFERS_COMPLETE);
        picture = Find(reply, ML_IMAGE_BUFFER_POINTER);
        CHECK(picture && picture->value.pByte == pictures[received]);
        CHECK(Scaled(render[received], received + 1));
        ++received;
    }
    CHECK(mlEndTransfer(handle) == ML_STATUS_NO_ERROR);
    CHECK(mlClose(handle) == ML_STATUS_NO_ERROR);
    for (i = 0; i < kPictures; ++i) {
        free(pictures[i]);
        free(render[i]);
    }
    CheckClosed();
    CHECK(HostPcfBlocksInUse() == 0);
    if (failures == 0)
        printf("host pcf: scaled render buffers came back in order, the scaler's picture of each ramp\n");
    return failures == 0 ? 0 : 1;
}
