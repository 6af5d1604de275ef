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

std::int64_t SoftwareThread(qemml_path* path, std::atomic<std::int32_t>* running, int index)
{
    try {
        QemmlSoftware stage(path, static_cast<std::uint32_t>(index), QEMML_EXEC_SOFTWARE);
        stage.execute(running);
        return 0;
    } catch (const std::bad_alloc&) {
        return 2;
    } catch (const std::exception& e) {
        qemml_log_error(path, "SoftwareThread: error in thread: %s", e.what());
        return 35;
    } catch (...) {
        qemml_log_error(path, "SoftwareThread: unhandled error in thread");
        return 35;
    }
}

std::int64_t SoftwareFinalizeThread(qemml_path* path, std::atomic<std::int32_t>* running, int index)
{
    try {
        QemmlSoftware stage(path, static_cast<std::uint32_t>(index), QEMML_EXEC_FINALIZE);
        stage.execute(running);
        return 0;
    } catch (const std::bad_alloc&) {
        return 2;
    } catch (const std::exception& e) {
        qemml_log_error(path, "SoftwareFinalizeThread: error in thread: %s", e.what());
        return 35;
    } catch (...) {
        qemml_log_error(path, "SoftwareFinalizeThread: unhandled error in thread");
        return 35;
    }
}


