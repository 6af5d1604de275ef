// The namespace table of the generated WS-Discovery stubs. gSOAP's runtime
// refers to it by the name "namespaces"; it is defined once per linked module.
#include "soapH.h"
#include "wsdd.nsmap"
