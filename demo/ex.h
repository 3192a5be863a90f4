#pragma once
// The desktop's device extension interface "ex": carts send requests such as
// "config:vol:40" or "aui:mget" with svcreq("ex", ...); they change the
// simulated services or print what a device would do.

#include <cstdint>

#include "svc/registry.h"

// Registers the desktop "ex" interface on `registry` (replacing one there).
void kavoz_install_inf_extend(kavoz_svc *registry);
// Its request handler: 0 when the request was taken, -1 when refused.
int32_t kavoz_inf_extend_DoReq(kavoz_inf *inf, kavoz_svc *registry, const char *req, int len);
