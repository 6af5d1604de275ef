// The QuickTime 7 run time as the QuickTime library starts and stops it.
// The movie toolbox of this layer (QuickTimeMovies.h) needs no start-up, so
// every call succeeds; a stand-in run time installed with QtmlSetRuntime
// takes the calls instead (tests use one to exercise the start-up counting
// and a run time that is not installed).
#pragma once

#include <cstdint>

// InitializeQTML's error when the run time is not installed.
constexpr std::int16_t QtmlErrorNotInstalled = -2093;

struct QtmlRuntime {
    std::int16_t (*initializeQtml)(long flags) = nullptr;
    std::int16_t (*enterMovies)() = nullptr;
    std::int16_t (*exitMovies)() = nullptr;
    void (*terminateQtml)() = nullptr;
};

std::int16_t InitializeQTML(long flags);
std::int16_t EnterMovies();
std::int16_t ExitMovies();
void TerminateQTML();

// Installs a stand-in run time (null: none, the default); returns the one
// installed before. Not for use while the run time is started.
const QtmlRuntime* QtmlSetRuntime(const QtmlRuntime* runtime);
