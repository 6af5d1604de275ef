// The engine client's part of the media library's configuration files: the
// VMCI transport recognises its section head by itself
// (OmekClientIoVMCI::ConfigSection); this descriptor offers it to the
// configuration reader.
#pragma once

#include "omek/io/OmekFormatRegistry.h"

const OmekFormatModule& OmekClientConfigFormat();
