/*
 * Loggers are heap records kept in a pool, plus a default logger that is made on first use through
 * a replaceable factory. Each logging call resolves its first argument either to one of these
 * loggers or to a name printed with the default logger's settings. The line is built with a
 * timestamp, level and name, cut to KAVOZ_LOG_LINE_MAX, and then sent to the logger's file and to
 * its output function, each gated by a threshold per destination. kavoz_log_init replaces the
 * default logger and kavoz_log_finish empties the pool.
 */
#include "base/log.h"

#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>

#include "base/containers.h"

namespace {

// kavoz_log_newPID adds loggers here, and kavoz_log_finish empties the pool with kavoz_array_clr;
// it is initialised with kavoz_log_free_PID.
kavoz_array g_pool = {kavoz_log_free_PID, 0, 0, nullptr};
// Null until kavoz_log_default or kavoz_log_init sets it, and null again after kavoz_log_finish.
kavoz_logger *g_default = nullptr;
// Makes the logger for a name; kavoz_log_SetLogOutPID replaces it.
kavoz_log_factory_t g_factory = _KAVOZLOG_PID;
// Line sink for loggers whose own outfn is null.
kavoz_log_outfn_t g_outfn = _kavoz_log_outfn;

// Indexed by level or destination 1 to 5; slot 0 is the "?" for anything out of range.
const char *const k_level_names[] = {"?", "DBG", "INFO", "WARN", "ERROR", "FATAL"};
const char *const k_dst_names[] = {"?", "SYSLOG", "STDOUT", "MONITOR", "FILE", "KVFN"};

// A pointer is taken for a logger only when it is one of ours (pool or
// default) and carries its own address in its first word. Membership is
// checked by address first, so a short tag string is never read as a record.
kavoz_logger *as_logger(const void *p)
{
    if (!p) return nullptr;
    const kavoz_logger *cand = nullptr;
    if (p == g_default) {
        cand = g_default;
    } else {
        for (uint64_t i = 0; i < g_pool.count; i++) {
            if (g_pool.items[i] == p) {
                cand = static_cast<const kavoz_logger *>(p);
                break;
            }
        }
    }
    // logger_new sets self and kavoz_log_free_PID clears it, so only a live record passes.
    if (cand && cand->self == cand) return const_cast<kavoz_logger *>(cand);
    return nullptr;
}

// A null logger means the default one, which this call may create.
kavoz_logger *resolve(kavoz_logger *l) { return l ? l : kavoz_log_default(); }

// Resolves the first argument of a logging call to a logger and the name
// printed on the line.
kavoz_logger *resolve_arg(const void *arg, const char **name)
{
    // Anything that is not one of our loggers is taken as a name string: kavoz_log("net", ...)
    // prints "net: " but uses the default logger's thresholds and sinks.
    kavoz_logger *l = as_logger(arg);
    if (l) {
        *name = l->name;
    } else {
        l = kavoz_log_default();
        *name = arg ? static_cast<const char *>(arg) : (l ? l->name : nullptr);
    }
    if (!*name) *name = "";
    return l;
}

// Appends printf output at pos, cut at the space left (limit characters in
// total) and never counted beyond it.
size_t put(char *buf, size_t pos, size_t limit, const char *fmt, ...) __attribute__((format(printf, 4, 5)));
size_t put(char *buf, size_t pos, size_t limit, const char *fmt, ...)
{
    // Once the buffer is full it stays full, so later appends are no-ops.
    if (pos >= limit) return limit;
    va_list ap;
    va_start(ap, fmt);
    // The buffer must hold limit+1 bytes, so the terminator fits at buf[limit]. With limit 10, pos
    // 8 and "abcd", only "ab" is written, n is 4 and the result is clamped to 10.
    int n = vsnprintf(buf + pos, limit - pos + 1, fmt, ap);
    va_end(ap);
    if (n < 0) return pos;
    size_t end = pos + static_cast<size_t>(n);
    return end > limit ? limit : end;
}

size_t put_va(char *buf, size_t pos, size_t limit, const char *fmt, va_list ap)
{
    // A null format adds nothing. ap is consumed here, so a caller that needs it again must pass a
    // copy.
    if (pos >= limit || !fmt) return pos;
    int n = vsnprintf(buf + pos, limit - pos + 1, fmt, ap);
    if (n < 0) return pos;
    size_t end = pos + static_cast<size_t>(n);
    return end > limit ? limit : end;
}

// "%Y-%m-%d %H:%M:%S.%04d " (tenths of milliseconds)
size_t put_time(char *buf, size_t pos, size_t limit)
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm tmv;
    time_t secs = tv.tv_sec;
    localtime_r(&secs, &tmv);
    char stamp[64];
    size_t n = strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tmv);
    stamp[n] = 0;
    // tv_usec/100 gives 0 to 9999; 123456 microseconds prints as ".1234".
    return put(buf, pos, limit, "%s.%04d ", stamp, static_cast<int>(tv.tv_usec / 100));
}

kavoz_logger *logger_new(const char *name)
{
    // calloc leaves file, file_name, outfn and kvfn null until they are set.
    kavoz_logger *l = static_cast<kavoz_logger *>(calloc(1, sizeof(kavoz_logger)));
    if (!l) return nullptr;
    l->self = l;
    l->name = name ? strdup(name) : nullptr;
    // Every destination starts at -1 and stdout at 1. File output also needs a file from
    // kavoz_log_set_file, and key-value output needs a kvfn.
    for (int i = 0; i < 6; i++) l->level[i] = -1;
    l->level[KAVOZ_LOG_STDOUT] = 1;
    l->show_level = 1;
    l->file_limit = KAVOZ_LOG_FILE_LIMIT;
    return l;
}

void kv_write(FILE *out, const char *stamp, const kavoz_logger *l, int level, const char *name, const char *key,
              const char *fmt, va_list ap)
{
    // The stamp already ends with a space; the line reads "stamp LEVEL: name: key=value" and is
    // flushed at once.
    fputs(stamp, out);
    if (l->show_level) fprintf(out, "%s: ", kavoz_log_pri2name(level));
    fprintf(out, "%s: %s=", name, key ? key : "");
    if (fmt) vfprintf(out, fmt, ap);
    fputc('\n', out);
    fflush(out);
}

} // namespace

const char *kavoz_log_pri2name(int level) { return (level >= 1 && level <= 5) ? k_level_names[level] : "?"; }

const char *kavoz_log_dst2name(int dst) { return (dst >= 1 && dst <= 5) ? k_dst_names[dst] : "?"; }

int _kavoz_log_outfn(void *arg, kavoz_logger *logger, const char *line, int len)
{
    // A len of 0 or below means the line is measured with strlen; the bytes written are returned.
    if (!line) return 0;
    size_t n = len > 0 ? static_cast<size_t>(len) : strlen(line);
    size_t w = fwrite(line, 1, n, stdout);
    fflush(stdout);
    return static_cast<int>(w);
}

namespace {

size_t compose(char *line, const kavoz_logger *l, const char *name, int level, const char *fmt, va_list ap)
{
    const size_t limit = KAVOZ_LOG_LINE_MAX;
    size_t pos = put_time(line, 0, limit);
    // With no logger at all the level is always shown.
    if (!l || l->show_level) pos = put(line, pos, limit, "%s: ", kavoz_log_pri2name(level));
    pos = put(line, pos, limit, "%s: ", name);
    pos = put_va(line, pos, limit, fmt, ap);
    // CR, LF and the terminator go after the text, which is at most KAVOZ_LOG_LINE_MAX characters,
    // so line needs KAVOZ_LOG_LINE_MAX+3 bytes. The returned length counts CR LF but not the
    // terminator.
    line[pos++] = '\r';
    line[pos++] = '\n';
    line[pos] = 0;
    return pos;
}

} // namespace

// The caller's buffer must meet compose's size rule; the logger argument may be a logger or a
// name, as resolve_arg takes it.
size_t kavoz_log_compose(char *line, const void *logger, int level, const char *fmt, ...)
{
    const char *name;
    kavoz_logger *l = resolve_arg(logger, &name);
    va_list ap;
    va_start(ap, fmt);
    size_t n = compose(line, l, name, level, fmt, ap);
    va_end(ap);
    return n;
}

void kavoz_log_va(const void *logger, int level, const char *fmt, va_list ap)
{
    const char *name;
    kavoz_logger *l = resolve_arg(logger, &name);

    char line[KAVOZ_LOG_LINE_BUF];
    size_t pos = compose(line, l, name, level, fmt, ap);
    if (!l) { // no logger could be created: still show the line
        _kavoz_log_outfn(nullptr, nullptr, line, static_cast<int>(pos));
        return;
    }
    // A destination gets the line when the call's level is at least its threshold; the -1 that
    // kavoz_log_reset_file sets does not stop file output by itself, but the null file does.
    if (l->file && level >= l->level[KAVOZ_LOG_FILE]) {
        fwrite(line, 1, pos, l->file);
        fflush(l->file);
    }
    if (level >= l->level[KAVOZ_LOG_STDOUT]) {
        // A logger's own outfn, with its outarg, takes precedence over the process-wide sink.
        kavoz_log_outfn_t fn = l->outfn ? l->outfn : g_outfn;
        fn(l->outarg, l, line, static_cast<int>(pos));
    }
}

void kavoz_log(const void *logger, int level, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    kavoz_log_va(logger, level, fmt, ap);
    va_end(ap);
}

#define KAVOZ_LOG_AT(fn, lg, lvl)                                                                                      \
    void fn(const void *logger, const char *fmt, ...)                                                                  \
    {                                                                                                                  \
        va_list ap;                                                                                                    \
        va_start(ap, fmt);                                                                                             \
        kavoz_log_va(lg, lvl, fmt, ap);                                                                                \
        va_end(ap);                                                                                                    \
    }
// Each generated function forwards its first argument unchanged, so it too may be a logger or a
// name.
KAVOZ_LOG_AT(kavoz_log_debug, logger, KAVOZ_LOG_DBG)
KAVOZ_LOG_AT(kavoz_log_info, logger, KAVOZ_LOG_INFO)
KAVOZ_LOG_AT(kavoz_log_warning, logger, KAVOZ_LOG_WARN)
KAVOZ_LOG_AT(kavoz_log_error, logger, KAVOZ_LOG_ERROR)
#undef KAVOZ_LOG_AT

#define KAVOZ_LOG_DEFAULT_AT(fn, lvl)                                                                                  \
    void fn(const char *fmt, ...)                                                                                      \
    {                                                                                                                  \
        va_list ap;                                                                                                    \
        va_start(ap, fmt);                                                                                             \
        kavoz_log_va(nullptr, lvl, fmt, ap);                                                                           \
        va_end(ap);                                                                                                    \
    }
KAVOZ_LOG_DEFAULT_AT(kavoz_Debug, KAVOZ_LOG_DBG)
KAVOZ_LOG_DEFAULT_AT(kavoz_Info, KAVOZ_LOG_INFO)
KAVOZ_LOG_DEFAULT_AT(kavoz_Error, KAVOZ_LOG_ERROR)
#undef KAVOZ_LOG_DEFAULT_AT

void kavoz_log_str(const void *logger, int level, const void *ptr) { kavoz_log(logger, level, "%p", ptr); }

void kavoz_logkv(const void *logger, int level, const char *key, const char *fmt, ...)
{
    const char *name;
    kavoz_logger *l = resolve_arg(logger, &name);
    // Unlike kavoz_log_va, nothing is printed when no logger can be obtained.
    if (!l) return;
    char stamp[64];
    // A limit of 63 keeps the terminator inside the 64-byte stamp.
    size_t n = put_time(stamp, 0, sizeof stamp - 1);
    stamp[n] = 0;
    va_list ap;
    va_start(ap, fmt);
    // Here a destination is taken when its threshold is at least the call's level. Each
    // destination gets its own va_copy, because a va_list can be walked only once.
    if (l->file && l->level[KAVOZ_LOG_FILE] >= level) {
        va_list cp;
        va_copy(cp, ap);
        kv_write(l->file, stamp, l, level, name, key, fmt, cp);
        va_end(cp);
    }
    if (l->level[KAVOZ_LOG_STDOUT] >= level) {
        va_list cp;
        va_copy(cp, ap);
        kv_write(stdout, stamp, l, level, name, key, fmt, cp);
        va_end(cp);
    }
    if (l->kvfn && l->level[KAVOZ_LOG_KVFN] >= level) {
        va_list cp;
        va_copy(cp, ap);
        l->kvfn(l->kvarg, l, level, key, fmt, cp);
        va_end(cp);
    }
    va_end(ap);
}

// ---------------------------------------------------------------------------
// Loggers

kavoz_logger *kavoz_log_newPID(const char *name)
{
    // Asking again for a name returns the pooled logger, so named loggers are unique. A null name
    // never matches, so each such call makes a new logger.
    kavoz_logger *l = kavoz_log_findpid(name);
    if (l) return l;
    l = logger_new(name);
    if (!l) return nullptr;
    // If the pool cannot take the logger, it is freed and the caller gets null.
    if (!kavoz_array_add(&g_pool, l)) {
        kavoz_log_free_PID(l);
        return nullptr;
    }
    return l;
}

kavoz_logger *kavoz_log_findpid(const char *name)
{
    // Linear search that returns the first match; unnamed loggers are never found.
    if (!name) return nullptr;
    for (uint64_t i = 0; i < g_pool.count; i++) {
        kavoz_logger *l = static_cast<kavoz_logger *>(g_pool.items[i]);
        if (l && l->name && strcmp(l->name, name) == 0) return l;
    }
    return nullptr;
}

kavoz_logger *kavoz_log_getpid(int index)
{
    // Negative or past-the-end indices give null.
    if (index < 0 || static_cast<uint64_t>(index) >= g_pool.count) return nullptr;
    return static_cast<kavoz_logger *>(g_pool.items[index]);
}

kavoz_logger *_KAVOZLOG_PID(const char *name, void *arg)
{
    // Default factory: a null name means the default logger; any other name goes through the pool.
    if (!name) return kavoz_log_default();
    return kavoz_log_newPID(name);
}

kavoz_logger *KAVOZLOG_PID(const char *name, void *arg) { return g_factory(name, arg); }

kavoz_logger *kavoz_log_default(void)
{
    // If the factory yields null, g_default stays null and the next call tries again.
    if (!g_default) g_default = KAVOZLOG_PID("Kavoz", nullptr);
    return g_default;
}

kavoz_logger *kavoz_log_init(const char *name, void *arg)
{
    // Any existing default is dropped and the pool emptied before the new logger is made, with arg
    // passed to the factory.
    if (g_default) kavoz_log_finish();
    kavoz_logger *l = KAVOZLOG_PID(name, arg);
    g_default = l;
    return l;
}

void kavoz_log_finish(void)
{
    // Clearing g_default first makes the next default use build a new logger.
    g_default = nullptr;
    kavoz_array_clr(&g_pool);
}

void kavoz_log_free_PID(void *p)
{
    kavoz_logger *l = static_cast<kavoz_logger *>(p);
    if (!l) return;
    if (l->file) fclose(l->file);
    free(l->file_name);
    free(l->name);
    // self is cleared before the record is released.
    l->self = nullptr;
    free(l);
}

kavoz_log_factory_t kavoz_log_SetLogOutPID(kavoz_log_factory_t factory)
{
    kavoz_log_factory_t old = g_factory;
    // A null factory keeps the current one; the previous one is returned either way.
    if (factory) g_factory = factory;
    return old;
}

kavoz_log_outfn_t kavoz_log_setLogFn(kavoz_log_outfn_t fn)
{
    kavoz_log_outfn_t old = g_outfn;
    if (fn) g_outfn = fn;
    return old;
}

// ---------------------------------------------------------------------------
// Settings

void kavoz_log_set_level(kavoz_logger *logger, int dst, int level)
{
    kavoz_logger *l = resolve(logger);
    // Only destinations 1 to 5 are accepted; slot 0 is never set.
    if (!l || dst < 1 || dst > 5) return;
    l->level[dst] = level;
}

void kavoz_log_set_outfn(kavoz_logger *logger, kavoz_log_outfn_t fn, void *arg)
{
    kavoz_logger *l = resolve(logger);
    if (!l) return;
    l->outfn = fn;
    l->outarg = arg;
}

void kavoz_log_set_kvfn(kavoz_logger *logger, kavoz_log_kvfn_t fn, void *user)
{
    kavoz_logger *l = resolve(logger);
    if (!l) return;
    l->kvfn = fn;
    l->kvarg = user;
}

FILE *kavoz_log_open_file(const char *path)
{
    FILE *f = path ? fopen(path, "a") : nullptr;
    // The failure is logged through the default logger at ERROR level.
    if (!f) kavoz_log(nullptr, KAVOZ_LOG_ERROR, "log_open_file failed, filename=%s", path ? path : "");
    return f;
}

bool kavoz_log_reset_file(kavoz_logger *logger)
{
    kavoz_logger *l = resolve(logger);
    if (!l) return false;
    if (l->file) fclose(l->file);
    l->file = nullptr;
    // Reset leaves no file, a file threshold of -1 and no file name.
    l->level[KAVOZ_LOG_FILE] = -1;
    free(l->file_name);
    l->file_name = nullptr;
    return true;
}

bool kavoz_log_set_file(kavoz_logger *logger, const char *path, int level, int64_t limit)
{
    kavoz_logger *l = resolve(logger);
    if (!l) return false;
    // Resetting first means a failed open leaves the logger with no file rather than the old one.
    kavoz_log_reset_file(l);
    FILE *f = kavoz_log_open_file(path);
    if (!f) return false;
    // A limit outside 10241 to 10485760 is ignored and the previous file_limit stays.
    if (limit >= 10241 && limit <= 10485760) l->file_limit = limit;
    l->file = f;
    l->file_name = strdup(path);
    l->level[KAVOZ_LOG_FILE] = level;
    return true;
}

bool kavoz_log_lvl_bool(kavoz_logger *logger, int level)
{
    kavoz_logger *l = resolve(logger);
    if (!l) return false;
    // A threshold counts when it is at least the level, as in kavoz_logkv. The file threshold
    // counts whether or not a file is open, and the key-value threshold counts only with a kvfn.
    return l->level[KAVOZ_LOG_FILE] >= level || l->level[KAVOZ_LOG_STDOUT] >= level ||
           (l->kvfn && l->level[KAVOZ_LOG_KVFN] >= level);
}
