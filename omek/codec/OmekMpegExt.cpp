#include "omek/codec/OmekMpegExt.h"

OmekMpegExt::~OmekMpegExt() = default;
