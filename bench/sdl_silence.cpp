// vorn_sdl_silence: the output's own cost, measured alone. Opens SDL's audio output as the
// engine does (44100 Hz, 16-bit stereo, a callback, the engine's block size) and feeds it
// silence for N seconds, so the CPU it takes is the floor that any player using the same
// driver and block pays on top of decoding.
//
//   vorn_sdl_silence [--seconds N] [--samples FRAMES]
//
// Defaults: 60 s; the engine's block (VORN_OUTPUT_FRAMES when set, as the engine reads it).
//
// Run with SDL_AUDIODRIVER=dummy (or disk) on a machine without sound.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vornaudio/engine.h"

namespace {

void fillSilence(void*, Uint8* stream, int len) { std::memset(stream, 0, static_cast<size_t>(len)); }

} // namespace

int main(int argc, char** argv)
{
    double seconds = 60;
    const char* env = std::getenv("VORN_OUTPUT_FRAMES");
    int samples = env ? std::atoi(env) : vornaudio::kOutputFrames;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (a == "--samples" && i + 1 < argc)
            samples = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "usage: vorn_sdl_silence [--seconds N] [--samples FRAMES]\n");
            return 2;
        }
    }
    if (SDL_Init(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "vorn_sdl_silence: %s\n", SDL_GetError());
        return 1;
    }
    SDL_AudioSpec want {};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = static_cast<Uint16>(samples);
    want.callback = fillSilence;
    SDL_AudioSpec have {};
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        std::fprintf(stderr, "vorn_sdl_silence: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    SDL_PauseAudioDevice(device, 0);
    SDL_Delay(static_cast<Uint32>(seconds * 1000));
    SDL_CloseAudioDevice(device);
    SDL_Quit();
    return 0;
}
