// Inside the kit: what a codestream handle and a tile handle point to.
#pragma once

#include "platform/sdk/kakadu/J2kCodestream.h"
#include "platform/sdk/kakadu/kdu_codestream.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

typedef struct opj_image opj_image_t;

namespace kdu_kit {

struct TileState {
    Header header;
    Tile tile;
    bool output = false;
};

struct CodestreamState {
    ~CodestreamState();

    bool output = false;
    siz_params params;
    kdu_compressed_target* target = nullptr;
    bool restartEnabled = false;
    std::deque<std::string> comments;
    kdu_long totalBytes = 0;

    // Input.
    std::vector<std::uint8_t> bytes;
    Header header;
    std::size_t headerEnd = 0;
    int firstComponent = 0;
    int outputComponents = 0;
    int discardLevels = 0;
    int maxLayers = 0;

    // Images decoded by OpenJPEG, kept for the passes over components.
    opj_image_t* decoded = nullptr;
    int decodedDiscard = -1;
    int decodedLayers = -1;

    std::unique_ptr<TileState> tile;
};

// The header that the attributes of an output codestream describe.
void HeaderFromParams(const kdu_params& params, const std::deque<std::string>& comments, Header& header);

// (1 + m / 2048) / 2^e of an SPqcd value, and back.
double StepOfRecord(int record);
int RecordOfStep(double step);

}  // namespace kdu_kit
