/*
 * Translates descriptive metadata item numbers into tag names and back. Both directions read one
 * shared table, which a namespace-scope constant has built during start-up, so a pair added there
 * serves both lookups.
 */
#include "qemcore/MetadataTags.h"

namespace QemCore {

const NameTable& MetadataTagNames()
{
    // A local static is built on first use, so start-up code of another source file may call this
    // before tableBuilt is initialised and still gets a complete table.
    static const NameTable table{
        {139, "TagAvidTapeName"},       {140, "TagAvidSoundRollName"},    {141, "TagAvidFilmManufacturer"},
        {142, "TagAvidFilmModel"},      {143, "TagAvidFilmName"},         {144, "TagP2UserClipName"},
        {145, "TagP2Creator"},          {146, "TagP2LastUpdatePerson"},   {147, "TagP2Shooter"},
        {148, "TagP2PlaceName"},        {149, "TagP2ProgramName"},        {150, "TagP2SceneNumber"},
        {151, "TagP2TakeNumber"},       {152, "TagP2Reporter"},           {153, "TagP2Purpose"},
        {154, "TagP2Object"},           {155, "TagXDCAMTitle1"},          {156, "TagXDCAMTitle2"},
        {157, "TagXDCAMCreator"},       {158, "TagXDCAMDescription"},     {159, "TagDPXReelName"},
        {160, "TagDPXCreator"},         {161, "TagDPXProjectName"},       {162, "TagDPXCopyright"},
        {163, "TagDPXInputDeviceName"}, {164, "TagDPXInputSerialNumber"},
    };
    return table;
}

namespace {
// Built before main runs; afterwards it is only read, from any thread.
const bool tableBuilt = (MetadataTagNames(), true);
}  // namespace

std::string MetadataTagName(std::int32_t item)
{
    return NameOf(MetadataTagNames(), item);
}

std::int32_t MetadataItemOfTagName(const std::string& name, std::int32_t fallback)
{
    // The name is looked up in the same pairs, so each name should stay unique for the way back to
    // be unambiguous.
    return ValueOf(MetadataTagNames(), name, fallback);
}

}  // namespace QemCore
