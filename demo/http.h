#pragma once
// The "http" request interface: a cart describes a transfer as a table in its
// own service data (sn, url, method, headers, reqdata, conntm, timeout,
// filename, filemode, limitlen), sends the table's path with
// svcreq("http", path) and gets an "http" event when stat, ret and rdata have
// been written back. Transfers run one at a time on the worker "infhttp".

#include <cstdint>

#include "svc/registry.h"

// Longest response body kept when the request gives no limitlen.
constexpr int32_t KAVOZ_HTTP_LIMIT_DEFAULT = 262144;
// The largest limitlen a request may ask for; larger values are held to it.
// A body is kept in memory and then among the service values, so it is held
// to their cap.
constexpr int32_t KAVOZ_HTTP_LIMIT_MAX = static_cast<int32_t>(KAVOZ_SVC_CART_BYTES);

// Registers "http" on `registry` with a queue of `queueLength` requests and
// starts the worker. Files named by requests are written inside `saveDir`
// (the directory saved cart data goes to; none: no file is written).
bool kavoz_install_inf_http(kavoz_svc *registry, int queueLength, const char *saveDir);
// Stops the worker: a transfer in flight is cut short (no write-back), queued
// requests are dropped. Nothing when it does not run.
void kavoz_inf_http_stop(void);

// The interface's request handler: 0 when the request was queued, -1 when
// the table is not a request (a URL holding a zero byte included) or the
// queue is full.
int32_t kavoz_inf_http_DoReq(kavoz_inf *inf, kavoz_svc *registry, const char *path, int len);

// The desktop's request interfaces: "http" with a queue of 10, then "ex".
void kavoz_install_svcinf(kavoz_svc *registry, const char *saveDir);
// Stops what kavoz_install_svcinf started.
void kavoz_svcinf_stop(void);
