// The threads of the software stage 'c' and the software finalize stage 'f'
// (the pulldown stage is in qemml_pulldown.cpp, the processing framework
// stage in qemml_pcf.cpp).
#include "qemml/qemml_stages.h"

#include "qemml/base/qemml_log.h"
#include "qemml/base/qemml_path.h"
#include "qemml/qemml_buffer.h"
#include "qemml/qemml_queue.h"
#include "qemml/qemml_software.h"

#include <chrono>
#include <exception>
#include <new>
#include <thread>

namespace {

// Runs one software stage of the route until the run flag reads 0; the
// thread's exit code: 0, 2 out of memory, 35 another failure (logged under
// the thread's name).
std::int64_t RunSoftwareStage(qemml_path* path, std::atomic<std::int32_t>* running, int index, std::int32_t route,
                              const char* name)
{
    try {
        QemmlSoftware stage(path, static_cast<std::uint32_t>(index), route);
        stage.execute(running);
        return 0;
    } catch (const std::bad_alloc&) {
        return 2;
    } catch (const std::exception& e) {
        qemml_log_error(path, "%s: error in thread: %s", name, e.what());
        return 35;
    } catch (...) {
        qemml_log_error(path, "%s: unhandled error in thread", name);
        return 35;
    }
}

}  // namespace

std::int64_t SoftwareThread(qemml_path* path, std::atomic<std::int32_t>* running, int index)
{
    return RunSoftwareStage(path, running, index, QEMML_EXEC_SOFTWARE, "SoftwareThread");
}

std::int64_t SoftwareFinalizeThread(qemml_path* path, std::atomic<std::int32_t>* running, int index)
{
    return RunSoftwareStage(path, running, index, QEMML_EXEC_FINALIZE, "SoftwareFinalizeThread");
}


