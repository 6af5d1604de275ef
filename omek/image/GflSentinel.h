// GflSentinel: the permission list of the generic image reader, one flag
// per format of the GFL imaging library. Before the configuration files are
// read it grants exactly the formats the reader was made for; the
// "[GFL-FILEFORMATS]" lines "deny=" and "grant=" change single formats or,
// with "*", all of them. Set while the program starts, read afterwards.
#pragma once

class GflSentinel {
public:
    // The most formats the list can hold.
    static constexpr int MaxFormats = 1024;

    // Sets the permission of the format whose name equals format exactly
    // (case matters); false for a null, empty or unknown name.
    static bool Set(const char* format, int flag);
    // Sets the permission of every format.
    static void SetAll(int flag);
    // Whether the format at a GFL format index may be read.
    static bool IsApproved(int index);
    // Back to the state before the configuration files: exactly the formats
    // the reader was made for are granted.
    static void Reset();
};
