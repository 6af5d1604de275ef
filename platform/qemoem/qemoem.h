// qemoem: the installation's board driver access library as the diagnostic
// tool calls it. It opens a video board by its device string, reads the
// driver's pending debug text, the EDID bytes of the board's monitors, and
// carries size- and version-tagged driver requests. No board driver exists
// on this machine: the requests go through the board transport
// (platform/board), served by the simulated board.
//
// Every function answers 0 on success, otherwise an SV result code: the
// driver's own result word as it came, or one of the codes below for what
// the library itself finds. Failures the library finds are logged through
// QemCore::Log (module "qemoem").
//
// The request records of ps_driver_call are little-endian 32-bit words:
// offset 0 the record size in bytes, 4 the layout version (11203), 8 and 12
// reserved (the library puts the request code at 8; the driver answers its
// result at 12), the request's own fields from offset 16.
#pragma once

struct qemoem_handle;

namespace qemoem {

enum : int {
    kOk = 0,
    kErrorParameter = 1,
    kErrorMalloc = 2,
    kErrorBufferSize = 4,
    kErrorHandleNull = 10,      // SV_ERROR_SVNULL
    kErrorHandleInvalid = 11,   // SV_ERROR_SVMAGIC: not an open handle
    kErrorIoctlFailed = 83,     // the transport refused the request
    kErrorOpenString = 160,     // SV_ERROR_SVOPENSTRING
    kErrorDeviceInUse = 161,
    kErrorDeviceNotFound = 162,
    kErrorNoData = 200,
};

// The request layout version the library's records carry.
constexpr int kRequestVersion = 11203;
// Largest debug text that one sv_debugprint hands out.
constexpr int kDebugPrintChunk = 4096;
// Largest record that ps_driver_call carries.
constexpr int kMaxRequestBytes = 65536;

}  // namespace qemoem

// Opens the board named by device ("PCI,card:N" with N from 0 to 15; "PCI"
// alone is card 0) and writes its handle to *handle (null on failure).
// openmode and openflags go to the driver's open handshake as they are (the
// diagnostic tool passes 3 and 0x40000); the reserved words must be 0.
int sv_openex(qemoem_handle** handle, const char* device, int openmode, int openflags, int reserved1,
              int reserved2);

// Closes a handle of sv_openex; the handle is gone afterwards.
int sv_close(qemoem_handle* handle);

// Hands out the next part of the driver's pending debug text: at most
// min(size, 4096) bytes into buffer, their number into *count. A count of 0
// means the driver holds nothing more. Text handed out is not handed out
// again.
int sv_debugprint(qemoem_handle* handle, char* buffer, int size, int* count);

// Copies the EDID bytes of the board's monitor (at most 256, the rest of
// the buffer untouched) into buffer. kErrorNoData when no monitor is
// connected there.
int sv_monitorinfo(qemoem_handle* handle, int monitor, void* buffer, int size);

// Carries the request record to the driver with this request code and
// returns the driver's result. The record's size word (offset 0) gives its
// length (16 to 65536 bytes); the driver checks it, and the version word,
// as it does for every request, and writes its answer into the record.
int ps_driver_call(qemoem_handle* handle, int code, void* request);
