#pragma once
// The simulated device services of the desktop tool: the fourteen services a
// device would offer, with plausible values, the "demosvc" thread that keeps
// a few of them moving and publishes Wi-Fi scan lists, and the setters a host
// uses to push its own settings.

#include <cstdint>

#include "svc/registry.h"

// Installs the fourteen services on `registry` (replacing services of the
// same name), records it as the simulation's registry and starts the
// "demosvc" thread. True when the thread runs.
bool kavoz_install_svc(kavoz_svc *registry);
// Stops and joins the "demosvc" thread (nothing when it does not run).
void kavoz_demosvc_stop(void);

// The installers, in the order kavoz_install_svc runs them. The first one
// records the registry. Each returns 0, or -1 when the service was not added.
int demosvc_install_wifi(kavoz_svc *registry);      // $wifi
int demosvc_install_sc(kavoz_svc *registry);        // $sc
int demosvc_install_bleadv(kavoz_svc *registry);    // $bleadv
int demosvc_install_sys(kavoz_svc *registry);       // $sys
int demosvc_install_mt(kavoz_svc *registry);        // $MT
int demosvc_install_key(kavoz_svc *registry);       // $key
int demosvc_install_ota(kavoz_svc *registry);       // $ota
int demosvc_install_mic(kavoz_svc *registry);       // $aui
int demosvc_install_backlight(kavoz_svc *registry); // $lfx
int demosvc_install_powerup(kavoz_svc *registry);   // $powerup
int demosvc_install_bilibili(kavoz_svc *registry);  // $bilibili
int demosvc_install_youtube(kavoz_svc *registry);   // $youtube
int demosvc_install_input(kavoz_svc *registry);     // $input
int demosvc_install_screen(kavoz_svc *registry);    // $sleep

// The registry the simulation writes to (null before the first installer).
kavoz_svc *demosvc_registry(void);

// Key records of $key: 4 layers of 7 keys, 193 bytes each.
constexpr int DEMOSVC_KEY_LAYERS = 4;
constexpr int DEMOSVC_KEYS = 7;
constexpr int DEMOSVC_KEY_BYTES = 193;
extern const uint8_t G_key_data[DEMOSVC_KEY_LAYERS][DEMOSVC_KEYS][DEMOSVC_KEY_BYTES];
extern const uint8_t G_hpkey_data[DEMOSVC_KEY_LAYERS][DEMOSVC_KEYS][DEMOSVC_KEY_BYTES];

// One second of the simulation at tick `t` (0..59): processor loads every
// tick, the temperature and humidity on even ticks, the Wi-Fi signal (and,
// while a scan runs, ten "wifilist" events) when t + 1 is a multiple of 5.
// The thread calls it once a second with t counting 0..59 round.
void demosvc_tick(int t);

// The scan flag: set by the "config:scanwifi" request, cleared by
// "config:wificon"; while set the simulation publishes scan lists.
void demosvc_set_scanning(bool on);
bool demosvc_scanning(void);

// Value setters on the simulation's registry: 0, or -1 when nothing was stored.
int demosvc_svc_set_ROOT_NAME_INT(const char *service, const char *key, int32_t value);
int demosvc_svc_set_ROOT_NAME_INTNUMBER(const char *service, const char *key, float value);
int demosvc_svc_set_ROOT_NAME_BOOL(const char *service, const char *key, bool value);
int demosvc_svc_set_ROOT_NAME_STR(const char *service, const char *key, const char *text, int len);
int svc_set_volume(int32_t vol);            // $sys vol
int svc_set_backlight(int32_t level);       // $sys blg
int svc_set_tz(const char *tz);             // $sys tzcfg
int svc_set_lang(int32_t lang);             // $sys lang
int svc_set_powerup_type(int32_t opentype); // $powerup opentype

// New microphone readings in $aui: micidx below 64, micval and micmval below
// 5000, micvtab 64 little-endian 16-bit levels below 1024.
void svc_update_micvalue(void);
// The four $lfx values.
void svc_update_keylamp(int32_t idx1type, int32_t idx1val, int32_t idx2type, int32_t idx2val);
