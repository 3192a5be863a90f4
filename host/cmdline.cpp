#include "host/cmdline.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

const char k_usage[] = "usage: kavoz [options]\n"
                       "Available options are:\n"
                       "  -d romdir   set workspace dir\n"
                       "  -r kvz      kvz file name to load\n"
                       "  -a arg      kvz arg\n"
                       "  -b outfile  only build rom\n"
                       "  -x    wait for xlua debug\n";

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
    constexpr size_t TAIL = 15;
    size_t len = program ? strlen(program) : 0;
    if (len < TAIL) return "./";
    return std::string(program, len - TAIL) + "Resources/";
}

std::string kavoz_cmdline_dir_with_sep(const char *dir)
{
    std::string d = dir ? dir : "";
    if (!d.empty() && d.back() != '/') d += '/';
    return d;
}

std::string kavoz_cmdline_program_path(const char *argv0)
{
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
    out->defaultDir = kavoz_cmdline_default_dir(program ? program : argc > 0 ? argv[0] : nullptr);
    if (argc < 2) {
        say += k_usage;
        return;
    }

    bool sawOption = false;
    for (int i = 1; i < argc; i++) {
        const char *word = argv[i];
        if (!word || word[0] != '-') continue;
        sawOption = true;
        char letter = (char)tolower((unsigned char)word[1]);
        // The value of a value-taking option: the rest of the word, else the
        // next argument (consumed), else none.
        auto value = [&]() -> const char * {
            if (word[1] != '\0' && word[2] != '\0') return word + 2;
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
            out->buildOut = value();
            return;
        case 'x':
            out->waitDebugger = true;
            say += "use XLUADBG wait\n";
            break;
        case 'f': out->showFps = true; break;
        case 'm':
            // Not in the usage text, which stays as it always was.
            if (const char *v = value()) {
                char *end = nullptr;
                unsigned long mib = strtoul(v, &end, 10);
                if (end != v && *end == '\0' && mib > 0 && mib <= 1048576) {
                    out->luaMemMiB = static_cast<unsigned>(mib);
                    say += "use Lua memory:[" + std::to_string(mib) + " MiB]\n";
                    break;
                }
            }
            say += "??? bad arg -M\n";
            break;
        case 'h':
            say += k_usage;
            echo(argc, argv, say);
            break;
        default: break;
        }
    }
    if (!sawOption) say += k_usage;
}
