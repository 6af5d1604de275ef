// OmekCscFilter: the Y'CbCr 4:2:2 converters with chroma filtering and the
// viewer's preview converter. The clip base class offers them as its static
// members OmekIo::ImportYuv8Filter ... OmekIo::Yuv8_To_Bgra8, whose names
// the log lines carry.
//
// On import the odd pixels' chroma is interpolated with an 8-tap half-pixel
// filter, on export chroma is low-pass filtered before the odd pixels' is
// dropped. standard and range select the coefficient record of
// QemCore::Csc. Any thread may call them.
#pragma once

namespace OmekCscFilter {

bool Yuv8_To_Bgra8(char* out, int outSize, int outPitch, const char* in, int inSize, int inPitch, int width, int height,
                   bool bottomUp, int standard, int range);
bool ImportYuv8Filter(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                      bool bottomUp, int standard, int range);
bool ImportYuv16Filter(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                       bool bottomUp, int standard, int range);
bool ImportYuv16SwapFilter(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                           bool bottomUp, int standard, int range);
bool ImportYuv16LeFilter(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                         bool bottomUp, int standard, int range);
bool ImportYuv16BeFilter(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                         bool bottomUp, int standard, int range);
// One 8-bit line of width / 2 whole pairs (a width of 0 or 1 writes nothing
// and succeeds); false, with nothing written, for unknown standard or range.
bool CppImportYuv8Filter(char* outRow, const char* inRow, int width, int standard, int range);
bool CppImportYuv16Filter(char* outRow, const char* inRow, int width, int standard, int range);
bool CppImportYuv16SwapFilter(char* outRow, const char* inRow, int width, int standard, int range);
// The 8-bit row worker on the byte positions of second-generation DPX words:
// Le reads the bytes in stream order (CppImportYuv8Filter under its own
// name), Be with the bytes of every 32-bit word reversed.
bool CppImportDpxV2Yuv8LeFilter(char* outRow, const char* inRow, int width, int standard, int range);
bool CppImportDpxV2Yuv8BeFilter(char* outRow, const char* inRow, int width, int standard, int range);
bool ImportYuy2Filter(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                      bool bottomUp, int standard, int range);
bool ImportDNxPackedYuv10Filter(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                                bool bottomUp, int standard, int range);
bool ImportDpxYuv10BeFilter(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                            bool bottomUp, int standard, int range);
bool ImportDpxYuv10LeFilter(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                            bool bottomUp, int standard, int range);
bool ImportCineonYuv10BeFilter(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                               bool bottomUp, int standard, int range);
bool ImportYuv10QemOldFilter(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                             bool bottomUp, int standard, int range);
bool ExportYuv8Filter(char* out, int* written, int outSize, int outPitch, const char* in, int inSize, int width,
                      int height, bool bottomUp, int standard, int range);
bool ExportYuv16BeFilter(char* out, int* written, int outSize, int outPitch, const char* in, int inSize, int width,
                         int height, bool bottomUp, int standard, int range);
bool ExportYuv16LeFilter(char* out, int* written, int outSize, int outPitch, const char* in, int inSize, int width,
                         int height, bool bottomUp, int standard, int range);

} // namespace OmekCscFilter
