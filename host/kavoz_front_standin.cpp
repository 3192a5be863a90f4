// Stand-in single-VM front end, used only while the VM core is not in the
// build: it keeps the frame timing and reads the system keys, and shows
// nothing.
#include "kavoz_front.h"

#if KAVOZ_FRONT_STANDIN

#include <cstdio>
#include <cstdlib>

#include "kavoz_log.h"

// Set by the program entry's frame-rate switch; nothing in this file reads it.
uint8_t kavoz_g_dbgShowFps = 0;

// calloc in single_kavoz_new zeroes it, so a new front starts with active 0 and its steps skip the
// key scan until single_kavoz_active turns it on.
struct kavoz_bios_s {
    kavoz_host *host;
    kavoz_svc *registry;
    int active;
};

void kavoz_dbg_wait_start(int) {}

int single_kavoz_init()
{
    return 0;
}

kavoz_svc *single_kavoz_get_svc()
{
    return nullptr;
}

// Only startCart is read, and only for the log line. The host must be non-null because its ops are
// called at once; updateStep primes the host's clock before the first step.
kavoz_bios_s *single_kavoz_new(kavoz_host *host, kavoz_svc *registry, const char *, const char *startCart,
                               const char *, const char *, const char *)
{
    kavoz_bios_s *front = (kavoz_bios_s *)calloc(1, sizeof(kavoz_bios_s));
    if (!front)
        return nullptr;
    front->host = host;
    front->registry = registry;
    host->ops->updateStep(host);
    kavoz_Info("no VM in this build: %s is not run", startCart ? startCart : "(none)");
    return front;
}

int single_kavoz_step(kavoz_bios_s *front)
{
    if (!front)
        return 0;
    // Each step is bracketed by frame begin and end so the frame timing keeps running. The
    // system-key record is scanned only while active, then discarded. The result is 0 in every
    // case.
    kavoz_host_frame_begin(front->host);
    if (front->active) {
        kavoz_host_input record;
        front->host->ops->scanInputSys(&record, front->host, nullptr);
    }
    kavoz_host_frame_end(front->host);
    return 0;
}

int single_kavoz_active(kavoz_bios_s *front, int active, int)
{
    if (!front)
        return 0;
    front->active = active;
    return active;
}

int single_kavoz_del(kavoz_bios_s *front)
{
    kavoz_Info("single_kavoz_del %p", (void *)front);
    if (front) {
        // Deleting the front also runs the host's Cleanup, so the host must still be live here. A
        // null front skips both the Cleanup and the free.
        front->host->ops->Cleanup(front->host);
        free(front);
    }
    return 0;
}

#endif
