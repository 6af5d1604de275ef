/*
 * Wraps JPEG 2000 code streams for an MXF file, one per frame and of varying size.
 * CreateEssenceSource() passes the first code stream to BuildEssenceDescriptor(), which copies it
 * into a chunk and lets a sub-parser derive the descriptor under the type's write options. Source
 * and descriptor are stored together, or not at all.
 */
#include "omek/mxfclip/OmekMxfEssenceJ2k.h"

#include "omek/mxfclip/OmekFreeMxfLibExtension.h"
#include "omek/mxfclip/OmekMxfClipLog.h"

#include <memory>
#include <new>

#define J2K_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_MXF_ESSENCE_J2K_SOURCE text)

EssenceSourceJ2k::EssenceSourceJ2k(mxflib::Rational editRate) : QemMxf::MxfEssenceSource(mxflib::MDObjectPtr(), editRate)
{
    SetGCEssenceType(0x15);
    SetGCElementType(0x08);
    mBerSize = 4;
}

EssenceTypeJ2k::EssenceTypeJ2k(OmekIo* clip) : OmekMxfEssenceTypeVideo(clip)
{
    mTrackCount = 1;
    // Compressed frames differ in length, so the source reports 0 bytes per edit unit.
    mIsCbr = false;
    mName = "JPEG2000 video essence";
}

bool EssenceTypeJ2k::CreateEssenceSource(mxflib::Rational editRate, int, const mxflib::UInt8* buffer,
                                         mxflib::Int32 filledSize)
{
    std::shared_ptr<EssenceSourceJ2k> source(new (std::nothrow) EssenceSourceJ2k(editRate));
    if (!source) {
        J2K_ERROR("EssenceTypeJ2k::CreateEssenceSource - new EssenceSourceJ2k() failed");
        return false;
    }
    mxflib::MDObjectPtr descriptor = BuildEssenceDescriptor(editRate, buffer, filledSize);
    if (!descriptor) {
        J2K_ERROR("EssenceTypeJ2k::CreateEssenceSource - BuildEssenceDescriptor() failed!");
        return false;
    }
    // Nothing is stored until the descriptor exists; on a failure above, the shared pointer frees
    // the source and the lists stay as they were.
    mEssenceSources.push_back(source);
    mDescriptors.push_back(descriptor);
    return true;
}

mxflib::MDObjectPtr EssenceTypeJ2k::BuildEssenceDescriptor(mxflib::Rational editRate, const mxflib::UInt8* buffer,
                                                           mxflib::Int32 filledSize)
{
    mxflib::DataChunkPtr data(new (std::nothrow) mxflib::DataChunk());
    // A size of zero or less passes and leaves the chunk empty for the parser to judge; a positive
    // size with a null buffer, or a failed copy, ends the build.
    if (!data || (filledSize > 0 && (!buffer || !data->Set(static_cast<std::size_t>(filledSize), buffer)))) {
        J2K_ERROR("EssenceTypeJ2k::BuildEssenceDescriptor - new DataChunk() failed");
        return mxflib::MDObjectPtr();
    }
    std::unique_ptr<mxflib::QEMJP2K_EssenceSubParser> parser(new (std::nothrow) mxflib::QEMJP2K_EssenceSubParser(mpClip));
    if (!parser) {
        J2K_ERROR("EssenceTypeJ2k::BuildEssenceDescriptor - new QEMJP2K_EssenceSubParser() failed");
        return mxflib::MDObjectPtr();
    }
    // Edit rate and write options have to reach the parser before BuildDescriptorFromCodeStream()
    // runs, since that call produces the finished descriptor. Changing an option on the type later
    // does not alter a descriptor already built.
    parser->SetEditRate(editRate);
    parser->SetWriteTransferCharacteristic(mWriteTransferCharacteristic);
    parser->SetWriteCodingEquations(mWriteCodingEquations);
    parser->SetWriteColorPrimaries(mWriteColorPrimaries);
    parser->SetWriteColorRange(mWriteColorRange);
    parser->SetWriteColorSiting(mWriteColorSiting);
    parser->SetWriteJ2CLayout(mWriteJ2CLayout);
    parser->SetWriteScanningDirection(mWriteScanningDirection);
    parser->SetWriteCodingStyleDefault(mWriteCodingStyleDefault);
    mxflib::MDObjectPtr d = parser->BuildDescriptorFromCodeStream(data);
    // Null is logged and handed on; CreateEssenceSource() turns it into a failure.
    if (!d)
        J2K_ERROR("EssenceTypeJ2k::BuildEssenceDescriptor - p_parser->BuildDescriptorFromCodeStream() failed");
    return d;
}
