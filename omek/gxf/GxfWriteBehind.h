// GxfWriteBehind: the writes of a GXF recording, gathered into aligned
// blocks in memory and written with unbuffered overlapped I/O
// (qemos::BlockWriter), so that the recording does not wait on each write.
// The writer's blocks, changed ranges and transfers in flight are the
// BlockWriter's; this adds the recording's log lines: a write the disk
// refuses is logged with the system error and fails the recording (every
// later Write and Flush returns false).
//
// Push hands every change to the disk without waiting (the writer does so
// at every map packet, so that a reader of the growing file sees the
// frames up to it). One thread at a time calls Write, Push and Flush (the
// writer holds the clip's lock); the destructor flushes.
#pragma once

#include "platform/os/BlockWriter.h"

#include <cstdint>
#include <string>

class GxfWriteBehind {
public:
    static constexpr std::int64_t kBlock = qemos::BlockWriter::kBlock;
    static constexpr int kBlocks = qemos::BlockWriter::kBlocks;

    // Opens the recording's file (which must exist) for reading and writing,
    // direct where the file system allows it.
    explicit GxfWriteBehind(const std::string& path);
    ~GxfWriteBehind();
    GxfWriteBehind(const GxfWriteBehind&) = delete;
    GxfWriteBehind& operator=(const GxfWriteBehind&) = delete;

    bool IsReady() const { return mWriter.IsReady(); }
    // padding zeros, then count bytes, from offset on.
    bool Write(const std::uint8_t* bytes, int count, std::int64_t offset, int padding);
    // Hands every change held to the disk; false when a write failed.
    bool Push();
    // Writes every change held and waits for the writes; false when one
    // failed, now or before. wholeUnits: the last unit, not yet whole,
    // stays in memory until it is whole or the file ends.
    bool Flush(bool wholeUnits = false);
    // Writes every change (the last unit filled up with zeros), cuts the
    // file to length (at the first refused append when that lies before),
    // makes it durable and closes it; false when any of it or anything
    // before failed. Nothing is taken after it.
    bool Close(std::int64_t length);
    bool Failed() const { return mWriter.Failed(); }
    // Where the first refused write starts in the file (-1: none).
    std::int64_t FailedAt() const { return mWriter.FailedAt(); }

private:
    // Logs the writer's first failure once; returns ok.
    bool Report(bool ok);

    std::string mName;
    qemos::BlockWriter mWriter;
    bool mLogged = false;
};
