#include "omek/container/OmekMetaClip.h"

OmekMetaClip::~OmekMetaClip() = default;
