// OmekStill: one image file of any readable image format shown as a clip of
// any length (type "still", key "STILL"). The file is read once into memory
// and shared through GlobalStillCache, keyed by path, size and modification
// time; every frame of the clip is a copy of it. An inner clip of the file's
// own format analyses the header. Read-only.
#pragma once

#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/omek_io.h"
#include "qemcore/BlobPool.h"

#include <cstdint>

class OmekStill : public OmekIo {
public:
    OmekStill();
    ~OmekStill() override;

    const char* GetTypeKey() override { return "STILL"; }
    bool OpenSequenceEx(const char* name, double start, double count, const char* options, bool quick) override;
    bool AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache) override;
    bool GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                  int* dataSize) override;
    using OmekIo::GetFrame;
    bool CreateHeader() override;
    bool ExportHeader(char* out, int allocated, int* filled) override;
    bool PutFrame(const char* buffer, int allocated, int offset, int filled) override;
    using OmekIo::PutFrame;
    bool EndWriting() override;

private:
    const char* Data() const;

    QemCore::MtRoBlobPtr mSmartBlob;
    int mSize = 0;  // bytes of the image file in the blob
    bool mAnalysed = false;
};

// The module's descriptor (row "still").
const OmekFormatModule& OmekStillFormat();
