// What both front ends set up alike: the built-in BIOS carts as in-memory
// files, the "$ver" service, and the reading of "bios" request texts.
#pragma once

struct kavoz_svc;

// Empties the in-memory file table and serves "__Kavoz-BIOS.lua" and
// "__play_bios.lua" from memory, read-only and before files of the same name.
void kavoz_front_install_bios_carts(void);
// Adds the service "$ver" = {name = "KavoDECK"}.
void kavoz_front_add_version(kavoz_svc *registry);

// A "bios" request text: a command of up to 15 characters and up to two
// arguments of up to 31, separated by ':'. False when the text does not
// parse (no command); missing arguments are left empty.
struct kavoz_front_req {
    char cmd[16];
    char arg1[32];
    char arg2[32];
};
bool kavoz_front_split_req(const char *req, int len, kavoz_front_req *out);
