// reproducer_docs DIR [FILE SIDE]...
// Writes the reproducer documents of tests/support/reproducers.h into DIR,
// one file each named NN-SIDE-name.svg (or .json: SIDE is the side they are
// drawn at), and copies each FILE given (a Lottie animation or an SVG from
// a fetched corpus) after them, to be drawn at SIDE. reproducer_figures
// runs what is there.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/reproducers.h"

namespace {

std::string slug(const std::string &name)
{
    std::string s;
    for (char c : name) s += (isalnum((unsigned char)c) || c == '.') ? c : '_';
    return s;
}

bool write(const std::string &dir, int n, int side, const std::string &name, const char *ext, const std::string &doc)
{
    char head[32];
    snprintf(head, sizeof head, "%02d-%d-", n, side);
    std::string path = dir + "/" + head + slug(name) + ext;
    std::ofstream f(path, std::ios::binary);
    f << doc;
    if (!f) fprintf(stderr, "reproducer_docs: cannot write %s\n", path.c_str());
    return (bool)f;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || argc % 2) {
        fprintf(stderr, "usage: %s DIR [FILE SIDE]...\n", argv[0]);
        return 2;
    }
    std::string dir = argv[1];
    int n = 0;
    for (const repro::Document &d : repro::documents())
        if (!write(dir, ++n, d.side, d.name, strcmp(d.mime, "svg") == 0 ? ".svg" : ".json", d.doc)) return 1;
    for (int i = 2; i + 1 < argc; i += 2) {
        std::ifstream in(argv[i], std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        const char *base = strrchr(argv[i], '/');
        std::string name = base ? base + 1 : argv[i];
        const char *dot = strrchr(name.c_str(), '.');
        std::string ext = dot ? dot : "";
        if (!in || !write(dir, ++n, atoi(argv[i + 1]), name.substr(0, name.size() - ext.size()), ext.c_str(), s.str()))
            return 1;
    }
    return 0;
}
