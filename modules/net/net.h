// The network module (`usemod("net")`): non-blocking TCP, UDP and multicast
// sockets over IPv4 and IPv6 and a TLS client, as the globals net_connect,
// net_bind, net_select, net_resolve and net_getinf. Nothing in it waits:
// carts poll once per frame and calls answer false for "not now".
#pragma once

#include "xlua.h"

struct kavoz_vm;

// Ignores SIGPIPE for the process, then (once per Lua state) creates the
// socket metatable and sets the five globals. Returns 0.
int luaopen_kavoz_net(XLUA::lua_State *L);

// The opener for the `usemod` table: opens the module, answers true.
bool kavoz_net_usemod(kavoz_vm *vm, XLUA::lua_State *L);
