#pragma once
// The common device services, the common "ex" request interface and the
// convenience accessors on the process's common registry.

#include <cstdint>

#include "svc/registry.h"

// Records `registry` as the common registry, installs the common services and
// registers the interface "ex".
void kavoz_install_inf_common(kavoz_svc *registry);
// Installs $sys, $wifi, $sc, $aui, $lfx, $ota, $powerup, $bilibili, $youtube
// (each a map with change number 0). Returns 0, or -1 when one failed.
int kavoz_install_common_svc(kavoz_svc *registry);
// The registry last given to kavoz_install_inf_common (null before).
kavoz_svc *kavoz_svc_common(void);
// DoReq of the common "ex" interface.
int32_t kavoz_inf_common_DoReq(kavoz_inf *inf, kavoz_svc *registry, const char *req, int len);

// First-level keys of a top-level map on the common registry; the getters
// return the default when the key is missing or has another type.
int32_t svc_get_ROOT_NAME_INT(const char *service, const char *key, int32_t def);
bool svc_get_ROOT_NAME_BOOL(const char *service, const char *key, bool def);
// A heap copy (free with free) of the stored string or of the default; null
// only when out of memory or when the default is null and nothing is stored.
char *svc_get_ROOT_NAME_STR(const char *service, const char *key, const char *def);
int svc_set_ROOT_NAME_INT(const char *service, const char *key, int32_t value);
int svc_set_ROOT_NAME_INTNUMBER(const char *service, const char *key, float value);
int svc_set_ROOT_NAME_BOOL(const char *service, const char *key, bool value);
int svc_set_ROOT_NAME_STR(const char *service, const char *key, const char *text, int len);
