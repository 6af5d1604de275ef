// The read-only blob caches live with the LUT loaders that fill them; clip
// code (the still-image format) reaches them under their usual name here.
#pragma once

#include "omek/pixel/OmekRoCache.h"
