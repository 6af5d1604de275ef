// The store header of the partitioned video store: the input is the start
// of a store file. The store library reads its header block, describes it
// and reads the first frame's components through the offsets it names;
// every read stays within the buffer it was given.
#include "omek/image/qemfile.h"
#include "qemcore/Blob.h"

#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    const int fd = memfd_create("store", 0);
    if (fd < 0)
        return 0;
    if (write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        return 0;
    }
    const std::string name = "/proc/self/fd/" + std::to_string(fd);
    QemFileStore* store = qemfile_open(name.c_str(), 0, 0, 0, 0);
    if (store) {
        if (qemfile_header_read(store) == QEMFILE_OK) {
            unsigned char header[QEMFILE_HEADER_SIZE];
            qemfile_header_get(store, header);
            std::string summary;
            qemfile_dump(store, summary);
            QemCore::Blob buffer(65536);
            for (int component = 0; component < 6; ++component)
                for (int frame : { -1, 0, 1 })
                    qemfile_read(store, frame, buffer.data, 65536, component, nullptr);
            qemfile_read(store, 0, buffer.data + 3, 1000, QEMFILE_VIDEO, nullptr);
        }
        qemfile_close(store);
    }
    close(fd);
    return 0;
}
