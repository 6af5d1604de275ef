/* A host program of the ML API in plain C whose 12-bit pictures reach a
   virtual path as overlay copies in the virtual path's 8-bit layout: it
   uses only the exported header and the shared library, over the simulated
   type-18 board of QEM_BOARD_PROFILE (data/host_overlay.profile: its output
   jack stores pictures in 12 bits), with the host's memory manager
   (HostPcfMemory.cpp), from which the overlay copies take their memory.

   The virtual path "OverlayIn" of the board waits with an 8-bit 4:2:2
   buffer of 1080 lines. The output path, whose pictures are 12-bit 4:2:2
   (two samples in three bytes, the layout of a board decode of JPEG 2000),
   then plays a 1080i picture through a render step; the board copies the
   rendered picture into the overlay in the virtual path's layout. The
   virtual path's buffer must hold each 12-bit sample of the picture as its
   upper 8 bits.

   Exit status 0 when every step answered as expected. */
#include "HostMemoryManager.h"

enum { kPitch12 = kPitch * 3 / 2, kBytes12 = kPitch12 * kHeight };

/* The 12-bit sample i (Cb Y Cr Y order) of line y: a ramp over the line
   that every line shifts, so that every bit of the sample matters. */
static int Sample12(int i, int y)
{
    return (i * 7 + y * 13) & 0xfff;
}

static void FillPicture12(uint8_t* picture)
{
    int y, i;
    for (y = 0; y < kHeight; ++y) {
        uint8_t* line = picture + (size_t)y * kPitch12;
        for (i = 0; i < 2 * kWidth; i += 2) {
            const int a = Sample12(i, y), b = Sample12(i + 1, y);
            uint8_t* o = line + 3 * (i / 2);
            o[0] = (uint8_t)(a >> 4);
            o[1] = (uint8_t)(((a & 0xf) << 4) | (b >> 8));
            o[2] = (uint8_t)b;
        }
    }
}

/* The image parameters of a 12-bit 4:2:2 1080-line picture before them,
   in one frame of interleaved fields: seven entries. */
static MLpv* Describe12(MLpv* list)
{
    *list++ = Entry(ML_IMAGE_WIDTH_INT32, kWidth);
    *list++ = Entry(ML_IMAGE_HEIGHT_1_INT32, kHeight);
    *list++ = Entry(ML_IMAGE_QEM_PITCH_INT32, kPitch12);
    *list++ = Entry(ML_IMAGE_PACKING_INT32, ML_PACKING_12);
    *list++ = Entry(ML_IMAGE_SAMPLING_INT32, ML_SAMPLING_422);
    *list++ = Entry(ML_IMAGE_COLORSPACE_INT32, ML_COLORSPACE_CBYCR_709_HEAD);
    *list++ = Entry(ML_IMAGE_INTERLEAVE_MODE_INT32, 0);
    return list;
}

static MLint32 Reply(MLopenid handle)
{
    MLint32 type = 0;
    MLpv* reply = NULL;
    if (Receive(handle, &type, &reply) != ML_STATUS_NO_ERROR) {
        fprintf(stderr, "no reply\n");
        ++failures;
    }
    return type;
}

int main(void)
{
    uint8_t* picture = (uint8_t*)malloc(kBytes12);
    uint8_t* overlay = (uint8_t*)malloc(kBytes);
    MLopenid out, in = 0;
    MLpv list[16];
    MLpv* pv;
    MLint32 type;
    long wrong = 0;
    int y, i;
    if (!picture || !overlay)
        return 1;
    FillPicture12(picture);
    memset(overlay, 0x11, kBytes);

    out = OpenWithMemoryManager("VideoOut");
    CHECK(mlOpenByName("qemvideo", "OverlayIn", NULL, &in) == ML_STATUS_NO_ERROR);
    InstallLog(in);
    SetFormat(out, ML_TIMING_1125_1920x1080_5994i, 1);
    SetFormat(in, ML_TIMING_1125_1920x1080_5994i, 1);
    CHECK(mlBeginTransfer(in) == ML_STATUS_NO_ERROR);
    pv = list;
    *pv++ = Pointer(ML_IMAGE_BUFFER_POINTER, overlay, kBytes);
    *pv = End();
    CHECK(mlSendBuffers(in, list) == ML_STATUS_NO_ERROR);

    CHECK(mlBeginTransfer(out) == ML_STATUS_NO_ERROR);
    pv = list;
    *pv++ = Pointer(ML_IMAGE_BUFFER_POINTER, picture, kBytes12);
    pv = Describe12(pv);
    *pv++ = Entry(0xfd07012, 0); /* a render step: the final picture */
    *pv = End();
    CHECK(mlSendBuffers(out, list) == ML_STATUS_NO_ERROR);
    type = Reply(out);
    CHECK(type == ML_BUFFERS_COMPLETE);
    type = Reply(in);
    CHECK(type == ML_BUFFERS_COMPLETE);

    for (y = 0; y < kHeight; ++y) {
        const uint8_t* line = overlay + (size_t)y * kPitch;
        for (i = 0; i < 2 * kWidth; ++i) {
            if (line[i] != (uint8_t)(Sample12(i, y) >> 4) && wrong++ == 0)
                fprintf(stderr, "overlay line %d sample %d: %d, expected %d\n", y, i, line[i], Sample12(i, y) >> 4);
        }
    }
    printf("overlay: %ld of %d samples differ from the picture's upper 8 bits\n", wrong, 2 * kWidth * kHeight);
    CHECK(wrong == 0);
    CHECK(mlEndTransfer(out) == ML_STATUS_NO_ERROR);
    CHECK(mlEndTransfer(in) == ML_STATUS_NO_ERROR);
    CHECK(mlClose(in) == ML_STATUS_NO_ERROR);
    CHECK(mlClose(out) == ML_STATUS_NO_ERROR);
    CheckClosed();
    free(picture);
    free(overlay);
    if (failures == 0)
        printf("host overlay: a 12-bit picture copied into an 8-bit overlay\n");
    return failures == 0 ? 0 : 1;
}
