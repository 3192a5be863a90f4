// reproducer_figures [--timeout S] [--as MB] FILE...
// Draws each document (an SVG, or a Lottie animation: .json) through the
// vector engine's loaders, each in a process of its own started from this
// one, and prints what became of it with the wall time and the peak
// resident memory of that process (the program) and of its renderer
// processes. FILE names are those reproducer_docs writes (NN-SIDE-name):
// the picture is drawn at SIDE x SIDE (a Lottie animation's first, middle
// and last frames). A process still running after S seconds (default 30)
// is killed; --as caps its address space (for builds that draw in the
// program itself, where some documents take gigabytes).
//
// Built without the renderer (an older tree), the documents are drawn in
// the program; the renderer's column is then empty.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/log.h"
#include "vector/tvg.h"

namespace {

double now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

std::string s_reason; // the last WARN line about a picture

int keep_line(void *, kavoz_logger *, const char *line, int len)
{
    std::string l(line, len > 0 ? (size_t)len : 0);
    if (l.find("refused") != std::string::npos || l.find("failed") != std::string::npos ||
        l.find("left out") != std::string::npos) {
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
        size_t at = l.find(": ", l.find("Kavoz"));
        s_reason = at == std::string::npos ? l : l.substr(at + 2);
    }
    return len;
}

// kB of a /proc/PID/status field.
long status_kb(pid_t pid, const char *field)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE *f = fopen(path, "r");
    if (!f) return 0;
    char line[256];
    long kb = 0;
    size_t n = strlen(field);
    while (fgets(line, sizeof line, f))
        if (strncmp(line, field, n) == 0 && line[n] == ':') kb = atol(line + n + 1);
    fclose(f);
    return kb;
}

// The largest peak of this process's children: those still running (read
// from /proc before they are reaped) and those already reaped.
long children_peak_kb()
{
    long most = 0;
    rusage ru;
    if (getrusage(RUSAGE_CHILDREN, &ru) == 0) most = ru.ru_maxrss;
    DIR *d = opendir("/proc");
    if (!d) return most;
    while (dirent *e = readdir(d)) {
        pid_t pid = (pid_t)atoi(e->d_name);
        if (pid <= 0) continue;
        char path[64];
        snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
        FILE *f = fopen(path, "r");
        if (!f) continue;
        char buf[512];
        size_t n = fread(buf, 1, sizeof buf - 1, f);
        fclose(f);
        buf[n] = 0;
        const char *close = strrchr(buf, ')'); // past the command's name
        int ppid = 0;
        if (close && sscanf(close + 1, " %*c %d", &ppid) == 1 && ppid == getpid()) {
            long kb = status_kb(pid, "VmHWM");
            if (kb > most) most = kb;
        }
    }
    closedir(d);
    return most;
}

// One document, in this process: prints "outcome|reason|renderer kB|own kB".
int draw_one(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string doc = s.str();
    const char *base = strrchr(path, '/');
    base = base ? base + 1 : path;
    int side = 512;
    sscanf(base, "%*d-%d-", &side);
    if (side < 1 || side > 8192) side = 512;
    size_t len = strlen(path);
    const char *mime = len > 5 && strcmp(path + len - 5, ".json") == 0 ? "lottie+json" : "svg";

    kavoz_log_setLogFn(&keep_line);
#ifdef KAVOZ_RENDERER_PROGRAM
    tvg_renderer_set_program(KAVOZ_RENDERER_PROGRAM);
#endif
    tvg_engine_init(2);
    std::vector<uint32_t> px((size_t)side * side, 0);
    Tvg_Canvas canvas = tvg_swcanvas_create(TVG_ENGINE_OPTION_DEFAULT);
    tvg_swcanvas_set_target(canvas, px.data(), (uint32_t)side, (uint32_t)side, (uint32_t)side, TVG_COLORSPACE_ARGB8888);
    Tvg_Animation anim = tvg_animation_new();
    Tvg_Paint pic = tvg_animation_get_picture(anim);
    const char *outcome = "refused";
    if (tvg_picture_load_data(pic, doc.data(), (uint32_t)doc.size(), mime, "", true) == TVG_RESULT_SUCCESS) {
        tvg_picture_set_size(pic, (float)side, (float)side);
        float total = 0;
        tvg_animation_get_total_frame(anim, &total);
        std::vector<float> frames = {0};
        if (total > 1) frames = {0, (float)(int)(total / 2), total - 1};
        bool painted = false;
        tvg_paint_ref(pic);
        for (float f : frames) {
            if (total > 1) tvg_animation_set_frame(anim, f);
            tvg_canvas_remove(canvas, nullptr);
            tvg_canvas_add(canvas, pic);
            tvg_canvas_update(canvas);
            tvg_canvas_draw(canvas, true);
            tvg_canvas_sync(canvas);
            for (uint32_t p : px) painted = painted || p;
        }
        tvg_canvas_remove(canvas, nullptr);
        outcome = painted ? "drawn" : "nothing drawn";
    }
#ifdef KAVOZ_RENDERER_PROGRAM
    else if (*tvg_picture_load_reason()) {
        s_reason = tvg_picture_load_reason();
    }
#endif
    long renderer = children_peak_kb();
    printf("%s|%s|%ld|%ld\n", outcome, s_reason.c_str(), renderer, status_kb(getpid(), "VmHWM"));
    fflush(stdout);
    _exit(0); // the renderers end with this process
}

std::string run(const std::string &self, const std::string &file, int timeout, long as_mb, double *secs, long *peak_kb,
                int *status)
{
    int out[2];
    if (pipe(out) != 0) return "";
    double t0 = now();
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 2);
        if (as_mb > 0) {
            rlimit r = {(rlim_t)as_mb << 20, (rlim_t)as_mb << 20};
            setrlimit(RLIMIT_AS, &r);
        }
        execl(self.c_str(), self.c_str(), "--one", file.c_str(), (char *)nullptr);
        _exit(127);
    }
    close(out[1]);
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    std::string text;
    rusage ru{};
    *status = -1;
    for (;;) {
        char buf[512];
        ssize_t n;
        while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, (size_t)n);
        pid_t r = wait4(pid, status, WNOHANG, &ru);
        if (r == pid) break;
        if (now() - t0 > timeout) {
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            wait4(pid, status, 0, &ru);
            *status = -2;
            break;
        }
        usleep(2000);
    }
    char buf[512];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, (size_t)n);
    close(out[0]);
    *secs = now() - t0;
    *peak_kb = ru.ru_maxrss;
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "--one") == 0) return draw_one(argv[2]);
    int timeout = 30;
    long as_mb = 0;
    std::vector<std::string> files;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--timeout") == 0 && i + 1 < argc)
            timeout = atoi(argv[++i]);
        else if (strcmp(argv[i], "--as") == 0 && i + 1 < argc)
            as_mb = atol(argv[++i]);
        else
            files.push_back(argv[i]);
    }
    if (files.empty()) {
        fprintf(stderr, "usage: %s [--timeout S] [--as MB] FILE...\n", argv[0]);
        return 2;
    }
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 1;
    self[n] = 0;
    printf(
        "| document | outcome | wall time | program peak RSS | renderer peak RSS |\n| --- | --- | --- | --- | --- |\n");
    for (const std::string &f : files) {
        double secs = 0;
        long peak = 0;
        int status = 0;
        std::string line = run(self, f, timeout, as_mb, &secs, &peak, &status);
        std::string outcome, reason, renderer;
        // a process that answered says its own peak; wait4's counts its renderers too
        size_t a = line.find('|'), b = a == std::string::npos ? a : line.find('|', a + 1);
        size_t c = b == std::string::npos ? b : line.find('|', b + 1);
        if (c != std::string::npos) {
            outcome = line.substr(0, a);
            reason = line.substr(a + 1, b - a - 1);
            long kb = atol(line.c_str() + b + 1);
            if (kb > 0) renderer = std::to_string((kb + 512) / 1024) + " MB";
            long own = atol(line.c_str() + c + 1);
            if (own > 0) peak = own;
        }
        if (status == -2)
            outcome = "killed after " + std::to_string(timeout) + " s";
        else if (WIFSIGNALED(status))
            outcome = std::string("ended by signal ") + strsignal(WTERMSIG(status));
        else if (outcome.empty())
            outcome = "ended without an answer (status " + std::to_string(WEXITSTATUS(status)) + ")";
        if (!reason.empty()) outcome += ": " + reason;
        const char *base = strrchr(f.c_str(), '/');
        printf("| %s | %s | %.2f s | %ld MB | %s |\n", base ? base + 1 : f.c_str(), outcome.c_str(), secs,
               (peak + 512) / 1024, renderer.empty() ? "-" : renderer.c_str());
        fflush(stdout);
    }
    return 0;
}
