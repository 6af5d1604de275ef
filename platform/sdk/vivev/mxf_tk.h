// The VIVEv MXF kit layer: process-wide library start and end, the error
// handler that gathers the kit's errors (code and UTF-16 text) until it is
// reset, and the file interfaces that write MXF files over our MXF library
// layer (platform/mxflib): XDCAM IMX (D-10), XDCAM HD, XDCAM DV, OP1a and
// Avid OP-Atom files, and P2 shots that write a card's clip folders.
//
// A file learns its layout from the caller's stream task (the kinds of its
// streams, their descriptors, buffer sizes and duration); the caller pushes
// essence through the stream material: a picture or an ANC record per write
// and per edit unit, sound in any amount. A file of several streams writes
// each edit unit as one content package once all its parts are there (the
// ANC record becomes an ST 436 element, the sound is cut at the edit units);
// a stream that runs more than its buffer ahead of a lagging sound or ANC
// stream makes its oldest package go with silence or an empty ANC element
// in their place. A file's flush writes its header partition and starts its
// flush thread, which writes the packages; closing the file writes what is
// still held, drains the queue and writes the final header metadata, the
// footer with its index table and the random index pack. The
// header metadata needs the MXF dictionary loaded in the process (the MXF
// library loads it); without it the file interfaces fail.
//
// Test controls (namespace opencube::mxf_tk_2_7::test) make the library
// start fail, add errors, refuse entries and writes, keep a flush thread
// busy, and record a trace of the calls, so that callers' failure paths can
// be driven.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace opencube {
namespace mxf_tk_2_7 {

// A list of errors: Restart, then Next until it answers false.
class I_mxf_error_list {
public:
    virtual ~I_mxf_error_list() = default;
    virtual void Restart() = 0;
    // The next entry; text is null for an entry without text.
    virtual bool Next(int* code, const char16_t** text) = 0;
    virtual void Release() = 0;
};

class I_mxf_error_handler {
public:
    virtual ~I_mxf_error_handler() = default;
    virtual bool HasErrors() const = 0;
    // A snapshot of the pending errors; null when it cannot be made.
    virtual I_mxf_error_list* GetErrorList() = 0;
    virtual void Reset() = 0;
};

// Starts the kit with the program folder (UTF-8). True on success; a second
// start while started succeeds.
bool InitMXF_TK2(const char* programFolder);
// The process-wide error handler (also before the start).
bool GetMxfErrorHandlerInterface(I_mxf_error_handler** handler);
// Ends the kit; false when it was not started.
bool CloseMXF_TK();

// Copy exactly count characters, 8-bit to 16-bit (mxfunc28) and 16-bit to
// 8-bit (mxfunc29, characters above 0xFF become '?'). No terminator is
// written. False for a null pointer or a negative count.
bool mxfunc28(char16_t* destination, const char* source, int count);
bool mxfunc29(char* destination, const char16_t* source, int count);

// How far the flush threads of every file have got: a count that grows
// whenever one of them has written a package (room in its streams'
// buffers), a file has failed or a file's writing has stopped. A writer
// whose write came back "not yet" waits for the count to pass the value it
// read before that write instead of trying again after a fixed pause.
std::uint64_t FlushProgress();
// Waits until FlushProgress() differs from seen, at most waitMicroseconds;
// answers FlushProgress().
std::uint64_t WaitFlushProgress(std::uint64_t seen, std::int64_t waitMicroseconds);

// ---------------------------------------------------------------------------
// Kit objects

// Essence codes a stream task answers.
enum essence_code {
    essence_d10 = 1,
    essence_dv_iec = 4,
    essence_dv_smpte = 6,
    essence_mpeg_es = 7,
    essence_bwf = 16,
    essence_jpeg2000 = 20,
    essence_vc3 = 21,
    essence_anc = 25,
    essence_avc_intra = 27,
};

// Material kinds of NewStreamMaterialInterface.
enum material_kind { material_op1a = 2, material_xdcam = 6, material_op_atom = 9 };

class I_rational {
public:
    virtual ~I_rational() = default;
    virtual int numerator() const = 0;
    virtual int denominator() const = 0;
};

// A picture essence descriptor the caller fills for the kit (CDCI, RGBA or
// MPEG-2 video). The kit takes it over once a stream task hands it out.
class I_mxf_descriptor {
public:
    enum kind { cdci = 1, rgba = 2, mpeg2 = 3 };
    virtual ~I_mxf_descriptor() = default;
    virtual int get_kind() const = 0;
    virtual bool set_aspect_ratio(int x, int y) = 0;
    // 0 full frame, 1 separate fields.
    virtual bool set_frame_layout(int layout) = 0;
    virtual bool set_component_depth(int depth) = 0;
    virtual bool set_horizontal_subsampling(int value) = 0;
    virtual bool set_black_ref_level(int value) = 0;
    virtual bool set_white_ref_level(int value) = 0;
    // RGBA descriptors: the component range.
    virtual bool set_component_min(int value) = 0;
    virtual bool set_component_max(int value) = 0;
    virtual bool set_stored_height(int height) = 0;
    virtual bool set_video_line_map(int first, int second) = 0;
    virtual void release() = 0;
};

class I_timecode {
public:
    virtual ~I_timecode() = default;
    virtual int hours() const = 0;
    virtual int minutes() const = 0;
    virtual int seconds() const = 0;
    virtual int frames() const = 0;
    virtual int rate() const = 0;
    virtual bool drop_frame() const = 0;
    // Frames since midnight at the timecode's rate.
    virtual std::int64_t frame_count() const = 0;
};

class I_timecode_component {
public:
    virtual ~I_timecode_component() = default;
    virtual const I_timecode* start() const = 0;
    // -1: open-ended.
    virtual std::int64_t duration() const = 0;
};

// A timecode track's material: components one after the other.
class I_timecode_material {
public:
    virtual ~I_timecode_material() = default;
    // Takes the component over.
    virtual bool append_component(I_timecode_component* component) = 0;
    virtual int component_count() const = 0;
};

// The kit asks it for the timecode of each content package it writes; the
// kit gives the answer back with FreeTimecodeInterface.
class I_timecode_generator {
public:
    virtual ~I_timecode_generator() = default;
    virtual I_timecode* tc_request() = 0;
};

// The system item of the content packages of a file.
class I_system_item {
public:
    virtual ~I_system_item() = default;
    virtual bool set_timecode_generator(I_timecode_generator* generator) = 0;
};

// The caller's description of a file's streams. Entries 5, 7, 8 and 11 are
// the kit's own; the others are the caller's.
class I_essence_stream_task {
public:
    // 1: a yes/no question of the kit (whether the kit pulls essence).
    virtual bool is_pull_mode() = 0;
    // 2: whether a stream's essence comes as separate fields.
    virtual bool get_active_blocking_mode(int stream) = 0;
    // 3
    virtual int get_nb_streams() = 0;
    // 4: essence code, picture-or-data flag and a value; false (outputs
    // untouched) for a stream the task does not know.
    virtual bool get_stream_info(int stream, int* essence, bool* flag, int* value) = 0;
    // 5
    virtual bool get_mpeg_es_info(int stream, int* profile_and_level);
    // 6: a new descriptor of a picture stream, or null.
    virtual bool get_video_mxf_file_descriptor(int stream, I_mxf_descriptor** descriptor) = 0;
    // 7, 8
    virtual bool get_audio_mxf_file_descriptor(int stream, I_mxf_descriptor** descriptor);
    virtual bool get_data_mxf_file_descriptor(int stream, I_mxf_descriptor** descriptor);
    // 9: bytes the kit buffers for a stream.
    virtual int get_buffer_size(int stream) = 0;
    // 10: a question with three arguments.
    virtual int get_stream_option(int stream, int index, int value) = 0;
    // 11: bytes expected in a stream, -1 when unknown.
    virtual std::int64_t stream_size(int stream);
    // 12: edit units expected, -1 when unknown.
    virtual std::int64_t duration(int stream) = 0;
    // 13
    virtual ~I_essence_stream_task() = default;

    // The sound format of the task's sound streams: samples of each stream
    // interleave channels.
    void set_sound_format(int frequency, int bits, int channels = 1)
    {
        m_sound_frequency = frequency;
        m_sound_bits = bits;
        m_sound_channels = channels;
    }
    int sound_frequency() const { return m_sound_frequency; }
    int sound_bits() const { return m_sound_bits; }
    int sound_channels() const { return m_sound_channels; }

private:
    int m_sound_frequency = 48000;
    int m_sound_bits = 24;
    int m_sound_channels = 1;
};

// The essence of a file: the caller pushes one element per write.
class I_stream_material {
public:
    virtual ~I_stream_material() = default;
    // Bytes taken (size, or 0 for "not yet": the stream's buffer is full or
    // the file is not ready; -1 for bad arguments). An ANC record that
    // cannot be translated is taken and left out, with the reason logged.
    virtual int write(int stream, const void* data, int size) = 0;
    virtual bool set_system_item(I_system_item* item) = 0;
    // No more essence for the stream (-1: every stream).
    virtual bool end_of_stream(int stream) = 0;
    // The material is complete: every stream ends, and what the file holds
    // queued is left to its flush thread. With waitMs above 0 the call waits
    // at most that long for the queue to be written and answers whether it
    // was; with 0 it answers true at once.
    virtual bool finish(int waitMs) = 0;
};

class I_umid {
public:
    virtual ~I_umid() = default;
    virtual const unsigned char* bytes() const = 0;  // 32
};

// A typed value and a property of a metadata set (by its 16-byte label).
class I_value {
public:
    virtual ~I_value() = default;
    virtual int type() const = 0;
    virtual int size() const = 0;
    virtual const unsigned char* data() const = 0;
};

class I_property {
public:
    virtual ~I_property() = default;
    virtual const unsigned char* id() const = 0;  // 16
    virtual const I_value* value() const = 0;
};

// A package of a file's header metadata.
class I_package {
public:
    virtual ~I_package() = default;
    // Replaces the package's timecode track by the material's components;
    // takes the material over on success.
    virtual bool set_timecode(I_timecode_material* material) = 0;
    // UTF-16 text of byteSize bytes, terminator included.
    virtual bool set_material_name(const char16_t* name, int byteSize) = 0;
};

// The identification set of a file.
class I_identification {
public:
    virtual ~I_identification() = default;
    virtual bool set_property(const I_property* property) = 0;
};

template <class T>
class I_list {
public:
    virtual ~I_list() = default;
    virtual int size() const = 0;
    // The address of entry i; null out of range.
    virtual T** at(int i) = 0;
    virtual void release() = 0;
};
using I_package_list = I_list<I_package>;
using I_identification_list = I_list<I_identification>;

// One MXF file the kit writes.
class I_mxf_file {
public:
    virtual ~I_mxf_file() = default;
    // A file parameter by index (before set_material).
    virtual bool set_parameter(int index, const char* text) = 0;
    // Lays the file out from the material's stream task; takes the
    // material over.
    virtual bool set_material(I_stream_material* material) = 0;
    // Writes the header (the first time) and starts the flush thread.
    virtual bool flush() = 0;
    // Queued essence is still being written.
    virtual bool is_flush_thread_busy() = 0;
    // Drains the queue and finishes the file; false when that fails.
    virtual bool close() = 0;
    virtual bool get_material_packages(I_package_list** list) = 0;
    virtual bool get_top_level_source_packages(I_package_list** list) = 0;
    virtual bool get_low_level_source_packages(I_package_list** list) = 0;
    virtual bool get_identifications(I_identification_list** list) = 0;
    virtual const char* file_name() const = 0;
};
class I_xdcam_imx_file : public I_mxf_file {};
class I_xdcam_hd_file : public I_mxf_file {};
class I_xdcam_dv_file : public I_mxf_file {};
class I_op1a_file : public I_mxf_file {};
class I_avid_op_atom_file : public I_mxf_file {};

// Avid OP-Atom files that make one clip.
class I_mxf_file_list {
public:
    virtual ~I_mxf_file_list() = default;
    virtual bool add(I_avid_op_atom_file* file) = 0;
    virtual int size() const = 0;
};
// Gives the files of a list one material package that holds a track of
// each file.
class I_op_atom_assembler {
public:
    virtual ~I_op_atom_assembler() = default;
    virtual bool assemble() = 0;
};

class I_p2_shot {
public:
    virtual ~I_p2_shot() = default;
    // The files of the shot (video first).
    virtual int file_count() const = 0;
    virtual const char* file_name(int i) const = 0;
    // File i of the shot (null past the last), to flush or to ask whether
    // its flush thread is writing, as the other files are.
    virtual I_mxf_file* file(int i) const = 0;
};

// The file name argument of the file entries.
struct mxf_file_name {
    const char* name;
    int reserved;
};
// The card root argument of NewP2ShotFromStream.
struct p2_card_root {
    const char* path;
    int reserved;
};

// P2 formats (0: none).
enum { p2_unknown = 0 };

bool NewXdcamImxFileInterface(I_xdcam_imx_file** file, const mxf_file_name& name);
bool NewXdcamHdFileInterface(I_xdcam_hd_file** file, const mxf_file_name& name);
bool NewXdcamDvFileInterface(I_xdcam_dv_file** file, const mxf_file_name& name);
bool NewOp1aFileInterface(I_op1a_file** file, const mxf_file_name& name);
bool NewAvidOpAtomFileInterface(I_avid_op_atom_file** file, const mxf_file_name& name);
// Gives a file back (closing it when it is still open) and nulls the
// pointer.
bool FreeXdcamImxFileInterface(I_xdcam_imx_file** file);
bool FreeXdcamHdFileInterface(I_xdcam_hd_file** file);
bool FreeXdcamDvFileInterface(I_xdcam_dv_file** file);
bool FreeOp1aFileInterface(I_op1a_file** file);
bool FreeAvidOpAtomFileInterface(I_avid_op_atom_file** file);

// The identities of an Avid OP-Atom file of a clip, given before its header
// is written: the clip's material package UMID (the same in every file of
// the clip), the file's own file package UMID and the UMID of the low-level
// source package the file package comes from (a null array keeps the
// kit's own).
bool SetAvidOpAtomPackageUmids(I_avid_op_atom_file* file, const unsigned char material[32],
                               const unsigned char filePackage[32], const unsigned char lowLevel[32]);

// One track of an Avid clip as the material package of each of the clip's
// files lists it: its track ID (the slot ID of the clip's master mob in its
// AAF), its physical track number (1 for the picture, the channel for a
// sound track) and the UMID of the file package of the track's own file.
struct avid_clip_track {
    bool sound;
    unsigned int trackId;
    unsigned int trackNumber;
    unsigned char filePackage[32];
};
// The tracks of the clip a file belongs to, given before its header is
// written: the file's material package lists every one of them (each
// pointing at the essence track of its own file's file package) and its
// timecode track behind them; the file package's essence track is track 1
// and its timecode track track 2, as the clip's AAF numbers the slots of
// the file's source mob. Without it a file's material package lists the
// file's own streams.
bool SetAvidOpAtomClipTracks(I_avid_op_atom_file* file, const avid_clip_track* tracks, int count);

bool GetEmptyMxfFileListInterface(I_mxf_file_list** list);
bool NewOpAtomAssemblerInterface(I_op_atom_assembler** assembler, I_mxf_file_list* list);
bool FreeMxfFileListInterface(I_mxf_file_list** list);
bool FreeOpAtomAssemblerInterface(I_op_atom_assembler** assembler);

bool NewRationalInterface(I_rational** rational, int numerator, int denominator);
bool FreeRationalInterface(I_rational** rational);
bool NewStreamMaterialInterface(I_stream_material** material, I_essence_stream_task* task, int kind,
                                const I_rational* editRate, int reserved);
bool NewSystemItemInterface(I_system_item** item);

bool NewTimecodeInterfaceByValue(I_timecode** timecode, int hours, int minutes, int seconds, int frames, int rate,
                                 bool dropFrame);
bool NewTimecodeComponentInterface(I_timecode_component** component, const I_timecode* start,
                                   std::int64_t duration);
bool NewTimecodeMaterialInterface(I_timecode_material** material, int kind, const I_rational* editRate);
bool FreeTimecodeInterface(I_timecode** timecode);
bool FreeTimecodeComponentInterface(I_timecode_component** component);
bool FreeTimecodeMaterialInterface(I_timecode_material** material);

bool NewUmidInterfaceByArray(I_umid** umid, const unsigned char bytes[32]);
bool FreeUmidInterface(I_umid** umid);
bool NewValueInterface(I_value** value, int type, int size, const void* data);
bool NewPropertyInterface(I_property** property, const unsigned char id[16], const I_value* value);
bool FreeValueInterface(I_value** value);
bool FreePropertyInterface(I_property** property);

bool NewMxfCDCIPictureEssenceDescriptorInterface(I_mxf_descriptor** descriptor);
bool NewMxfRGBAPictureEssenceDescriptorInterface(I_mxf_descriptor** descriptor);
bool NewMxfMpeg2VideoDescriptorInterface(I_mxf_descriptor** descriptor);

// A P2 shot: the card's CONTENTS folders, one OP-Atom file per stream task
// (the video file in VIDEO, the sound files in AUDIO) and the clip XML.
bool NewP2ShotFromStream(I_p2_shot** shot, I_essence_stream_task** tasks, int count, const p2_card_root& root,
                         const char* clipBaseName, int p2Format, const I_timecode* timecode, const I_umid* umid,
                         int reserved);
// Bytes taken, 0 for "not yet".
int P2WriteStream(I_p2_shot* shot, I_essence_stream_task* task, int reserved, const void* data, int size);
bool P2EndOfStream(I_p2_shot* shot, I_essence_stream_task* task, int reserved);
// Finishes every file of the shot and the clip XML, and gives the shot back.
bool WaitEndNewP2Shot(I_p2_shot* shot);

namespace test {
// The next starts fail (with an error added to the handler) while set.
void SetRefuseInit(bool refuse);
// Ends of the kit fail while set.
void SetRefuseClose(bool refuse);
// Adds an error to the handler.
void AddError(int code, const std::u16string& text);
// Calls of InitMXF_TK2 and CloseMXF_TK since the last ResetCounters.
int InitCalls();
int CloseCalls();
bool IsStarted();
// The next count essence writes answer 0 ("not yet").
void RefuseWrites(int count);
// Every essence write answers 0 while set.
void SetRefuseAllWrites(bool refuse);
// Flush threads report busy while set, whatever their queue holds.
void SetFlushBusy(bool busy);
// While set, a file's flush thread writes the file's first header only
// once the file has been given its application's identification (the
// close's set_property) or its close has begun, at most 10 s after it took
// the first package: the close's identification comes first, as it does
// when the flush thread is slow.
void SetHoldHeaders(bool hold);
// P2 shots write their files frame-wrapped, one element an edit unit, as
// the kit's cards were laid out before, while set.
void SetP2FrameWrapped(bool frameWrapped);
// The next call of the entry of that name fails (with a kit error).
void FailNext(const std::string& entry);
// The names of the entries called since the last Reset, in order.
std::string Trace();
// The sizes of the writes a file's stream took, in order (the file by the
// name it was made with).
std::vector<int> Writes(const std::string& file, int stream);
// Files open now (made and not given back).
int OpenFiles();
// Packages queued for the flush threads of every file and not yet written.
int PackagesWaiting();
// Back to a stopped kit without errors, refusals, failures or counts.
void Reset();
}  // namespace test

}  // namespace mxf_tk_2_7
}  // namespace opencube
