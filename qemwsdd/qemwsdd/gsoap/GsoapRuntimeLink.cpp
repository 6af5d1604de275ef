// Debian ships gSOAP's static runtime compiled as position-independent
// executable code: it reaches the standard library's std::nothrow tag through
// a PC-relative reference, which cannot point into another shared object. So
// that the runtime can live privately inside this shared library, the library
// carries its own hidden copy of the tag (an empty object whose address
// nobody compares). This file includes no standard header on purpose: it
// declares the tag type exactly as the standard library does.
namespace std {
struct nothrow_t {
    explicit nothrow_t() = default;
};
__attribute__((visibility("hidden"))) extern const nothrow_t nothrow;
const nothrow_t nothrow{};
}  // namespace std
