// Worker entries of the stages whose processing the library does not have
// yet: the pulldown thread ('p'); the software stage ('c') and the software
// finalize stage ('f') run QemmlSoftware (qemml_software.cpp), the processing framework stage ('t') is in
// qemml_pcf.cpp, the deinterlace stage ('j') in qemml_deinterlace.cpp. The render thread ('r' and 'e')
// is in qemml_renderthread.cpp and the render API thread in
// qemml_renderapi.cpp. Each runs as its worker does, taking its stage in
// issue order, but passes every buffer on as failed (0x10002) with a logged
// reason; messages that are no buffer in progress pass on with their status.
// The multi-device sync thread has no stage: TcpipThread is in
// qemml_tcpip.cpp.
#pragma once

#include <atomic>
#include <cstdint>

struct qemml_path;

std::int64_t SoftwareThread(qemml_path* path, std::atomic<std::int32_t>* running, int index);
std::int64_t SoftwareFinalizeThread(qemml_path* path, std::atomic<std::int32_t>* running, int index);
std::int64_t PCFThread(qemml_path* path, std::atomic<std::int32_t>* running, int index);
std::int64_t DeinterlaceThread(qemml_path* path, std::atomic<std::int32_t>* running, int index);
std::int64_t RenderThread(qemml_path* path, std::atomic<std::int32_t>* running, int index);
std::int64_t RenderApiThread(qemml_path* path, std::atomic<std::int32_t>* running, int index);
std::int64_t TcpipThread(qemml_path* path, std::atomic<std::int32_t>* running, int index);
std::int64_t PulldownThread(qemml_path* path, std::atomic<std::int32_t>* running, int index);
