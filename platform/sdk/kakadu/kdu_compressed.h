// Where the kit reads and writes compressed data: a source of codestream
// bytes and a target that takes them, with a rewrite window through which
// marker segments written early (tile-part lengths, TLM) are filled in later.
#pragma once

#include <cstdint>

typedef std::int64_t kdu_long;
typedef std::uint8_t kdu_byte;
typedef std::uint16_t kdu_uint16;

enum { KDU_SOURCE_CAP_SEQUENTIAL = 1, KDU_SOURCE_CAP_SEEKABLE = 2 };

class kdu_compressed_source {
public:
    virtual ~kdu_compressed_source() = default;
    virtual bool close() { return true; }
    virtual int get_capabilities() { return KDU_SOURCE_CAP_SEQUENTIAL; }
    // Copies at most num_bytes; returns the count copied (0 at the end).
    virtual int read(kdu_byte* buffer, int num_bytes) = 0;
    virtual bool seek(kdu_long offset) { return false; }
    virtual kdu_long get_pos() { return -1; }
    virtual bool set_tileheader_scope(int tnum, int num_tiles) { return false; }
    virtual bool set_precinct_scope(kdu_long unique_id) { return false; }
    virtual int get_scope_flags() { return 0; }
};

class kdu_compressed_target {
public:
    virtual ~kdu_compressed_target() = default;
    virtual bool close() { return true; }
    // False when the bytes do not fit.
    virtual bool write(const kdu_byte* buffer, int num_bytes) = 0;
    // Moves the write position back by backtrack bytes; the bytes written
    // until end_rewrite overwrite earlier output and may not pass the
    // position the rewrite started from.
    virtual bool start_rewrite(kdu_long backtrack) { return false; }
    virtual bool end_rewrite() { return false; }
};
