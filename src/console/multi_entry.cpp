/*
 * Keeps the multi-VM front end's single set of shared objects in file statics and runs their
 * start-up, per-frame step and shut-down. main_kavoz_init builds the host, BIOS object and
 * registry from the caller's kit and connects them. main_kavoz_step runs one frame between the
 * host's frame markers. main_kavoz_end tears everything down and clears the statics, so a later
 * init starts over.
 */
#include "console/multi_entry.h"

#include <stdlib.h>

#include "base/log.h"
#include "console/bios_multi.h"
#include "console/bios_request.h"
#include "console/front_setup.h"
#include "console/startup.h"
#include "svc/registry.h"
#include "vm/host.h"

// The front end's shared state: one per process.
static kavoz_host *s_host = nullptr;
static kavoz_bios_x *s_bios = nullptr;
static kavoz_svc *s_svc = nullptr;
static const kavoz_main_kit *s_kit = nullptr;

static void free_shared(void)
{
    // s_kit is set whenever s_host is, so freeHost can be reached here. Resetting every static
    // lets main_kavoz_init run again.
    if (s_host) s_kit->freeHost(s_host);
    free(s_bios);
    free(s_svc);
    s_host = nullptr;
    s_bios = nullptr;
    s_svc = nullptr;
    s_kit = nullptr;
}

int main_kavoz_init(const kavoz_main_kit *kit)
{
    kavoz_log_init("Kavoz", nullptr);
    kavoz_Info("init");
    // A non-null BIOS object means start-up already ran; logging is initialised again regardless.
    if (s_bios) return 0;
    if (!kit || !kit->newHost || !kit->freeHost) return -1;
    s_kit = kit;
    s_host = kit->newHost();
    s_bios = static_cast<kavoz_bios_x *>(calloc(1, sizeof(kavoz_bios_x)));
    s_svc = static_cast<kavoz_svc *>(calloc(1, sizeof(kavoz_svc)));
    // If any one of the three allocations fails, the others are released and the statics cleared.
    if (!s_host || !s_bios || !s_svc) {
        kavoz_Error("kavoz alloc failed: host %u / bios %u / svc %u bytes", kit->hostSize,
                    static_cast<unsigned>(sizeof(kavoz_bios_x)), static_cast<unsigned>(sizeof(kavoz_svc)));
        free_shared();
        return -1;
    }
    kavoz_startup_init();
    s_host->ops->Init(s_host);
    kavoz_host_setUpPaletteColors(s_host);
    s_host->ops->Setup(s_host);
    // The registry is initialised before the kit installs services into it, and the BIOS object
    // before its interface is registered.
    kavoz_svc_init(s_svc, 16);
    if (kit->installServices) kit->installServices(s_svc, s_host);
    kavoz_bios_x_init(s_bios, s_host, s_svc);
    kavoz_bios_x_install_inf(s_bios, s_svc);
    kavoz_front_add_version(s_svc);
    kavoz_front_install_bios_carts();
    kavoz_bios_x_set_splash(s_bios, "__play_bios.lua", "play_splash.kvz");
    kavoz_bios_x_set_setting(s_bios, "__play_bios.lua", "play_menu.kvz");
    return 0;
}

int main_kavoz_step(void)
{
    if (!s_host || !s_bios) return 0;
    kavoz_host_frame_begin(s_host);
    int result = kavoz_bios_x_step(s_bios);
    kavoz_bios_x_svc_step(s_bios);
    kavoz_host_frame_end(s_host);
    return result;
}

int main_kavoz_end(void)
{
    // Without start-up, or after an earlier end, there is nothing to release.
    if (!s_bios) return 0;
    kavoz_bios_x_end(s_bios);
    // The services' threads write to the registry: they stop before it goes.
    if (s_kit->stopServices) s_kit->stopServices();
    kavoz_svc_deinit(s_svc);
    s_host->ops->Cleanup(s_host);
    free_shared();
    return 0;
}

kavoz_svc *mutil_kavoz_get_svc(void) { return s_svc; }
kavoz_host *main_kavoz_get_host(void) { return s_host; }
kavoz_bios_x *main_kavoz_get_bios(void) { return s_bios; }

void kavoz_install_inf_bios(kavoz_svc *registry)
{
    // Before start-up, or after the end, s_bios is null and nothing is registered.
    if (s_bios) kavoz_bios_x_install_inf(s_bios, registry);
}
