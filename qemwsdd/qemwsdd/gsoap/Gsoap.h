// The one include of gSOAP for the library: the runtime, the generated
// WS-Discovery stubs and the WS-Addressing and WS-Discovery plug-ins.
#pragma once

#include "stdsoap2.h"
#include "soapH.h"
#include "wsaapi.h"
#include "wsddapi.h"
