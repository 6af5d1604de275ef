// Burn-in images and the subtitle renderer are not part of the library yet:
// both fail with a logged reason.
#include "qemml/qemml_burnin.h"

#include "qemml/base/qemml_log.h"

int burnin_image_create(qemml_path* path, int index, const void* data, std::int32_t length)
{
    qemml_log_warning(path, "burnin_image_create(%d): burn-in images are not available yet", index);
    return 0;
}

std::uint8_t* subtitlerender_ft2_image(qemml_path* path, const char* text, int width, int height, double opacity,
                                       double* anchorx, double* anchory, int* blockwidth, int* blockheight,
                                       int* subpixel)
{
    qemml_log_warning(path, "subtitlerender_ft2_image: the subtitle renderer is not available yet");
    return nullptr;
}
