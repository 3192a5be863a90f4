#pragma once

// Version of the engine, shown by the program and written into ROM headers.
#define KAVOZ_VERSION_MAJOR 0
#define KAVOZ_VERSION_MINOR 1

const char *kavoz_version_string(void);
