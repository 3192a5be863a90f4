// kavoztool: the desktop edition of the kavoz console. Reads the command
// line, builds a ROM and exits (-b), or opens the window, sets up the host and
// the single-VM front end and runs the VM at about 30 frames per second.
#include <SDL.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/log.h"
#include "cart/build.h"
#include "cart/rom.h"
#include "debug/debugger.h"
#include "demo/devsvc.h"
#include "demo/http.h"
#include "host/canvas.h"
#include "host/cmdline.h"
#include "host/end_watch.h"
#include "host/front.h"
#include "host/pacing.h"
#include "host/sdl/host_sdl.h"
#include "host/sdl/window.h"
#include "host/wiring.h"
#include "script/binding.h"
#include "script/runtime.h"
#include "vector/tvg.h"

const char *g_startrom = nullptr;
const char *g_startromdir = nullptr;
const char *g_startarg = nullptr;
volatile int32_t g_runloopchk = 1;
kavoz_host singlehost;

namespace {

// SIGTERM and SIGINT end the program like closing the window: the main loop
// ends it in order. Whatever the program is running then, it ends within
// 2 s: the end watcher forces it once this grace has passed (the cart's
// unsaved data is lost, as when the process is killed). An orderly end that
// the main loop begins late (a busy machine) still gets a second of its own.
constexpr long kForcedEndMs = 1500;
constexpr long kOrderlyEndMs = 1000;

// Asked by a running cart's Lua state every 1000 instructions: looks at the
// window's events every 20 ms, so closing the window, SIGINT and SIGTERM
// reach a cart that never returns. The cart then gets an error and the main
// loop ends the program; one that catches the error and carries on is ended
// by the host's poll a second later.
bool end_requested()
{
    static uint32_t last = 0;
    uint32_t now = SDL_GetTicks();
    if (now - last < 20) return false;
    last = now;
    singlehost.ops->Poll(&singlehost, nullptr);
    return kavoz_window_poll();
}

} // namespace

int main(int argc, char **argv)
{
    // The same binary draws SVG and Lottie documents in a process of its own.
    if (argc > 1 && strcmp(argv[1], TVG_RENDERER_ARG) == 0) return tvg_renderer_main(argc, argv);
    kavoz_end_watch_start(kForcedEndMs, kOrderlyEndMs, STDOUT_FILENO, [](int) {
        tvg_renderer_end(); // a frame waiting for a renderer gives up at once
        kavoz_window_request_quit();
    });

    static kavoz_cmdline cmd;
    std::string program = kavoz_cmdline_program_path(argc > 0 ? argv[0] : nullptr);
    kavoz_cmdline_parse(argc, argv, &cmd, program.c_str());
    fputs(cmd.printed.c_str(), stdout);
    fflush(stdout);
    if (cmd.exitStatus >= 0) { // an option value that cannot be used
        fputs(cmd.errors.c_str(), stderr);
        return cmd.exitStatus;
    }

    g_startrom = cmd.startRom;
    g_startromdir = cmd.workspace();
    g_startarg = cmd.startArg;
    if (cmd.build) {
        kavoz_wiring_init();
        exit(kavoz_build_rom(g_startrom, g_startromdir, cmd.buildOut, 1));
    }
    // The remote debugger listens on the loopback address from the first cart on.
    kavoz_debugger_install([] { return kavoz_window_quit_waiting() != 0; });
    if (cmd.waitDebugger) kavoz_dbg_wait_start(1);
    if (cmd.showFps) kavoz_g_dbgShowFps = 1;
    kavoz_lua_set_mem_ceiling(static_cast<size_t>(cmd.luaMemMiB) << 20);

    if (!kavoz_window_open("Simulator", KAVOZ_CANVAS_W, KAVOZ_CANVAS_H)) {
        fprintf(stderr, "kavoztool: no window: %s\n", SDL_GetError());
        return 1;
    }

    kavoz_wiring_install(); // the modules, before the front end's first cart
    single_kavoz_init();
    kavoz_lua_set_end_check(end_requested);

    kavoz_host_sdl_init(&singlehost);
    singlehost.ops->Init(&singlehost);
    kavoz_host_setUpPaletteColors(&singlehost);
    singlehost.ops->Setup(&singlehost);
    kavoz_str_replace(&singlehost.cartDir, g_startromdir);
    kavoz_str_replace(&singlehost.saveDir, g_startromdir);
    kavoz_Info("use dir %s", g_startromdir);

    // The simulated device services, then the "http" and "ex" interfaces.
    kavoz_svc *registry = single_kavoz_get_svc();
    kavoz_install_svc(registry);
    kavoz_install_svcinf(registry, g_startromdir);

    kavoz_Info("load %s", g_startrom);
    kavoz_bios_s *front = single_kavoz_new(&singlehost, registry, nullptr, g_startrom, nullptr, nullptr, g_startarg);
    single_kavoz_active(front, 1, 1);

    uint32_t last = 0;
    while (g_runloopchk) {
        if (kavoz_window_poll()) {
            g_runloopchk = 0; // window closed, SDL quit or SIGTERM
            break;
        }
        uint32_t now = SDL_GetTicks();
        uint32_t sleep = kavoz_frame_pace(now, last);
        if (sleep == 0) {
            single_kavoz_step(front);
            last = now;
        } else {
            SDL_Delay(sleep);
        }
    }

    // The orderly end: the service threads (a transfer in flight is cut
    // short), the VM and its cart (whose finalizers may still hang: the end
    // watcher guards this part), then the host (sound, microphone, pads,
    // canvas), then the window and SDL.
    kavoz_end_watch_orderly();
    kavoz_svcinf_stop();
    kavoz_demosvc_stop();
    single_kavoz_del(front);
    kavoz_window_close();
    kavoz_end_watch_done();
    kavoz_Info("SDL quit...");
    kavoz_Info("quit...");
    return 0;
}
