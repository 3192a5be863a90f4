/*
 * Returns a constant name-and-version string that is not built from the version macros.
 */
#include "base/version.h"

const char *kavoz_version_string(void) { return "kavoztool 0.1"; }
