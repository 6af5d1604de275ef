// The QuickTime 7 run time as the QuickTime library starts and stops it.
// This platform has no QuickTime run time: InitializeQTML answers
// QtmlErrorNotInstalled (logged) until a stand-in run time is installed with
// QtmlSetRuntime (tests use one to exercise the start-up counting).
#pragma once

#include <cstdint>

// InitializeQTML's error when no run time is installed.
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
