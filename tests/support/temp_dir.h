#pragma once
// A fresh directory under /tmp for one test, removed with everything in it
// when the object goes. When it cannot be made the constructor throws (the
// test fails there), so the destructor never removes anything it did not
// make.
//
//   TempDir tmp("kavoz_store");   // /tmp/kavoz_store_XXXXXX/
//   tmp.dir + "file"              // dir ends with '/'

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

struct TempDir {
    std::string dir; // ends with '/'

    explicit TempDir(const std::string &prefix = "kavoz")
    {
        std::string tmpl = "/tmp/" + prefix + "_XXXXXX";
        if (mkdtemp(&tmpl[0]) == nullptr) throw std::runtime_error("cannot make a directory from " + tmpl);
        dir = tmpl + "/";
    }
    ~TempDir() { remove_tree(dir); }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    std::string path(const std::string &name) const { return dir + name; }

    // Removes `d` and what it holds; symbolic links are removed, not followed.
    static void remove_tree(const std::string &d)
    {
        if (d.empty()) return;
        if (DIR *dp = opendir(d.c_str())) {
            while (dirent *e = readdir(dp)) {
                std::string n = e->d_name;
                if (n == "." || n == "..") continue;
                std::string p = d + "/" + n;
                struct stat st;
                if (lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                    remove_tree(p);
                else
                    unlink(p.c_str());
            }
            closedir(dp);
        }
        rmdir(d.c_str());
    }
};
