// The factory of the software finalize stage 'f': a software factory that
// also embeds a watermark into a frame through the watermark embedder of
// the render library. A step that asks for a watermark gets the watermark
// work alone (no import, scaling or export: the work copies and marks the
// stored frame); other steps are processed as in stage 'c', with an
// information line for each import, scaling and export work.
//
// One embedder serves the stage's whole run: the first watermark step sets
// it up with its frame's parameters, and any later mismatch or failure
// switches watermarking off for the rest of the run.
#pragma once

#include "qemml/qemml_swfactory.h"

#include <cstdint>
#include <memory>

class QemWatermarkCivolutionEmbedder;

class QemmlFactoryFinalize : public QemmlFactory {
public:
    explicit QemmlFactoryFinalize(qemml_path* path);
    ~QemmlFactoryFinalize() override;

    int AddOperation(QemRenderWork* work, qemml_image* const* sources, int count, qemml_image* mark) override;
    int CreateImport(int i) override;
    int CreateExport() override;
    int CreateScaler() override;
    int CreateWatermarker() override;
    int AllocateImport() override;
    int AllocateExport() override;

    // The embedder's stream type and frame-rate codes of an image; false
    // for a storage mode the embedder does not take (the frame-rate code is
    // 9 for an unlisted rate, which is not a failure).
    bool GetEmbedderParametersFromImage(const qemml_image* image, std::int32_t* streamType, std::int32_t* frameRate);
    // Makes sure an embedder exists, is ready and runs with the parameters
    // of the current frame: 0 or 3.
    int CheckEmbedder();

    QemWatermarkCivolutionEmbedder* embedder() const { return mpWatermarkEmbedder.get(); }
    bool watermarkValid() const { return mWatermarkValid != 0; }

private:
    std::unique_ptr<QemWatermarkCivolutionEmbedder> mpWatermarkEmbedder;
    std::uint8_t mWatermarkValid = 1;
    bool mAdded = false;             // AddOperation was called
    bool mAddingWatermark = false;   // the work being added is the watermark work
};
