// The "bios" request interface of the multi-VM front end: services and
// carts load, remove, show and prefer apps with svcreq("bios", text).
//
//   "load:cart[:id]"  load `cart` as a new app, or into app `id` in place;
//                     the cart "nil" removes app `id`. 0 when an app results.
//   "jump:cart"       the app of `cart` comes forward with a slide.
//   "expect:cart"     the app of `cart` is the next one chosen.
//   "xx"              refused (-1); any other text is accepted and ignored (0).
#pragma once

#include <stdint.h>

struct kavoz_bios_x;
struct kavoz_inf;
struct kavoz_svc;

// Registers the front end's own "bios" interface in `registry` (replacing
// one of that name). The registry must not take requests after the front
// end has ended.
void kavoz_bios_x_install_inf(kavoz_bios_x *bios, kavoz_svc *registry);
// The request handler; `inf` is the interface kavoz_bios_x_install_inf registered.
int32_t kavoz_inf_bios_DoReq(kavoz_inf *inf, kavoz_svc *registry, const char *req, int len);
