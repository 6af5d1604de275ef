// QemGui::FunctionRunnerQt: runs a function on a worker thread and reports
// its start, progress and end as Qt signals, which reach receivers on the
// GUI thread through queued connections. The function polls its
// QemGui::FunctionRunner for a cancel request and reports progress through
// it.
#pragma once

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace QemGui {

class FunctionRunner {
public:
    using Function = std::function<void(FunctionRunner&)>;
    using ProgressFunction = std::function<void(int)>;

    explicit FunctionRunner(ProgressFunction progress = ProgressFunction()) : mProgress(std::move(progress)) {}

    // Asks the function to stop; it stops when it next checks.
    void Cancel() { mCancelled = true; }
    bool IsCancelled() const { return mCancelled; }
    bool IsRunning() const { return mRunning; }
    void SetRunning(bool running) { mRunning = running; }
    // Called by the function: progress in percent.
    void SetProgress(int percent) const;
    // A new run starts without a pending cancel request.
    void ClearCancel() { mCancelled = false; }

private:
    ProgressFunction mProgress;
    std::atomic<bool> mCancelled{false};
    std::atomic<bool> mRunning{false};
};

class FunctionRunnerQt : public QObject {
    Q_OBJECT
public:
    explicit FunctionRunnerQt(QObject* parent = nullptr);
    // Cancels a running function and waits for its thread.
    ~FunctionRunnerQt() override;

    // Runs function on a new worker thread; false (logged) while an earlier
    // run is still going.
    bool Start(FunctionRunner::Function function);
    bool IsRunning() const { return mRunner.IsRunning(); }
    FunctionRunner& GetRunner() { return mRunner; }

public slots:
    // Asks the function to stop.
    void Cancel();
    // Interrupts the worker thread, waits for it and releases it; the runner
    // is then not running.
    void CloseThread();

signals:
    void ProgressChanged(int percent);
    void FunctionStarted();
    void FunctionFinished();

private:
    void Run(FunctionRunner::Function function);

    FunctionRunner mRunner;
    std::unique_ptr<std::thread> mThread;
};

}  // namespace QemGui
