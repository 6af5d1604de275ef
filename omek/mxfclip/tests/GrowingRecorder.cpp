// A recording of one MXF writer flavour (GrowingRecordings.h), written by a
// process of its own as its caller asks, so that a test can follow the
// growing file from another process:
//
//   recorder <flavour> <file> <folder for ffmpeg's essence>
//
// It codes the flavour's pictures with ffmpeg, creates the recording and
// answers "ready". Then each line on its standard input is a command:
// "frames <n>" writes n more frames (picture and sound, one frame period
// apart at the most) and answers "wrote <frames so far>"; "end" ends the
// recording and answers "ended" (or "failed"), then the program exits.
// Every failure is written to standard error and ends the program with 1.
#include "GrowingRecordings.h"

#include "libqemmxf/MxfHelpers.h"
#include "testing/mxf/WrittenBytes.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

int Fail(const std::string& why)
{
    std::cerr << "recorder: " << why << std::endl;
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return Fail("usage: recorder <flavour> <file> <folder>");
    const mxfclip::GrowingFlavour* f = mxfclip::FindGrowingFlavour(argv[1]);
    if (!f)
        return Fail(std::string("no flavour ") + argv[1]);
    if (!QemMxf::LoadFreeMxfDictionary())
        return Fail("no MXF dictionary");
    // ffmpeg runs before the answer "ready", while no command has come: it
    // looks for keys on the standard input it shares with this program.
    const std::vector<std::string> pictures = qemtest::FfmpegFrames(argv[3], f->pictures, f->input, f->encode, f->split);
    if (pictures.size() != static_cast<std::size_t>(f->pictures))
        return Fail("ffmpeg made no essence");
    std::unique_ptr<OmekIo> clip(f->make());
    if (!clip || !clip->CreateSequence(argv[2], f->options))
        return Fail("the recording was not created");
    clip->mVideo.mBypassCodec = true;
    const int channels = clip->mAudio.mChannels;
    const int samples = static_cast<int>(48000 / clip->mFrameRate + 0.5);
    const auto period = std::chrono::microseconds(static_cast<long long>(1e6 / clip->mFrameRate));
    std::vector<int> sound(static_cast<std::size_t>(samples) * static_cast<std::size_t>(channels > 0 ? channels : 1));
    std::cout << "ready" << std::endl;

    int written = 0;
    for (std::string command; std::getline(std::cin, command);) {
        if (command == "end") {
            const bool ended = clip->EndWriting();
            clip.reset();
            std::cout << (ended ? "ended" : "failed") << std::endl;
            return ended ? 0 : 1;
        }
        if (command.compare(0, 7, "frames ") != 0)
            return Fail("unknown command " + command);
        const int n = std::atoi(command.c_str() + 7);
        auto next = std::chrono::steady_clock::now();
        for (int k = 0; k < n; ++k, ++written) {
            const std::string& picture = pictures[static_cast<std::size_t>(written % f->pictures)];
            clip->mTimeCode = 0x10000000 + written;
            if (!clip->PutFrame(picture.data(), static_cast<int>(picture.size()), 0, static_cast<int>(picture.size())))
                return Fail("frame " + std::to_string(written) + " was refused");
            if (channels > 0) {
                for (std::size_t i = 0; i < sound.size(); ++i)
                    sound[i] = static_cast<int>((i * 2654435761u + static_cast<std::size_t>(written) * 40503u) &
                                                0xFFFFFF00u);
                if (!clip->SaveAudioFrames(0, samples, channels, 0, sound.data(), static_cast<int>(sound.size() * 4)))
                    return Fail("the sound of frame " + std::to_string(written) + " was refused");
            }
            next += period;
            std::this_thread::sleep_until(next);
        }
        std::cout << "wrote " << written << std::endl;
    }
    return Fail("the caller went before the end");
}
