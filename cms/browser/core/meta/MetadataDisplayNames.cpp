#include "cms/browser/core/meta/MetadataDisplayNames.h"

#include "cms/browser/core/meta/Markers.h"

#include <QObject>

namespace cms {

namespace {

QHash<QString, QString>& Table()
{
    static QHash<QString, QString> table;
    return table;
}

struct Entry {
    const char* key;
    const char* label;
};

struct Group {
    const char* prefix;
    std::initializer_list<Entry> entries;
};

// The key prefix of each group, then the rest of each key and its label.
const Group kGroups[] = {
    {"",
     {{"FileName", "File Name"},
      {"FileType", "File Format"},
      {"FilePath", "File Path"},
      {"Path", "File Path"},
      {"Resolution", "Resolution"},
      {"AspectRatio", "Aspect Ratio"},
      {"FrameRate", "Frame Rate"},
      {"FirstTc", "TC Start"},
      {"LastTc", "TC End"},
      {"FirstKc", "KC Start"},
      {"LastKc", "KC End"},
      {"Duration", "Duration"},
      {"type", "Type"},
      {"LastModified", "Modification"},
      {"ColorDepth", "Color Depth"},
      {"ColorMode", "Color Mode"},
      {"AudioChannelCount", "Audio Channels"},
      {"AudioSamplerate", "Audio Sample Rate"},
      {"AudioBitDepth", "Audio Bit Depth"},
      {"AudioSamples", "Audio Samples"},
      {"Name", "Name"},
      {"FrameCount", "Frame Count"},
      {"Width", "Width"},
      {"Height", "Height"},
      {"FieldMode", "Field Mode"},
      {"FieldDominance", "Field Dominance"},
      {"Range", "Range"},
      {"Gamma", "Gamma"},
      {"Sampling", "Sampling"},
      {"AlphaDepth", "Alpha Depth"},
      {"Defrag", "Defrag"},
      {"DiskSize", "Size"},
      {"FilmGauge", "Film Gauge"},
      {"FileCount", "File Count"},
      {"TcFrameRate", "TC Frame Rate"},
      {"FirstFrame", "First Frame"},
      {"LastFrame", "Last Frame"},
      {"ScreenWidth", "Screen Width"},
      {"ScreenHeight", "Screen Height"},
      {"PeerId", "Peer ID"},
      {"PeerName", "Peer Name"},
      {"PixelRatio", "Pixel Ratio"},
      {"ReelName", "Reel Name"},
      {"Owner", "Owner"},
      {"FileSubType", "File sub type"},
      {"DetectedTime", "Time of detection"},
      {"XDCAMTargetMaterialStatus", "XDCAM Material Status"},
      {"P2ShotMark", "P2 Shot Mark"},
      {"ArchivingDate", "Archiving Date"},
      {"VolumeName", "Volume Name"},
      {"VolumeUuid", "Volume Uuid"}}},
    {"dpx.file.",
     {{"offsetimage.hexcode", "Offset Image"},
      {"version.ascii.8", "DPX Version"},
      {"filesize.hexcode", "File Size"},
      {"dittokey.uint32", "Dittokey"},
      {"size_generic.hexcode", "Size Generic"},
      {"size_industry.hexcode", "Size Industry"},
      {"size_user.hexcode", "Size User"},
      {"filename.ascii.100", "File Name"},
      {"creationtime.timestring", "Creation Time"},
      {"creator.ascii.100", "Creator"},
      {"projectname.ascii.200", "Project Name"},
      {"copyright.ascii.200", "Copyright"}}},
    {"dpx.image.",
     {{"orientation.integer", "Orientation"},
      {"orientation.uint32", "Orientation"},
      {"channels.integer", "Channels"},
      {"channels.uint32", "Channels"},
      {"linesperimage.integer", "Lines per image"},
      {"linesperimage.uint32", "Lines per image"},
      {"pixelsperline.integer", "Pixels per line"},
      {"pixelsperline.uint32", "Pixels per line"}}},
    {"dpx.imagechannel-0.",
     {{"signed.integer", "Signed"},
      {"signed.uint32", "Signed"},
      {"lowdata.integer", "Low Data"},
      {"lowdata.uint32", "Low Data"},
      {"lowquantity.float", "Low Quantity"},
      {"highdata.integer", "High Data"},
      {"highdata.uint32", "High Data"},
      {"highquantity.float", "High Quantity"},
      {"descriptor.integer", "Descriptor"},
      {"descriptor.uint32", "Descriptor"},
      {"transfer.integer", "Transfer"},
      {"transfer.uint32", "Transfer"},
      {"colorimetric.integer", "Colorimetric"},
      {"colorimetric.uint32", "Colorimetric"},
      {"bitdepth.integer", "Bit Depth"},
      {"bitdepth.uint32", "Bit Depth"},
      {"packing.integer", "Packing"},
      {"packing.uint32", "Packing"},
      {"encoding.integer", "Encoding"},
      {"encoding.uint32", "Encoding"},
      {"dataoffset.hexcode", "Data Offset"},
      {"endoflinepad.integer", "End of line"},
      {"endoflinepad.uint32", "End of line"},
      {"endofimagepad.integer", "End of image"},
      {"endofimagepad.uint32", "End of image"},
      {"description.ascii.32", "Description"}}},
    {"dpx.source.",
     {{"xoffset.integer", "xoffset"},
      {"xoffset.int32", "xoffset"},
      {"yoffset.integer", "yoffset"},
      {"yoffset.int32", "yoffset"},
      {"xcenter.float", "xcenter"},
      {"ycenter.float", "ycenter"},
      {"xoriginalsize.integer", "xoriginalsize"},
      {"xoriginalsize.uint32", "xoriginalsize"},
      {"yoriginalsize.integer", "yoriginalsize"},
      {"yoriginalsize.uint32", "yoriginalsize"},
      {"filename.ascii.100", "Filename"},
      {"filetime.timestring", "Filetime"},
      {"inputdevicename.ascii.32", "Input Device Name"},
      {"inputserialnr.ascii.32", "Input Serial Nr."},
      {"aspectratio.double", "Aspect Ratio"},
      {"xscannedsize.float", "xscannedsize"},
      {"yscannedsize.float", "yscannedsize"}}},
    {"dpx.film.",
     {{"keycode.ascii.keycode", "Keycode"},
      {"format.ascii.32", "Format"},
      {"framenumber.integer", "Frame Number"},
      {"framenumber.uint32", "Frame Number"},
      {"framecount.integer", "Frame Count"},
      {"framecount.uint32", "Frame Count"},
      {"heldcount.integer", "Held Count"},
      {"heldcount.uint32", "Held Count"},
      {"framerate.float", "Frame Rate"},
      {"shutterangle.float", "Shutter Angle"},
      {"frameid.ascii.32", "Frame Id"},
      {"slateinfo.ascii.100", "Slate Info"}}},
    {"dpx.television.",
     {{"timecode.timecode", "Timecode"},
      {"userbytes.hexcode", "Userbytes"},
      {"interlace.integer", "Interlace"},
      {"interlace.uint32", "Interlace"},
      {"fieldnumber.integer", "Field Number"},
      {"fieldnumber.uint32", "Field Number"},
      {"videosignal.integer", "Video Signal"},
      {"videosignal.uint32", "Video Signal"},
      {"horizontalfreq.float", "Horizontal Freq."},
      {"verticalfreq.float", "Vertical Freq."},
      {"framerate.float", "Frame Rate"},
      {"timeoffset.float", "Time Offset"},
      {"gamma.float", "Gamma"},
      {"blacklevel.float", "Black Level"},
      {"blackgain.float", "Black Gain"},
      {"breakpoint.float", "Breakpoint"},
      {"whitelevel.float", "White Level"},
      {"integrationtime.float", "Integration Time"},
      {"reelname.ascii.76", "Reelname"}}},
    {"r3d.frame.",
     {{"timecode_edge.timecode", "Edge Timecode"},
      {"timecode_absolute.timecode", "Absolute Timecode"},
      {"timecode_start.timecode", "Start Timecode"}}},
    {".group.",
     {{"file", "File"},
      {"image", "Image"},
      {"imagechannel-0", "Image Channel 0"},
      {"source", "Source"},
      {"film", "Film"},
      {"television", "Television"},
      {"frame", "Frame"}}},
};

}  // namespace

const QHash<QString, QString>& MetadataDisplayNames()
{
    return Table();
}

void FillMetadataDisplayNames()
{
    QHash<QString, QString>& table = Table();
    if (!table.isEmpty())
        return;
    for (const Group& group : kGroups)
        for (const Entry& entry : group.entries)
            table.insert(QLatin1String(group.prefix) + QLatin1String(entry.key), QObject::tr(entry.label));
}

void BuildDefaultMetadataViewLayout()
{
    FillMetadataDisplayNames();
}

}  // namespace cms
