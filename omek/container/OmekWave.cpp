#include "omek/container/OmekWave.h"

OmekWave::~OmekWave() = default;
