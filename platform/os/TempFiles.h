// Temporary files where the Windows code calls GetTempPath, GetTempFileName
// and tmpfile: mkstemp with the file created 0600 in the folder, never a
// name that another process could take first.
//
// Functions that can fail return 0 on success and an errno value otherwise.
#pragma once

#include <cstdio>
#include <string>

namespace qemos {

// The temporary-file folder: $TEMP, else $TMPDIR, else /tmp.
std::string TempFolder();

// Creates a new empty file "<folder>/<prefix>XXXXXX" with a unique ending
// and returns its path (GetTempFileName: the file exists afterwards).
int CreateTempFile(const std::string& folder, const std::string& prefix, std::string& path);

// A new file in the temporary-file folder, opened for reading and writing in
// binary mode, that disappears when it is closed (its name is removed at
// once). Null with error set when it cannot be created.
std::FILE* OpenShortLivedTempFile(const std::string& prefix, int& error);

}  // namespace qemos
