// The colour-format kernel template, declared for the dispatch. Its bodies
// are instantiated explicitly in pcfalgorithms_cpu_cec_cfc_kernel_decode<N>.cpp,
// one translation unit per effective decode mode, so that the dispatch does
// not compile them again.
//
// An instance is fixed by what it computes: which of the three matrices it
// applies and the effective decode and encode modes (1 where the transfer
// stage is left out or linear). 2 x 7 x 2 x 7 x 2 = 392 bodies serve the
// 32 x 7 x 7 cells of the dispatch.
#pragma once

#include "pcf/pcf/ConversionStepRenderParameters.h"
#include "pcf/pcf/DataFormat.h"
#include "pcf/pcf/ImageFormat.h"

#include <cstdint>

template <bool kMatrixDecode, int kDecodeMode, bool kMatrixColorSpace, int kEncodeMode, bool kMatrixEncode>
bool pcfalgorithms_cpu_cec_cfc_kernel(const ProcessingCoreFramework::DataTypes::PixelFloat* pSrc,
                                      std::uint64_t srcPitch, ProcessingCoreFramework::DataTypes::PixelFloat* pDst,
                                      std::uint64_t dstPitch, ProcessingCoreFramework::DataTypes::Area area,
                                      ProcessingCoreFramework::DataTypes::ColorFormatConversionRenderParameters params);
