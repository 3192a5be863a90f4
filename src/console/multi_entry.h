// Entry points of the multi-VM front end for a host program: start-up with
// the host object, the service registry and the BIOS object, one call per
// frame, and the orderly end.
//
// The console cannot reach a host implementation or the device services, so
// the program hands them in through a small table:
//
//   static const kavoz_main_kit kit = {sizeof(my_host), my_host_new, my_host_free,
//                                      my_services_install, my_services_stop};
//   ... add the program's script modules (kavoz_lua_add_extension, _usemod) ...
//   main_kavoz_init(&kit);
//   ... set the host's cart and save directories ...
//   while (running) main_kavoz_step();
//   main_kavoz_end();
#pragma once

#include <stdint.h>

struct kavoz_host;
struct kavoz_svc;
struct kavoz_bios_x;

struct kavoz_main_kit {
    // Bytes of the host object, for the out-of-memory report.
    uint32_t hostSize;
    // A host object with its operation table set; null when out of memory.
    kavoz_host *(*newHost)(void);
    // Frees it (after its Cleanup ran).
    void (*freeHost)(kavoz_host *host);
    // The device services and their request interfaces (may be null).
    void (*installServices)(kavoz_svc *registry, kavoz_host *host);
    // Stops their threads before the registry goes (may be null).
    void (*stopServices)(void);
};

// Start-up: logging ("init"), the host, BIOS object and registry, the fonts,
// the host's Init, palette and Setup, the registry with 16 events, the kit's
// services, the "bios" interface, "$ver", the BIOS carts as in-memory files,
// the BIOS object with the splash pair ("__play_bios.lua", "play_splash.kvz")
// and the setting pair ("__play_bios.lua", "play_menu.kvz"). 0, or -1 when
// memory is short. Runs once until main_kavoz_end (later calls return 0).
int main_kavoz_init(const kavoz_main_kit *kit);
// One frame: host counts, the BIOS step, the service step. The BIOS step's
// result (0 before start-up).
int main_kavoz_step(void);
// Ends every app, stops the kit's services, empties and frees the registry,
// runs the host's Cleanup and frees the host. 0.
int main_kavoz_end(void);

kavoz_svc *mutil_kavoz_get_svc(void);
kavoz_host *main_kavoz_get_host(void);
kavoz_bios_x *main_kavoz_get_bios(void);
// Registers the front end's "bios" interface in `registry` (nothing before start-up).
void kavoz_install_inf_bios(kavoz_svc *registry);
