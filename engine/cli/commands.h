// The subcommands of vornaudio. Each is a function `int <name>Command(args)` in its own
// file, returning the exit status; args are the words after the subcommand's name.
// To add one, write the function and add one X(...) line below.
#pragma once

#include <csignal>
#include <string>
#include <vector>

using CommandArgs = std::vector<std::string>;

// X(name, arguments, description)
#define VORNAUDIO_COMMANDS(X)                                                                      \
    X(play,                                                                                        \
        "FILE... [--device N] [--volume 0..10000] [--seconds S] [--replaygain track|album]"        \
        " [--gapless] [--eq FREQ:GAIN,...] [--eq-file ParametricEQ.txt] [--track N]",              \
        "play files, URLs, modules and CUE sheets, optionally equalized (--track: one track of a " \
        "sheet or embedded one)")                                                                  \
    X(info, "FILE...", "print type, length in seconds and tag fields; a CUE sheet's tracks")      \
    X(devices, "", "list the output devices")                                                    \
    X(record, "URL FILE [--seconds S]", "play a stream and save its downloaded bytes to FILE")    \
    X(scan, "[--album] [--no-write] [--sample-peak] [--modules] [--jobs N] FILE...",              \
        "measure loudness (EBU R128) and write ReplayGain tags")

#define VORNAUDIO_DECLARE_COMMAND(name, arguments, description)                                    \
    int name##Command(const CommandArgs& args);
VORNAUDIO_COMMANDS(VORNAUDIO_DECLARE_COMMAND)
#undef VORNAUDIO_DECLARE_COMMAND

// Shared helpers (cli_util.cpp).
// The short type name of a channel: mp3 mp2 mp1 ogg wav mod mtm s3m xm it mo3, "stream" for
// other streams, "plugin" for streams of a plug-in.
std::string typeName(unsigned channelType);
// Parses a whole decimal number; false when text is not one.
bool parseInt(const std::string& text, long& value);
bool parseDouble(const std::string& text, double& value);
// Set by onInterruptSignal, the handler the commands that run until stopped (play, record)
// install for Ctrl+C; they poll it and end cleanly.
extern volatile std::sig_atomic_t interruptSignalled;
void onInterruptSignal(int);
