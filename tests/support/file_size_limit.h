#pragma once
// The process's file-size limit lowered for the life of the guard, with
// SIGXFSZ ignored, so that a write past it fails with EFBIG as a full disk
// would fail it, without aiming at any file of the machine:
//
//   { FileSizeLimit limit(4); ... writes that must fail ... }

#include <signal.h>
#include <sys/resource.h>

struct FileSizeLimit {
    rlimit old{};
    void (*oldSignal)(int) = SIG_DFL;
    bool set = false;

    explicit FileSizeLimit(rlim_t bytes)
    {
        if (getrlimit(RLIMIT_FSIZE, &old) != 0) return;
        rlimit small = old;
        small.rlim_cur = bytes;
        oldSignal = signal(SIGXFSZ, SIG_IGN);
        set = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit()
    {
        if (set) setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, oldSignal);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
};
