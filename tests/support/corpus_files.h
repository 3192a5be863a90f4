#pragma once
// Real-world files fetched before the tests run (never checked in): the
// folder of a fetched package, the output of a command, the files of a
// folder by extension, a file's bytes.
#include <dirent.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace corpus {

// The folder the fetch step (tools/fetch-corpora.sh, run by CTest before
// the suites that read it) filled under the corpus folder, or "" when it is
// not whole (the download failed, or the step has not run).
inline std::string fetched(const std::string &root, const std::string &name)
{
    std::string dir = root + "/" + name;
    struct stat st;
    return stat((dir + "/.done").c_str(), &st) == 0 ? dir : std::string();
}

// What the shell command prints (its last line ends trimmed); its status in *status.
inline std::string command_output(const std::string &cmd, int *status)
{
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) {
        *status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    *status = pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// The regular files under dir whose names end in ext, in sorted order
// (symbolic links are not followed).
inline void files(const std::string &dir, const std::string &ext, std::vector<std::string> *out)
{
    DIR *d = opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent *e = readdir(d)) names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string &n : names) {
        if (n == "." || n == "..") continue;
        std::string path = dir + "/" + n;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode))
            files(path, ext, out);
        else if (S_ISREG(st.st_mode) && n.size() > ext.size() && n.compare(n.size() - ext.size(), ext.size(), ext) == 0)
            out->push_back(path);
    }
}

inline std::string read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

} // namespace corpus
