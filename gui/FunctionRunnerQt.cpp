/*
 * Runs one function at a time on its own thread, with mRunner as the state shared between that
 * thread and the owner. Its atomic flags carry the cancel request in and the running state out. A
 * finished thread stays in mThread until the next Start or CloseThread joins it.
 */
#include "gui/FunctionRunnerQt.h"

#include "gui/GuiLog.h"

#include <exception>

namespace QemGui {

void FunctionRunner::SetProgress(int percent) const
{
    if (mProgress)
        mProgress(percent);
}

FunctionRunnerQt::FunctionRunnerQt(QObject* parent)
    : QObject(parent), mRunner([this](int percent) { emit ProgressChanged(percent); })
{
}

FunctionRunnerQt::~FunctionRunnerQt()
{
    // Joining here, before the members are destroyed, keeps the worker from using a dead mRunner.
    CloseThread();
}

bool FunctionRunnerQt::Start(FunctionRunner::Function function)
{
    if (mRunner.IsRunning()) {
        QEMGUI_LOG(QemCore::LogWarning, "FunctionRunnerQt::Start - a function is still running");
        return false;
    }
    if (!function) {
        QEMGUI_LOG(QemCore::LogError, "FunctionRunnerQt::Start - no function to run");
        return false;
    }
    if (mThread) {
        // The last run has ended: its thread only needs to be collected.
        mThread->join();
        mThread.reset();
    }
    mRunner.ClearCancel();
    // Set before the thread exists, so that a very short function cannot clear the flag first and
    // have it set again afterwards.
    mRunner.SetRunning(true);
    try {
        mThread = std::make_unique<std::thread>(&FunctionRunnerQt::Run, this, std::move(function));
    } catch (const std::exception& e) {
        mRunner.SetRunning(false);
        QEMGUI_LOG(QemCore::LogError,
                   QStringLiteral("FunctionRunnerQt::Start - no worker thread: %1").arg(QString::fromLocal8Bit(e.what())));
        return false;
    }
    return true;
}

void FunctionRunnerQt::Run(FunctionRunner::Function function)
{
    emit FunctionStarted();
    try {
        // An exception leaving a thread function would end the program. A failure is only logged,
        // and FunctionFinished follows as after success.
        function(mRunner);
    } catch (const std::exception& e) {
        QEMGUI_LOG(QemCore::LogError,
                   QStringLiteral("FunctionRunnerQt - the function failed: %1").arg(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        QEMGUI_LOG(QemCore::LogError, "FunctionRunnerQt - the function failed with an unknown exception");
    }
    // Cleared before the signal, so a receiver on the owner's thread can call Start again from it.
    mRunner.SetRunning(false);
    emit FunctionFinished();
}

void FunctionRunnerQt::Cancel()
{
    mRunner.Cancel();
}

void FunctionRunnerQt::CloseThread()
{
    if (mThread) {
        // Cancelling only sets a flag, so the join lasts until the function returns. The worker
        // itself must not call this, as a thread cannot join itself.
        mRunner.Cancel();
        if (mThread->joinable())
            mThread->join();
        mThread.reset();
    }
    mRunner.SetRunning(false);
}

}  // namespace QemGui
