#pragma once
// The command line of kavoztool: echo, usage text and options. Parsing is a
// pure function: it fills a record and collects the text to print; the
// program entry prints it and applies the record.

#include <string>

struct kavoz_cmdline {
    // Values point into the argument vector, except the default workspace
    // directory, which lives in `defaultDir`.
    const char *startRom = "codetest.kvz"; // -r
    const char *startRomDir = nullptr;     // -d; none: defaultDir
    const char *startArg = nullptr;        // -a
    bool showFps = false;                  // -f
    bool waitDebugger = false;             // -x
    bool build = false;                    // -b: build a ROM and exit
    const char *buildOut = nullptr;        // -b value; none or empty: beside the cart
    std::string defaultDir;
    std::string printed; // what the program prints, in order

    // The workspace directory in effect.
    const char *workspace() const { return startRomDir ? startRomDir : defaultDir.c_str(); }
};

// The usage text ("%s" is "kavoz").
const char *kavoz_cmdline_usage();

// The default workspace directory made from the program path: its last 15
// characters replaced by "Resources/"; "./" when the path is shorter.
std::string kavoz_cmdline_default_dir(const char *program);

// Reads argv[0 .. argc-1]. Options are read in order until -b, which stops
// reading. `out` must be fresh.
void kavoz_cmdline_parse(int argc, const char *const *argv, kavoz_cmdline *out);
