// The OpenML values that the board layer maps to and from board values:
// image packings, samplings and colour spaces, video timings, genlock and
// sync output types, and the image layout enumerations. The exported ML
// header of the library takes them over.
#pragma once

// Image packings (ML_IMAGE_PACKING_INT32).
constexpr int ML_PACKING_8 = 0x1001b108;
// An _R packing differs from its plain partner only in bits 12 to 19, which are all inverted: 0x1b
// becomes 0xe4 here, and 0x4e becomes 0xb1 in the _LE pair. Compare whole values, since no single
// bit marks the reversed form.
constexpr int ML_PACKING_8_R = 0x100e4108;
constexpr int ML_PACKING_10_10_10_2 = 0x4001b001;
constexpr int ML_PACKING_10_10_10_2_R = 0x400e4001;
constexpr int ML_PACKING_12 = 0x1001b10c;
constexpr int ML_PACKING_16 = 0x1001b110;
constexpr int ML_PACKING_16_R = 0x100e4110;
// Only the 16-bit packings have _LE forms here, so a mapping that picks by byte order needs a
// separate answer for the others.
constexpr int ML_PACKING_16_LE = 0x1004e110;
constexpr int ML_PACKING_16_R_LE = 0x100b1110;

// Samplings (ML_VIDEO_SAMPLING_INT32, ML_IMAGE_SAMPLING_INT32).
constexpr int ML_SAMPLING_422 = 0x4220;
// Not a spelling variant of ML_SAMPLING_422: the values are 0x4224 and 0x4220, and a mapping has
// to treat them as two cases.
constexpr int ML_SAMPLING_4224 = 0x4224;
constexpr int ML_SAMPLING_444 = 0x4440;
constexpr int ML_SAMPLING_4444 = 0x4444;

// Colour spaces (ML_VIDEO_COLORSPACE_INT32, ML_IMAGE_COLORSPACE_INT32).
constexpr int ML_COLORSPACE_RGB_601_FULL = 0x111;
// The three hex digits follow the name: the first is 1 for RGB and 2 for CBYCR, the middle one 1
// for 601 and 3 for 709, the last 1 for FULL and 2 for HEAD. ML_COLORSPACE_CBYCR_709_HEAD is thus
// 0x232.
constexpr int ML_COLORSPACE_RGB_601_HEAD = 0x112;
constexpr int ML_COLORSPACE_CBYCR_601_FULL = 0x211;
constexpr int ML_COLORSPACE_CBYCR_601_HEAD = 0x212;
constexpr int ML_COLORSPACE_RGB_709_FULL = 0x131;
constexpr int ML_COLORSPACE_RGB_709_HEAD = 0x132;
constexpr int ML_COLORSPACE_CBYCR_709_FULL = 0x231;
constexpr int ML_COLORSPACE_CBYCR_709_HEAD = 0x232;

// Image layout.
constexpr int ML_INTERLEAVE_MODE_INTERLEAVED = 0;
constexpr int ML_INTERLEAVE_MODE_SINGLE_FIELD = 1;
// Zero is a real choice in each of the layout enumerations, so a zeroed field reads as
// interleaved, top to bottom, F1 and field based, and cannot be told from one that was never set.
constexpr int ML_ORIENTATION_TOP_TO_BOTTOM = 0;
constexpr int ML_ORIENTATION_BOTTOM_TO_TOP = 1;
// The value is one less than the number in the name: F1 is 0 and F2 is 1.
constexpr int ML_DOMINANCE_F1 = 0;
constexpr int ML_DOMINANCE_F2 = 1;
constexpr int ML_TEMPORAL_SAMPLING_FIELD_BASED = 0;
constexpr int ML_TEMPORAL_SAMPLING_PROGRESSIVE = 1;

// Genlock types (ML_VIDEO_GENLOCK_TYPE_INT32).
constexpr int ML_VIDEO_GENLOCK_TYPE_INTERNAL = 0;
constexpr int ML_VIDEO_GENLOCK_TYPE_EXTERNAL = 1;
constexpr int ML_VIDEO_GENLOCK_TYPE_BILEVEL = 2;
constexpr int ML_VIDEO_GENLOCK_TYPE_TRILEVEL = 3;
constexpr int ML_VIDEO_GENLOCK_TYPE_HVTTL_HFVF = 4;
constexpr int ML_VIDEO_GENLOCK_TYPE_HVTTL_HFVR = 5;
constexpr int ML_VIDEO_GENLOCK_TYPE_HVTTL_HRVF = 6;
constexpr int ML_VIDEO_GENLOCK_TYPE_HVTTL_HRVR = 7;
// The value 8 has no name in this list, so the genlock types are not a gapless range to loop over
// or index by.
constexpr int ML_VIDEO_GENLOCK_TYPE_BILEVELSDTV = 9;

// Sync output types (ML_VIDEO_SYNCOUT_INT32).
constexpr int ML_VIDEO_SYNCOUT_DEFAULT = 0;
constexpr int ML_VIDEO_SYNCOUT_TYPE_BILEVEL = 1;
constexpr int ML_VIDEO_SYNCOUT_TYPE_BILEVELGRN = 2;
constexpr int ML_VIDEO_SYNCOUT_TYPE_BILEVEL4 = 3;
constexpr int ML_VIDEO_SYNCOUT_TYPE_BILEVEL4GRN = 4;
constexpr int ML_VIDEO_SYNCOUT_TYPE_TRILEVEL = 5;
constexpr int ML_VIDEO_SYNCOUT_TYPE_TRILEVELGRN = 6;
// The four HVTTL types sit three higher here than among the genlock types (7 to 10 against 4 to
// 7). The two sets must not be mixed: 9 is HVTTL_HRVF as a sync output but BILEVELSDTV as a
// genlock type.
constexpr int ML_VIDEO_SYNCOUT_TYPE_HVTTL_HFVF = 7;
constexpr int ML_VIDEO_SYNCOUT_TYPE_HVTTL_HFVR = 8;
constexpr int ML_VIDEO_SYNCOUT_TYPE_HVTTL_HRVF = 9;
constexpr int ML_VIDEO_SYNCOUT_TYPE_HVTTL_HRVR = 10;
constexpr int ML_VIDEO_SYNCOUT_TYPE_AUTOMATIC = 11;

// Video timings (ML_VIDEO_TIMING_INT32).
constexpr int ML_TIMING_NONE = 0;
// Distinct from ML_TIMING_NONE, so a comparison with 0 alone does not filter out an unknown
// timing.
constexpr int ML_TIMING_UNKNOWN = 1;
constexpr int ML_TIMING_525 = 2;
// The list is grouped by raster name, not by value. Values run from 0 to 92 with gaps such as 4, 5
// and 22, so a table indexed by timing needs 93 entries and an answer for the unnamed ones.
constexpr int ML_TIMING_525_960x486_5994i = 37;
constexpr int ML_TIMING_525_720x486_5994p = 73;
constexpr int ML_TIMING_625 = 3;
constexpr int ML_TIMING_625_720x592_50i = 92;
constexpr int ML_TIMING_625_720x576_48i = 72;
constexpr int ML_TIMING_625_720x576_50p = 74;
constexpr int ML_TIMING_625_960x576_50i = 38;
constexpr int ML_TIMING_1125_1920x1035_5994i = 25;
constexpr int ML_TIMING_1125_1920x1035_60i = 24;
constexpr int ML_TIMING_1125_1920x1080_4795i = 39;
constexpr int ML_TIMING_1125_1920x1080_48i = 40;
constexpr int ML_TIMING_1125_1920x1080_50i = 11;
// Four-digit rates leave out the decimal point: 5994 is 59.94 and 2398 is 23.98. The neighbouring
// 60i is a timing of its own.
constexpr int ML_TIMING_1125_1920x1080_5994i = 10;
constexpr int ML_TIMING_1125_1920x1080_60i = 9;
constexpr int ML_TIMING_1125_1920x1080_2398p = 16;
constexpr int ML_TIMING_1125_1920x1080_24p = 15;
constexpr int ML_TIMING_1125_1920x1080_25p = 14;
constexpr int ML_TIMING_1125_1920x1080_2997p = 13;
constexpr int ML_TIMING_1125_1920x1080_30p = 12;
constexpr int ML_TIMING_1125_1920x1080_4795p = 41;
constexpr int ML_TIMING_1125_1920x1080_48p = 42;
// Values say nothing about speed: 60p is 6, 59.94p is 7 and 50p is 8, so ordering comparisons
// between timings are meaningless.
constexpr int ML_TIMING_1125_1920x1080_50p = 8;
constexpr int ML_TIMING_1125_1920x1080_5994p = 7;
constexpr int ML_TIMING_1125_1920x1080_60p = 6;
// The ARRI timings repeat the raster and rate of plain ones, 47.95p being 41 there and 87 here.
// Size and rate alone therefore do not identify a timing when mapping back.
constexpr int ML_TIMING_1125_1920x1080_ARRI_4795p = 87;
constexpr int ML_TIMING_1125_1920x1080_ARRI_48p = 88;
constexpr int ML_TIMING_1125_1920x1080_ARRI_50p = 89;
constexpr int ML_TIMING_1125_1920x1080_ARRI_5994p = 90;
constexpr int ML_TIMING_1125_1920x1080_ARRI_60p = 91;
constexpr int ML_TIMING_1125_1920x1080_2398PsF = 18;
// Same raster and rate as the 24p timing, yet 17 instead of 15; the scan type has to take part in
// a lookup.
constexpr int ML_TIMING_1125_1920x1080_24PsF = 17;
constexpr int ML_TIMING_1125_1920x1080_25PsF = 21;
constexpr int ML_TIMING_1125_1920x1080_2997PsF = 20;
constexpr int ML_TIMING_1125_1920x1080_30PsF = 19;
constexpr int ML_TIMING_750_1280x720_2398p = 29;
constexpr int ML_TIMING_750_1280x720_24p = 30;
constexpr int ML_TIMING_750_1280x720_25p = 31;
constexpr int ML_TIMING_750_1280x720_2997p = 32;
constexpr int ML_TIMING_750_1280x720_30p = 33;
constexpr int ML_TIMING_750_1280x720_50p = 34;
constexpr int ML_TIMING_750_1280x720_5994p = 27;
constexpr int ML_TIMING_750_1280x720_60p = 26;
constexpr int ML_TIMING_750_1280x720_7193p = 35;
constexpr int ML_TIMING_750_1280x720_72p = 36;
constexpr int ML_TIMING_1250_1980x1152_50i = 71;
constexpr int ML_TIMING_1125_2048x1080_2398sF = 63;
constexpr int ML_TIMING_1125_2048x1080_24sF = 64;
constexpr int ML_TIMING_1125_2048x1080_2398p = 65;
constexpr int ML_TIMING_1125_2048x1080_24p = 66;
constexpr int ML_TIMING_1980_2048x1556_1499sF = 46;
constexpr int ML_TIMING_1980_2048x1556_15sF = 47;
constexpr int ML_TIMING_1980_2048x1556_1998sF = 67;
constexpr int ML_TIMING_1980_2048x1556_20sF = 68;
constexpr int ML_TIMING_1980_2048x1556_24sF = 49;
constexpr int ML_TIMING_1980_2048x1556_24p = 48;
constexpr int ML_TIMING_3840x2400_12p = 86;
// The suffix is written sf here, sF in the 2048 groups and PsF in the 1920 group, so a search by
// name has to cover all three.
constexpr int ML_TIMING_3840x2400_24sf = 75;
constexpr int ML_TIMING_3840x2400_24p = 76;
constexpr int ML_TIMING_4096x2160_24sf = 77;
constexpr int ML_TIMING_4096x2160_24p = 78;
constexpr int ML_TIMING_4096x3112_5sf = 83;
constexpr int ML_TIMING_4096x3112_24sf = 84;
constexpr int ML_TIMING_4096x3112_24p = 85;
constexpr int ML_TIMING_VESA_640x480_60p = 51;
// For the five VESA rasters the 72p value is the 60p value plus 5, as in 51 and 56. The interlaced
// 1600x1200 timings, 69 and 70, lie outside that run.
constexpr int ML_TIMING_VESA_640x480_72p = 56;
constexpr int ML_TIMING_VESA_800x600_60p = 52;
constexpr int ML_TIMING_VESA_800x600_72p = 57;
constexpr int ML_TIMING_VESA_1024x768_60p = 53;
constexpr int ML_TIMING_VESA_1024x768_72p = 58;
constexpr int ML_TIMING_VESA_1280x1024_60p = 54;
constexpr int ML_TIMING_VESA_1280x1024_72p = 59;
constexpr int ML_TIMING_VESA_1600x1200_29i = 69;
constexpr int ML_TIMING_VESA_1600x1200_30i = 70;
constexpr int ML_TIMING_VESA_1600x1200_60p = 55;
constexpr int ML_TIMING_VESA_1600x1200_72p = 60;
