// The spline interpolation lives with the effects that evaluate it; clip
// code reaches it under its usual name here.
#pragma once

#include "omek/pixel/OmekSpline.h"
