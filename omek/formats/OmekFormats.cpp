// The list of the media library's modules: one line per descriptor. A new
// format module adds its line here and touches nothing else outside its
// folder (omek/io/OmekFormatRegistry.h says how to write one).

#include "omek/formats/OmekFormats.h"

#include "omek/aafseq/OmekMxfAmtSequence.h"
#include "omek/avid/OmekMxfAmtConfig.h"
#include "omek/client/OmekClientConfig.h"
#include "omek/codec/AvcIntraConfig.h"
#include "omek/codec/McMpegEncoder.h"
#include "omek/codec/OmekFFMedia.h"
#include "omek/codec/OmekJpc.h"
#include "omek/codec/OmekMediastream.h"
#include "omek/codec/OmekMetadataClipEffect.h"
#include "omek/codec/OmekMpeg.h"
#include "omek/codec/OmekMpegExt.h"
#include "omek/codec/OmekWMV.h"
#include "omek/container/OmekAiff.h"
#include "omek/container/OmekDv.h"
#include "omek/container/OmekAvatar.h"
#include "omek/container/OmekIpcmq.h"
#include "omek/container/OmekLxf.h"
#include "omek/container/OmekMetaClip.h"
#include "omek/container/OmekAS02Clip.h"
#include "omek/container/OmekMpgx.h"
#include "omek/container/OmekScc.h"
#include "omek/container/OmekMute.h"
#include "omek/container/OmekRawContainer.h"
#include "omek/container/OmekWave.h"
#include "omek/gxf/OmekGxf.h"
#include "omek/image/OmekArriRaw.h"
#include "omek/image/OmekBlack.h"
#include "omek/image/OmekBmp.h"
#include "omek/image/OmekJp2k.h"
#include "omek/image/OmekCine.h"
#include "omek/image/OmekCineon.h"
#include "omek/image/OmekDng.h"
#include "omek/image/OmekDpx.h"
#include "omek/image/OmekExr.h"
#include "omek/image/OmekGfl.h"
#include "omek/image/OmekJpeg.h"
#include "omek/image/OmekPng.h"
#include "omek/image/OmekPvfs.h"
#include "omek/image/OmekR3D.h"
#include "omek/image/OmekRaw.h"
#include "omek/image/OmekRed.h"
#include "omek/image/OmekRmf.h"
#include "omek/image/OmekSgi.h"
#include "omek/image/OmekStill.h"
#include "omek/image/OmekTga.h"
#include "omek/image/OmekTiff.h"
#include "omek/image/OmekYuv.h"
#include "omek/io/OmekConfig.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/kits/OmekMxf.h"
#include "omek/pixel/OmekLut.h"
#include "omek/kits/OmekMxfSmdk.h"
#include "omek/kits/OmekVIVEv.h"
#include "omek/mxfclip/OmekAuxMxf.h"
#include "omek/mxfclip/OmekFreeMxf.h"
#include "omek/mxfclip/OmekFreeMxfWriter.h"
#include "omek/mxfclip/OmekFreeMxfWriterOp1a.h"
#include "omek/mxfclip/OmekFreeMxfWriterXdcam.h"
#include "omek/mxfclip/OmekFreeMxfWriterXavc.h"
#include "omek/mxfclip/OmekFreeMxfWriterOp1aMpeg.h"
#include "omek/mxfclip/OmekFreeMxfWriterAs02Essence.h"
#include "omek/mxfclip/OmekFreeMxfWriterAs11.h"
#include "omek/mxfclip/OmekFreeMxfWriterTimedText.h"
#include "omek/quicktime/OmekQT.h"
#include "libqemfilemodification/OmekModify.h"

#include <mutex>

namespace {

using Descriptor = const OmekFormatModule& (*)();

const Descriptor gModules[] = {
    OmekGflFormat,
    OmekR3DFormat,
    OmekRedFormat,
    OmekCineFormat,
    OmekArriRawFormat,
    OmekDpxFormat,
    OmekDngFormat,
    OmekCineonFormat,
    OmekMxfFormat,
    OmekGxfFormat,
    OmekAuxMxfFormat,
    OmekVIVEvFormat,
    OmekVIVEvXDCamIMXFormat,
    OmekVIVEvXDCamHDFormat,
    OmekVIVEvP2Format,
    OmekVIVEvXDCamDVFormat,
    OmekVIVEvOP1aDNxHDFormat,
    OmekVIVEvOP1aDVCProFormat,
    OmekVIVEvOP1aXDCamEXFormat,
    OmekVIVEvOP1aAVCIntraFormat,
    OmekVIVEvOP1aJp2kFormat,
    OmekVIVEvOP1aMPEG2Format,
    OmekFreeMxfFormat,
    OmekFreeMxfWriter::Format,
    OmekFreeMxfWriterOp1aAVCIntraFormat,
    OmekFreeMxfWriterOp1aAvcProxyFormat,
    OmekFreeMxfWriterOp1aHdf1Format,
    OmekFreeMxfWriterOp1aHdf2Format,
    OmekFreeMxfWriterOp1aHdf3Format,
    OmekFreeMxfWriterXdcamhdFormat,
    OmekFreeMxfWriterXdcamimxFormat,
    OmekFreeMxfWriterXdcamdvFormat,
    OmekFreeMxfWriterXavcFormat,
    OmekFreeMxfWriterOp1aImxFormat,
    OmekFreeMxfWriterMpeg2Format,
    OmekFreeMxfWriterAs02EssenceFormat,
    OmekFreeMxfWriterImfEssenceFormat,
    OmekFreeMxfWriterAs11Format,
    OmekFreeMxfWriterOp1aTimedTextFormat,
    OmekQTFormat,
    avcintra::Format,
    OmekMetaClipFormat,
    OmekAS02ClipFormat,
    OmekMpegFormat,
    mcmpeg::Encoder::Format,
    OmekTiffFormat,
    OmekClientConfigFormat,
    OmekMxfAmtFormat,
    OmekMxfAmtSequenceFormat,
    OmekExrFormat,
    OmekLxfFormat,
    OmekMpgxFormat,
    OmekMxfSmdkFormat,
    OmekFFMediaFormat,
    OmekFFMediaMP4Format,
    OmekFFMediaMTSFormat,
    OmekFFMediaAVIFormat,
    OmekMediastreamFormat,
    OmekTgaFormat,
    OmekWaveFormat,
    OmekRf64Format,
    OmekMuteFormat,
    OmekAiffFormat,
    OmekDvFormat,
    OmekMpegExtFormat,
    OmekWMVFormat,
    OmekSccFormat,
    OmekYuv8Format,
    OmekYuv10Format,
    OmekYuv16Format,
    OmekRawFormat,
    OmekPvfsFormat,
    OmekBmpFormat,
    OmekSgiFormat,
    OmekJpegFormat,
    OmekJp2kCodecModule,
    OmekPngFormat,
    OmekJp2Format,
    OmekJpcFormat,
    OmekBlackFormat,
    OmekStillFormat,
    OmekRmfFormat,
    OmekRawContainerFormat,
    OmekJsFormat,
    OmekIpcmqFormat,
    OmekAvatarFormat,
    OmekModifyFormat,
};

}  // namespace

void OmekFormats::RegisterAll()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (const Descriptor descriptor : gModules)
            OmekFormatRegistry::Register(descriptor());
        // Effects read the extension headers of metadata clips.
        OmekEffect::SetMetadataSourceFactory(&OmekMetadataClipEffect::Create);
        // The MXF reader finds the sound files of OP-Atom video by the
        // toolkit modules' names.
        OmekFreeMxf::AudioFileNaming naming;
        naming.opAtom = [](std::string& path, int index) { return OmekVIVEv::CreateAdditionalFileName(path, index); };
        naming.p2 = &OmekVIVEv::CreateP2AudioFileName;
        naming.gfcam = &OmekVIVEv::CreateGFCamAudioFileName;
        OmekFreeMxf::SetAudioFileNaming(naming);
        // Effect byte files may be PNG images or resources of MXF
        // timed-text files.
        OmekEffectFiles::SetPngDecoder(&OmekPng::DecodeToBmp32);
        OmekEffectFiles::SetSubtitleReader(&OmekMxf::ReadSubtitleResource);
        OmekConfigReadStartupFiles();
    });
}
