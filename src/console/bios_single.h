// Single-VM front end: owns the one VM of the desktop tool, reads the system
// keys, opens and closes the pause menu, replaces a VM that closed, steps
// the game frame and delivers service events.
#pragma once

#include <stdint.h>

#include "base/containers.h"
#include "vm/vm.h"

struct kavoz_host;
struct kavoz_svc;
struct kavoz_svc_event;
struct kavoz_inf;

enum : int32_t {
    KAVOZ_BIOS_UI_INACTIVE = 1,
    KAVOZ_BIOS_UI_ACTIVE = 2,
};

struct kavoz_bios_s {
    const G_BIOS_S *ops;
    kavoz_host *host;
    kavoz_svc *registry;
    kavoz_string splashBios;
    kavoz_string splashCart;
    kavoz_string settingBios;
    kavoz_string settingCart;
    int32_t uiMode; // KAVOZ_BIOS_UI_*
    uint8_t uiActive;
    kavoz_vm *vm;
};

extern const G_BIOS_S kavoz_bios_s_ops;

// Logging, the engine's start-up, the registry with its common services and
// the BIOS carts; once per process. The program adds its script modules first.
int single_kavoz_init(void);
kavoz_svc *single_kavoz_get_svc(void);
kavoz_bios_s *single_kavoz_new(kavoz_host *host, kavoz_svc *registry, const char *biosCart, const char *startCart,
                               const char *splash, const char *setting, const char *param);
int single_kavoz_step(kavoz_bios_s *front);
int single_kavoz_active(kavoz_bios_s *front, bool active, bool toMain);
int single_kavoz_del(kavoz_bios_s *front);

bool kavoz_bios_s_init(kavoz_bios_s *bios, kavoz_host *host, kavoz_svc *registry);
bool kavoz_bios_s_end(kavoz_bios_s *bios);
bool kavoz_bios_s_set_splash(kavoz_bios_s *bios, const char *biosName, const char *cart);
bool kavoz_bios_s_set_setting(kavoz_bios_s *bios, const char *biosName, const char *cart);
kavoz_vm *kavoz_bios_s_loadvm(kavoz_bios_s *bios, const char *biosName, const char *startCart, const char *param);
bool kavoz_bios_s_set_ui_active(kavoz_bios_s *bios, bool active, bool toMain);
bool kavoz_bios_s_get_ui_active(const kavoz_bios_s *bios);
bool kavoz_bios_s_svc_ind(kavoz_bios_s *bios, const kavoz_svc_event *event);
void kavoz_bios_s_step(kavoz_bios_s *bios);
void kavoz_bios_s_svc_step(kavoz_bios_s *bios);

bool kavoz_bios_s_ReqFG(void *bios, kavoz_vm *vm, int n, bool flag);
void kavoz_bios_s_EnterIdle(void *bios, kavoz_vm *vm, const char *text);
int kavoz_bios_s_LoadSetting(void *bios, kavoz_vm *vm, const char *text);

// The "bios" request interface: "load" and "xx" are refused with -1.
int32_t kavoz_inf_single_DoReq(kavoz_inf *inf, kavoz_svc *registry, const char *req, int len);
void kavoz_install_inf_bios_s(kavoz_svc *registry);

// The system keys read in the last control step.
extern kavoz_input bios_s_inputDrv;
