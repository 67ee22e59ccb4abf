// vorn_bench_radio [MP3 FILE]: an endless MP3 radio on 127.0.0.1 for benchmarks of whole
// programs (the player's memory over a long radio session): the file looped at its byte rate
// (128 kbit/s assumed) after a 64 KiB burst, ICY metadata every 16000 bytes, a new title every
// 6 s of audio. Prints its address on the first line of stdout, then one line per listener
// connection on stderr; runs until stdin closes or it is terminated.
#include "micro/loopback_radio.h"

#include <csignal>
#include <cstdio>
#include <string>

#include <poll.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    std::string path = bench::defaultRadioAudioPath();
    if (argc > 1)
        path = argv[1];
    const std::string audio = bench::readWholeFile(path);
    if (audio.empty()) {
        std::fprintf(stderr, "usage: %s [MP3 FILE]\n", argv[0]);
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    bench::LoopbackRadio radio(audio, true);
    if (!radio.listening()) {
        std::fprintf(stderr, "vorn_bench_radio: cannot listen on 127.0.0.1\n");
        return 1;
    }
    std::printf("%s\n", radio.url().c_str());
    std::fflush(stdout);
    std::size_t reported = 0;
    char buf[256];
    while (true) {
        pollfd p { STDIN_FILENO, POLLIN, 0 };
        if (poll(&p, 1, 500) > 0 && read(STDIN_FILENO, buf, sizeof buf) <= 0)
            break; // stdin closed: the bench is over
        for (const std::size_t n = radio.accepted(); reported < n; ++reported)
            std::fprintf(stderr, "vorn_bench_radio: listener %zu connected\n", reported + 1);
    }
    return 0;
}
