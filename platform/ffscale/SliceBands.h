// Work on the rows of a decoded picture shared among the slice threads of
// the codec that decoded it (idle between its pictures), as its slices were
// decoded, for the codec layers that convert pictures after their decode.
#pragma once

#include <functional>

struct AVCodecContext;

// Runs rows(first, end) over bands of rows that together make [0, height),
// on the codec's slice threads when it has more than one, else on this
// thread; returns once every band is done. What the bands write is seen
// by the caller afterwards, whatever the codec's own synchronisation shows
// to a race detector.
void RunInRowBands(AVCodecContext* codec, int height, const std::function<void(int first, int end)>& rows);
