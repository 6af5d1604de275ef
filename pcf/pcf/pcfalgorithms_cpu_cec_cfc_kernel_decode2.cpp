// The colour-format kernel bodies of effective decode mode 2.
#include "pcf/pcf/pcfalgorithms_cpu_cec_cfc_kernel_impl.h"

PCF_CFC_INSTANTIATE_DECODE_MODE(2)
