// Run-time loading of the watermark embedder library: by full path from a
// configured folder, or by the system's default library search when no
// folder is configured. The callers report failures with the texts these
// functions return.
#pragma once

#include <string>

namespace nxtp {

// The file name of a library called name: "lib<name>.so".
std::string LibraryFileName(const std::string& name);

// The library's handle, or null with *code (the system error number, 0 when
// the loader gave none) and *reason (the loader's text).
void* OpenLibrary(const std::string& folder, const std::string& name, int* code, std::string* reason);

// The address of an exported symbol, or null.
void* LibrarySymbol(void* handle, const char* symbol);

// Closes a handle from OpenLibrary; false with *reason when the system
// refused. A null handle is ignored (true).
bool CloseLibrary(void* handle, std::string* reason);

}  // namespace nxtp
