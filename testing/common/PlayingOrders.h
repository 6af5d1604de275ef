// The orders a user plays a clip in, for the tests that read every frame of
// one open clip as playing, scrubbing and jumping do, and the measure that
// tells which frame of an outside decoder's a picture is.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace qemtest {

struct PlayingOrder {
    std::string name;
    std::vector<int> frames;
};

// Seven orders over the frames 0 .. count - 1: in order, from the middle
// to the end, backwards, by jumps of 7 (each frame once, wrapping round),
// at random (the same every run), each frame twice, and in order again
// (after all the others, on the same clip).
inline std::vector<PlayingOrder> PlayingOrders(int count)
{
    std::vector<int> all(static_cast<std::size_t>(std::max(count, 0)));
    std::iota(all.begin(), all.end(), 0);
    std::vector<PlayingOrder> orders;
    orders.push_back({"in order", all});
    orders.push_back({"from the middle", std::vector<int>(all.begin() + count / 2, all.end())});
    orders.push_back({"backwards", std::vector<int>(all.rbegin(), all.rend())});
    PlayingOrder jumps{"by jumps of 7", {}};
    std::vector<bool> seen(all.size(), false);
    for (int start = 0; start < count; ++start)
        for (int k = start; !seen[static_cast<std::size_t>(k)]; k = (k + 7) % count) {
            seen[static_cast<std::size_t>(k)] = true;
            jumps.frames.push_back(k);
        }
    orders.push_back(jumps);
    PlayingOrder random{"at random", all};
    std::shuffle(random.frames.begin(), random.frames.end(), std::mt19937(20270101u));
    orders.push_back(random);
    PlayingOrder twice{"each frame twice", {}};
    for (int k : all)
        twice.frames.insert(twice.frames.end(), {k, k});
    orders.push_back(twice);
    orders.push_back({"in order again", all});
    return orders;
}

// The sum of squared differences of the bytes at stride steps from first
// (1, 3, 5 ... of 8-bit UYVY: the luma) of two pictures of size bytes.
inline double SquaredDifference(const std::uint8_t* a, const std::uint8_t* b, std::size_t size,
                                std::size_t first = 1, std::size_t stride = 2)
{
    double sum = 0;
    for (std::size_t i = first; i < size; i += stride) {
        const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
        sum += d * d;
    }
    return sum;
}

// Whether picture (size bytes) is nearer to frame k of reference (frames of
// size bytes one after the other) than to frames k - 1 and k + 1: a
// reader one frame late or early fails it. False when reference does not
// hold frame k.
inline bool NearestToItsOwnFrame(const std::uint8_t* picture, std::size_t size, const std::string& reference,
                                 int k, std::size_t first = 1, std::size_t stride = 2)
{
    const std::size_t frames = size ? reference.size() / size : 0;
    if (k < 0 || static_cast<std::size_t>(k) >= frames)
        return false;
    const auto frame = [&](int n) { return reinterpret_cast<const std::uint8_t*>(reference.data()) + size * n; };
    const double own = SquaredDifference(picture, frame(k), size, first, stride);
    for (int n : {k - 1, k + 1})
        if (n >= 0 && static_cast<std::size_t>(n) < frames &&
            SquaredDifference(picture, frame(n), size, first, stride) <= own)
            return false;
    return true;
}

}  // namespace qemtest
