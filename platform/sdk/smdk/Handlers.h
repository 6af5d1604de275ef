// Handler bases of the Sony MXF SDK layer's reader. The reader returns no
// data: it calls the handlers registered with it, on the thread that called
// the reader, inside the reader's calls.
// - MXFGCEssenceHandler: the elements of each edit unit read, in file order,
//   after asking the handler's filter whether it wants them;
// - MXFSDTICPSystemHandler: the items of the SDTI-CP system item of each edit
//   unit read;
// - MXFMetadataModelHandler (SMDKMetadataHandler): the header metadata;
// - MXFIndexHandler: the index table segments.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

namespace mxflib {
struct IndexSegment;
}

namespace smdk {

// A 16-byte SMPTE universal label.
using ElementKey = std::array<std::uint8_t, 16>;

// Labels equal apart from byte 7 (the version byte).
inline bool SameLabel(const ElementKey& a, const ElementKey& b)
{
    for (int i = 0; i < 16; ++i)
        if (i != 7 && a[i] != b[i])
            return false;
    return true;
}

class MXFGCEssenceHandler {
public:
    virtual ~MXFGCEssenceHandler() = default;
    // True when the handler wants the element of key.
    virtual bool filter(const ElementKey& key) = 0;
    virtual void pictureElement(const ElementKey& key, const std::uint8_t* data, std::uint32_t length) = 0;
    virtual void soundElement(const ElementKey& key, const std::uint8_t* data, std::uint64_t length) = 0;
    virtual void dataElement(const ElementKey& key, const std::uint8_t* data, std::uint32_t length) = 0;
    // Where the handler wants a picture element of length bytes read
    // straight into (pictureElement then gets that memory as its data);
    // null, the default, lets the reader read it into its own buffer.
    virtual std::uint8_t* pictureDestination(const ElementKey&, std::uint64_t) { return nullptr; }
    virtual void beginEditUnit(std::uint64_t) {}
    virtual void endEditUnit(std::uint64_t) {}
};

// One item of a system item: its key and bytes.
struct SystemItem {
    ElementKey key{};
    std::vector<std::uint8_t> bytes;
};

// The picture metadata item of a system item (acquisition metadata sets).
using PictureMetadataItem = SystemItem;

class MXFSDTICPSystemHandler {
public:
    virtual ~MXFSDTICPSystemHandler() = default;
    virtual void systemMetadataPack(const SystemItem&) {}
    virtual void packageMetadata(const SystemItem&) {}
    virtual void pictureMetadata(const PictureMetadataItem&) {}
    virtual void soundMetadata(const SystemItem&) {}
    virtual void dataMetadata(const SystemItem&) {}
    virtual void controlMetadata(const SystemItem&) {}
};

// The root objects of the header metadata handed to model(); the first is
// the Preface (Metadata.h).
class MetadataRoot {
public:
    virtual ~MetadataRoot() = default;
};
using MetadataRootList = std::list<std::shared_ptr<MetadataRoot>>;

class MXFMetadataModelHandler {
public:
    virtual ~MXFMetadataModelHandler() = default;
    virtual void beginMetadata() {}
    virtual void endMetadata() {}
    virtual void model(const MetadataRootList& roots) = 0;
    virtual void primer() {}
};

class SMDKMetadataHandler : public MXFMetadataModelHandler {
};

class MXFIndexHandler {
public:
    virtual ~MXFIndexHandler() = default;
    virtual void beginIndex() {}
    virtual void endIndex() {}
    virtual void indexTableSegment(const mxflib::IndexSegment& segment) = 0;
};

}  // namespace smdk
