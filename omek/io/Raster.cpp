/*
 * Fills raster descriptions, reduces their field mode to a smaller set of values and collects them
 * in a list keyed by each raster's index.
 */
#include "omek/io/Raster.h"

#include <utility>

namespace QemCore {

Raster::Raster(std::string name_, std::string group_, std::string description_, int index_, int width_,
               int height_, double paspect_, double fps_, double sps_, int fmode_, int fdominance_, int type_,
               bool processing_, bool yuvonly_display_, bool yuvonly_record_, bool overlay_, bool allowed_,
               bool dvi_, bool dvirec_, bool duallink_)
    : name(std::move(name_)), group(std::move(group_)), description(std::move(description_)), index(index_),
      width(width_), height(height_), paspect(paspect_), fps(fps_), sps(sps_), fmode(fmode_),
      fdominance(fdominance_), type(type_), processing(processing_), yuvonly_display(yuvonly_display_),
      yuvonly_record(yuvonly_record_), overlay(overlay_), allowed(allowed_), dvi(dvi_), dvirec(dvirec_),
      duallink(duallink_)
{
}

int Raster::FieldsValue() const
{
    // Modes 1 and 3 share a result, so the mode cannot be recovered from it; anything outside 1 to
    // 3 gives 0.
    if (fmode == 1 || fmode == 3)
        return 1;
    if (fmode == 2)
        return 2;
    return 0;
}

bool RasterList::Add(const Raster& raster)
{
    // emplace does not overwrite: a second raster with the same index is dropped, the first stays
    // and the result is false.
    return rasters.emplace(raster.index, raster).second;
}

}  // namespace QemCore
