// ML control round trips against a bare call into the simulated board:
//  - ControlRoundTripOurs/0: mlGetControls of the video timing on an open
//    output path; /1: mlSetControls of the image width (checked against
//    the path and stored). Both are answered by the front end: the handle
//    looked up in the device table, the list walked and dispatched under
//    the path's control lock.
//  - ControlRoundTripLimit: one query request of 28 bytes handed to the
//    simulated board by the board transport (submit, and the wait when it
//    goes pending), as the driver layer's request does it, without the
//    driver layer: the cost of an ioctl-sized call on this machine.
// The board is the simulated one of the JPEG 2000 transfer program's
// profile. Run with the defaults of RunWithRatios (interleaved repetitions).

#include "bench/common/RatioReporter.h"
#include "platform/board/BoardTransport.h"
#include "platform/board/SimBoard.h"
#include "platform/sv/sv_private.h"
#include "qemml/ml.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

MLpv Entry(MLint64 param, MLint32 value)
{
    MLpv pv;
    std::memset(&pv, 0, sizeof pv);
    pv.param = param;
    pv.value.int32 = value;
    pv.length = 1;
    return pv;
}

MLpv End()
{
    MLpv pv;
    std::memset(&pv, 0, sizeof pv);
    return pv;
}

// The output path, opened at the first case and closed by main.
MLopenid gPath = 0;
bool gOpened = false;

MLopenid OpenPath()
{
    if (!gOpened) {
        gOpened = true;
        if (mlOpenByName("qemvideo", "VideoOut", nullptr, &gPath) != ML_STATUS_NO_ERROR)
            gPath = 0;
    }
    return gPath;
}

void ControlRoundTripOurs(benchmark::State& state)
{
    const MLopenid path = OpenPath();
    if (!path) {
        state.SkipWithError("no output path on the simulated board");
        return;
    }
    const int kind = static_cast<int>(state.range(0));
    MLpv list[2] = {kind == 1 ? Entry(ML_IMAGE_WIDTH_INT32, 1920) : Entry(ML_VIDEO_TIMING_INT32, 0), End()};
    for (auto _ : state) {
        const MLstatus status = kind == 1 ? mlSetControls(path, list) : mlGetControls(path, list);
        if (status != ML_STATUS_NO_ERROR) {
            state.SkipWithError(("control refused: status " + std::to_string(status)).c_str());
            return;
        }
        benchmark::DoNotOptimize(list[0].value.int32);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void ControlRoundTripLimit(benchmark::State& state)
{
    // A driver-layer handle for the open handshake; the requests then go
    // to the transport directly.
    static sv_handle* sv = nullptr;
    static qemboard::Overlapped overlapped;
    static const bool ready = sv_openex(&sv, "PCI,card:0", 8, 0x40000, 0, 0) == SV_OK && overlapped.Create();
    if (!ready) {
        state.SkipWithError("no simulated board device");
        return;
    }
    alignas(8) std::uint8_t r[28];
    for (auto _ : state) {
        std::memset(r, 0, sizeof r);
        sv_puti32(r, 0, sizeof r);
        sv_puti32(r, 4, sv->requestversion);
        sv_puti32(r, 8, 74);  // a query
        sv_puti32(r, 16, 82); // its code
        int error = 0;
        const qemboard::SubmitStatus status =
            qemboard::DeviceSubmit(sv->device, qemboard::IoctlRequest, r, sizeof r, &overlapped, &error);
        if (status == qemboard::SubmitStatus::Pending &&
            qemboard::DeviceWait(sv->device, &overlapped, -1) != qemboard::WaitStatus::Finished) {
            state.SkipWithError("the request did not finish");
            return;
        }
        if (status == qemboard::SubmitStatus::Failed) {
            state.SkipWithError(std::strerror(error));
            return;
        }
        if (sv_geti32(r, 12) != SV_OK) {
            state.SkipWithError(("the query answered " + std::to_string(sv_geti32(r, 12))).c_str());
            return;
        }
        benchmark::DoNotOptimize(r[24]);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

} // namespace

BENCHMARK(ControlRoundTripOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(ControlRoundTripLimit)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // The simulated board of the transfer program's profile, and settings
    // folders of this run's own.
    // The library takes its board from the environment as it loads: the
    // program starts itself once more with it set.
    if (!std::getenv("QEM_BOARD_PROFILE")) {
        char folder[] = "/tmp/ml_controls_bench.XXXXXX";
        if (!mkdtemp(folder)) {
            std::perror("mkdtemp");
            return 1;
        }
        setenv("QEM_BOARD_PROFILE", QEM_ML_BENCH_PROFILE, 1);
        setenv("QEM_COMMON_APPDATA", folder, 1);
        setenv("QEM_USER_APPDATA", folder, 1);
        setenv("QEM_BENCH_FOLDER", folder, 1);
        execv("/proc/self/exe", argv);
        std::perror("execv");
        return 1;
    }
    // The bare calls go to this program's own simulated board (the
    // library holds another, its own), loaded from the same profile.
    std::string error;
    if (!qemboard::SimBoard::LoadProfileFile(std::getenv("QEM_BOARD_PROFILE"), &error))
        std::fprintf(stderr, "no simulated board for the bare calls: %s\n", error.c_str());
    // Both sides run on the calling thread; the board answers these
    // requests at once, on the same thread.
    if (!OpenPath())
        std::fprintf(stderr, "no output path on the simulated board\n");
    const int result = qembench::RunWithRatios(argc, argv, true);
    if (gPath)
        mlClose(gPath);
    // The settings folder of this run goes.
    std::error_code ignored;
    std::filesystem::remove_all(std::getenv("QEM_BENCH_FOLDER") ? std::getenv("QEM_BENCH_FOLDER") : "", ignored);
    return result;
}
