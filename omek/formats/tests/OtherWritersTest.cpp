// Files other writers make, opened as a user opens them: GStreamer's MXF
// (MPEG-2 with sound, its sequence header in the first picture only, DNxHD,
// H.264, sound alone), MOV, MP4, transport and program streams, written by
// gst-launch-1.0 at test time; ffmpeg's MOVs whose pictures end before
// their sound, whose sound ends inside the last picture, and fragmented
// MOVs and MP4s; and MXF files built here byte by byte from the MXF standard in the
// structures bmx and Avid write (OP-Atom pictures and sound with the tape
// or import package their file package names, OP-Atom whose start timecode
// is only in the material package, an AS-02 bundle whose version file names
// its components under libMXF's label of the URL string, frame-wrapped OP1a
// sound alone, PCM OP-Atom under the plain OP-Atom label).
//
// Each file opens with the facts ffprobe gives (pictures, size, rate, start
// timecode) and plays in order with ffmpeg's pictures (each nearer to
// ffmpeg's decode of its own frame than of the frames beside it), then
// backwards and by jumps, each on a fresh clip, with the pictures it gave
// in order; its sound has ffmpeg's length, in order equals ffmpeg's decode
// (silence past the stored sound), and backwards and by jumps what it gave
// in order. A file the product cannot read is refused with the reason, and
// no clip is handed out.
//
// The files and ffmpeg's decode of them are made once for the tests of a
// row, in a folder beside this program (SharedFixture, PlayingTable.h).
#include "omek/formats/OmekFormats.h"
#include "omek/io/OmekConfig.h"
#include "omek/io/OmekErrorList.h"
#include "omek/io/OmekIoFactory.h"
#include "omek/io/omek_io.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"
#include "testing/common/TransferFaults.h"

#include "MxfKlvFixtures.h"
#include "PlayingTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace playing;

// ---------------------------------------------------------------------------
// Makers

// A GStreamer pipeline (the row's encode), its sink writing "{out}".
std::string MakeWithGstreamer(const Row& row, const std::string& path)
{
    std::string pipeline = row.encode;
    const std::size_t at = pipeline.find("{out}");
    if (at == std::string::npos)
        return "the pipeline names no output";
    pipeline.replace(at, 5, "'" + path + "'");
    const std::string command = "gst-launch-1.0 -q " + pipeline + " 2>&1";
    const std::string out = qemtest::CommandOutput(command);
    if (!std::filesystem::exists(path) || std::filesystem::file_size(path) == 0)
        return command + ": " + out;
    return "";
}

// ffmpeg's DV frames of the row's pictures (IEC 61834, 4:2:0, 625 lines),
// kFrames of them.
std::string DvFrames(const Row& row, const std::string& scratch)
{
    const std::string out = qemtest::CommandOutput("ffmpeg -v error -y " + PictureSource(row) + " -t " + Length(row) +
                                                   " -c:v dvvideo -pix_fmt yuv420p -f rawvideo '" + scratch + "' 2>&1");
    const std::string frames = qemtest::ReadFile(scratch);
    std::remove(scratch.c_str());
    if (!out.empty() || frames.size() != std::size_t(kFrames) * klvfixture::kDvFrameBytes)
        return std::string();
    return frames;
}

std::string WriteBytes(const std::string& path, const klvfixture::Bytes& bytes)
{
    return qemtest::WriteFile(path, std::string(bytes.begin(), bytes.end())) ? "" : "the file is not written";
}

std::string MakeAtom(const Row& row, const std::string& path, const klvfixture::AtomSpec& spec)
{
    const std::string frames = DvFrames(row, path + ".dv");
    if (frames.empty())
        return "ffmpeg makes no DV frames";
    return WriteBytes(path, klvfixture::DvAtom(frames, spec));
}

// Avid's and bmx's tape package: its timecode starts at 0, the file
// package's clip starts at 10:00:00:00 in it.
std::string MakeAtomWithTape(const Row& row, const std::string& path)
{
    klvfixture::AtomSpec spec;
    spec.lower = klvfixture::Lower::Tape;
    spec.lowerName = "TAPE01";
    spec.lowerTimecode = 0;
    spec.startPosition = 10 * 3600 * 25;
    return MakeAtom(row, path, spec);
}

// An import package whose timecode starts at 01:00:00:00, the clip 2 s in.
std::string MakeAtomWithImport(const Row& row, const std::string& path)
{
    klvfixture::AtomSpec spec;
    spec.lower = klvfixture::Lower::Import;
    spec.lowerName = "import.mov";
    spec.lowerTimecode = 3600 * 25;
    spec.startPosition = 50;
    return MakeAtom(row, path, spec);
}

// bmx's OP-Atom without a tape: the start timecode only in the material
// package.
std::string MakeAtomTimecodeInMaterial(const Row& row, const std::string& path)
{
    klvfixture::AtomSpec spec;
    spec.materialTimecode = true;
    spec.materialStart = 10 * 3600 * 25;
    return MakeAtom(row, path, spec);
}

// Avid's and bmx's OP-Atom sound with its tape package: the clip starts at
// 10:00:00:00 of the tape, in samples.
std::string MakeSoundAtomWithTape(const Row& row, const std::string& path)
{
    const std::string scratch = path + ".pcm";
    const std::string out = qemtest::CommandOutput("ffmpeg -v error -y " + SoundSource(row.channels) + " -t " +
                                                   Length(row) + " -f s16le -c:a pcm_s16le '" + scratch + "' 2>&1");
    const std::string samples = qemtest::ReadFile(scratch);
    std::remove(scratch.c_str());
    if (!out.empty() || samples.size() != std::size_t(SamplesMade(row)) * 2)
        return "ffmpeg makes no sound: " + out;
    klvfixture::AtomSpec spec;
    spec.lower = klvfixture::Lower::Tape;
    spec.lowerName = "TAPE01";
    spec.startPosition = 10LL * 3600 * 48000;
    return WriteBytes(path, klvfixture::Atom(samples, spec, true));
}

// An AS-02 bundle: the version file and, in media/, its components as
// ffmpeg writes them (OP1a DV pictures, OP-Atom mono PCM).
std::string MakeAs02Bundle(const Row& row, const std::string& path)
{
    const std::string folder = std::filesystem::path(path).parent_path().string();
    std::filesystem::create_directories(folder + "/media");
    std::string out = qemtest::CommandOutput("ffmpeg -v error -y " + PictureSource(row) + " -t " + Length(row) +
                                             " -c:v dvvideo -pix_fmt yuv420p -timecode 10:00:00:00 -f mxf '" + folder +
                                             "/media/v0.mxf' 2>&1");
    if (!out.empty())
        return "ffmpeg: " + out;
    out = qemtest::CommandOutput("ffmpeg -v error -y " + SoundSource(row.channels) + " -t " + Length(row) +
                                 " -c:a pcm_s16le -timecode 10:00:00:00 -f mxf_opatom '" + folder +
                                 "/media/a0.mxf' 2>&1");
    if (!out.empty())
        return "ffmpeg: " + out;
    const klvfixture::EssenceRef picture = klvfixture::FilePackageOf(qemtest::ReadFile(folder + "/media/v0.mxf"));
    const klvfixture::EssenceRef sound = klvfixture::FilePackageOf(qemtest::ReadFile(folder + "/media/a0.mxf"));
    if (picture.umid.empty() || sound.umid.empty())
        return "the components' file packages are not found";
    return WriteBytes(path, klvfixture::As02VersionFile("media/v0.mxf", picture, "media/a0.mxf", sound, kFrames,
                                                        10 * 3600 * 25));
}

// A MOV as ffmpeg writes it (the row's encode: its codecs and muxer
// options) whose pictures and sound are of the lengths given: pictures that
// end before the sound, as broadcast MOVs often have them, or sound that
// ends inside the last picture.
std::string MakeMovOfLengths(const Row& row, const std::string& path, double pictures, double sound)
{
    char lengths[96];
    std::snprintf(lengths, sizeof lengths, "-t %.4f ", pictures);
    std::string command = "ffmpeg -v error -y " + std::string(lengths) + PictureSource(row);
    std::snprintf(lengths, sizeof lengths, " -t %.4f ", sound);
    command += lengths + SoundSource(row.channels) + " -map 0:v -map 1:a " + row.encode + " '" + path + "' 2>&1";
    const std::string out = qemtest::CommandOutput(command);
    return out.empty() ? out : command + ": " + out;
}

// Half the row's pictures under the whole sound.
std::string MakeMovPicturesEndFirst(const Row& row, const std::string& path)
{
    return MakeMovOfLengths(row, path, double(kFrames / 2) / row.rate, double(kFrames) / row.rate);
}

// The row's pictures over sound that ends 480 samples (10 ms) before the
// last picture does.
std::string MakeMovSoundEndsInLastPicture(const Row& row, const std::string& path)
{
    return MakeMovOfLengths(row, path, double(kFrames) / row.rate, double(SamplesMade(row) - 480) / kSampleRate);
}

// ffmpeg's 16-bit sound of the row, interleaved; empty when it makes none.
std::string Pcm16(const Row& row, const std::string& scratch, const char* format = "s16le")
{
    const std::string out = qemtest::CommandOutput("ffmpeg -v error -y " + SoundSource(row.channels) + " -t " +
                                                   Length(row) + " -f " + format + " -c:a pcm_" + format + " '" +
                                                   scratch + "' 2>&1");
    const std::string samples = qemtest::ReadFile(scratch);
    std::remove(scratch.c_str());
    const std::size_t bytes = std::strcmp(format, "s24le") == 0 ? 3 : 2;
    if (!out.empty() || samples.size() != std::size_t(SamplesMade(row)) * row.channels * bytes)
        return std::string();
    return samples;
}

// bmx's default OP1a of sound alone: frame-wrapped, a mono track a channel.
std::string MakeSoundOp1aFrameWrapped(const Row& row, const std::string& path)
{
    const std::string samples = Pcm16(row, path + ".pcm");
    if (samples.empty())
        return "ffmpeg makes no sound";
    return WriteBytes(path, klvfixture::FrameWrappedSoundOp1a(samples, row.channels, 10 * 3600 * 25));
}

// A clip-wrapped PCM OP-Atom file under the plain OP-Atom label (qualifier
// 00) with the broadcast-wave container in its Preface and descriptor: a
// digital-cinema track file to the header, which the digital-cinema reader
// takes; 16 or 24 bits.
std::string MakeSoundAtomQualifier00(const Row& row, const std::string& path, int bits)
{
    const std::string samples = Pcm16(row, path + ".pcm", bits == 24 ? "s24le" : "s16le");
    if (samples.empty())
        return "ffmpeg makes no sound";
    klvfixture::AtomSpec spec;
    spec.opQualifier = 0x00;
    spec.avidDescriptorLabel = false;
    spec.bits = bits;
    spec.channels = row.channels;
    return WriteBytes(path, klvfixture::Atom(samples, spec, true));
}

std::string MakeSoundAtomQualifier00Bits16(const Row& row, const std::string& path)
{
    return MakeSoundAtomQualifier00(row, path, 16);
}

std::string MakeSoundAtomQualifier00Bits24(const Row& row, const std::string& path)
{
    return MakeSoundAtomQualifier00(row, path, 24);
}

// ---------------------------------------------------------------------------
// The table

// 24 pictures that move (SMPTE bars scrolling) and, where a row has sound,
// a tone.
#define GST_PICTURES(format, size)                                                                                   \
    "videotestsrc num-buffers=24 pattern=smpte horizontal-speed=7 ! video/x-raw,format=" format "," size            \
    ",framerate=25/1 "
#define GST_SOUND "audiotestsrc num-buffers=24 samplesperbuffer=1920 freq=330 ! audio/x-raw,rate=48000,channels=2 "

const Row kRows[] = {
    // GStreamer 1.22.
    {"gst_mxf_mpeg2", "in.mxf", "352x288",
     GST_PICTURES("I420", "width=352,height=288") "! mpeg2enc format=3 bitrate=4000 ! mpegvideoparse ! mux. "
                                                  GST_SOUND "! audioconvert ! audio/x-raw,format=S16LE ! mux. "
                                                  "mxfmux name=mux ! filesink location={out}",
     2, Sound::Pcm, nullptr, nullptr, nullptr, 25, Via::File, nullptr, MakeWithGstreamer},
    {"gst_mxf_dnxhd", "in.mxf", "1920x1080",
     GST_PICTURES("Y42B", "width=1920,height=1080") "! avenc_dnxhd bitrate=36000000 ! mxfmux ! filesink "
                                                    "location={out}",
     0, Sound::None, nullptr, nullptr, nullptr, 25, Via::File, nullptr, MakeWithGstreamer},
    {"gst_mxf_h264", "in.mxf", "352x288",
     GST_PICTURES("I420", "width=352,height=288") "! x264enc key-int-max=12 bitrate=2000 ! h264parse ! "
                                                  "video/x-h264,stream-format=byte-stream ! mxfmux ! filesink "
                                                  "location={out}",
     0, Sound::None, nullptr, nullptr, nullptr, 25, Via::File, nullptr, MakeWithGstreamer},
    {"gst_mov_prores", "in.mov", "352x288",
     GST_PICTURES("I422_10LE", "width=352,height=288") "! avenc_prores ! mux. " GST_SOUND
                                                  "! audioconvert ! audio/x-raw,format=S16LE ! mux. qtmux name=mux ! "
                                                  "filesink location={out}",
     2, Sound::Pcm, nullptr, nullptr, nullptr, 25, Via::File, nullptr, MakeWithGstreamer},
    {"gst_mp4_h264_aac", "in.mp4", "352x288",
     GST_PICTURES("I420", "width=352,height=288") "! x264enc key-int-max=12 bitrate=2000 ! h264parse ! mux. " GST_SOUND
                                                  "! audioconvert ! avenc_aac ! aacparse ! mux. mp4mux name=mux ! "
                                                  "filesink location={out}",
     2, Sound::Lossy, nullptr, nullptr, nullptr, 25, Via::File, nullptr, MakeWithGstreamer},
    {"gst_ts_mpeg2_mp2", "in.ts", "352x288",
     GST_PICTURES("I420", "width=352,height=288") "! mpeg2enc format=3 bitrate=4000 ! mpegvideoparse ! mux. "
                                                  GST_SOUND "! audioconvert ! avenc_mp2 bitrate=256000 ! "
                                                  "mpegaudioparse ! mux. mpegtsmux name=mux ! filesink location={out}",
     2, Sound::Lossy, nullptr, nullptr, nullptr, 25, Via::File, nullptr, MakeWithGstreamer},
    {"gst_ps_mpeg2_mp2", "in.mpg", "352x288",
     GST_PICTURES("I420", "width=352,height=288") "! mpeg2enc format=3 bitrate=4000 ! mpegvideoparse ! mux. "
                                                  GST_SOUND "! audioconvert ! avenc_mp2 bitrate=256000 ! "
                                                  "mpegaudioparse ! mux. mpegpsmux name=mux ! filesink location={out}",
     2, Sound::Lossy, nullptr, nullptr, nullptr, 25, Via::File, nullptr, MakeWithGstreamer},
    // Built from the MXF standard in the structures of bmx and Avid.
    {"klv_opatom_tape", "atom.mxf", "720x576", "DV OP-Atom, tape package at 10:00:00:00 (1)", 0, Sound::None,
     nullptr, nullptr, nullptr, 25, Via::File, nullptr, MakeAtomWithTape},
    {"klv_opatom_import", "atom.mxf", "720x576", "DV OP-Atom, import package at 01:00:02:00 (1)", 0, Sound::None,
     nullptr, nullptr, nullptr, 25, Via::File, nullptr, MakeAtomWithImport},
    {"klv_opatom_material_timecode", "atom.mxf", "720x576", "DV OP-Atom, material timecode 10:00:00:00 (1)", 0,
     Sound::None, nullptr, nullptr, nullptr, 25, Via::File, nullptr, MakeAtomTimecodeInMaterial},
    {"klv_opatom_sound_tape", "atom.mxf", nullptr, "PCM OP-Atom, tape package at 10:00:00:00 (1)", 1, Sound::Pcm,
     nullptr, nullptr, nullptr, 25, Via::File, nullptr, MakeSoundAtomWithTape},
    {"klv_as02_bundle", "bundle.mxf", "720x576", "AS-02 version file, libMXF's URL string (1)", 1, Sound::Pcm,
     nullptr, nullptr, nullptr, 25, Via::File, nullptr, MakeAs02Bundle, "media/v0.mxf", "media/a0.mxf"},
    {"klv_op1a_sound_frame_wrapped", "op1a.mxf", nullptr, "PCM OP1a frame-wrapped, a mono track a channel (2)", 2,
     Sound::Pcm, nullptr, nullptr, nullptr, 25, Via::File, nullptr, MakeSoundOp1aFrameWrapped},
    {"klv_opatom_sound_qualifier00_16", "atom.mxf", nullptr, "PCM OP-Atom, qualifier 00, 16 bits (2)", 2, Sound::Pcm,
     nullptr, nullptr, nullptr, 25, Via::File, nullptr, MakeSoundAtomQualifier00Bits16},
    {"klv_opatom_sound_qualifier00_24", "atom.mxf", nullptr, "PCM OP-Atom, qualifier 00, 24 bits (2)", 2, Sound::Pcm,
     nullptr, nullptr, nullptr, 25, Via::File, nullptr, MakeSoundAtomQualifier00Bits24},
    // GStreamer's OP1a of sound alone: frame-wrapped, elements of a tenth
    // of a second.
    {"gst_mxf_sound", "in.mxf", nullptr,
     GST_SOUND "! audioconvert ! audio/x-raw,format=S16LE ! mxfmux ! filesink location={out}", 2, Sound::Pcm, nullptr,
     nullptr, nullptr, 25, Via::File, nullptr, MakeWithGstreamer},
    // ffmpeg 5.1's MOVs: pictures that end before the sound, in codecs the
    // native reader decodes (uncompressed, DNxHD, XDCAM HD's long GOP);
    // sound that ends inside the last picture; fragments (moof), behind a
    // movie atom that describes none of them or the first one.
    {"ffmpeg_mov_2vuy_pictures_end_first", "in.mov", "352x288",
     "-c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy -c:a pcm_s16le -f mov", 2, Sound::Pcm, nullptr, nullptr, nullptr, 25,
     Via::File, nullptr, MakeMovPicturesEndFirst},
    {"ffmpeg_mov_dnxhd_pictures_end_first", "in.mov", "1920x1080",
     "-c:v dnxhd -b:v 36M -pix_fmt yuv422p -c:a pcm_s16le -f mov", 2, Sound::Pcm, nullptr, nullptr, nullptr, 25,
     Via::File, nullptr, MakeMovPicturesEndFirst},
    {"ffmpeg_mov_xd5c_pictures_end_first", "in.mov", "1920x1080",
     "-c:v mpeg2video -pix_fmt yuv422p -b:v 50M -minrate 50M -maxrate 50M -bufsize 17825792 -g 12 -bf 2 "
     "-flags +ildct+ilme -top 1 -tag:v xd5c -c:a pcm_s16le -f mov",
     2, Sound::Pcm, nullptr, nullptr, nullptr, 25, Via::File, nullptr, MakeMovPicturesEndFirst},
    {"ffmpeg_mov_2vuy_sound_ends_in_last_picture", "in.mov", "352x288",
     "-c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy -c:a pcm_s16le -f mov", 2, Sound::Pcm, nullptr, nullptr, nullptr, 25,
     Via::File, nullptr, MakeMovSoundEndsInLastPicture},
    {"ffmpeg_mov_h264_sound_ends_in_last_picture", "in.mov", "352x288",
     "-c:v libx264 -g 12 -pix_fmt yuv420p -c:a pcm_s16le -f mov", 2, Sound::Pcm, nullptr, nullptr, nullptr, 25,
     Via::File, nullptr, MakeMovSoundEndsInLastPicture},
    {"ffmpeg_mov_fragmented", "in.mov", "352x288",
     "-c:v libx264 -g 12 -bf 0 -pix_fmt yuv420p -c:a pcm_s16le -movflags frag_keyframe+empty_moov -f mov", 2,
     Sound::Pcm, nullptr, nullptr},
    {"ffmpeg_mov_fragmented_first_in_moov", "in.mov", "352x288",
     "-c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy -c:a pcm_s16le -frag_duration 480000 -f mov", 2, Sound::Pcm, nullptr,
     nullptr},
    // ffmpeg's fragmented MP4, read by "ffmedia"; frag_keyframe alone puts
    // the first fragment in the movie atom (whose header counts those 12
    // pictures). Fragments carry no edit list: without B-frames the first
    // picture lasts longer by the AAC encoder's 1024 priming samples; with
    // them the first sound sample, the priming, ends where the first
    // picture starts, so the clip's sound starts behind it and ffmpeg's
    // decode, which keeps the priming, is compared from there.
    {"ffmpeg_mp4_fragmented", "in.mp4", "352x288",
     "-c:v libx264 -g 12 -bf 0 -pix_fmt yuv420p -c:a aac -b:a 192k -movflags frag_keyframe+empty_moov -f mp4", 2,
     Sound::Lossy, nullptr, nullptr},
    {"ffmpeg_mp4_fragmented_first_in_moov", "in.mp4", "352x288",
     "-c:v libx264 -g 12 -bf 0 -pix_fmt yuv420p -c:a aac -b:a 192k -movflags frag_keyframe -f mp4", 2, Sound::Lossy,
     nullptr, nullptr},
    {"ffmpeg_mp4_fragmented_bframes_first_in_moov", "in.mp4", "352x288",
     "-c:v libx264 -g 12 -pix_fmt yuv420p -c:a aac -b:a 192k -movflags frag_keyframe -f mp4", 2, Sound::Lossy,
     nullptr, nullptr, nullptr, 25, Via::File, nullptr, nullptr, nullptr, nullptr, 1024},
    {"ffmpeg_mp4_fragmented_bframes", "in.mp4", "352x288",
     "-c:v libx264 -g 12 -pix_fmt yuv420p -c:a aac -b:a 192k -movflags frag_keyframe+empty_moov -f mp4", 2,
     Sound::Lossy, nullptr, nullptr, nullptr, 25, Via::File, nullptr, nullptr, nullptr, nullptr, 1024},
    // ffmpeg's fragmented MOVs of H.264 with B-frames and PCM: the pictures'
    // delay stands in the sound's times where nothing is stored (the first
    // sample's duration, or a jump after the movie atom's samples); the
    // sound is its stored samples, as ffmpeg decodes it.
    {"ffmpeg_mov_fragmented_bframes", "in.mov", "352x288",
     "-c:v libx264 -g 12 -pix_fmt yuv420p -c:a pcm_s16le -movflags frag_keyframe+empty_moov -f mov", 2, Sound::Pcm,
     nullptr, nullptr},
    {"ffmpeg_mov_fragmented_bframes_first_in_moov", "in.mov", "352x288",
     "-c:v libx264 -g 12 -pix_fmt yuv420p -c:a pcm_s16le -movflags frag_keyframe -f mov", 2, Sound::Pcm, nullptr,
     nullptr},
};

std::vector<Row> RowsWith(bool sound)
{
    std::vector<Row> rows;
    for (const Row& row : kRows)
        if (sound ? row.channels > 0 : row.size != nullptr)
            rows.push_back(row);
    return rows;
}

// What ffprobe gives of a file's pictures: size, rate and the start
// timecode (the picture stream's, which the package chain gives, else the
// file's); an empty timecode where it gives none.
struct Facts {
    int width = 0, height = 0;
    double rate = 0;
    std::string timecode;
};

Facts FfprobeFacts(const std::string& path)
{
    Facts f;
    const std::string stream = qemtest::CommandOutput("ffprobe -v error -select_streams v:0 -show_entries "
                                                      "stream=width,height,r_frame_rate -of csv=p=0 '" +
                                                      path + "' 2>/dev/null");
    int n = 0, d = 0;
    if (std::sscanf(stream.c_str(), "%d,%d,%d/%d", &f.width, &f.height, &n, &d) == 4 && d > 0)
        f.rate = double(n) / d;
    for (const char* entries : {"stream_tags=timecode", "format_tags=timecode"}) {
        std::string tc = qemtest::CommandOutput(std::string("ffprobe -v error -select_streams v:0 -show_entries ") +
                                                entries + " -of default=nw=1:nk=1 '" + path + "' 2>/dev/null");
        tc = tc.substr(0, tc.find('\n'));
        if (!tc.empty()) {
            f.timecode = tc;
            break;
        }
    }
    return f;
}

// A timecode word as text, hh:mm:ss:ff ("-" for none).
std::string TimecodeText(int word)
{
    if (word == -1)
        return "-";
    char text[16];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x", unsigned(word >> 24) & 0x3F, unsigned(word >> 16) & 0x7F,
                  unsigned(word >> 8) & 0x7F, unsigned(word) & 0x3F);
    return text;
}

class OtherWriters : public ::testing::TestWithParam<Row> {
protected:
    OtherWriters() { OmekFormats::RegisterAll(); }
    ~OtherWriters() override { OmekConfigResetSettings(); }

    void SetUp() override
    {
        mFixture.reset(new SharedFixture(GetParam()));
        ASSERT_EQ(mFixture->Problem(), "");
    }

    QemLog::Capture mLog;
    std::unique_ptr<SharedFixture> mFixture;
};

using OtherWritersPictures = OtherWriters;
using OtherWritersSound = OtherWriters;

// A bundle plays as a meta clip, which ramps the volume over 240 samples
// (its default radius) at both ends of its one sound segment: there its
// sound is not the component's.
bool InBundleRamp(const Row& row, std::int64_t sample, std::int64_t samples)
{
    return row.make == MakeAs02Bundle && (sample < 240 || sample >= samples - 240);
}

// The orders a clip is played in besides its own order, each on a clip
// of its own (a fresh clip, as a user who jumps into a file opens it).
const char* const kOtherOrders[] = {"backwards", "by jumps of 7"};

// The frames of one of the playing table's orders.
std::vector<int> OrderOf(const char* name, int frames)
{
    for (const Order& o : Orders(frames))
        if (std::string(o.name) == name)
            return o.frames;
    return {};
}

}  // namespace

TEST_P(OtherWritersPictures, OpensWithFfprobesFactsAndPlaysInOrderBackwardsAndByJumps)
{
    const Row& row = GetParam();
    const std::string& path = mFixture->Path();
    const std::vector<Sampled>& ffmpeg = mFixture->Ref().pictures;
    const int frames = int(ffmpeg.size());
    ASSERT_GT(frames, 2) << "ffmpeg decodes no pictures";
    Findings findings;
    Player inOrder(row, path, false);
    OmekIo* clip = inOrder.Clip();
    ASSERT_TRUE(clip) << "the file is not opened";
    const Facts facts = FfprobeFacts(ReferenceFile(row, path, false));
    EXPECT_EQ(clip->mClipCount, frames) << "pictures";
    EXPECT_EQ(clip->mX, facts.width);
    EXPECT_EQ(clip->mY, facts.height);
    EXPECT_NEAR(clip->GetFrameRate(), facts.rate, 1e-6);
    if (!facts.timecode.empty()) {
        EXPECT_EQ(TimecodeText(clip->mTimeCode), facts.timecode) << "start timecode";
    }

    // In order: each picture nearer to ffmpeg's decode of its frame than of
    // the frames beside it.
    std::vector<Read> reads;
    std::vector<std::uint16_t> image;
    for (int n = 0; n < frames; ++n) {
        std::string bytes;
        reads.push_back(inOrder.Picture(n, true, &bytes));
        if (!reads.back().ok) {
            findings.Add("in order", "frame " + std::to_string(n) + " refused");
            continue;
        }
        image.resize(std::size_t(clip->mX) * clip->mY * 4);
        if (!clip->ImportImage(reinterpret_cast<char*>(image.data()), bytes.data(), int(bytes.size()))) {
            findings.Add("in order", "frame " + std::to_string(n) + " does not convert");
            continue;
        }
        const Sampled ours = Sample(image.data(), 4, clip->mX, clip->mY);
        const double own = Distance(ours, ffmpeg[std::size_t(n)]);
        for (int other : {n - 1, n + 1}) {
            if (other < 0 || other >= frames)
                continue;
            const double beside = Distance(ours, ffmpeg[std::size_t(other)]);
            if (beside <= own) {
                char text[160];
                std::snprintf(text, sizeof text, "frame %d is nearer ffmpeg's frame %d (%.0f) than its own (%.0f)", n,
                              other, beside, own);
                findings.Add("in order", text);
            }
        }
    }
    // Backwards and by jumps, each on a clip of its own: the pictures it
    // gave in order.
    for (const char* order : kOtherOrders) {
        Player other(row, path, false);
        for (int n : OrderOf(order, frames)) {
            const Read r = other.Picture(n, true);
            if (r != reads[std::size_t(n)])
                findings.Add(order, "frame " + std::to_string(n) + ": " + Text(r) + ", in order " +
                                        Text(reads[std::size_t(n)]));
        }
    }
    EXPECT_EQ(findings.Count(), 0) << findings.Text();
}

TEST_P(OtherWritersSound, PlaysInOrderAsFfmpegDecodesBackwardsAndByJumps)
{
    const Row& row = GetParam();
    const std::string& path = mFixture->Path();
    Findings findings;
    Player inOrder(row, path, true);
    ASSERT_TRUE(inOrder.Clip() && inOrder.Clip()->HasAudio()) << "the sound is not opened";
    const int channels = inOrder.Clip()->mAudio.mChannels;
    ASSERT_EQ(channels, row.channels);
    const std::vector<std::int32_t>& decoded = mFixture->Ref().sound;
    const std::size_t lead =
        std::size_t(SoundBeforeFirstPicture(row, path) + row.soundLead) * std::size_t(channels);
    ASSERT_LT(lead, decoded.size());
    const std::vector<std::int32_t> ffmpeg(decoded.begin() + std::ptrdiff_t(lead), decoded.end());
    const std::int64_t samples = std::int64_t(ffmpeg.size()) / channels;
    // The sound the file was made with, or what ffmpeg decodes of it (a
    // lossy coder's last packet is decoded whole).
    const std::int64_t ours = inOrder.Clip()->mAudio.mTotalFrames;
    if (ours != SamplesMade(row) && ours != samples)
        findings.Add("sample count", std::to_string(ours) + ", ffmpeg decodes " + std::to_string(samples));
    // PCM is played to the clip's end: a clip longer than the stored sound
    // (a movie whose sound ends inside its last picture) gives the stored
    // samples and silence after them. Lossy sound is played as far as both
    // go (a coder's last packet is decoded whole).
    const int blocks = int((row.sound == Sound::Pcm ? ours : std::min<std::int64_t>(samples, ours)) / kBlock);
    ASSERT_GT(blocks, 2);
    const std::int64_t tolerance = row.sound == Sound::Pcm ? 0 : kLossyTolerance;
    std::vector<Read> reads;
    for (int n = 0; n < blocks; ++n) {
        std::vector<std::int32_t> got;
        reads.push_back(inOrder.Sound(n, &got));
        if (!reads.back().ok) {
            findings.Add("in order", "block " + std::to_string(n) + " refused");
            continue;
        }
        std::int64_t worst = 0;
        const std::size_t start = std::size_t(n) * kBlock * channels;
        for (std::size_t i = 0; i < got.size(); ++i) {
            if (InBundleRamp(row, std::int64_t((start + i) / channels), samples))
                continue;
            const std::int64_t want = start + i < ffmpeg.size() ? ffmpeg[start + i] : 0;
            worst = std::max<std::int64_t>(worst, std::abs(std::int64_t(got[i]) - want));
        }
        if (worst > tolerance)
            findings.Add("in order", "block " + std::to_string(n) + " differs from ffmpeg's by " +
                                         std::to_string(worst >> 16) + " LSB of 16 bits");
    }
    for (const char* order : kOtherOrders) {
        Player other(row, path, true);
        for (int n : OrderOf(order, blocks)) {
            const Read r = other.Sound(n);
            if (r != reads[std::size_t(n)])
                findings.Add(order, "block " + std::to_string(n) + ": " + Text(r) + ", in order " +
                                        Text(reads[std::size_t(n)]));
        }
    }
    EXPECT_EQ(findings.Count(), 0) << findings.Text();
}

INSTANTIATE_TEST_SUITE_P(Rows, OtherWritersPictures, ::testing::ValuesIn(RowsWith(false)),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Rows, OtherWritersSound, ::testing::ValuesIn(RowsWith(true)),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });


// Files built from the standard around DV frames ffmpeg makes, which the
// product refuses or reads in spite of a damaged header.
class OtherWritersRefused : public ::testing::Test {
protected:
    void SetUp() override
    {
        OmekFormats::RegisterAll();
        frames = DvFrames(dv, dir.File("frames.dv"));
        ASSERT_FALSE(frames.empty()) << "ffmpeg makes no DV frames";
    }

    qemtest::TempDir dir;
    Row dv{"dv", "x.mxf", "720x576", "", 1, Sound::Pcm, nullptr, nullptr};
    std::string frames;
};

// A picture track whose origin is past any position the reader counts (a
// damaged file: 2^40 edit units) is read as one whose origin is 0, with
// the reason in the log; the positions it gave wrapped out of an int.
TEST_F(OtherWritersRefused, ATrackOriginOutOfRangeIsTakenAsZero)
{
    klvfixture::AtomSpec damaged;
    damaged.origin = std::int64_t(1) << 40;
    ASSERT_EQ(WriteBytes(dir.File("plain.mxf"), klvfixture::DvAtom(frames, klvfixture::AtomSpec())), "");
    ASSERT_EQ(WriteBytes(dir.File("damaged.mxf"), klvfixture::DvAtom(frames, damaged)), "");
    Player plain(dv, dir.File("plain.mxf"), false);
    QemLog::Capture log;
    Player read(dv, dir.File("damaged.mxf"), false);
    ASSERT_TRUE(plain.Clip() && read.Clip());
    EXPECT_TRUE(log.HasPart("the track's origin 1099511627776 is out of range and taken as 0"));
    ASSERT_EQ(read.Clip()->mClipCount, plain.Clip()->mClipCount);
    const int last = int(plain.Clip()->mClipCount) - 1;
    for (int n : {0, 1, last}) {
        const Read r = read.Picture(n, false);
        EXPECT_TRUE(r.ok) << "frame " << n;
        EXPECT_EQ(r, plain.Picture(n, false)) << "frame " << n;
    }
}

// A file the product cannot read is refused with the reason, whether its
// pictures or its sound are asked for: no clip is handed out (the last
// fallback, the Sony SDK reader, once opened the AS-02 version file as a
// clip without pictures and with silent sound), and the errors of the
// opening say why.
TEST_F(OtherWritersRefused, FilesThatCannotBeReadAreRefusedWithTheReason)
{
    klvfixture::AtomSpec unknownCoding;
    // A picture coding label no register gives.
    unknownCoding.coding = klvfixture::L({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x04, 0x01, 0x02, 0x02, 0x7F,
                                          0x01, 0x00, 0x00});
    ASSERT_EQ(WriteBytes(dir.File("unknown.mxf"), klvfixture::DvAtom(frames, unknownCoding)), "");
    // An AS-02 version file whose locators give their URLs under a label
    // no register gives: no component file can be named.
    const klvfixture::EssenceRef picture{klvfixture::Umid(2), 2}, sound{klvfixture::Umid(3), 2};
    ASSERT_EQ(WriteBytes(dir.File("bundle.mxf"), klvfixture::As02VersionFile("media/v0.mxf", picture, "media/a0.mxf",
                                                                            sound, kFrames, 0, false)),
              "");
    const struct {
        const char* file;
        const char* options;
        const char* reason;   // logged
        const char* typeKey;  // the reader whose refusal says it
        const char* message;  // in its entry of the errors
        bool smdkTried;       // the Sony SDK reader may try the file (and refuse it)
    } cases[] = {
        {"unknown.mxf", "count=-1", "MxfReader::OpenVideo() - Unknown video type", "FREEMXF",
         "unrecognized or unsupported MXF video subformat", true},
        {"unknown.mxf", "count=-1,audio=1", "OmekFreeMxf::AnalyzeHeader - essence type unknown or mismatched",
         "FREEMXF", "unrecognized or unsupported MXF audio subformat", true},
        {"bundle.mxf", "count=-1", "omek_as02_open - the picture component's file cannot be named", "AS02CLIP",
         "the AS-02 bundle's component files cannot be opened", false},
        {"bundle.mxf", "count=-1,audio=1", "omek_as02_open - the picture component's file cannot be named",
         "AS02CLIP", "the AS-02 bundle's component files cannot be opened", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.options);
        QemLog::Capture log;
        OmekErrorList errors;
        std::unique_ptr<OmekIo> clip(OmekIo::AutoOpen(dir.File(c.file).c_str(), c.options, OpenAssumeComplete, &errors));
        EXPECT_FALSE(clip) << "opened as " << clip->GetTypeKey();
        EXPECT_TRUE(log.HasPart(c.reason));
        bool said = false, smdk = false;
        for (const OmekErrorList::Entry& e : errors.mEntries) {
            said = said || (std::string(e.typeKey) == c.typeKey && std::string(e.message) == c.message);
            smdk = smdk || std::string(e.typeKey) == "SMDK";
        }
        EXPECT_TRUE(said);
        if (!c.smdkTried) {
            EXPECT_FALSE(smdk) << "the Sony SDK reader was asked";
        }
    }
}

// The digital-cinema reader's clip-wrapped sound (a PCM OP-Atom file under
// the plain OP-Atom label): a read the disk refuses fails with the reason,
// never as silence; the samples elsewhere read as stored.
TEST_F(OtherWritersRefused, AClipWrappedSoundReadThatFailsIsNoSilence)
{
    std::string samples;
    for (int i = 0; i < 48000; ++i) {
        const int v = (i * 7) % 30000 - 15000;
        samples.push_back(char(v & 0xFF));
        samples.push_back(char((v >> 8) & 0xFF));
    }
    klvfixture::AtomSpec spec;
    spec.opQualifier = 0x00;
    spec.avidDescriptorLabel = false;
    const std::string path = dir.File("atom.mxf");
    ASSERT_EQ(WriteBytes(path, klvfixture::Atom(samples, spec, true)), "");
    const std::size_t essence = qemtest::ReadFile(path).find(samples.substr(0, 64));
    ASSERT_NE(essence, std::string::npos);
    // A byte of sample 30000.
    qemtest::TransferFault fault(path, static_cast<std::int64_t>(essence) + 30000 * 2, false);
    Row mono = dv;
    mono.size = nullptr;
    Player sound(mono, path, true);
    ASSERT_TRUE(sound.Clip() && sound.Clip()->HasAudio());
    EXPECT_EQ(std::string(sound.Clip()->GetTypeKey()), "MXF") << "the digital-cinema reader";
    std::vector<std::int32_t> got;
    ASSERT_TRUE(sound.Sound(2, &got).ok);
    ASSERT_EQ(got.size(), std::size_t(kBlock));
    for (int i = 0; i < kBlock; ++i)
        ASSERT_EQ(got[std::size_t(i)] >> 16, ((2 * kBlock + i) * 7) % 30000 - 15000) << i;
    QemLog::Capture log;
    EXPECT_FALSE(sound.Sound(30000 / kBlock).ok);
    EXPECT_TRUE(log.HasPart("MxfImp::LoadAudioFrames - mAudioReader.ReadSamples() failed"));
    EXPECT_GE(fault.Failed(), 1);
}
