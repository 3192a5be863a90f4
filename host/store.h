#pragma once
// Files a desktop host keeps for the VM: the cart list read from the cart
// directory and the cart-data files (".rec") in the save directory.

#include <string>

#include "base/containers.h"

struct kavoz_host;

// The cart-data file of `key`: the save directory, the key and ".rec" joined.
// False when there is no directory or key, or the key holds a path separator
// (a key names one file inside the save directory).
bool kavoz_host_store_path(const char *saveDir, const char *key, std::string *path);

// Reads as many whole 32-bit words as fit in `bytes`; returns the bytes read,
// -1 when the path cannot be made or the file cannot be opened or is no
// regular file (a FIFO is refused at once, never waited on).
int kavoz_host_store_read(const char *saveDir, const char *key, void *buffer, int bytes);

// Writes `bytes` bytes, creating or truncating the file; true when all were written.
bool kavoz_host_store_write(const char *saveDir, const char *key, const void *data, int bytes);

// Extra cart names: none empties the list, otherwise a copy is appended.
bool kavoz_host_store_add_cart(kavoz_host *host, const char *name);

// Appends copies of the extra names, then every ".kvz" and ".rom" file of the
// cart directory that is not hidden, not a directory and not an extra name
// (each logged as "find:%s"). Returns 0.
int kavoz_host_store_cart_list(kavoz_host *host, kavoz_array *list);
