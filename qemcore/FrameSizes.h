// Fixed frame sizes in bytes of intra-frame and constant-bit-rate video
// formats. Every function gives 0 for a combination it does not know.
#pragma once

#include <cstdint>

// AVC-Intra class 50, 100 or 200 at a picture height (below 1080: the
// 720-line sizes) and a rate of the 59.94 Hz or the 50 Hz family.
std::int32_t AvcIntraFrameSize(std::int32_t avcIntraClass, std::int32_t height, double framesPerSecond);
// DV at 25, 50 or 100 Mbit/s; 100 Mbit/s 1280x720 takes the 50 Mbit/s sizes.
std::int32_t DvFrameSize(std::int32_t megabitsPerSecond, std::int32_t width, std::int32_t height,
                         double framesPerSecond);
// The frame size of a VC-3 compression ID.
std::int32_t FixedFrameSizeForSubformat(std::int32_t compressionId);
// Bytes per frame of a constant bit rate: Mbit/s x 1000000 / fps / 8.
std::int32_t CbrFrameSize(double megabitsPerSecond, double framesPerSecond);
