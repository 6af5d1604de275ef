// MXF files from outside, cut and garbled, through the Sony MXF SDK layer's
// reader: the partition search (random index pack, footer chain, walk),
// index segments, the header metadata with the master metadata queries,
// and the edit-unit walk delivering every element to the handlers, with
// and without an index.
#include "libqemmxf/MxfHelpers.h"
#include "platform/mxflib/Index.h"
#include "platform/sdk/smdk/Acquisition.h"
#include "platform/sdk/smdk/Metadata.h"
#include "platform/sdk/smdk/Reader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

// One object takes the callbacks of all four interfaces and folds what it is given into sum, so
// that the delivered values and bytes are really read.
class Handlers : public smdk::SMDKMetadataHandler,
                 public smdk::MXFSDTICPSystemHandler,
                 public smdk::MXFIndexHandler,
                 public smdk::MXFGCEssenceHandler {
public:
    void model(const smdk::MetadataRootList& roots) override
    {
        // front() below needs a list that is not empty.
        if (roots.empty())
            return;
        // The cast gives null when the first root is not a Preface, and the result is tested
        // before use.
        auto master = smdk::createSMDKMasterMetadata(std::dynamic_pointer_cast<smdk::Preface>(roots.front()));
        if (master) {
            sum += master->getEssenceKind() + master->getAudioChannelCount() + master->getDuration();
            sum += master->getStoredSize().first + master->getAudioSampleRate(0).numerator;
        }
    }
    void pictureMetadata(const smdk::PictureMetadataItem& item) override
    {
        smdk::AcquisitionMetadataList objects;
        smdk::createMXFAcquisitionMetadataModelParser()->parse(objects, item);
        sum += objects.size();
    }
    void indexTableSegment(const mxflib::IndexSegment& segment) override { sum += segment.EditUnitByteCount; }
    // Accepts every key, so no element is turned away on account of its type.
    bool filter(const smdk::ElementKey&) override { return true; }
    void pictureElement(const smdk::ElementKey&, const std::uint8_t* data, std::uint32_t length) override
    {
        Touch(data, length);
    }
    void soundElement(const smdk::ElementKey&, const std::uint8_t* data, std::uint64_t length) override
    {
        Touch(data, length);
    }
    void dataElement(const smdk::ElementKey&, const std::uint8_t* data, std::uint32_t length) override
    {
        Touch(data, length);
    }
    void Touch(const std::uint8_t* data, std::uint64_t length)
    {
        // Reads both ends of the range, so a start or length that leaves the buffer shows up under
        // a sanitizer. With length 0 there is no first byte, and length - 1 would wrap to the
        // largest 64-bit value.
        if (length > 0)
            sum += data[0] + data[length - 1];
    }
    std::uint64_t sum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    // Being static, this loads the dictionary once, on the first input that gets here, and later
    // inputs reuse it.
    static const bool dictionary = QemMxf::LoadFreeMxfDictionary();
    (void)dictionary;
    auto stream = std::make_shared<util::vector_istream>(std::vector<char>(data, data + size));
    auto reader = smdk::createSMDKRandomReader(stream);
    if (!reader)
        return 0;
    auto handlers = std::make_shared<Handlers>();
    // The handlers are set before the first read, as a callback made earlier would have nowhere to
    // go.
    reader->setIndexHandler(handlers);
    reader->setMetadataHandler(handlers);
    reader->setSystemHandler(handlers);
    reader->setEssenceHandler(handlers);
    // No call depends on the outcome of the one before, so damaged index or metadata does not keep
    // the edit units from being tried. An exception that leaves any of them ends the run as a
    // crash.
    reader->readIndex(0);
    reader->readMetadata(-1);
    reader->readMetadata(1);
    reader->readEditUnits(0, 0, 6);
    reader->readEditUnit(0, 3);
    reader->readEditUnit(0, 1000);
    reader->indexedEditUnits();
    return 0;
}
