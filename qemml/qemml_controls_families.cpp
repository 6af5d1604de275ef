// The control families not built yet. The device status family takes the
// host's log callback; the burn-in, proxy, matrix, VTR and device
// status query controls are not available yet: each parameter of theirs is
// refused with a logged reason (6).
#include "qemml/base/qemml_log.h"
#include "qemml/qemml_controls.h"

namespace {

constexpr const char* kSource = "qemml";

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

int qemml_setcontrols_vtremulation(qemml_path* path, MLpv* pv)
{
    return NotAvailable(path, "qemml_setcontrols_vtremulation", pv);
}

int qemml_getcontrols_vtremulation(qemml_path* path, MLpv* pv)
{
    return NotAvailable(path, "qemml_getcontrols_vtremulation", pv);
}

int qemml_setcontrols_vtrcontrol(qemml_path* path, MLpv* pv)
{
    return NotAvailable(path, "qemml_setcontrols_vtrcontrol", pv);
}

int qemml_getcontrols_vtrcontrol(qemml_path* path, MLpv* pv)
{
    return NotAvailable(path, "qemml_getcontrols_vtrcontrol", pv);
}

int qemml_setcontrols_qemstatus(qemml_path* path, MLpv* pv)
{
    if (pv->param != ML_QEM_LOG_CALLBACK_POINTER) {
        qemml_log_error(path, "qemml_setcontrols_qemstatus: Unknown command %08x", static_cast<unsigned>(pv->param));
        return ML_STATUS_INVALID_PARAMETER;
    }
    path->logcallback.store(reinterpret_cast<qemml_logcallback>(pv->value.pByte), std::memory_order_release);
    if (path->direction == 0)
        qemml_log(path, "ddOpen(output)");
    else if (path->direction == 1)
        qemml_log(path, "ddOpen(input)");
    else
        QEMML_PROGRAM_ERROR(path, kSource);
    return ML_STATUS_NO_ERROR;
}

int qemml_getcontrols_qemstatus(qemml_path* path, MLpv* pv)
{
    return NotAvailable(path, "qemml_getcontrols_qemstatus", pv);
}
