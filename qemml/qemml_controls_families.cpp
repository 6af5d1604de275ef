// The control families not built yet: the burn-in, proxy and matrix
// controls are not available yet; each parameter of theirs is refused with
// a logged reason (6).
#include "qemml/base/qemml_log.h"
#include "qemml/qemml_controls.h"

namespace {


int NotAvailable(qemml_path* path, const char* function, const MLpv* pv)
{
    qemml_log_error(path, "%s: control %08x is not available yet", function, static_cast<unsigned>(pv->param));
    return ML_STATUS_INVALID_PARAMETER;
}

}  // namespace

int qemml_setcontrols_burnin(qemml_path* path, MLpv* pv)
{
    return NotAvailable(path, "qemml_setcontrols_burnin", pv);
}

int qemml_setcontrols_proxy(qemml_path* path, MLpv* pv)
{
    return NotAvailable(path, "qemml_setcontrols_proxy", pv);
}

int qemml_getcontrols_proxy(qemml_path* path, MLpv* pv)
{
    return NotAvailable(path, "qemml_getcontrols_proxy", pv);
}

int qemml_setcontrols_matrix(qemml_path* path, MLpv* pv)
{
    return NotAvailable(path, "qemml_setcontrols_matrix", pv);
}

int qemml_getcontrols_matrix(qemml_path* path, MLpv* pv)
{
    return NotAvailable(path, "qemml_getcontrols_matrix", pv);
}
