// Completion latency of board renders through the board's event context:
// 1, 10 and 40 renders issued at once on the simulated board, each finishing
// after its own delay of 1 to 5 ms (so they finish out of order). An
// observer thread watches every request's event and message: the latency is
// the time from the board's signal to the message being marked ready. The
// counters give its p50 and p99 in microseconds, the board's own mean
// completion time in microseconds and the ratio p99 / board time (the share
// of the board's time that completion adds at the 99th percentile).

#include "pcf/pcf/pcf_device_qemhw_utils.h"
#include "platform/board/SimBoard.h"
#include "testing/board/BoardFixture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace ProcessingCoreFramework;
using Clock = std::chrono::steady_clock;

std::string Profile()
{
    return qemtest::StandardBoardProfile() + R"(
[device QEMDriver2]
boardtype = 28
devicetype = 10
memory = 0x2000000
clock = manual
render = 1
)";
}

struct Session {
    qemtest::ScopedBoard board{Profile()};
    sv_handle* sv = nullptr;
    sv_render_handle* render = nullptr;
    std::unique_ptr<QEMHWRenderImage> in, out;

    Session()
    {
        if (!board.Loaded() || sv_openex(&sv, "PCI,card:2", 8, 0x40000, 0, 0) != SV_OK ||
            sv_render_open(sv, &render) != SV_OK)
            return;
        QEMHWRenderImageParameters p;
        p.width = 64;
        p.height = 8;
        p.lineOffset = 256;
        p.matrixType = 1;
        in = std::make_unique<QEMHWRenderImage>(QEMHWRenderHandle(sv, render), p, 1);
        out = std::make_unique<QEMHWRenderImage>(QEMHWRenderHandle(sv, render), p, 1);
    }
    ~Session()
    {
        in.reset();
        out.reset();
        if (render)
            sv_render_close(sv, render);
        if (sv)
            sv_close(sv);
    }
    bool Ready() const { return render && in && in->IsValid() && out && out->IsValid(); }
};

void Completion(benchmark::State& state)
{
    static Session s;
    if (!s.Ready()) {
        state.SkipWithError("no simulated board");
        return;
    }
    const QEMHWRenderHandle handle(s.sv, s.render);
    QEMHWRenderEventContext events(handle, true);
    const int count = static_cast<int>(state.range(0));
    std::mt19937 random(7);
    std::uniform_int_distribution<int> delay_us(1000, 5000);
    std::vector<double> latencies;
    double board_us = 0.0;
    std::size_t renders = 0;
    for (auto _ : state) {
        std::vector<std::chrono::microseconds> delays;
        for (int i = 0; i < count; ++i)
            delays.push_back(std::chrono::microseconds(delay_us(random)));
        qemboard::SimBoard::SetRenderDelays(delays);
        std::vector<std::shared_ptr<QEMHWRenderContext>> contexts;
        std::vector<std::shared_ptr<QEMHWRenderEventMessage>> messages;
        for (int i = 0; i < count; ++i) {
            auto context = std::make_shared<QEMHWRenderContext>(handle);
            sv_render_context* c = context->GetSvContextHandle();
            sv_render_push_image(s.sv, s.render, c, s.in->GetSvImageHandle());
            sv_render_push_render(s.sv, s.render, c, s.out->GetSvImageHandle());
            sv_render_issue(s.sv, s.render, c, context->GetRenderOverlaped().GetSvOverlapedHandle());
            contexts.push_back(context);
            messages.push_back(
                std::make_shared<QEMHWRenderEventMessage>(std::shared_ptr<const QEMHWRenderContext>(context)));
        }
        const Clock::time_point issued = Clock::now();
        std::vector<Clock::time_point> signalled(static_cast<std::size_t>(count)), ready(signalled.size());
        std::vector<bool> seenSignal(signalled.size()), seenReady(signalled.size());
        std::atomic<bool> stop{false};
        // The observer spins on every request: the first time it sees the
        // board's signal and the first time it sees the message ready.
        std::thread observer([&] {
            std::size_t left = signalled.size();
            while (left > 0 && !stop.load()) {
                const Clock::time_point now = Clock::now();
                for (std::size_t i = 0; i < signalled.size(); ++i) {
                    if (!seenSignal[i] && contexts[i]->GetRenderOverlaped().GetOverlapped()->state.load() == 2) {
                        seenSignal[i] = true;
                        signalled[i] = now;
                    }
                    if (!seenReady[i] && messages[i]->IsReady()) {
                        seenReady[i] = true;
                        ready[i] = now;
                        if (!seenSignal[i]) {
                            seenSignal[i] = true;
                            signalled[i] = now;
                        }
                        --left;
                    }
                }
            }
        });
        for (const auto& message : messages)
            events.ProcessRenderEventMessage(message);
        for (const auto& message : messages)
            message->WaitForReady();
        stop.store(true);
        observer.join();
        for (std::size_t i = 0; i < signalled.size(); ++i) {
            latencies.push_back(std::chrono::duration<double, std::micro>(ready[i] - signalled[i]).count());
            board_us += std::chrono::duration<double, std::micro>(signalled[i] - issued).count();
            ++renders;
        }
    }
    std::sort(latencies.begin(), latencies.end());
    auto percentile = [&](double p) {
        return latencies.empty() ? 0.0 : latencies[std::min(latencies.size() - 1, static_cast<std::size_t>(p * latencies.size()))];
    };
    const double board = renders ? board_us / static_cast<double>(renders) : 0.0;
    state.counters["p50_us"] = percentile(0.50);
    state.counters["p99_us"] = percentile(0.99);
    state.counters["board_us"] = board;
    state.counters["p99_per_board"] = board > 0 ? percentile(0.99) / board : 0.0;
    state.SetItemsProcessed(static_cast<std::int64_t>(renders));
}

}  // namespace

BENCHMARK(Completion)->Arg(1)->Arg(10)->Arg(40)->UseRealTime()->Unit(benchmark::kMillisecond);

