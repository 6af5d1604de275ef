/* A host program of the ML API in plain C that has 1080i pictures
   deinterlaced on the host on their way out: it uses only the exported
   header and the shared library, over the simulated board of
   QEM_BOARD_PROFILE, and opens the path with its own memory manager, which
   the deinterlace stage takes its frames from.

   Each interlaced picture carries two different pictures in its fields: the
   lines of field 1 (even lines) are a grey of the picture's own number, the
   lines of field 2 (odd lines) white. It is sent with deinterlace method 0
   (line repeat), a render step that ends the picture and a render buffer;
   the render buffer comes back as a progressive frame of field 1 alone:
   every line the grey of that picture, in the order the pictures were sent.
   With the path's image dominance set to field 2 first, the buffers carry
   that field order in their raster flags and come back as frames of field
   2 (white). Every block of the host's memory manager is back when the path
   is closed.

   Exit status 0 when every step answered as expected. */
#include "HostCommon.h"

enum { kPictures = 6, kWhite = 235, kNeutralC = 128 };

static int Grey(int n)
{
    return 40 + 20 * n;
}

static void FillInterlaced(uint8_t* picture, int n)
{
    int y;
    size_t x;
    for (y = 0; y < kHeight; ++y) {
        uint8_t* line = picture + (size_t)y * kPitch;
        const uint8_t luma = (uint8_t)((y & 1) ? kWhite : Grey(n));
        for (x = 0; x < (size_t)kPitch; x += 2) {
            line[x] = kNeutralC;
            line[x + 1] = luma;
        }
    }
}

/* Every line of the frame has the luma expected (within the rounding of
   the float round trip) at its start, middle and end. */
static int Progressive(const uint8_t* frame, int luma, int n)
{
    int y, bad = 0;
    for (y = 0; y < kHeight; ++y) {
        const uint8_t* line = frame + (size_t)y * kPitch;
        const int at[3] = {1, kPitch / 2 + 1, kPitch - 1};
        int k;
        for (k = 0; k < 3; ++k) {
            const int d = line[at[k]] - luma;
            const int c = line[at[k] - 1] - kNeutralC;
            if (d < -2 || d > 2 || c < -2 || c > 2) {
                if (bad++ == 0)
                    fprintf(stderr, "picture %d line %d byte %d: luma %d chroma %d, expected %d\n", n, y, at[k],
                            line[at[k]], line[at[k] - 1], luma);
            }
        }
    }
    return bad == 0;
}

/* Sends count pictures and checks their render buffers: progressive
   frames of field 1 (the grey) or of field 2 (the white). */
static void Run(MLopenid handle, int count, int field2)
{
    uint8_t* pictures[kPictures];
    uint8_t* render[kPictures];
    MLpv lists[kPictures][24];
    int i, received = 0;
    for (i = 0; i < count; ++i) {
        pictures[i] = (uint8_t*)malloc(kBytes);
        render[i] = (uint8_t*)malloc(kBytes);
        if (!pictures[i] || !render[i]) {
            ++failures;
            return;
        }
        FillInterlaced(pictures[i], i + 1);
        memset(render[i], 0, kBytes);
    }
    CHECK(mlBeginTransfer(handle) == ML_STATUS_NO_ERROR);
    for (i = 0; i < count; ++i) {
        MLpv* pv = lists[i];
        *pv++ = Pointer(ML_IMAGE_BUFFER_POINTER, pictures[i], kBytes);
        pv = Describe(pv);
        *pv++ = Entry(ML_IMAGE_FRAMETYPE, 12);
        *pv++ = Entry(0xfd40012, 0); /* deinterlace by line repeat */
        *pv++ = Entry(0xfd07012, 0); /* a render step: the final picture */
        *pv++ = Pointer(0x4f8021, render[i], kBytes);
        pv = Describe(pv);
        *pv = End();
        CHECK(mlSendBuffers(handle, lists[i]) == ML_STATUS_NO_ERROR);
    }
    while (received < count) {
        MLint32 type = 0;
        MLpv* reply = NULL;
        const MLpv* picture;
        if (Receive(handle, &type, &reply) != ML_STATUS_NO_ERROR) {
            fprintf(stderr, "no reply after %d of %d\n", received, count);
            ++failures;
            break;
        }
        CHECK(type == ML_BUFFERS_COMPLETE);
        picture = Find(reply, ML_IMAGE_BUFFER_POINTER);
        CHECK(picture && picture->value.pByte == pictures[received]);
        CHECK(Progressive(render[received], field2 ? kWhite : Grey(received + 1), received + 1));
        ++received;
    }
    CHECK(mlEndTransfer(handle) == ML_STATUS_NO_ERROR);
    for (i = 0; i < count; ++i) {
        free(pictures[i]);
        free(render[i]);
    }
}

int main(void)
{
    MLopenid handle = OpenWithHostMemory("VideoOut");
    MLpv dominance[2];
    SetFormat(handle, ML_TIMING_1125_1920x1080_5994i, 1);
    Run(handle, kPictures, 0);
    /* Field 2 first: the stream's field order comes from the buffers'
       raster flags, and line repeat keeps field 2. */
    dominance[0] = Entry(ML_IMAGE_DOMINANCE_INT32, ML_DOMINANCE_F2);
    dominance[1] = End();
    CHECK(mlSetControls(handle, dominance) == ML_STATUS_NO_ERROR);
    Run(handle, 2, 1);
    CHECK(mlClose(handle) == ML_STATUS_NO_ERROR);
    CheckClosed();
    CHECK(allBlocks > 0);
    if (failures == 0)
        printf("host deinterlace: interlaced pictures came back progressive, in order, in either field order\n");
    return failures == 0 ? 0 : 1;
}
