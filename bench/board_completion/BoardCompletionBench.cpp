// Completion latency of board renders through the board's event context:
// 1, 10 and 40 renders issued at once on the simulated board, each finishing
// after its own delay of 1 to 5 ms (so they finish out of order). One
// waiter thread per render notes when its message is marked ready. The
// latency is that moment less the board's own completion time (issue plus
// the render's delay): it holds the simulated board's wake-up and the
// waiter's wake-up besides ours, so it overstates our share. Counters: p50
// and p99 of that latency in microseconds, the board's mean completion time
// in microseconds, and the median of (ready - issue) / board time.

#include "bench/common/RatioReporter.h"
#include "pcf/pcf/pcf_device_qemhw_utils.h"
#include "platform/board/SimBoard.h"
#include "testing/board/BoardFixture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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
    std::vector<double> ratios;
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
            contexts.push_back(context);
            messages.push_back(
                std::make_shared<QEMHWRenderEventMessage>(std::shared_ptr<const QEMHWRenderContext>(context)));
        }
        std::vector<Clock::time_point> issued(static_cast<std::size_t>(count)), ready(issued.size());
        std::vector<std::thread> waiters;
        for (std::size_t i = 0; i < issued.size(); ++i) {
            waiters.emplace_back([&, i] {
                messages[i]->WaitForReady();
                ready[i] = Clock::now();
            });
        }
        for (std::size_t i = 0; i < issued.size(); ++i) {
            issued[i] = Clock::now();
            sv_render_issue(s.sv, s.render, contexts[i]->GetSvContextHandle(),
                            contexts[i]->GetRenderOverlaped().GetSvOverlapedHandle());
            events.ProcessRenderEventMessage(messages[i]);
        }
        for (auto& waiter : waiters)
            waiter.join();
        for (std::size_t i = 0; i < issued.size(); ++i) {
            const double board = static_cast<double>(delays[i].count());
            const double total = std::chrono::duration<double, std::micro>(ready[i] - issued[i]).count();
            latencies.push_back(total - board);
            ratios.push_back(total / board);
            board_us += board;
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
    std::sort(ratios.begin(), ratios.end());
    state.counters["ready_per_board_p50"] = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
    state.SetItemsProcessed(static_cast<std::int64_t>(renders));
}

}  // namespace

BENCHMARK(Completion)->Arg(1)->Arg(10)->Arg(40)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    std::printf("Completion: no peer (the board's own completion time is the reference); see p50_us, p99_us "
                "against board_us\n");
    return qembench::RunWithRatios(argc, argv);
}

