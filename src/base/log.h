#pragma once
// Logging: named loggers, five levels, a threshold per destination and one
// line format. A line is composed on the caller's stack and written with one
// write; nothing here locks.
//
// Line: "YYYY-mm-dd HH:MM:SS.dddd LEVEL: name: message\r\n" (at most 509
// characters before the CR LF). Key-value lines: "... name: key=message\n".

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>

#define KAVOZ_LOG_DBG 1
#define KAVOZ_LOG_INFO 2
#define KAVOZ_LOG_WARN 3
#define KAVOZ_LOG_ERROR 4
#define KAVOZ_LOG_FATAL 5

// Destinations (indices of kavoz_logger::level)
#define KAVOZ_LOG_SYSLOG 1
#define KAVOZ_LOG_STDOUT 2
#define KAVOZ_LOG_MONITOR 3
#define KAVOZ_LOG_FILE 4
#define KAVOZ_LOG_KVFN 5

#define KAVOZ_LOG_LINE_BUF 512 // stack buffer of one line
#define KAVOZ_LOG_LINE_MAX 509 // characters before CR LF
#define KAVOZ_LOG_FILE_LIMIT 102400

typedef struct kavoz_logger kavoz_logger;

// (argument, logger, line, length; 0 = strlen) -> bytes written
typedef int (*kavoz_log_outfn_t)(void *arg, kavoz_logger *logger, const char *line, int len);
typedef void (*kavoz_log_kvfn_t)(void *user, kavoz_logger *logger, int level, const char *key, const char *fmt,
                                 va_list ap);
typedef kavoz_logger *(*kavoz_log_factory_t)(const char *name, void *arg);

struct kavoz_logger {
    kavoz_logger *self; // own address: marks the record as a logger
    char *name;
    int32_t level[6];   // thresholds by destination, index 0 unused
    int32_t show_level; // print the level name
    char *file_name;
    FILE *file;
    kavoz_log_outfn_t outfn; // null: the global output function
    void *outarg;
    kavoz_log_kvfn_t kvfn;
    void *kvarg;
    int64_t file_limit; // kept, not applied
};

// Line logging. The first argument is a logger, null (the default logger) or
// a plain C string printed in place of the logger name.
void kavoz_log(const void *logger, int level, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
void kavoz_log_va(const void *logger, int level, const char *fmt, va_list ap);
void kavoz_log_debug(const void *logger, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void kavoz_log_info(const void *logger, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void kavoz_log_warning(const void *logger, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void kavoz_log_error(const void *logger, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void kavoz_Debug(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void kavoz_Info(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void kavoz_Error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void kavoz_log_str(const void *logger, int level, const void *ptr);
// Composes the line a logging call would write into `line`
// (KAVOZ_LOG_LINE_BUF bytes) without writing it; returns its length.
size_t kavoz_log_compose(char *line, const void *logger, int level, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
void kavoz_logkv(const void *logger, int level, const char *key, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));

// Loggers
kavoz_logger *kavoz_log_init(const char *name, void *arg);
kavoz_logger *kavoz_log_default(void);
kavoz_logger *KAVOZLOG_PID(const char *name, void *arg);
kavoz_logger *_KAVOZLOG_PID(const char *name, void *arg);
kavoz_logger *kavoz_log_newPID(const char *name);
kavoz_logger *kavoz_log_findpid(const char *name);
kavoz_logger *kavoz_log_getpid(int index);
void kavoz_log_finish(void);
void kavoz_log_free_PID(void *logger);
kavoz_log_factory_t kavoz_log_SetLogOutPID(kavoz_log_factory_t factory);
kavoz_log_outfn_t kavoz_log_setLogFn(kavoz_log_outfn_t fn);
int _kavoz_log_outfn(void *arg, kavoz_logger *logger, const char *line, int len);

// Settings (null logger = the default one)
void kavoz_log_set_level(kavoz_logger *logger, int dst, int level);
void kavoz_log_set_outfn(kavoz_logger *logger, kavoz_log_outfn_t fn, void *arg);
void kavoz_log_set_kvfn(kavoz_logger *logger, kavoz_log_kvfn_t fn, void *user);
bool kavoz_log_set_file(kavoz_logger *logger, const char *path, int level, int64_t limit);
bool kavoz_log_reset_file(kavoz_logger *logger);
FILE *kavoz_log_open_file(const char *path);
bool kavoz_log_lvl_bool(kavoz_logger *logger, int level);
const char *kavoz_log_dst2name(int dst);
const char *kavoz_log_pri2name(int level);
