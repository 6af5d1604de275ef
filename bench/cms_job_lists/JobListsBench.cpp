// A job list of 10,000 jobs applied to a job store (first report: every
// snapshot made and filed; second report: every job found by id, updated and
// moved from the active to the finished index), and a task result of 1,000
// tasks (job, trigger, duration) turned into task records by the task
// handler. Against QDomDocument::setContent of the same answer text (ours
// is handed the parsed document). CPU time of one thread; interleaved, five
// repetitions.
#include "bench/common/RatioReporter.h"
#include "cms/P2P/PeerDescription.h"
#include "cms/browser/core/jobs/Jobs.h"
#include "cms/browser/core/tasks/TaskRecords.h"

#include <QDomDocument>

#include <benchmark/benchmark.h>

namespace {

// Lists with the same number of jobs have the same ids and keys and differ only in the status
// word, which lets a second report refer to the jobs of the first. Job 250 gets id job-250, key
// k250 and progress 50.
QString JobList(int jobs, const char* status)
{
    QString xml = QStringLiteral("<result type=\"joblist\">");
    for (int i = 0; i < jobs; ++i)
        xml += QStringLiteral("<job id=\"job-%1\" key=\"k%1\" type=\"copy\" status=\"%2\" progress=\"%3\" "
                              "creatorpeerid=\"creator\" creatorpeername=\"Creator\" src=\"/media/clip%1.mxf\" "
                              "dest=\"/out/clip%1.mxf\" timecreate=\"2024-03-01 10:00:00\" "
                              "timestart=\"2024-03-01 10:01:00\" timeend=\"2024-03-01 10:02:00\"/>")
                   .arg(i)
                   .arg(QLatin1String(status))
                   .arg(i % 100);
    return xml + QStringLiteral("</result>");
}

// The outer key, bench, is the one TaskResultOurs registers with the handler; change both
// together. Each inner task carries one job, one time event and one duration extension.
QString TaskResult(int tasks)
{
    QString xml = QStringLiteral("<task type=\"result\" key=\"bench\">");
    for (int i = 0; i < tasks; ++i)
        xml += QStringLiteral("<task id=\"t%1\" creatorpeerid=\"creator\" creatorpeername=\"Creator\">"
                              "<job type=\"copy\" runasuser=\"u\"><src content=\"/media/clip%1.mxf\" peerid=\"a\" "
                              "peername=\"A\" start=\"10\" len=\"100\"/><dest folder=\"/out/\" peerid=\"b\" "
                              "peername=\"B\" defrag=\"0\" overwrite=\"1\"/></job>"
                              "<event type=\"time\" start=\"20240301101500\" interval=\"3600\"/>"
                              "<extension type=\"duration\" time=\"013000\"/></task>")
                   .arg(i);
    return xml + QStringLiteral("</task>");
}

// Made anew for each report, inside the timed loops, so its construction counts as part of ours.
cms::P2P::PeerDescription Sender()
{
    return cms::P2P::PeerDescription("Agent", "p", "p", "g", "m", cms::P2P::PeerState::online(), "3.3.0.0", false,
                                     false, QString(), QString(), "127.0.0.1", {});
}

void JobListOurs(benchmark::State& state)
{
    const int jobs = static_cast<int>(state.range(0));
    // Both reports are parsed ahead of the loop; the handler gets only their root elements.
    QDomDocument running, finished;
    running.setContent(JobList(jobs, "running"));
    finished.setContent(JobList(jobs, "finished"));
    for (auto _ : state) {
        // A new store per pass means that the first report finds no jobs. The handler is given
        // pointers to the store and the observers, so it is declared last and destroyed first. All
        // three are destroyed after timing has resumed.
        cms::JobStore store;
        cms::JobObserverList observers;
        cms::JobListHandler handler(&store, &observers);
        handler.SetJobTracking(true);
        handler.OnJobList(cms::Content(), Sender(), running.documentElement());
        handler.OnJobList(cms::Content(), Sender(), finished.documentElement());
        state.PauseTiming();
        // The store is expected to hold no more than FinishedLimit final jobs. When the list is
        // longer than that limit the count must equal the limit, otherwise the number of jobs.
        if (store.Count(cms::JobStatusClass::Final) != std::min(jobs, cms::JobStore::FinishedLimit))
            state.SkipWithError("the finished report did not move the jobs");
        state.ResumeTiming();
    }
    // Each job is applied twice, so 10,000 jobs count as 20,000 items per pass.
    state.SetItemsProcessed(state.iterations() * jobs * 2);
}

void JobListPeer(benchmark::State& state)
{
    const QString text = JobList(static_cast<int>(state.range(0)), "running");
    for (auto _ : state) {
        QDomDocument first, second;
        // The running text is parsed twice, once for each report that ours applies, so both sides
        // count the same number of items.
        benchmark::DoNotOptimize(first.setContent(text));
        benchmark::DoNotOptimize(second.setContent(text));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}


void TaskResultOurs(benchmark::State& state)
{
    const int tasks = static_cast<int>(state.range(0));
    QDomDocument result;
    result.setContent(TaskResult(tasks));
    cms::TaskHandler handler(0);
    auto state0 = std::make_shared<cms::TaskRequestState>();
    {
        // The handler's maps are filled under its mutex. The block releases it before the loop, so
        // ReceivedTask is not called with the lock held.
        QMutexLocker guard(&handler.Mutex());
        // Sets up by hand what links an answer to its request: the key bench leads to request r,
        // and r leads to a state and to the list that collects the results.
        handler.requestByKey.insert("bench", "r");
        handler.statesById.insert("r", state0);
        handler.results.insert("r", std::make_shared<cms::TaskResultList>());
    }
    for (auto _ : state) {
        handler.ReceivedTask(Sender(), result);
        state.PauseTiming();
        {
            QMutexLocker guard(&handler.Mutex());
            cms::TaskResultList& list = *handler.results.value("r");
            // Exactly one result holding all tasks must have arrived. The reference stays valid
            // because the map keeps its own shared pointer to the list.
            if (list.size() != 1 || list.first().tasks.size() != tasks)
                state.SkipWithError("the result did not arrive");
            // Without emptying the list the second pass would find two results and report an
            // error.
            list.clear();
        }
        state.ResumeTiming();
    }
    // One answer is handled per pass, so the items are the tasks themselves, 1,000 for the
    // registered argument.
    state.SetItemsProcessed(state.iterations() * tasks);
}

void TaskResultPeer(benchmark::State& state)
{
    const QString text = TaskResult(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        QDomDocument document;
        benchmark::DoNotOptimize(document.setContent(text));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The argument reaches the functions as state.range(0). Ours and its peer need the same value, or
// they would work on texts of different length.
BENCHMARK(JobListOurs)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(JobListPeer)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(TaskResultOurs)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(TaskResultPeer)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return qembench::RunWithRatios(argc, argv, true);
}
