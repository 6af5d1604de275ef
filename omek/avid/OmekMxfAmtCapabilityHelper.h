// The capability answers of the Avid clips: the pixel types they write, the
// capability lines of the format (OmekIo::GetCapability) and the audio
// sample sizes (OmekIo::SupportedAudioBits), and the availability of the
// Avid row of the format registry.
#pragma once

namespace OmekMxfAmtCapabilityHelper {

// The 26 writable pixel types in a process-wide table; always true.
bool SupportedPixelTypes(const int** list, int* count);
// The capability line of index 0..510 (null from 72 on) and true; false and
// null outside that range. The lines are constant texts.
bool GetCapability(int index, const char** text);
// {16, 24}, count 2; always true.
bool SupportedAudioBits(const int** list, int* count);
// The registry's availability callback of the Avid row: sets every one of
// the seven flags.
void InitAvailability(bool* available, bool* read, bool* write, bool* record, bool* display, bool* hwsupport,
                      bool* hwfinalize);

}  // namespace OmekMxfAmtCapabilityHelper
