/* A host program of the ML API in plain C that plays 1080i pictures with a
   timecode window burnt in, on a type-18 board (which takes the burn-in
   wipe on the board): it uses only the exported header and the shared
   library, over the simulated board of QEM_BOARD_PROFILE, whose input jack
   captures what the output played last.

   The output path gets the burn-in text "%[vitctc]" (the picture's VITC
   timecode, in font slot 0, at the top left). Each black picture is sent
   with its own VITC timecode; once it has played, one frame is captured
   from the input and its pixels are checked: outside the window the
   picture is untouched black, inside it bright text was laid over the
   black, and the windows of pictures whose timecodes differ only in the
   frame digits differ only at the right end of the text.

   Exit status 0 when every step answered as expected. */
#include "HostCommon.h"

enum { kPictures = 3, kBlackY = 16, kNeutralC = 128 };

/* A timecode hh:mm:ss:ff in BCD. */
static MLint32 Bcd(int hh, int mm, int ss, int ff)
{
#define BCD(v) ((((v) / 10) << 4) | ((v) % 10))
    return (MLint32)(BCD(hh) << 24 | BCD(mm) << 16 | BCD(ss) << 8 | BCD(ff));
#undef BCD
}

static void FillBlack(uint8_t* picture)
{
    size_t i;
    for (i = 0; i < (size_t)kBytes; i += 2) {
        picture[i] = kNeutralC;
        picture[i + 1] = kBlackY;
    }
}

/* Plays one picture with its timecode; 1 when it came back complete. */
static int Play(MLopenid out, uint8_t* picture, MLint32 timecode)
{
    MLpv list[14];
    MLpv* pv = list;
    MLint32 type = 0;
    MLpv* reply = NULL;
    *pv++ = Pointer(ML_IMAGE_BUFFER_POINTER, picture, kBytes);
    pv = Describe(pv);
    *pv++ = Entry(ML_VITC_TIMECODE_INT32, timecode);
    *pv++ = Entry(ML_LTC_TIMECODE_INT32, timecode);
    *pv++ = Entry(0xfd07012, 0); /* a render step: the final picture */
    *pv = End();
    CHECK(mlSendBuffers(out, list) == ML_STATUS_NO_ERROR);
    CHECK(Receive(out, &type, &reply) == ML_STATUS_NO_ERROR);
    CHECK(type == ML_BUFFERS_COMPLETE);
    return type == ML_BUFFERS_COMPLETE;
}

/* Captures one frame from the input. */
static int Capture(MLopenid in, uint8_t* frame)
{
    MLpv list[12];
    MLpv* pv = list;
    MLint32 type = 0;
    MLpv* reply = NULL;
    *pv++ = Pointer(ML_IMAGE_BUFFER_POINTER, frame, kBytes);
    pv = Describe(pv);
    *pv = End();
    CHECK(mlSendBuffers(in, list) == ML_STATUS_NO_ERROR);
    CHECK(Receive(in, &type, &reply) == ML_STATUS_NO_ERROR);
    CHECK(type == ML_BUFFERS_COMPLETE);
    return type == ML_BUFFERS_COMPLETE;
}

struct Window {
    int left, top, right, bottom; /* the pixels that are not black, inclusive */
    int bright;                   /* luma samples above 180 */
    int changed;                  /* samples that are not black or neutral */
};

static struct Window Measure(const uint8_t* frame)
{
    struct Window w = {kWidth, kHeight, -1, -1, 0, 0};
    int x, y;
    for (y = 0; y < kHeight; ++y) {
        const uint8_t* line = frame + (size_t)y * kPitch;
        for (x = 0; x < kWidth; ++x) {
            const uint8_t luma = line[2 * x + 1];
            const uint8_t chroma = line[2 * x];
            if (luma == kBlackY && chroma == kNeutralC)
                continue;
            ++w.changed;
            w.bright += luma > 180;
            if (x < w.left)
                w.left = x;
            if (x > w.right)
                w.right = x;
            if (y < w.top)
                w.top = y;
            if (y > w.bottom)
                w.bottom = y;
        }
    }
    return w;
}

/* The first column from the left where two frames differ inside the
   window, or -1. */
static int FirstDifference(const uint8_t* a, const uint8_t* b, const struct Window* w)
{
    int x, y;
    for (x = w->left; x <= w->right; ++x) {
        for (y = w->top; y <= w->bottom; ++y) {
            const size_t at = (size_t)y * kPitch + 2 * (size_t)x + 1;
            if (a[at] != b[at])
                return x;
        }
    }
    return -1;
}

int main(void)
{
    static const char text[] = "%[vitctc]";
    uint8_t* picture = (uint8_t*)malloc(kBytes);
    uint8_t* frames[kPictures];
    struct Window windows[kPictures];
    MLopenid out, in;
    MLpv burnin[2];
    int k;
    for (k = 0; k < kPictures; ++k) {
        frames[k] = (uint8_t*)malloc(kBytes);
        if (!frames[k])
            return 1;
    }
    if (!picture)
        return 1;
    FillBlack(picture);

    out = OpenWithHostMemory("VideoOut");
    in = OpenWithHostMemory("VideoIn");
    SetFormat(out, ML_TIMING_1125_1920x1080_5994i, 1);
    SetFormat(in, ML_TIMING_1125_1920x1080_5994i, 1);
    burnin[0] = Pointer(0xf945021, (void*)text, (MLint32)sizeof text);
    burnin[1] = End();
    CHECK(mlSetControls(out, burnin) == ML_STATUS_NO_ERROR);
    CHECK(mlBeginTransfer(out) == ML_STATUS_NO_ERROR);
    CHECK(mlBeginTransfer(in) == ML_STATUS_NO_ERROR);
    for (k = 0; k < kPictures; ++k) {
        memset(frames[k], 0, kBytes);
        if (Play(out, picture, Bcd(10, 20, 30, 11 + k)))
            Capture(in, frames[k]);
        windows[k] = Measure(frames[k]);
        printf("picture %d: window %d,%d to %d,%d, %d samples changed, %d bright\n", k, windows[k].left,
               windows[k].top, windows[k].right, windows[k].bottom, windows[k].changed, windows[k].bright);
        /* A window of text at the top left, well inside the picture. */
        CHECK(windows[k].bright > 200);
        CHECK(windows[k].left >= 0 && windows[k].right < kWidth / 2);
        CHECK(windows[k].top >= 0 && windows[k].bottom < kHeight / 4);
        CHECK(windows[k].right - windows[k].left > 50);
        CHECK(windows[k].bottom - windows[k].top > 8);
    }
    /* The host's picture itself is left as it was sent. */
    CHECK(Measure(picture).changed == 0);
    /* Only the frame digits change between the windows: the text differs
       first in its right third. */
    for (k = 1; k < kPictures; ++k) {
        const int at = FirstDifference(frames[k - 1], frames[k], &windows[k]);
        CHECK(at > windows[k].left + (windows[k].right - windows[k].left) * 2 / 3);
    }
    CHECK(mlEndTransfer(in) == ML_STATUS_NO_ERROR);
    CHECK(mlEndTransfer(out) == ML_STATUS_NO_ERROR);
    CHECK(mlClose(in) == ML_STATUS_NO_ERROR);
    CHECK(mlClose(out) == ML_STATUS_NO_ERROR);
    CheckClosed();
    for (k = 0; k < kPictures; ++k)
        free(frames[k]);
    free(picture);
    if (failures == 0)
        printf("host burn-in: every picture played with its timecode window burnt in\n");
    return failures == 0 ? 0 : 1;
}
