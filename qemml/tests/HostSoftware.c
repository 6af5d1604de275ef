/* A host program of the ML API in plain C whose output buffers are scaled
   and colour corrected on the host by the software stage ('c'): it uses
   only the exported header and the shared library, over the simulated
   board of QEM_BOARD_PROFILE, with its own memory manager (the stage takes
   its float frames from it), and asks for host rendering with the path's
   processing flags.

   Each 1080-line picture carries a luma ramp across and a chroma ramp down
   that start at the picture's own number; it asks for a scale of 2/3 on
   both axes with the bicubic filter and for a custom colour matrix, into a
   720-line render buffer. The render buffers come back in the order the
   pictures were sent, each byte for byte what the same works give when run
   directly on the render library (HostSoftwareReference.cpp): import,
   scaler, colour matrix, export. Every block of the host's memory manager is
   back when the path is closed.

   Exit status 0 when every step answered as expected. */
#include "HostCommon.h"

enum {
    kPictures = 6,
    kOutWidth = 1280,
    kOutHeight = 720,
    kOutPitch = kOutWidth * 2,
    kOutBytes = kOutPitch * kOutHeight
};

/* The render library's own run of the same works (HostSoftwareReference.cpp). */
int HostSoftwareReference(const uint8_t* picture, uint8_t* out, const double* matrix, int selector);

/* The colour matrix: slightly mixed channels, a gain and an offset. */
static const double kMatrix[14] = {0.9, 0.05, 0.0, 0.02, 0.8, 0.1, 0.0, 0.05, 0.95, 1.0, 0.03, 0.0, -0.02, 0.0};
static const int kBicubic = 0x00090003;

static void Fill(uint8_t* picture, int n)
{
    int y, x;
    for (y = 0; y < kHeight; ++y) {
        uint8_t* line = picture + (size_t)y * kPitch;
        for (x = 0; x < kWidth; ++x) {
            line[2 * x] = (uint8_t)(64 + (x & 1) * 32 + (y + n * 7) / 8 % 96);
            line[2 * x + 1] = (uint8_t)(16 + (x / 9 + n * 11) % 219);
        }
    }
}

static MLpv Real(MLint64 param, double value)
{
    MLpv pv = Entry(param, 0);
    pv.value.real64 = value;
    return pv;
}

/* The first difference from the reference, shown once. */
static int Same(const uint8_t* ours, const uint8_t* expected, int n)
{
    int i;
    for (i = 0; i < kOutBytes; ++i) {
        if (ours[i] != expected[i]) {
            fprintf(stderr, "picture %d: byte %d of line %d is %d, the render library gives %d\n", n,
                    i % kOutPitch, i / kOutPitch, ours[i], expected[i]);
            return 0;
        }
    }
    return 1;
}

int main(void)
{
    MLopenid handle = OpenWithHostMemory("VideoOut");
    uint8_t* pictures[kPictures];
    uint8_t* render[kPictures];
    uint8_t* expected = (uint8_t*)malloc(kOutBytes);
    MLpv lists[kPictures][48];
    MLpv flags[2];
    int i, k, received = 0;
    if (!expected)
        return 1;
    SetFormat(handle, ML_TIMING_1125_1920x1080_5994i, 1);
    /* Render the buffers' steps on the host. */
    flags[0] = Entry(0x3cf012, 1);
    flags[1] = End();
    CHECK(mlSetControls(handle, flags) == ML_STATUS_NO_ERROR);
    for (i = 0; i < kPictures; ++i) {
        pictures[i] = (uint8_t*)malloc(kBytes);
        render[i] = (uint8_t*)malloc(kOutBytes);
        if (!pictures[i] || !render[i])
            return 1;
        Fill(pictures[i], i + 1);
        memset(render[i], 0, kOutBytes);
    }
    CHECK(mlBeginTransfer(handle) == ML_STATUS_NO_ERROR);
    for (i = 0; i < kPictures; ++i) {
        MLpv* pv = lists[i];
        *pv++ = Pointer(ML_IMAGE_BUFFER_POINTER, pictures[i], kBytes);
        pv = Describe(pv);
        /* Scale 2/3 on both axes with the bicubic filter. */
        *pv++ = Real(0xfd20016, 2.0 / 3.0);
        *pv++ = Real(0xfd22016, 0.0);
        *pv++ = Real(0xfd21016, 2.0 / 3.0);
        *pv++ = Real(0xfd23016, 0.0);
        *pv++ = Entry(0xfd2c012, kBicubic);
        /* The output colour matrix, its fourteen values in order. */
        for (k = 0; k < 14; ++k)
            *pv++ = Real(0xfb10016 + ((MLint64)k << 12), kMatrix[k]);
        *pv++ = Entry(0xfd07012, 0); /* a render step: the final picture */
        *pv++ = Pointer(0x4f8021, render[i], kOutBytes);
        *pv++ = Entry(ML_IMAGE_WIDTH_INT32, kOutWidth);
        *pv++ = Entry(ML_IMAGE_HEIGHT_1_INT32, kOutHeight);
        *pv++ = Entry(ML_IMAGE_QEM_PITCH_INT32, kOutPitch);
        *pv++ = Entry(ML_IMAGE_PACKING_INT32, ML_PACKING_8);
        *pv++ = Entry(ML_IMAGE_SAMPLING_INT32, ML_SAMPLING_422);
        *pv++ = Entry(ML_IMAGE_COLORSPACE_INT32, ML_COLORSPACE_CBYCR_709_HEAD);
        *pv++ = Entry(ML_IMAGE_INTERLEAVE_MODE_INT32, 0);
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
        CHECK(HostSoftwareReference(pictures[received], expected, kMatrix, kBicubic) == 0);
        CHECK(Same(render[received], expected, received + 1));
        ++received;
    }
    CHECK(mlEndTransfer(handle) == ML_STATUS_NO_ERROR);
    CHECK(mlClose(handle) == ML_STATUS_NO_ERROR);
    for (i = 0; i < kPictures; ++i) {
        free(pictures[i]);
        free(render[i]);
    }
    free(expected);
    CheckClosed();
    if (failures == 0)
        printf("host software: scaled and corrected render buffers came back in order, equal to the render library's\n");
    return failures == 0 ? 0 : 1;
}
