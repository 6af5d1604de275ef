// GflSentinel: the approval list of the generic image reader, one flag per
// GFL format index. Before the configuration files are read it approves
// exactly the formats the reader was made for (those the GFL library has);
// the "[GFL-FILEFORMATS]" lines "deny=" and "grant=" change single formats
// or, with "*", all of them. Set while the program starts, read afterwards.
#pragma once

class GflSentinel {
public:
    // The most formats the list can hold.
    static constexpr int MaxFormats = 1024;

    // Sets the approval of the GFL format whose name equals format exactly
    // (case matters); false for a null, empty or unknown name.
    static bool Set(const char* format, int flag);
    // Sets the approval of every format index.
    static void SetAll(int flag);
    // Whether the format at a GFL format index may be read.
    static bool IsApproved(int index);
    // Back to the state before the configuration files.
    static void Reset();
};
