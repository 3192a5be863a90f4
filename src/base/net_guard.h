// The program's own debugger endpoint, kept out of reach of what carts open:
// the port it listens on and the test of whether an address is that port on
// this machine (loopback, the unspecified address or any address of its
// own interfaces, IPv4-mapped forms included).
#pragma once

#include <sys/socket.h>

// The port the program's debugger listens on; 0 (the start) guards nothing.
void kavoz_net_guard_set_port(int port);
int kavoz_net_guard_port(void);

// True when a connection to `addr` would reach the guarded port on this
// machine.
bool kavoz_net_guard_refuses(const sockaddr *addr, socklen_t len);

// The text a refused connection answers with.
extern const char kavoz_net_guard_message[];
