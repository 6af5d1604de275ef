// OmekFormats: the aggregator of the media library's modules. Its target,
// omek_formats, links every format and codec module; programs and the tests
// that need them all link it and call RegisterAll once.
#pragma once

namespace OmekFormats {

// Registers the descriptor of every module with the format registry (in
// the order of the list in OmekFormats.cpp, which is the order in which
// their configuration sections are offered) and then reads the media
// library's start-up configuration files, so that the modules' sections are
// understood. Once per process: later calls do nothing. Call it while the
// program starts, before any clip exists and before other threads run.
void RegisterAll();

}  // namespace OmekFormats
