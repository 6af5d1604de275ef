// OmekTranswrapMpeg: the MPEG-2 transwrap engine, which rewraps MPEG-2
// essence without decoding it. IsSupported names the destination pixel
// types for which the engine can be created.
#pragma once

class OmekTranswrapMpeg {
public:
    // XDCAM HD and EX, the two plain MPEG-2 long-GOP types and HDV.
    static bool IsSupported(int pixel);
};
