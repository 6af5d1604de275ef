// The clip list reader: turns a meta clip list (a text file, or text held in
// memory, beginning with "## Omek Meta Clip ##") into one clip chain.
//
//   ## Omek Meta Clip ##
//   # comment
//   "clip one.mxf",start=10,count=5     a clip line: name and options
//   ++audio.wav,type=wav                 a clip appended as secondary clip
//   **volume gain=0.5                    an effect applied to the chain
//
// Names are stored trigraph-escaped; a name beginning "./" is taken relative
// to the caller's base folder. Every clip is opened through the caller's
// factory (normally OmekIo::AutoOpen) and linked into the chain whose head
// the caller owns; on failure the clips linked so far stay in the chain.
#pragma once

#include "omek/io/OmekIoFactory.h"

#include <string>

class OmekIo;
class OmekErrorList;

// Reads a clip list from fileName (UTF-8), or from listText when it is
// given. True when no line failed and at least one clip line or applied
// effect line was read.
bool omek_cliplist_open(OmekIo** ppHead, const char* fileName, const char* listText, const std::string& baseFolder,
                        OmekClipFactory factory, int factoryFlags, OmekErrorList* errors);

// Opens one clip with the factory and links it into the chain of *ppHead
// (making it the head when there is none). clipKind receives 2 for a clip
// with audio, else 1; pixelType the clip's pixel type.
bool omek_open_single_clip(OmekIo** ppHead, int* clipKind, int* pixelType, const char* name, const char* options,
                           OmekClipFactory factory, int factoryFlags, OmekErrorList* errors, bool secondary);

// Attaches the auxiliary MXF side clip named by the option "auxname" to a
// clip without audio and side clip; true when it was attached.
bool SetAuxMxf(OmekIo* clip, const char* options);
