#pragma once
// The end of the program on SIGTERM and SIGINT. A signal asks for the
// orderly end: the main loop leaves, the cart and everything else are closed
// and the program exits with status 0. Whatever the program runs when the
// signal comes (a finalizer that never returns, C code that does not come
// back, a write to an output nobody reads), a watcher thread ends it anyway
// once a grace has passed: it removes the new file of a save in progress
// (the file before it stays whole), writes one line and calls
// _exit(128 + signal).
//
// The watcher takes no lock the rest of the program may hold: it writes its
// line with write(2) on a descriptor of its own, from a helper thread, and
// ends the process after a short bound whether the line got out or not.
//
// The orderly end, once begun, has a grace of its own (it may still run a
// cart's finalizers); when it is past all that may hang it calls the watcher
// off, so a deadline that passes while the program exits does nothing.

// Runs inside the signal handler on the first signal: async-signal-safe code only.
typedef void (*kavoz_end_asked)(int sig);

// SIGPIPE and SIGXFSZ are ignored: an output whose reader has gone loses its
// lines, a save past the file-size limit fails (the file before it stays),
// and the program goes on instead of dying of the signal.
void kavoz_end_watch_ignore_stray_signals(void);

// Ignores the stray signals above, installs the handlers of SIGTERM and
// SIGINT and starts the watcher: the program is forced `graceMs` after the signal, or `orderlyMs` after its
// orderly end began if that is later. The line goes to a duplicate of `fd`.
// False when the watcher could not start (the handlers are installed all
// the same).
bool kavoz_end_watch_start(long graceMs, long orderlyMs, int fd, kavoz_end_asked asked);

// The orderly end has begun (see kavoz_end_watch_start for its grace). One
// that no signal asked for (the window closed) is forced only if a signal
// comes while it runs.
void kavoz_end_watch_orderly(void);

// The orderly end is past everything that could hang: the watcher is called
// off for good. Never returns when the forced end has already begun (the
// program is ending with that status; nothing more may be written).
void kavoz_end_watch_done(void);
