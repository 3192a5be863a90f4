// Sockets as Lua values: the userdata with the metatable LUAXNET_MT and its
// nine methods (info, cando, accept, recv, recvfrom, send, sendto, close,
// timeout).
#pragma once

#include "net/socket.h"
#include "xlua.h"

#define KAVOZ_NET_MT "LUAXNET_MT"

// Creates the metatable in the registry when it is not there yet; false when
// it already was.
bool kavoz_lua_net_metatable(XLUA::lua_State *L);

// Pushes a new socket (no descriptor yet).
kavoz_net_socket *kavoz_lua_net_pushlSocket(XLUA::lua_State *L);
// The socket at idx, or null when the value is not one.
kavoz_net_socket *kavoz_lua_net_tosocket(XLUA::lua_State *L, int idx);

// A number argument truncated toward zero and clamped to [lo, hi]; NaN gives lo.
long long kavoz_lua_net_trunc(double v, long long lo, long long hi);
// A port argument (0 to 65535; anything else raises "EBA").
int kavoz_lua_net_port(XLUA::lua_State *L, int idx);
