// The file device the SDK layer's reader reads MXF files through: a
// read-only, seekable Boost.Iostreams device over a file descriptor, and the
// shared input stream the reader is handed.
//
// Copies of a device share one open file; the file is closed by close() or
// when the last copy goes.
#pragma once

#include <boost/iostreams/categories.hpp>
#include <boost/iostreams/positioning.hpp>

#include <cstdint>
#include <ios>
#include <istream>
#include <memory>
#include <string>

namespace smdk {

class SmdkFile {
public:
    typedef char char_type;
    struct category : boost::iostreams::input_seekable, boost::iostreams::device_tag, boost::iostreams::closable_tag {
    };

    // Opens name read-only; a failure is logged and leaves the device
    // closed, reading nothing.
    SmdkFile(const std::string& name, std::streamsize bufferSize);

    bool is_open() const;
    std::streamsize buffer_size() const { return mBufferSize; }

    // Up to n bytes at the position; -1 at the end of the file or when closed.
    std::streamsize read(char* buffer, std::streamsize n);
    // A move of 0 from the current position answers the position without
    // touching the file; a failed seek is logged and keeps the position.
    std::streampos seek(boost::iostreams::stream_offset offset, std::ios_base::seekdir way);
    void close();

private:
    struct State;
    std::shared_ptr<State> mState;
    std::streamsize mBufferSize;
};

// The stream over name that the reader takes, read through a buffer of
// bufferSize bytes; null when it cannot be made. A stream over a file that
// did not open is not good().
std::shared_ptr<std::istream> OpenInputStream(const std::string& name, std::streamsize bufferSize);

}  // namespace smdk
