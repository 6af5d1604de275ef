// Visibility of scoutlink's exported class interface. The library is built
// with hidden visibility; only what carries QEMWSDD_EXPORT crosses its
// boundary (the classes and functions a program uses), everything else
// (worker threads, gSOAP, the logging plug-in) stays inside.
#pragma once

#define QEMWSDD_EXPORT __attribute__((visibility("default")))
