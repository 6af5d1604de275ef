/* A host program of the ML API in plain C that plays 23.98p film frames as
   1080i video in 2:3 pulldown: it uses only the exported header and the
   shared library, over the simulated board of QEM_BOARD_PROFILE.

   Film frames A, B, C, D, ... are sent one a buffer with their cadence
   phase (ML_IMAGE_FRAMETYPE 1 to 4), a render step that ends the picture
   (the board renders it) and two render buffers, on a path whose memory is
   the host's memory manager. The library merges the rendered pictures field
   by field into the render buffers and hands them back:
   phase 1 gives AA, phase 2 BB, phase 3 BC (the field shown first from the
   previous film frame, the other from the current one), phase 4 CD in the
   first render buffer and DD in the second. Every line of every render
   buffer that the cadence writes is checked: its film frame and its line
   number; lines the cadence leaves alone keep the host's fill. Every block
   of the host's memory manager is back when the path is closed.

   Exit status 0 when every step answered as expected. */
#include "HostCommon.h"

enum { kFrames = 12, kUntouched = 0xee };

/* Film frame n (from 1): line y starts with n and the line number. */
static void FillFilm(uint8_t* picture, int n)
{
    int y;
    for (y = 0; y < kHeight; ++y) {
        uint8_t* line = picture + (size_t)y * kPitch;
        memset(line, 0x80, kPitch);
        line[0] = (uint8_t)n;
        line[1] = (uint8_t)(y & 0xff);
        line[2] = (uint8_t)(y >> 8);
    }
}

/* Each line of a render buffer against the film frames expected for its
   even and odd lines (0: untouched). */
static int CheckLines(const uint8_t* merged, int even, int odd, int buffer, int index)
{
    int y, bad = 0;
    for (y = 0; y < kHeight; ++y) {
        const uint8_t* line = merged + (size_t)y * kPitch;
        const int film = (y & 1) ? odd : even;
        const int ok = film == 0 ? line[0] == kUntouched && line[1] == kUntouched
                                 : line[0] == film && line[1] == (uint8_t)(y & 0xff) && line[2] == (uint8_t)(y >> 8) &&
                                       line[kPitch - 1] == 0x80;
        if (!ok && bad++ == 0)
            fprintf(stderr, "buffer %d render buffer %d line %d: %02x %02x (next line %02x), expected film frame %d\n",
                    buffer, index, y, line[0], line[1], y + 1 < kHeight ? line[kPitch] : 0, film);
    }
    return bad == 0;
}

int main(void)
{
    MLopenid handle;
    uint8_t* film[kFrames];
    uint8_t* render[kFrames][2];
    MLpv lists[kFrames][28];
    int i, received = 0;
    for (i = 0; i < kFrames; ++i) {
        film[i] = (uint8_t*)malloc(kBytes);
        render[i][0] = (uint8_t*)malloc(kBytes);
        render[i][1] = (uint8_t*)malloc(kBytes);
        if (!film[i] || !render[i][0] || !render[i][1])
            return 1;
        FillFilm(film[i], i + 1);
        memset(render[i][0], kUntouched, kBytes);
        memset(render[i][1], kUntouched, kBytes);
    }
    handle = OpenWithHostMemory("VideoOut");
    SetFormat(handle, ML_TIMING_1125_1920x1080_5994i, 1);
    /* Every buffer is sent before the transfer begins, so that each has a
       successor on its way while the one before it is held, however slowly
       this program or the library's threads run. */
    for (i = 0; i < kFrames; ++i) {
        /* The film frame with its phase, a render step that ends the
           picture, and the two render buffers of the video frames. */
        MLpv* pv = lists[i];
        *pv++ = Pointer(ML_IMAGE_BUFFER_POINTER, film[i], kBytes);
        pv = Describe(pv);
        *pv++ = Entry(ML_IMAGE_FRAMETYPE, i % 4 + 1);
        *pv++ = Entry(0xfd07012, 0);
        *pv++ = Entry(0xfd09012, 0);
        *pv++ = Pointer(0x4f8021, render[i][0], kBytes);
        pv = Describe(pv);
        *pv++ = Pointer(0x4f8021, render[i][1], kBytes);
        pv = Describe(pv);
        *pv = End();
        CHECK(mlSendBuffers(handle, lists[i]) == ML_STATUS_NO_ERROR);
    }
    CHECK(mlBeginTransfer(handle) == ML_STATUS_NO_ERROR);
    while (received < kFrames) {
        MLint32 type = 0;
        MLpv* reply = NULL;
        const MLpv* picture;
        int phase, current;
        if (Receive(handle, &type, &reply) != ML_STATUS_NO_ERROR) {
            fprintf(stderr, "no reply after %d of %d\n", received, kFrames);
            ++failures;
            break;
        }
        CHECK(type == ML_BUFFERS_COMPLETE);
        picture = Find(reply, ML_IMAGE_BUFFER_POINTER);
        CHECK(picture && picture->value.pByte == film[received]);
        phase = received % 4 + 1;
        current = received + 1;
        /* The first render buffer of a phase-3 or phase-4 buffer takes the
           field shown first (the even lines) from the previous film frame. */
        switch (phase) {
        case 1: case 2:
            CHECK(CheckLines(render[received][0], current, current, current, 0));
            CHECK(CheckLines(render[received][1], 0, 0, current, 1));
            break;
        case 3:
            CHECK(CheckLines(render[received][0], current - 1, current, current, 0));
            CHECK(CheckLines(render[received][1], 0, 0, current, 1));
            break;
        default:
            CHECK(CheckLines(render[received][0], current - 1, current, current, 0));
            CHECK(CheckLines(render[received][1], current, current, current, 1));
            break;
        }
        ++received;
    }
    CHECK(mlEndTransfer(handle) == ML_STATUS_NO_ERROR);
    CHECK(mlClose(handle) == ML_STATUS_NO_ERROR);
    CheckClosed();
    CHECK(allBlocks > 0);
    for (i = 0; i < kFrames; ++i) {
        free(film[i]);
        free(render[i][0]);
        free(render[i][1]);
    }
    if (failures == 0)
        printf("host pulldown: %d film frames merged field by field as the cadence says\n", kFrames);
    return failures == 0 ? 0 : 1;
}
