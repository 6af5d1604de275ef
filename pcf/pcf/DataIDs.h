// The processing framework's name of the colour-encoding identifiers and
// colour format, which live in the core library (qemcore/colour).
#pragma once

#include "qemcore/colour/DataIDs.h"
