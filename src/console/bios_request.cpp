/*
 * Answers text requests sent to the multi-VM front end's "bios" interface.
 * kavoz_bios_x_install_inf fills in the interface embedded in a kavoz_bios_x and registers it. The
 * registry later passes that same interface pointer to kavoz_inf_bios_DoReq. DoReq recovers the
 * owning object from it, splits the text into a command and up to two arguments, and calls the
 * handler whose name matches. The handlers load, bring forward or prefer an app.
 */
#include "console/bios_request.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "console/bios_multi.h"
#include "console/front_setup.h"
#include "svc/registry.h"

static const kavoz_inf_ops kavoz_inf_biosinf = {kavoz_inf_bios_DoReq};

void kavoz_bios_x_install_inf(kavoz_bios_x *bios, kavoz_svc *registry)
{
    bios->inf.ops = &kavoz_inf_biosinf;
    strcpy(bios->inf.name, "bios");
    kavoz_svc_add_inf(registry, &bios->inf);
}

static kavoz_bios_x *bios_of(kavoz_inf *inf)
{
    // Comparing the operation table rejects any interface not filled in by
    // kavoz_bios_x_install_inf, so the offset arithmetic below only ever runs on an interface
    // embedded in a kavoz_bios_x.
    if (!inf || inf->ops != &kavoz_inf_biosinf) return nullptr;
    return reinterpret_cast<kavoz_bios_x *>(reinterpret_cast<char *>(inf) - offsetof(kavoz_bios_x, inf));
}

// An instance id as a decimal number (0 when there is none).
static int32_t parse_id(const char *text)
{
    // Text that is not a number, such as an empty second argument, gives 0; values outside int32
    // are clamped to its limits.
    long v = strtol(text, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

static int32_t req_load(kavoz_bios_x *bios, const kavoz_front_req &r)
{
    if (!r.arg1[0]) return -1;
    const char *cart = strcmp(r.arg1, "nil") == 0 ? "" : r.arg1;
    // Names come from carts: they have to stay inside the cart directory.
    return kavoz_bios_x_loadvm_checked(bios, "__play_bios.lua", cart, parse_id(r.arg2)) ? 0 : -1;
}

static int32_t req_jump(kavoz_bios_x *bios, const kavoz_front_req &r)
{
    kavoz_bios_x_app *app = kavoz_bios_x_find_name(bios, r.arg1);
    if (!app) return -1;
    return kavoz_bios_x_setfgvm(bios, kavoz_bios_x_find_idx(bios, app->vm), KAVOZ_UI_MAIN, true) ? 0 : -1;
}

static int32_t req_expect(kavoz_bios_x *bios, const kavoz_front_req &r)
{
    kavoz_bios_x_app *app = kavoz_bios_x_find_name(bios, r.arg1);
    if (!app) return -1;
    bios->preferred = app->vm;
    return 0;
}

int32_t kavoz_inf_bios_DoReq(kavoz_inf *inf, kavoz_svc *, const char *req, int len)
{
    kavoz_bios_x *bios = bios_of(inf);
    kavoz_front_req r;
    // A null interface, a foreign interface, or text with no command is answered with 0, the same
    // as an ignored request.
    if (!bios || !kavoz_front_split_req(req, len, &r)) return 0;
    static const struct {
        const char *cmd;
        int32_t (*run)(kavoz_bios_x *, const kavoz_front_req &);
    } commands[] = {{"load", req_load}, {"jump", req_jump}, {"expect", req_expect}};
    for (const auto &c : commands)
        if (strcmp(r.cmd, c.cmd) == 0) return c.run(bios, r);
    // Reached only when no table entry matched: "foo:bar" yields 0, while "xx" yields -1.
    return strcmp(r.cmd, "xx") == 0 ? -1 : 0;
}
