// Effect files: raw LUT files (parameter type 13), 3D LUT files (type 15) in
// the forms ".3dl", ".e3d" (an enciphered .3dl read through the outside
// decrypt program), ".look", LUT3D XML and "#EKDC3DLUT" text, and byte files
// (type 16: images and masks, PNG decoded, MXF timed-text resources). The
// loaders fill an effect value's shared blob and keep what they read in the
// process-wide caches (OmekRoCache.h) under the file path and the option
// "magic".
//
// Files are read only from the folders that the configuration names
// (OmekEffectFiles::AddFolder, the "[CORE]" key "effect_folder"): a path in
// an effect text that leads anywhere else is refused with a log line, so
// whoever writes a clip or a request cannot make the library open a file
// of their choice. Every reader checks sizes and counts before it allocates
// or indexes.
//
// Every 3D LUT becomes one layout: 17 x 17 x 17 nodes of three unsigned
// 16-bit words in the machine's byte order, node n at words 3n..3n+2.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct OmekEffectValue;

constexpr int OmekLut3dNodes = 17 * 17 * 17;
constexpr int OmekLut3dWords = 3 * OmekLut3dNodes;
constexpr int OmekLut3dBytes = 2 * OmekLut3dWords;  // 29478
// The largest effect file read (the ".e3d" form has its own limit).
constexpr long OmekEffectFileMaxBytes = 64L * 1024 * 1024;

namespace OmekEffectFiles {

// Folders whose files (also in their sub-folders) effect texts may name.
// None configured: no effect file is read.
void AddFolder(const std::string& folder);
void ClearFolders();
// The canonical path of an existing file inside one of the folders; false
// (nothing logged) for any other path.
bool Resolve(const std::string& path, std::string& resolved);

// The outside decrypt program of ".e3d" files: an absolute path; by default
// "omekdecrypt" in the program's folder.
void SetDecryptProgram(const std::string& path);
std::string GetDecryptProgram();
// The key text handed to the decrypt program; empty: none configured, and
// ".e3d" files are refused. Never logged.
void SetDecryptKey(const std::string& key);
// The key text read from a file (its first line); false when it cannot be
// read.
bool SetDecryptKeyFile(const std::string& path);
// Runs the decrypt program at its configured location on the file at path
// and collects its standard output into buffer (size >= 1024); length
// counts the stored bytes and the NUL behind them. The key text reaches the
// child through its standard input (written, then closed), never through
// its command line or environment. True when the program ran.
bool Decrypt(char* buffer, int size, int& length, const char* key, const char* path);

// Decoders that the image and MXF modules supply. A PNG decoder turns a PNG
// into the image of a 32-bit BMP file (header and pixels); a subtitle reader
// reads the resource with the given id of an MXF timed-text file (opened
// with the effect's options) into buffer (capacity bytes) and sets size.
using PngDecoder = bool (*)(const char* png, int size, std::vector<char>& bmp);
using SubtitleReader = bool (*)(const char* path, const char* options, const char* id, char* buffer, int& size,
                                int capacity);
void SetPngDecoder(PngDecoder decoder);
void SetSubtitleReader(SubtitleReader reader);

}  // namespace OmekEffectFiles

// The loaders of effect values. p and n give the path field of the
// parameter inside the effect's option string; get_lut and get_3dlut read
// the option "magic" in the text after the field, get_bytefile in options
// (where it also reads "imageid"). Each fills mType, mElems, mSmartBlob and
// mValid of the value; a failure leaves the value as it was and logs.
bool get_lut(const char* p, int n, OmekEffectValue& value);
bool get_3dlut(const char* p, int n, OmekEffectValue& value);
bool get_bytefile(const char* p, int n, OmekEffectValue& value, const char* options);

// The readers of the 3D LUT text forms, on text in memory; each fills grid
// (OmekLut3dWords words) and logs what it refuses.
// ".3dl" text (NUL-terminated).
bool get_3dl(const char* text, std::uint16_t* grid);
// ".look" XML (NUL-terminated).
bool get_look_text(const char* text, std::uint16_t* grid);
// LUT3D XML or "#EKDC3DLUT" text.
bool get_lut3d_text(const char* data, std::size_t size, std::uint16_t* grid);
