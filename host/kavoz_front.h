#pragma once
// The entry points of the single-VM front end that the program drives, and
// the process-wide switches it sets. While the VM core is not part of the
// build, a stand-in front end (kavoz_front_standin.cpp) keeps the program
// running with an empty screen.

#include <cstdint>

#include "kavoz_host.h"

#if __has_include("kavoz_bios_single.h")
#include "kavoz_bios_single.h"
#include "kavoz_core.h"
#include "kavoz_dbg.h"
#define KAVOZ_FRONT_STANDIN 0
#else
#define KAVOZ_FRONT_STANDIN 1
struct kavoz_svc;
struct kavoz_bios_s;

int single_kavoz_init();
kavoz_svc *single_kavoz_get_svc();
kavoz_bios_s *single_kavoz_new(kavoz_host *host, kavoz_svc *registry, const char *biosCart,
                               const char *startCart, const char *splash, const char *setting,
                               const char *param);
int single_kavoz_step(kavoz_bios_s *front);
int single_kavoz_active(kavoz_bios_s *front, int active, int toMain);
int single_kavoz_del(kavoz_bios_s *front);

extern uint8_t kavoz_g_dbgShowFps;
void kavoz_dbg_wait_start(int flag);
#endif
