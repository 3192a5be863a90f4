/*
 * Holds the set-up that both front ends share. It serves the two built-in BIOS carts from memory,
 * publishes the "$ver" service as a map with a name entry, and splits a "bios" request text into a
 * command and two arguments. The last step copies the text into a bounded, terminated buffer
 * before scanning it.
 */
#include "console/front_setup.h"

#include <stdio.h>
#include <string.h>

#include "base/io.h"
#include "console/bios_carts.h"
#include "svc/registry.h"
#include "svc/var.h"

void kavoz_front_install_bios_carts(void)
{
    kavoz_io_hooktbl_init();
    kavoz_io_hooktbl_add("__Kavoz-BIOS.lua", 1, kavoz_BIOSLUASTR, strlen(kavoz_BIOSLUASTR));
    kavoz_io_hooktbl_add("__play_bios.lua", 1, kavoz_PLAYBIOSLUASTR, strlen(kavoz_PLAYBIOSLUASTR));
}

void kavoz_front_add_version(kavoz_svc *registry)
{
    kavoz_svc_var entry;
    memset(&entry, 0, sizeof entry);
    if (!kavoz_var_new_map(&entry.value)) return;
    kavoz_var name;
    kavoz_var_nil(&name);
    // If setting the map entry fails, the string is freed here; if it succeeds, the map holds it.
    if (kavoz_var_string(&name, "KavoDECK", 0) && !kavoz_var_map_set(entry.value.m, "name", &name))
        kavoz_var_free(&name);
    // A registry that refuses the entry leaves it with the caller, so it is freed here.
    if (kavoz_svc_add(registry, "$ver", &entry) != 0) kavoz_svc_var_free(&entry);
}

bool kavoz_front_split_req(const char *req, int len, kavoz_front_req *out)
{
    memset(out, 0, sizeof *out);
    if (!req || len <= 0) return false;
    char text[256];
    // The text is cut to 255 bytes plus a terminator; a 300-byte request is read as its first 255
    // bytes.
    size_t n = static_cast<size_t>(len) < sizeof text - 1 ? static_cast<size_t>(len) : sizeof text - 1;
    memcpy(text, req, n);
    text[n] = 0;
    // The widths 15 and 31 leave room for the terminator of each 16- and 32-byte field. Only the
    // command must match; an absent argument stays empty from the memset.
    return sscanf(text, "%15[^:]:%31[^:]:%31[^:]", out->cmd, out->arg1, out->arg2) >= 1;
}
