// JPEG 2000 codestream helpers of the header parse: marker names and the
// search for the codestream inside a JP2 file, a box or a buffer.
#pragma once

#include <cstdint>

// The three-letter name of a marker code (0xff4f "SOC" and so on); "?" for
// a code that is no marker of ISO/IEC 15444-1 or ATK of 15444-2.
const char* qemml_jp2k_marker_name(int marker);

// Finds the codestream in data[0, count) from *offset: a bare codestream
// (SOC followed by SIZ) at the offset, the 'jp2c' box of a JP2 file or of a
// box list, or SOC SIZ within the next 256 positions. 1 when found (*offset
// is its first byte), 0 when not (*offset where the search stopped); 0 and
// no change without data or offset. Reads nothing outside the data; a box
// length of 0, below 8 or past the data ends the box walk.
int qemml_jp2k_locate_codestream(const std::uint8_t* data, std::int64_t count, std::int64_t* offset);

struct qemml_path;

// Engine bits of a capability class.
enum : std::uint32_t {
    QEMML_JP2K_CPU = 1,
    QEMML_JP2K_PELKA = 2,
    QEMML_JP2K_PELKARAW = 4,
    QEMML_JP2K_PELKA3 = 8,
};
constexpr int QEMML_JP2K_CLASSES = 14;

// Which engines can do which kind of work on one source: class 0 and 1
// small or other layouts (1 with preprocessing), 2 and 3 up to 2048 x 1080,
// 4 and 5 up to 4096 x 2160, 6 to 9 RED, 10 debayer, 11 to 13 encode.
struct qemml_jp2k_capability {
    std::uint32_t classes[QEMML_JP2K_CLASSES];
};

// The main header of a codestream as flat words (cleared by the caller
// before each parse). Word indexes below.
constexpr int QEMML_JP2K_HEADER_WORDS = 312;
struct qemml_jp2k_header {
    std::uint32_t w[QEMML_JP2K_HEADER_WORDS];
};
enum : int {
    QEMML_JP2K_WIDTH = 0,
    QEMML_JP2K_HEIGHT = 1,
    QEMML_JP2K_TILESX = 2,
    QEMML_JP2K_TILESY = 3,
    QEMML_JP2K_TILES = 4,
    QEMML_JP2K_COMPWIDTH = 6,    // 4 components
    QEMML_JP2K_COMPHEIGHT = 10,  // 4 components
    QEMML_JP2K_LENGTH = 14,
    QEMML_JP2K_SOC = 15,
    QEMML_JP2K_SIZ = 16,
    QEMML_JP2K_RSIZ = 17,        // Rsiz to Csiz: 17 to 26
    QEMML_JP2K_CSIZ = 26,
    QEMML_JP2K_SSIZ = 27,
    QEMML_JP2K_XRSIZ = 31,
    QEMML_JP2K_YRSIZ = 35,
    QEMML_JP2K_DEPTH = 39,
    QEMML_JP2K_SIGNED = 43,
    QEMML_JP2K_COD = 47,         // COD seen, Scod, progression, layers, MCT, levels, ...
    QEMML_JP2K_LEVELS = 52,
    QEMML_JP2K_CBW = 53,
    QEMML_JP2K_CBH = 54,
    QEMML_JP2K_TRANSFORM = 56,
    QEMML_JP2K_PRECINCTS = 57,   // flag, then 7 precinct bytes
    QEMML_JP2K_COC = 65,         // 4 blocks of 17 words
    QEMML_JP2K_COC_WORDS = 17,
    QEMML_JP2K_POC = 133,        // seen, 4 sets of 6 words, set count
    QEMML_JP2K_POC_SETS = 158,
    QEMML_JP2K_QCD = 159,        // 23 words: seen, Sqcd, entries, guard bits, 19 steps
    QEMML_JP2K_QCC = 182,        // 4 blocks of 23 words
    QEMML_JP2K_QC_WORDS = 23,
    QEMML_JP2K_TLM = 274,        // seen, Ztlm, 8 Ttlm, 8 Ptlm, count, 8 present flags
    QEMML_JP2K_TLM_COUNT = 292,
    QEMML_JP2K_ATK = 301,
    QEMML_JP2K_TILEPART = 302,   // 8 flags
    QEMML_JP2K_TILEPARTS = 310,
    QEMML_JP2K_EOC = 311,
};
// Word c of the per-component coding-style block (0 COC seen, 1 Scoc,
// 2 progression, 3 layers, 4 levels, 5 and 6 code-block exponents,
// 7 style, 8 transform, 9 precincts used, 10 to 16 precinct bytes).
inline int qemml_jp2k_coc(int component, int word)
{
    return QEMML_JP2K_COC + QEMML_JP2K_COC_WORDS * component + word;
}
// Word of the per-component quantisation block (0 seen, 1 style byte,
// 2 entries, 3 guard bits, 4 to 22 steps).
inline int qemml_jp2k_qcc(int component, int word)
{
    return QEMML_JP2K_QCC + QEMML_JP2K_QC_WORDS * component + word;
}

// Parses the main header and the tile-part skeleton of the codestream at
// data (size bytes available) into header: 1 when it parses cleanly and
// its components can be coded alike, else 0 with the reason logged.
int qemml_jp2k_header_parse(qemml_path* path, const std::uint8_t* data, std::int64_t size, qemml_jp2k_header* header);
// Which engines and board modes the parsed codestream fits; false only
// for a subsampling that is neither 4:4:4 nor 4:2:2. Outputs may be null.
bool qemml_jp2k_header_evaluate(qemml_path* path, const qemml_jp2k_header* header, std::int64_t* length,
                                qemml_jp2k_capability* capability, int* width, int* height, int* depth, int* is422);

// Coprocessor operations that the board render API state machine runs.
enum : std::int32_t {
    OPERATION_COPRO_NONE = 0,
    OPERATION_COPRO_KAKADU_ENCODE_JP2K = 0x10001,
    OPERATION_COPRO_KAKADU_DECODE_JP2K = 0x10002,
    OPERATION_COPRO_KAKADU_TRANSCODE_JP2K = 0x10004,
    OPERATION_COPRO_KAKADU_DECODE_RED = 0x10008,
    OPERATION_COPRO_PELKA_ENCODE_JP2K = 0x20001,
    OPERATION_COPRO_PELKA_DECODE_JP2K = 0x20002,
    OPERATION_COPRO_PELKA_DECODE_RED = 0x20008,
    OPERATION_COPRO_PELKARAW_DECODE_RED = 0x40008,
    OPERATION_COPRO_PELKARAW_DEBAYER_RAW = 0x40010,
    OPERATION_COPRO_PELKA3_ENCODE_JP2K = 0x80001,
    OPERATION_COPRO_PELKA3_DECODE_JP2K = 0x80002,
    OPERATION_COPRO_PELKA3_DECODE_RED = 0x80008,
    OPERATION_COPRO_PELKA3_DEBAYER_RAW = 0x80010,
    OPERATION_COPRO_PELKA_DECODE_JP2K_PREPROC = 0x10020002,
    OPERATION_COPRO_PELKA3_DECODE_JP2K_PREPROC = 0x10080002,
};

struct qemml_image;
struct qemml_bufferinfo;
struct qemml_fieldlayout;

// The engines that can decode the JPEG 2000 picture of the image (one
// codestream or two fields; an enciphered one by its size alone): 1 when
// the source can be decoded at all. Outputs may be null.
int qemml_hwcapable_decode_jp2k(qemml_path* path, qemml_image* image, qemml_jp2k_capability* capability, int* width,
                                int* height, int* depth, int* is422, qemml_fieldlayout* fields);
// The same for a RED source: a bare codestream or a RED frame.
int qemml_hwcapable_decode_red(qemml_path* path, qemml_image* image, qemml_jp2k_capability* capability, int* width,
                               int* height, int* depth);
// The engines that can encode the image with the path's encoder parameters.
int qemml_hwcapable_encode_jp2k(qemml_path* path, qemml_image* image, qemml_jp2k_capability* capability, int* width,
                                int* height, int* depth, int* is422, int* interlace);
// Masks the record with the path's capability mask in place and chooses a
// render device (round robin) and the operation with its SV storage mode:
// 1 when an operation was chosen.
int qemml_select_decode_operation(qemml_path* path, qemml_bufferinfo* buffer, qemml_image* image, int* operation,
                                  int* device, std::uint32_t* storagemode, qemml_jp2k_capability* capability,
                                  int width, int height, int depth, int is422);
int qemml_select_encode_operation(qemml_path* path, qemml_bufferinfo* buffer, qemml_image* image, int* operation,
                                  int* device, std::uint32_t* storagemode, qemml_jp2k_capability* capability,
                                  int width, int height, int depth, int is422);
