/* A host program of the ML API in plain C that reads the board's status:
   it opens an output path of the simulated board of QEM_BOARD_PROFILE (a
   Torquin video board with a tape machine and a Pelka security device),
   installs its log callback, reads the vendor code, the board type name, the
   serial number, random bytes and the clock of the security device, drives
   the tape machine, and sets and reads the multi-device sync controls, all
   through the exported header. Exit status 0 when every step answered as
   expected. */
#include "qemml/ml.h"

#include <stdio.h>
#include <string.h>

static int failures = 0;
static int openLogged = 0;

#define CHECK(condition)                                                         \
    do {                                                                         \
        if (!(condition)) {                                                      \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                          \
        }                                                                        \
    } while (0)

static int HostLog(int level, const char* text)
{
    (void)level;
    if (strstr(text, "ddOpen(output)"))
        ++openLogged;
    return 0;
}

static MLpv Entry(MLint64 param, MLint32 value)
{
    MLpv pv;
    memset(&pv, 0, sizeof pv);
    pv.param = param;
    pv.value.int32 = value;
    pv.length = 1;
    return pv;
}

static MLpv Pointer(MLint64 param, void* pointer, MLint32 length, MLint32 maxLength)
{
    MLpv pv;
    memset(&pv, 0, sizeof pv);
    pv.param = param;
    pv.value.pByte = (MLbyte*)pointer;
    pv.length = length;
    pv.maxLength = maxLength;
    return pv;
}

static MLpv End(void)
{
    MLpv pv;
    memset(&pv, 0, sizeof pv);
    return pv;
}

int main(void)
{
    MLopenid path = 0;
    MLpv list[8];
    char name[32];
    unsigned char random[32];
    char clock[32];
    char address[] = "127.0.0.1";
    char inuse[64];

    CHECK(mlOpen(0x4030100000000000LL, NULL, &path) == ML_STATUS_NO_ERROR);
    if (!path)
        return 1;

    list[0] = Pointer(ML_QEM_LOG_CALLBACK_POINTER, (void*)&HostLog, 0, 0);
    list[1] = End();
    CHECK(mlSetControls(path, list) == ML_STATUS_NO_ERROR);
    CHECK(openLogged == 1);

    memset(name, 0, sizeof name);
    memset(random, 0, sizeof random);
    memset(clock, 0, sizeof clock);
    list[0] = Entry(0xff00012, 0);
    list[1] = Pointer(0xff12021, name, 0, sizeof name);
    list[2] = Entry(0xff13012, 0);
    list[3] = Pointer(ML_QEMSTATUS_RANDOM_POINTER, random, 0, sizeof random);
    list[4] = Pointer(ML_QEMSTATUS_TIME_POINTER, clock, 0, sizeof clock);
    list[5] = End();
    CHECK(mlGetControls(path, list) == ML_STATUS_NO_ERROR);
    CHECK(list[0].value.int32 == 0x51454d20); /* "QEM " */
    CHECK(strcmp(name, "Torquin") == 0 && list[1].length == 7);
    CHECK(list[2].value.int32 == 4711);
    CHECK(list[3].length == 16);
    CHECK(list[4].length == 19 && clock[4] == '/' && clock[10] == ' ');

    /* The tape machine. */
    list[0] = Entry(ML_VTRCONTROL_PRESET_INT32, 250);
    list[1] = Entry(ML_VTRCONTROL_PLAY_INT32, 0);
    list[2] = End();
    CHECK(mlSetControls(path, list) == ML_STATUS_NO_ERROR);
    list[0] = Entry(ML_VTRCONTROL_PRESET_INT32, 0);
    list[1] = End();
    CHECK(mlGetControls(path, list) == ML_STATUS_NO_ERROR);
    CHECK(list[0].value.int32 == 250);

    /* Multi-device sync: the settings take effect with the role. */
    list[0] = Pointer(ML_QEM_SYNC_ADDRESS_POINTER, address, 0, sizeof address);
    list[1] = Entry(ML_QEM_SYNC_PORT_INT32, 47012);
    list[2] = Entry(ML_QEM_SYNC_ROLE_INT32, QEM_SYNC_MASTER);
    list[3] = End();
    CHECK(mlSetControls(path, list) == ML_STATUS_NO_ERROR);
    memset(inuse, 0, sizeof inuse);
    list[0] = Entry(ML_QEM_SYNC_ROLE_INT32, 0);
    list[1] = Pointer(ML_QEM_SYNC_ADDRESS_POINTER, inuse, 0, sizeof inuse);
    list[2] = Entry(ML_QEM_SYNC_PORT_INT32, 0);
    list[3] = Entry(ML_QEM_SYNC_REPORTED_INT32, -1);
    list[4] = End();
    CHECK(mlGetControls(path, list) == ML_STATUS_NO_ERROR);
    CHECK(list[0].value.int32 == QEM_SYNC_MASTER);
    CHECK(strcmp(inuse, "127.0.0.1") == 0 && list[1].length == 9);
    CHECK(list[2].value.int32 == 47012);
    CHECK(list[3].value.int32 == 0);
    list[0] = Entry(ML_QEM_SYNC_ROLE_INT32, QEM_SYNC_NONE);
    list[1] = End();
    CHECK(mlSetControls(path, list) == ML_STATUS_NO_ERROR);
    list[0] = Entry(ML_QEM_SYNC_ROLE_INT32, -1);
    CHECK(mlGetControls(path, list) == ML_STATUS_NO_ERROR);
    CHECK(list[0].value.int32 == QEM_SYNC_NONE);

    CHECK(mlClose(path) == ML_STATUS_NO_ERROR);
    if (failures)
        fprintf(stderr, "%d checks failed\n", failures);
    return failures ? 1 : 0;
}
