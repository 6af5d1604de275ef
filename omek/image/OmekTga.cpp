#include "omek/image/OmekTga.h"

OmekTga::~OmekTga() = default;
