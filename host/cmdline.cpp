/*
 * Turns the argument vector into a kavoz_cmdline record without printing anything: the echo, usage
 * text and notices go into `printed`, and refusals of -m go into `errors`. It echoes each
 * argument, picks a default workspace by probing the file system for a Resources folder, then
 * reads the options from left to right, so a later option overwrites an earlier one. Option
 * letters ignore case, and a value is either glued to its letter or taken from the next argument.
 * Reading stops at -b or at a bad -m.
 */
#include "host/cmdline.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

namespace {

const char k_usage[] = "usage: kavoz [options]\n"
                       "Available options are:\n"
                       "  -d romdir   set workspace dir\n"
                       "  -r kvz      kvz file name to load\n"
                       "  -a arg      kvz arg\n"
                       "  -b outfile  only build rom\n"
                       "  -x    wait for xlua debug\n";

// Appends one "index:argument" line per argument, with a null entry printed as "(null)"; it runs
// at start-up and again for -h.
void echo(int argc, const char *const *argv, std::string &out)
{
    for (int i = 0; i < argc; i++) {
        out += std::to_string(i);
        out += ':';
        out += argv[i] ? argv[i] : "(null)";
        out += '\n';
    }
}

} // namespace

const char *kavoz_cmdline_usage() { return k_usage; }

std::string kavoz_cmdline_default_dir(const char *program)
{
    // The last 15 characters are dropped whatever they are: "/opt/kz/build/kavoztool" gives
    // "/opt/kz/Resources/".
    constexpr size_t TAIL = 15;
    size_t len = program ? strlen(program) : 0;
    if (len < TAIL) return "./";
    return std::string(program, len - TAIL) + "Resources/";
}

std::string kavoz_cmdline_find_default_dir(const char *program)
{
    auto is_dir = [](const std::string &d) {
        struct stat st;
        return stat(d.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    };
    std::string rule = kavoz_cmdline_default_dir(program);
    if (!program || is_dir(rule)) return rule;
    std::string dir = program;
    // Each pass cuts the path at its last slash and probes that folder's Resources. A path with no
    // slash is never probed, and for an absolute path "/Resources" is tried last.
    for (size_t slash = dir.rfind('/'); slash != std::string::npos; slash = dir.rfind('/')) {
        dir.resize(slash); // the folder holding what came before ("" for the root)
        if (is_dir(dir + "/Resources")) return dir + "/Resources/";
    }
    return rule;
}

std::string kavoz_cmdline_dir_with_sep(const char *dir)
{
    std::string d = dir ? dir : "";
    if (!d.empty() && d.back() != '/') d += '/';
    return d;
}

std::string kavoz_cmdline_program_path(const char *argv0)
{
    // The running executable is asked for first, which also works when argv[0] is a bare name
    // found through PATH; the buffer that realpath allocates is freed once copied.
    char *real = realpath("/proc/self/exe", nullptr);
    if (!real && argv0) real = realpath(argv0, nullptr);
    std::string path = real ? real : (argv0 ? argv0 : "");
    free(real);
    return path;
}

void kavoz_cmdline_parse(int argc, const char *const *argv, kavoz_cmdline *out, const char *program)
{
    std::string &say = out->printed;
    if (argc < 0 || !argv) argc = 0;
    echo(argc, argv, say);
    if (argc < 3) say += k_usage;
    out->defaultDir = kavoz_cmdline_find_default_dir(program ? program : argc > 0 ? argv[0] : nullptr);
    if (argc < 2) {
        say += k_usage;
        return;
    }

    bool sawOption = false;
    for (int i = 1; i < argc; i++) {
        const char *word = argv[i];
        if (!word || word[0] != '-') continue;
        sawOption = true;
        // Only the second character picks the option, lowercased, so "-R x" acts like "-r x",
        // while "-rom" takes "om" as its value.
        char letter = (char)tolower((unsigned char)word[1]);
        // The value of a value-taking option: the rest of the word, else the
        // next argument (consumed), else none.
        auto value = [&]() -> const char * {
            if (word[1] != '\0' && word[2] != '\0') return word + 2;
            // Taking the next argument advances i, so that value is never read as an option, even
            // when it starts with '-'.
            if (i + 1 < argc) return argv[++i];
            return nullptr;
        };
        switch (letter) {
        case 'r':
            if (const char *v = value()) {
                out->startRom = v;
                say += "use rom file:[" + std::string(v) + "]\n";
            } else {
                say += "??? bad arg -R\n";
            }
            break;
        case 'd':
            if (const char *v = value()) {
                out->startRomDir = v;
                out->givenDir = kavoz_cmdline_dir_with_sep(v);
                say += "use rom dir:[" + std::string(v) + "]\n";
            } else {
                say += "??? bad arg -D\n";
            }
            break;
        case 'a':
            if (const char *v = value()) {
                out->startArg = v;
                say += "use rom arg:[" + std::string(v) + "]\n";
            }
            break;
        case 'b':
            out->build = true;
            // Options after -b are not read. A null value means the ROM is built beside the cart.
            out->buildOut = value();
            return;
        case 'x':
            out->waitDebugger = true;
            say += "use XLUADBG wait\n";
            break;
        case 'f': out->showFps = true; break;
        case 'm': {
            // Not in the usage text, which stays as it always was. A value
            // that is not a size ends the program: starting with another
            // ceiling than the one asked for would mislead.
            const char *v = value();
            const char *why = " (the Lua memory of a cart in MiB, a whole number from 1 to 1048576)\n";
            if (!v) {
                out->errors += std::string("kavoztool: -m needs a value") + why;
                out->exitStatus = 2;
                return;
            }
            char *end = nullptr;
            errno = 0;
            // Requiring a leading digit refuses the signs and spaces that strtoull accepts, so
            // "-1" is refused instead of wrapping to a huge number.
            unsigned long long mib = isdigit((unsigned char)v[0]) ? strtoull(v, &end, 10) : 0;
            // errno catches overflow, and *end refuses trailing text such as "64M".
            if (errno || !end || *end != '\0' || mib == 0 || mib > 1048576) {
                out->errors += "kavoztool: bad value \"" + std::string(v) + "\" for -m" + why;
                out->exitStatus = 2;
                return;
            }
            out->luaMemMiB = static_cast<unsigned>(mib);
            say += "use Lua memory:[" + std::to_string(mib) + " MiB]\n";
            break;
        }
        case 'h':
            // The usage text, then the arguments once more; start-up goes on
            // and the options after it are read.
            say += k_usage;
            echo(argc, argv, say);
            break;
        default: break;
        }
    }
    if (!sawOption) say += k_usage;
}
