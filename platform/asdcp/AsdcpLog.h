// The module name of the digital-cinema layer's lines in QemCore::Log.
#pragma once

#define ASDCP_LOG_MODULE "asdcp"
