// The bufstreams of the MPEG writer (platform/sdk/mpegsdk/mpeg_bufstream.h
// describes the record):
//
// - the ring bufstream: an in-memory ring with an output side (an encoder
//   writes into it) and an input side (the multiplexer reads from it); a guard
//   area below the ring keeps chunks that cross the wrap contiguous, so the
//   SDK gets pointers into the ring and data is copied only at the wrap. The
//   ring never blocks: a reserve that does not fit gives null, a copy gives
//   the count that fitted, and a write never reaches the read position.
// - the file bufstream (open_file_buf_write): a buffered writer into one file
//   that can continue in numbered files ("clip.mpg", "clip001.mpg", ...) and,
//   when the multiplexer asks, collects DVD-Video navigation data while
//   writing and fixes up the navigation packs of the written files when it
//   finishes.
//
// Each bufstream is used by one thread.
#pragma once

#include "platform/sdk/mpegsdk/mpeg_bufstream.h"

#include <cstdint>
#include <string>

// The ring: element size 1, capacity a, guard g = chunk - 1 (0 for chunk 0).
struct McRing {
    std::uint8_t* memory = nullptr;
    std::uint32_t byteSize = 0;  // a + g
    std::uint32_t start = 0;     // g
    std::uint32_t read = 0;
    std::uint32_t write = 0;
    std::uint32_t end = 0;       // a + g
    std::uint32_t pending = 0;   // where the last output-side reserve began
};

struct McRingBufstream {
    bufstream_tt output;  // the encoder writes here
    bufstream_tt input;   // the multiplexer reads here
    McRing ring;
    void* owner;
};

// A ring of capacity bytes whose largest contiguous chunk is chunk bytes;
// null when the capacity is below the chunk or memory is short.
McRingBufstream* McRingBufstreamNew(std::uint32_t capacity, std::uint32_t chunk, void* owner);
void McRingBufstreamRelease(McRingBufstream* ring);

// The ring's counts (what usable_bytes answers on each side).
std::uint32_t McRingFreeSpace(const McRing& ring);
std::uint32_t McRingUsedSpace(const McRing& ring);

// Message function of open_file_buf_write: receives its failure texts.
typedef void (*McBufstreamMessage)(const char* text);

// A file bufstream writing file name (UTF-16) through a buffer of bufferSize
// bytes, or null (the reason goes to message and to the media-library log).
bufstream_tt* open_file_buf_write(const char16_t* fileName, std::uint32_t bufferSize, McBufstreamMessage message);
// Finishes a file bufstream of open_file_buf_write before its done: what it
// holds goes to the disk, its file is cut to the bytes written and closed
// and the navigation packs of its files are fixed up. False (logged) when a
// write, the cut, the close or a fix-up failed, now or while writing. Its
// done then has nothing left to do; another bufstream: true.
bool McFileBufstreamFinish(bufstream_tt* bs);
// Whether a write of a file bufstream's files has failed (another
// bufstream: false).
bool McFileBufstreamFailed(bufstream_tt* bs);

// Limits of the navigation tables.
enum : int {
    McNavMaxVobus = 50400,
    McNavMaxCells = 999,
    McNavMaxAudioStreams = 8,
    McNavMaxSubpictureStreams = 32,
};

// UTF-8 <-> UTF-16 for the file names of the bufstreams.
std::u16string McUtf8ToUtf16(const std::string& text);
std::string McUtf16ToUtf8(const std::u16string& text);
