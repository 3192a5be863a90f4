#include "base/io.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "base/log.h"

char *kavoz_strdup(const char *s) { return s ? strdup(s) : nullptr; }
void kavoz_free(void *p) { free(p); }

// ===========================================================================
// File streams

namespace {

// Positions are reported in 32 bits; anything that does not fit is a failure
// rather than a wrapped number.
inline uint32_t pos32(long v)
{
    return (v < 0 || static_cast<unsigned long>(v) >= KAVOZ_IO_ERR) ? KAVOZ_IO_ERR : static_cast<uint32_t>(v);
}

void fs_close(kavoz_io *io)
{
    if (io->fs.fp) fclose(io->fs.fp);
    io->fs.fp = nullptr;
}

bool fs_isok(kavoz_io *io) { return io->fs.fp != nullptr; }

uint32_t fs_size(kavoz_io *io)
{
    FILE *f = io->fs.fp;
    if (!f) return KAVOZ_IO_ERR;
    long cur = ftell(f);
    if (cur < 0 || fseek(f, 0, SEEK_END) != 0) return KAVOZ_IO_ERR;
    long end = ftell(f);
    fseek(f, cur, SEEK_SET);
    return pos32(end);
}

uint32_t fs_seek(kavoz_io *io, int32_t offset, int whence)
{
    FILE *f = io->fs.fp;
    if (!f || whence < 0 || whence > 2) return KAVOZ_IO_ERR;
    static const int k_whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (fseek(f, offset, k_whence[whence]) != 0) return KAVOZ_IO_ERR;
    return pos32(ftell(f));
}

size_t fs_read(kavoz_io *io, void *buf, size_t size, size_t count)
{
    if (!io->fs.fp || !buf) return 0;
    return fread(buf, size, count, io->fs.fp);
}

size_t fs_write(kavoz_io *io, const void *data, size_t size, size_t count)
{
    if (!io->fs.fp || !data) return 0;
    return fwrite(data, size, count, io->fs.fp);
}

// ===========================================================================
// Memory streams

inline size_t mem_size(const kavoz_io *io) { return static_cast<size_t>(io->mem.end - io->mem.start); }
inline size_t mem_off(const kavoz_io *io) { return static_cast<size_t>(io->mem.pos - io->mem.start); }

void mem_close(kavoz_io *io)
{
    io->mem.start = io->mem.pos = io->mem.end = nullptr;
    io->mem.writable = 0;
}

bool mem_isok(kavoz_io *io) { return io->mem.start != nullptr; }

uint32_t mem_size_op(kavoz_io *io)
{
    if (!io->mem.start) return KAVOZ_IO_ERR;
    size_t n = mem_size(io);
    return n >= KAVOZ_IO_ERR ? KAVOZ_IO_ERR : static_cast<uint32_t>(n);
}

uint32_t mem_seek(kavoz_io *io, int32_t offset, int whence)
{
    if (!io->mem.start) return KAVOZ_IO_ERR;
    int64_t base;
    switch (whence) {
    case 0: base = 0; break;
    case 1: base = static_cast<int64_t>(mem_off(io)); break;
    case 2: base = static_cast<int64_t>(mem_size(io)); break;
    default: kavoz_Error("seek arg %d %d", offset, whence); return KAVOZ_IO_ERR;
    }
    int64_t to = base + offset;
    int64_t size = static_cast<int64_t>(mem_size(io));
    if (to < 0) to = 0;
    if (to > size) to = size;
    io->mem.pos = io->mem.start + to;
    return to >= static_cast<int64_t>(KAVOZ_IO_ERR) ? KAVOZ_IO_ERR : static_cast<uint32_t>(to);
}

size_t mem_read(kavoz_io *io, void *buf, size_t size, size_t count)
{
    if (!io->mem.start || !buf || size == 0 || count == 0 || count > SIZE_MAX / size) return 0;
    size_t want = size * count;
    size_t left = static_cast<size_t>(io->mem.end - io->mem.pos);
    size_t n = want < left ? want : left;
    memcpy(buf, io->mem.pos, n);
    io->mem.pos += n;
    return n / size;
}

size_t mem_write(kavoz_io *io, const void *data, size_t size, size_t count)
{
    if (!io->mem.start || !io->mem.writable || !data || size == 0 || count == 0 || count > SIZE_MAX / size) return 0;
    size_t want = size * count;
    size_t off = mem_off(io);
    size_t cur = mem_size(io);
    if (want > cur - off && io->mem.maxsize) {
        size_t target = want > SIZE_MAX - off ? SIZE_MAX : off + want;
        if (target > io->mem.maxsize) target = static_cast<size_t>(io->mem.maxsize);
        if (target > cur) {
            auto *p = static_cast<uint8_t *>(realloc(io->mem.start, target));
            if (p) {
                io->mem.start = p;
                io->mem.pos = p + off;
                io->mem.end = p + target;
            }
        }
    }
    size_t room = static_cast<size_t>(io->mem.end - io->mem.pos);
    size_t n = want <= room ? want : room / size * size;
    if (n) memcpy(io->mem.pos, data, n);
    io->mem.pos += n;
    return n / size;
}

} // namespace

const kavoz_io_ops kavoz_io_inf_fs = {fs_close, fs_isok, fs_size, fs_seek, fs_read, fs_write};
const kavoz_io_ops kavoz_io_inf_mem = {mem_close, mem_isok, mem_size_op, mem_seek, mem_read, mem_write};

void kavoz_io_fs_Init(kavoz_io *io)
{
    memset(io, 0, sizeof(*io));
    io->ops = &kavoz_io_inf_fs;
}

FILE *kavoz_io_fopen_regular(const char *path, const char *mode)
{
    if (!path || !mode) return nullptr;
    int flags;
    switch (mode[0]) {
    case 'r': flags = 0; break;
    case 'w': flags = O_CREAT | O_TRUNC; break;
    case 'a': flags = O_CREAT | O_APPEND; break;
    default: errno = EINVAL; return nullptr;
    }
    flags |= strchr(mode, '+') ? O_RDWR : mode[0] == 'r' ? O_RDONLY : O_WRONLY;
    // Without O_NONBLOCK a FIFO's open waits for its other end, for good
    // when nobody comes; a regular file does not care.
    int fd = open(path, flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE *f = fdopen(fd, mode);
    if (!f) close(fd);
    return f;
}

bool kavoz_io_fs_Open(kavoz_io *io, const char *path, const char *mode)
{
    if (!io) return false;
    if (io->ops == &kavoz_io_inf_fs) fs_close(io);
    kavoz_io_fs_Init(io);
    if (!path || !mode) return false;
    // Streams read and write regular files only.
    io->fs.fp = kavoz_io_fopen_regular(path, mode);
    return io->fs.fp != nullptr;
}

void kavoz_io_mem_Init(kavoz_io *io)
{
    memset(io, 0, sizeof(*io));
    io->ops = &kavoz_io_inf_mem;
}

bool kavoz_io_mem_OpenEx(kavoz_io *io, void *data, uint64_t length, bool writable, uint64_t maxsize)
{
    if (!io) return false;
    kavoz_io_mem_Init(io);
    if (!data || length > SIZE_MAX) return false;
    io->mem.start = io->mem.pos = static_cast<uint8_t *>(data);
    io->mem.end = io->mem.start + length;
    io->mem.writable = writable ? 1 : 0;
    io->mem.maxsize = maxsize;
    return true;
}

// ===========================================================================
// In-memory file table

namespace {

void hook_dtor(void *v)
{
    auto *h = static_cast<kavoz_file_hook *>(v);
    if (h->flags & KAVOZ_FILE_HOOK_REDIRECT) free(h->data);
    h->data = nullptr;
}

kavoz_file_hook *hook_find(const char *name)
{
    if (!name) return nullptr;
    return static_cast<kavoz_file_hook *>(kavoz_hashmap_get_(&g_kavoz_fshooktbl, name));
}

bool has_write_mode(const char *mode) { return strchr(mode, 'w') || strchr(mode, 'a') || strchr(mode, '+'); }

} // namespace

kavoz_hashmap g_kavoz_fshooktbl = {nullptr, 0, 0, hook_dtor};

// ===========================================================================
// Whole-file replacement

namespace {

std::atomic<kavoz_io_replace_probe> s_replaceProbe{nullptr};
std::atomic<unsigned> s_replaceCount{0};

bool probe_ok(int fd, size_t size)
{
    kavoz_io_replace_probe probe = s_replaceProbe.load();
    return !probe || probe(fd, size);
}

bool write_all(int fd, const uint8_t *p, size_t size)
{
    while (size > 0) {
        if (!probe_ok(fd, size)) return false;
        ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= (size_t)n;
    }
    return true;
}

// The new files of the saves in progress, for the forced end to remove. A
// slot's path is written only while the slot is Claimed by its save, and
// read only by the forced end once it has moved the slot to Abandoned, which
// no save ever moves it back from.
enum SlotState : int { SlotFree, SlotClaimed, SlotOpen, SlotAbandoned };
constexpr int kSaveSlots = 8;
struct SaveSlot {
    std::atomic<int> state{SlotFree};
    char path[PATH_MAX];
};
SaveSlot s_saveSlots[kSaveSlots];
std::atomic<bool> s_abandoned{false};

// A save's hold on a slot (none when all are taken or the path is too long:
// such a save is not removed by the forced end, and is otherwise the same).
struct SaveTrack {
    SaveSlot *slot = nullptr;

    // False when the forced end has begun: the save must not make its file.
    bool claim(const std::string &tmp)
    {
        if (tmp.size() >= sizeof s_saveSlots[0].path) {
            release();
            return !s_abandoned.load();
        }
        for (int i = 0; !slot && i < kSaveSlots; i++) {
            int free = SlotFree;
            if (s_saveSlots[i].state.compare_exchange_strong(free, SlotClaimed)) slot = &s_saveSlots[i];
        }
        // Claimed (also on a second try with another name): the forced end
        // does not read the path.
        if (slot) memcpy(slot->path, tmp.c_str(), tmp.size() + 1);
        return !s_abandoned.load();
    }
    // The file is made: from now on the forced end removes it. False when
    // the forced end came first (it did not see the file): the save removes
    // it itself and fails.
    bool opened()
    {
        int claimed = SlotClaimed;
        return !slot || slot->state.compare_exchange_strong(claimed, SlotOpen);
    }
    // The save is over (renamed or removed). A slot the forced end took stays
    // with it.
    void release()
    {
        if (!slot) return;
        int st = slot->state.load();
        while ((st == SlotClaimed || st == SlotOpen) && !slot->state.compare_exchange_weak(st, SlotFree)) {
        }
        slot = nullptr;
    }
    ~SaveTrack() { release(); }
};

uint64_t fnv1a64(const char *s)
{
    uint64_t h = 14695981039346656037ull;
    for (; *s; s++) h = (h ^ (uint8_t)*s) * 1099511628211ull;
    return h;
}

// ".kvz-<h>." for the file `name`; the new files of its saves go on with "<pid>-<n>.tmp".
std::string temp_prefix(const char *name)
{
    char buf[32];
    snprintf(buf, sizeof buf, ".kvz-%016llx.", (unsigned long long)fnv1a64(name));
    return buf;
}

// Up to 10 digits (at least one) at *p, moved past them; -1 when there are none or too many.
long long digits(const char **p)
{
    long long v = 0;
    int n = 0;
    for (; **p >= '0' && **p <= '9'; (*p)++) {
        if (++n > 10) return -1;
        v = v * 10 + (**p - '0');
    }
    return n ? v : -1;
}

// The process id of a folder entry named exactly `prefix` + "<pid>-<n>.tmp", else 0.
pid_t leftover_pid(const char *entry, const std::string &prefix)
{
    if (strncmp(entry, prefix.c_str(), prefix.size()) != 0) return 0;
    const char *p = entry + prefix.size();
    long long pid = digits(&p);
    if (pid <= 0 || pid > INT_MAX || *p++ != '-' || digits(&p) < 0 || strcmp(p, ".tmp") != 0) return 0;
    return (pid_t)pid;
}

// Removes the new files that processes gone now left for `name` in `dir`
// (a save of theirs was cut short): only regular files of the exact form,
// never one of a process that is still there.
void remove_leftovers(const std::string &dir, const char *name)
{
    DIR *d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return;
    const std::string current = temp_prefix(name), older = std::string(".") + name + ".";
    const pid_t self = getpid();
    while (const dirent *e = readdir(d)) {
        pid_t pid = leftover_pid(e->d_name, current);
        if (!pid) pid = leftover_pid(e->d_name, older);
        if (!pid || pid == self || kill(pid, 0) == 0 || errno != ESRCH) continue;
        struct stat st;
        if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            unlinkat(dirfd(d), e->d_name, 0);
    }
    closedir(d);
}

// A new file beside `path`, named as kavoz_io_replace_file tells, so that
// listings of carts and saves pass it by; made with `mode` less the umask.
int open_beside(const std::string &dir, const char *name, mode_t mode, SaveTrack *track, std::string *tmp)
{
    const std::string prefix = dir + temp_prefix(name);
    for (int tries = 0; tries < 100; tries++) {
        char tail[32];
        snprintf(tail, sizeof tail, "%ld-%u.tmp", (long)getpid(), s_replaceCount.fetch_add(1));
        *tmp = prefix + tail;
        if (!track->claim(*tmp)) return -1;
        int fd = open(tmp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 && !track->opened()) {
            close(fd);
            unlink(tmp->c_str());
            return -1;
        }
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Makes the rename itself last: the folder's entry reaches the disk.
void sync_folder(const std::string &dir)
{
    int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// The file a save of `path` writes: `path` itself, or the file that the
// symbolic links there lead to (made when it is not there). False when that
// is anything but a regular file or a name not taken yet.
bool save_target(const char *path, std::string *out, struct stat *st, bool *exists)
{
    std::string cur = path;
    for (int hops = 0; hops < 40; hops++) {
        *out = cur;
        if (lstat(cur.c_str(), st) != 0) {
            *exists = false;
            return errno == ENOENT && cur.back() != '/';
        }
        if (!S_ISLNK(st->st_mode)) {
            *exists = true;
            return S_ISREG(st->st_mode);
        }
        char link[PATH_MAX];
        ssize_t n = readlink(cur.c_str(), link, sizeof link);
        if (n <= 0 || (size_t)n >= sizeof link) return false;
        size_t slash = cur.rfind('/');
        if (link[0] == '/' || slash == std::string::npos)
            cur.assign(link, (size_t)n);
        else
            cur = cur.substr(0, slash + 1) + std::string(link, (size_t)n);
    }
    return false; // a loop of links
}

} // namespace

void kavoz_io_set_replace_probe(kavoz_io_replace_probe probe) { s_replaceProbe.store(probe); }

void kavoz_io_replace_abandon(void)
{
    s_abandoned.store(true);
    for (SaveSlot &s : s_saveSlots) {
        int st = s.state.load();
        while (st == SlotClaimed || st == SlotOpen) {
            if (s.state.compare_exchange_weak(st, SlotAbandoned)) {
                if (st == SlotOpen) unlink(s.path); // async-signal-safe
                break;
            }
        }
    }
}

bool kavoz_io_replace_file(const char *path, const void *data, size_t size)
{
    if (!path || !*path || (!data && size > 0)) return false;
    std::string target;
    struct stat st;
    bool exists = false;
    if (!save_target(path, &target, &st, &exists)) return false;
    const size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const char *name = target.c_str() + dir.size();
    remove_leftovers(dir, name);
    // The new file takes the old one's permissions; until it has them, it is
    // private. A new name gets fopen's 0666 less the umask.
    const mode_t keep = st.st_mode & 07777;
    SaveTrack track;
    std::string tmp;
    int fd = open_beside(dir, name, exists ? 0600 : 0666, &track, &tmp);
    if (fd < 0) return false;
    if (exists) fchmod(fd, keep);
    bool ok = write_all(fd, static_cast<const uint8_t *>(data), size);
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && probe_ok(-1, 0);
    ok = ok && rename(tmp.c_str(), target.c_str()) == 0;
    if (!ok) {
        unlink(tmp.c_str());
        return false;
    }
    sync_folder(dir);
    return true;
}

bool kavoz_io_workspace_target(const char *root, const char *name, std::string *target)
{
    if (!root || !name || !*name || !target) return false;
    std::string path = root;
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    struct stat st;
    bool exists = false;
    if (!save_target(path.c_str(), target, &st, &exists)) return false;
    // Through a link, only to a file that is there: a link is no way to a new name.
    if (!exists && *target != path) return false;
    // Inside the folder as the disk resolves both (a folder on the way may be a link).
    const size_t slash = target->rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : target->substr(0, slash + 1);
    char realRoot[PATH_MAX], realFolder[PATH_MAX];
    if (!realpath(*root ? root : ".", realRoot) || !realpath(folder.c_str(), realFolder)) return false;
    const size_t n = strlen(realRoot);
    if (strncmp(realFolder, realRoot, n) != 0) return false;
    return realFolder[n] == '\0' || realFolder[n] == '/' || (n == 1 && realRoot[0] == '/');
}

bool kavoz_io_cart_write_target(const char *root, const char *name, std::string *target)
{
    if (!name || kavoz_io_cart_write_refusal(name) || !kavoz_io_workspace_target(root, name, target)) return false;
    const size_t slash = target->rfind('/');
    return !kavoz_io_cart_write_refusal(target->c_str() + (slash == std::string::npos ? 0 : slash + 1));
}

bool kavoz_io_replace_cart_file(const char *root, const char *name, const void *data, size_t size)
{
    std::string target;
    return kavoz_io_cart_write_target(root, name, &target) && kavoz_io_replace_file(target.c_str(), data, size);
}

bool kavoz_io_checkfilename(const char *path, const char *suffix)
{
    if (!path || strstr(path, "..")) return false;
    return suffix ? kavoz_str_end_with(path, suffix) : true;
}

bool kavoz_io_is_rom_name(const char *name)
{
    size_t n = name ? strlen(name) : 0;
    return n >= 4 && strncasecmp(name + n - 4, ".rom", 4) == 0;
}

bool kavoz_io_is_core_lib_name(const char *name)
{
    size_t n = name ? strlen(name) : 0;
    return n >= 7 && strncmp(name, "sim_", 4) == 0 && strncasecmp(name + n - 3, ".so", 3) == 0;
}

const char *kavoz_io_cart_write_refusal(const char *name)
{
    if (!name || !name[0] || name[0] == '/' || name[0] == '\\') return "is outside the workspace";
    // Every part between separators; a ".." part leaves the folder.
    const char *last = name;
    for (const char *p = name;; p++) {
        if (*p && *p != '/' && *p != '\\') continue;
        if (p - last == 2 && last[0] == '.' && last[1] == '.') return "is outside the workspace";
        if (!*p) break;
        last = p + 1;
    }
    if (kavoz_io_is_rom_name(last)) return "names a ROM";
    if (kavoz_io_is_core_lib_name(last)) return "names an emulator core library";
    return nullptr;
}

bool kavoz_io_cart_may_write(const char *name) { return kavoz_io_cart_write_refusal(name) == nullptr; }

void kavoz_io_hooktbl_init(void)
{
    kavoz_hashmap_deinit_(&g_kavoz_fshooktbl);
    g_kavoz_fshooktbl.dtor = hook_dtor;
}

bool kavoz_io_hooktbl_add(const char *name, int32_t priority, const void *data, uint64_t length)
{
    if (!name || !*name) return false;
    kavoz_file_hook h = {KAVOZ_FILE_HOOK_RDONLY, priority, const_cast<void *>(data), length};
    return kavoz_hashmap_set_(&g_kavoz_fshooktbl, name, &h, sizeof h) != nullptr;
}

bool kavoz_io_hooktbl_add_file(const char *name, int32_t priority, const char *path, uint32_t extra_flags)
{
    if (!name || !*name || !path || !*path) return false;
    char *copy = strdup(path);
    if (!copy) return false;
    kavoz_file_hook h = {extra_flags | KAVOZ_FILE_HOOK_REDIRECT, priority, copy, 0};
    // a failed insert runs the destructor on the new value, which frees the copy
    return kavoz_hashmap_set_(&g_kavoz_fshooktbl, name, &h, sizeof h) != nullptr;
}

const void *kavoz_io_hooktbl_get(const char *name, uint64_t *length)
{
    kavoz_file_hook *h = hook_find(name);
    if (length) *length = h ? h->length : 0;
    return h ? h->data : nullptr;
}

kavoz_io *kavoz_io_open(const char *name, const char *path, const char *mode)
{
    if (!mode) return nullptr;
    kavoz_file_hook *h = hook_find(name);
    auto *io = static_cast<kavoz_io *>(malloc(sizeof(kavoz_io)));
    if (!io) return nullptr;
    kavoz_io_fs_Init(io);
    if (!h || h->priority <= 0) {
        if (path && kavoz_io_fs_Open(io, path, mode)) return io;
        if (!h) {
            free(io);
            return nullptr;
        }
    }
    // Read-only entries refuse every mode that could write, not only "w":
    // an "a" or "+" stream over them would report success and store nothing.
    if ((h->flags & KAVOZ_FILE_HOOK_RDONLY) && has_write_mode(mode)) {
        free(io);
        return nullptr;
    }
    if (h->flags & KAVOZ_FILE_HOOK_REDIRECT) {
        if (kavoz_io_fs_Open(io, static_cast<const char *>(h->data), mode)) return io;
        free(io);
        return nullptr;
    }
    if (!kavoz_io_mem_OpenEx(io, h->data, h->length, false, 0)) {
        free(io);
        return nullptr;
    }
    return io;
}

// ===========================================================================
// Whole-file reading with gzip

namespace {

void close_free(kavoz_io *io)
{
    if (!io) return;
    io->ops->Close(io);
    free(io);
}

} // namespace

bool kavoz_io_is_gz(const char *name, const char *path)
{
    kavoz_io *io = kavoz_io_open(name, path, "rb");
    if (!io) return false;
    uint8_t magic[2];
    bool gz = io->ops->Read(io, magic, 1, 2) == 2 && magic[0] == 0x1f && magic[1] == 0x8b;
    close_free(io);
    return gz;
}

void *kavoz_io_readfile_gz(const char *name, const char *path, size_t *size)
{
    if (size) *size = 0;
    kavoz_io *io = kavoz_io_open(name, path, "rb");
    if (!io) return nullptr;
    uint8_t magic[2];
    bool gz = io->ops->Read(io, magic, 1, 2) == 2 && magic[0] == 0x1f && magic[1] == 0x8b;
    io->ops->Seek(io, 0, 0);
    uint32_t fsize = io->ops->Size(io);
    uint8_t *out = nullptr;
    size_t outsize = 0;

    if (!gz) {
        if (fsize == KAVOZ_IO_ERR || fsize == 0) goto fail;
        out = static_cast<uint8_t *>(malloc(fsize));
        if (!out || io->ops->Read(io, out, 1, fsize) != fsize) goto fail;
        outsize = fsize;
    } else {
        uint8_t trailer[4];
        if (fsize == KAVOZ_IO_ERR || fsize < 18) goto fail;
        if (io->ops->Seek(io, -4, 2) == KAVOZ_IO_ERR || io->ops->Read(io, trailer, 1, 4) != 4 ||
            io->ops->Seek(io, 0, 0) != 0)
            goto fail;
        outsize = trailer[0] | trailer[1] << 8 | trailer[2] << 16 | uint32_t(trailer[3]) << 24;
        if (outsize < 1 || outsize > 536870912) goto fail;
        // deflate expands at most 1032:1; a larger announcement is a lie and
        // must not cost a huge allocation
        if (outsize > static_cast<uint64_t>(fsize) * 1032) goto fail;
        out = static_cast<uint8_t *>(malloc(outsize));
        uint8_t *inbuf = static_cast<uint8_t *>(malloc(4096));
        kavoz_zlib_inf *inf = kavoz_zlib_inf_new();
        int rc = -1;
        size_t outleft = outsize;
        if (out && inbuf && inf) {
            const uint8_t *inp = inbuf;
            size_t inleft = 0;
            uint8_t *outp = out;
            rc = 0;
            for (;;) {
                if (inleft == 0) {
                    inleft = io->ops->Read(io, inbuf, 1, 4096);
                    inp = inbuf;
                    if (inleft == 0) break;
                }
                size_t in_before = inleft, out_before = outleft;
                rc = kavoz_zlib_inf_step(inf, &inp, &inleft, &outp, &outleft);
                if (rc != 0) break;
                // No progress means the output is full before the stream
                // ended (more data than announced): give up instead of
                // spinning on the same input.
                if (inleft == in_before && outleft == out_before) break;
            }
        }
        kavoz_zlib_inf_free(inf);
        free(inbuf);
        if (rc != 1 || outleft != 0) goto fail;
    }
    close_free(io);
    if (size) *size = outsize;
    return out;

fail:
    free(out);
    close_free(io);
    return nullptr;
}

// ===========================================================================
// Mapped files

namespace {

void iomap_entry_free(void *p)
{
    auto *e = static_cast<kavoz_iomap_entry *>(p);
    if (e->heap)
        free(e->addr);
    else if (e->addr)
        munmap(e->addr, e->length);
    free(e->name);
    free(e);
}

kavoz_array g_iomap = {iomap_entry_free, 0, 0, nullptr};

// Reads a whole file into the heap, also files whose status reports no size.
void *read_whole(const char *path, size_t *length)
{
    FILE *f = fopen(path, "rb");
    if (!f) return nullptr;
    size_t cap = 4096, len = 0;
    auto *buf = static_cast<uint8_t *>(malloc(cap));
    while (buf) {
        if (len == cap) {
            if (cap > SIZE_MAX / 2) {
                free(buf);
                buf = nullptr;
                break;
            }
            auto *p = static_cast<uint8_t *>(realloc(buf, cap * 2));
            if (!p) {
                free(buf);
                buf = nullptr;
                break;
            }
            buf = p;
            cap *= 2;
        }
        size_t n = fread(buf + len, 1, cap - len, f);
        if (n == 0) break;
        len += n;
    }
    bool err = ferror(f);
    fclose(f);
    if (!buf || err || len == 0) {
        free(buf);
        return nullptr;
    }
    *length = len;
    return buf;
}

} // namespace

bool kavoz_iomap_reg(void *addr, size_t length, bool heap, bool writable, const char *name)
{
    auto *e = static_cast<kavoz_iomap_entry *>(calloc(1, sizeof(kavoz_iomap_entry)));
    if (!e) return false;
    e->addr = addr;
    e->length = length;
    e->heap = heap;
    e->writable = writable;
    e->refcount = 1;
    if (name && !(e->name = strdup(name))) {
        free(e);
        return false;
    }
    if (!kavoz_array_add(&g_iomap, e)) {
        free(e->name);
        free(e);
        return false;
    }
    return true;
}

void *kavoz_iomap_share(const char *name, bool writable, size_t *length)
{
    if (!name) return nullptr;
    for (uint64_t i = 0; i < g_iomap.count; i++) {
        auto *e = static_cast<kavoz_iomap_entry *>(g_iomap.items[i]);
        if (e->heap && e->name && e->writable == writable && strcmp(e->name, name) == 0 && e->refcount < UINT32_MAX) {
            e->refcount++;
            if (length) *length = e->length;
            return e->addr;
        }
    }
    return nullptr;
}

void *kavoz_iomap_memw(const char *name, const void *data, size_t length, int mode)
{
    bool priv = mode & KAVOZ_IOMAP_PRIVATE;
    if (!priv) {
        void *p = kavoz_iomap_share(name, true, nullptr);
        if (p) return p;
    }
    void *copy = malloc(length ? length : 1);
    if (!copy) return nullptr;
    if (length) memcpy(copy, data, length);
    if (!kavoz_iomap_reg(copy, length, true, true, priv ? nullptr : name)) {
        free(copy);
        return nullptr;
    }
    return copy;
}

void *kavoz_io_map_path(const char *path, size_t *length, int mode)
{
    if (!path) return nullptr;
    bool wr = mode & KAVOZ_IOMAP_WRITE;
    bool priv = mode & KAVOZ_IOMAP_PRIVATE;
    int fd = open(path, (wr && !priv) ? O_RDWR : O_RDONLY);
    if (fd >= 0) {
        struct stat st;
        if (fstat(fd, &st) == 0 && st.st_size > 0 && static_cast<uint64_t>(st.st_size) <= SIZE_MAX) {
            size_t len = static_cast<size_t>(st.st_size);
            void *p =
                mmap(nullptr, len, PROT_READ | (wr ? PROT_WRITE : 0), (wr && !priv) ? MAP_SHARED : MAP_PRIVATE, fd, 0);
            if (p != MAP_FAILED) {
                close(fd);
                if (!kavoz_iomap_reg(p, len, false, wr, nullptr)) {
                    munmap(p, len);
                    return nullptr;
                }
                *length = len;
                return p;
            }
        }
        close(fd);
    }
    // fallback: a heap copy of the file
    if (mode & KAVOZ_IOMAP_NOFALLBACK) return nullptr;
    if (!priv) {
        void *p = kavoz_iomap_share(path, wr, length);
        if (p) return p;
    }
    size_t len = 0;
    void *buf = read_whole(path, &len);
    if (!buf) return nullptr;
    if (!kavoz_iomap_reg(buf, len, true, wr, priv ? nullptr : path)) {
        free(buf);
        return nullptr;
    }
    *length = len;
    return buf;
}

void *kavoz_io_mmap(const char *name, const char *path, size_t *length, int mode)
{
    size_t dummy;
    if (!length) length = &dummy;
    *length = 0;
    kavoz_file_hook *h = hook_find(name);
    if (!h || h->priority <= 0) {
        void *p = kavoz_io_map_path(path, length, mode);
        if (p || !h) return p;
    }
    if (h->flags & KAVOZ_FILE_HOOK_REDIRECT) return kavoz_io_map_path(static_cast<const char *>(h->data), length, mode);
    if (mode & KAVOZ_IOMAP_WRITE) {
        void *p = kavoz_iomap_memw(name, h->data, static_cast<size_t>(h->length), mode);
        if (p) *length = static_cast<size_t>(h->length);
        return p;
    }
    *length = static_cast<size_t>(h->length);
    return h->data;
}

void kavoz_io_munmap(void *addr)
{
    if (!addr) return;
    for (uint64_t i = 0; i < g_iomap.count; i++) {
        auto *e = static_cast<kavoz_iomap_entry *>(g_iomap.items[i]);
        if (e->addr != addr) continue;
        if (e->refcount > 1)
            e->refcount--;
        else
            kavoz_array_del(&g_iomap, i);
        return;
    }
}

// ===========================================================================
// zlib

struct kavoz_zlib_inf {
    z_stream strm;
};

int kavoz_zlib_compress2(uint8_t *dst, unsigned long *dstlen, const uint8_t *src, unsigned long srclen, int level)
{
    if (!dst || !dstlen || (!src && srclen)) return Z_STREAM_ERROR;
    uLongf n = *dstlen;
    int rc = compress2(dst, &n, src, srclen, level);
    *dstlen = n;
    return rc;
}

int kavoz_zlib_uncompress(uint8_t *dst, unsigned long *dstlen, const uint8_t *src, unsigned long srclen)
{
    if (!dst || !dstlen || (!src && srclen)) return Z_STREAM_ERROR;
    uLongf n = *dstlen;
    int rc = uncompress(dst, &n, src, srclen);
    *dstlen = n;
    return rc;
}

kavoz_zlib_inf *kavoz_zlib_inf_new(void)
{
    auto *inf = static_cast<kavoz_zlib_inf *>(calloc(1, sizeof(kavoz_zlib_inf)));
    if (!inf) return nullptr;
    // zalloc/zfree left null: zlib allocates with malloc and free
    if (inflateInit2(&inf->strm, 31) != Z_OK) {
        free(inf);
        return nullptr;
    }
    return inf;
}

int kavoz_zlib_inf_step(kavoz_zlib_inf *inf, const uint8_t **in, size_t *inlen, uint8_t **out, size_t *outlen)
{
    if (!inf || !in || !inlen || !out || !outlen || (!*in && *inlen) || (!*out && *outlen)) return -1;
    // zlib counts in 32 bits: hand it at most that much per call
    uInt ain = *inlen > UINT_MAX ? UINT_MAX : static_cast<uInt>(*inlen);
    uInt aout = *outlen > UINT_MAX ? UINT_MAX : static_cast<uInt>(*outlen);
    inf->strm.next_in = const_cast<Bytef *>(*in);
    inf->strm.avail_in = ain;
    inf->strm.next_out = *out;
    inf->strm.avail_out = aout;
    int rc = inflate(&inf->strm, Z_NO_FLUSH);
    size_t used_in = ain - inf->strm.avail_in, used_out = aout - inf->strm.avail_out;
    *in += used_in;
    *inlen -= used_in;
    *out += used_out;
    *outlen -= used_out;
    if (rc == Z_STREAM_END) return 1;
    if (rc == Z_OK || rc == Z_BUF_ERROR) return 0;
    return -1;
}

void kavoz_zlib_inf_free(kavoz_zlib_inf *inf)
{
    if (!inf) return;
    inflateEnd(&inf->strm);
    free(inf);
}
