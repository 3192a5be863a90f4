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
    unsigned luaMemMiB = 0;                // -m: memory ceiling of a cart's Lua state in MiB; 0: the default
    int exitStatus = -1;                   // 0 or more: print, then end with it (a bad -m: 2)
    std::string errors;                    // printed on standard error (a refused option value)
    std::string defaultDir;
    std::string givenDir; // -d value with its separator
    std::string printed;  // what the program prints, in order

    // The workspace directory in effect, always ending in a separator (or
    // empty for the current directory).
    const char *workspace() const { return startRomDir ? givenDir.c_str() : defaultDir.c_str(); }
};

// The usage text ("%s" is "kavoz").
const char *kavoz_cmdline_usage();

// The default workspace directory made from the program path: its last 15
// characters replaced by "Resources/"; "./" when the path is shorter.
std::string kavoz_cmdline_default_dir(const char *program);

// The default workspace the program uses: the rule above when it names a
// folder that exists (build/kavoztool finds the Resources/ beside build/),
// else the first "Resources/" folder beside the program or in a folder above
// it (build/release/kavoztool), else the rule's answer.
std::string kavoz_cmdline_find_default_dir(const char *program);

// A directory as a prefix for file names: "/" appended unless it already ends
// in one ("" stays "", the current directory).
std::string kavoz_cmdline_dir_with_sep(const char *dir);

// The program's real path (symbolic links and relative parts resolved), for
// the default workspace rule; `argv0` as given when it cannot be resolved.
std::string kavoz_cmdline_program_path(const char *argv0);

// Reads argv[0 .. argc-1]. Options are read in order until -b or a bad -m
// value, which stop reading. The default workspace comes from `program` (argv[0] when null).
// `out` must be fresh.
void kavoz_cmdline_parse(int argc, const char *const *argv, kavoz_cmdline *out, const char *program = nullptr);
