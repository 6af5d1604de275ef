// The reader of the Sony MXF SDK layer: random access to the edit units of
// an MXF file read through a seekable input stream (SmdkFile.h). It finds
// the partitions (random index pack, partition chain, or a walk of the
// file), their index table segments and the file's final header metadata,
// and locates edit units through the index (constant or variable edit-unit
// sizes), or, without one, by walking the essence: a content package
// starts at each repetition of the key of the file's first essence element.
// Header metadata and index segments are parsed by the MXF layer; the
// header metadata needs its dictionary loaded by the program.
//
// What it finds goes to the registered handlers (Handlers.h); every
// operation answers false, logged, when the file does not give what it
// asked for. A reader is used by one thread at a time.
#pragma once

#include "platform/sdk/smdk/Handlers.h"

#include <cstdint>
#include <istream>
#include <memory>

namespace smdk {

class SMDKRandomReader {
public:
    virtual ~SMDKRandomReader() = default;

    virtual void setIndexHandler(const std::shared_ptr<MXFIndexHandler>& handler) = 0;
    virtual void setMetadataHandler(const std::shared_ptr<MXFMetadataModelHandler>& handler) = 0;
    virtual void setSystemHandler(const std::shared_ptr<MXFSDTICPSystemHandler>& handler) = 0;
    virtual void setEssenceHandler(const std::shared_ptr<MXFGCEssenceHandler>& handler) = 0;

    // Hands every index table segment of the file to the index handler
    // (start: the first edit unit of interest; segments are delivered
    // whole).
    virtual bool readIndex(std::int64_t start) = 0;
    // Hands the header metadata to the metadata handler's model(): of the
    // partition with that number (in file order), or, for -1, the file's
    // final metadata (a closed header partition, else the footer's, else the
    // last closed partition with metadata, else the header's).
    virtual bool readMetadata(std::int64_t partition) = 0;
    // Delivers all elements of edit unit (of edit units first to first +
    // count - 1, in order) to the handlers. track is reserved (0).
    virtual bool readEditUnit(int track, std::int64_t editUnit) = 0;
    virtual bool readEditUnits(int track, std::int64_t first, std::int64_t count) = 0;

    // Edit units the index covers; -1 without an index.
    virtual std::int64_t indexedEditUnits() = 0;
};

// A reader over stream; null (logged) when the stream is missing or not
// good, or holds no header partition within its first 65536 bytes.
std::shared_ptr<SMDKRandomReader> createSMDKRandomReader(const std::shared_ptr<std::istream>& stream);

}  // namespace smdk
