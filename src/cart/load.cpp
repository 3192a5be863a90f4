// Loading a cart file: plain Lua, a ROM or a text cart (whose ROM is then
// written beside it).
#include "cart/cart.h"

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "base/containers.h"
#include "base/io.h"
#include "base/log.h"
#include "cart/cart_internal.h"
#include "cart/rom.h"

static bool ends_with(const char *s, const char *suffix)
{
    // An empty suffix always matches.
    size_t a = strlen(s), b = strlen(suffix);
    return a >= b && memcmp(s + a - b, suffix, b) == 0;
}

static bool starts(const std::string &s, const char *prefix)
{
    // Bytes are compared with memcmp, so the prefix check works on binary file contents too.
    size_t n = strlen(prefix);
    return s.size() >= n && memcmp(s.data(), prefix, n) == 0;
}

// ---------------------------------------------------------------- files

int kavoz_cart_read_file(const char *name, const char *path, std::string *out, size_t most)
{
    // Cleared first, so callers see an empty string on every failure path.
    out->clear();
    if (!path || !*path) return -1;
    // Directories open as streams on some systems but cannot be read.
    struct stat st;
    // If stat itself fails, the path is still tried through kavoz_io_open, which can also reach
    // in-memory files.
    if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) return -2;
    kavoz_io *io = kavoz_io_open(name, path, "rb");
    if (!io) return -1;
    int rc = 0;
    // 0xffffffff stands for an unknown size or a stream that is not OK. The stream is rewound
    // before reading, and a failed rewind also counts as unreadable (-2).
    uint32_t size = io->ops->IsOK(io) ? io->ops->Size(io) : 0xffffffffu;
    if (size == 0xffffffffu || size > KAVOZ_ROM_DATA_CAP || io->ops->Seek(io, 0, 0) != 0) {
        rc = -2;
    } else if (size > most) {
        rc = -3;
    } else {
        out->resize(size);
        // A zero-length file succeeds with an empty string. A short read gives -2.
        if (size && io->ops->Read(io, &(*out)[0], 1, size) != size) rc = -2;
    }
    io->ops->Close(io);
    kavoz_free(io);
    if (rc) out->clear();
    return rc;
}

// ---------------------------------------------------------------- loading

kavoz_cart *kavoz_cart_load(kavoz_vm *vm, const char *name, const char *dir)
{
    return kavoz_cart_load_keep(vm, name, dir, nullptr);
}

kavoz_cart *kavoz_cart_load_keep(kavoz_vm *vm, const char *name, const char *dir, std::string *image)
{
    if (image) image->clear();
    // calloc zeroes every pointer and err, so kavoz_cart_delete is valid on a record at any stage
    // of loading.
    kavoz_cart *cart = (kavoz_cart *)calloc(1, sizeof *cart);
    if (!cart) return nullptr;
    kavoz_Info("load cart %s %s", dir ? dir : "", name ? name : "");
    kavoz_str_replace(&cart->name, name);
    kavoz_str_replace(&cart->dir, dir);
    // An absolute name (only the command line gives one) is opened as given.
    bool absolute = name && name[0] == '/';
    // dir and name are joined with no separator added, so dir must end with one: "work/" and
    // "a.kvz" give "work/a.kvz". A name starting with '/' ignores dir.
    std::string path = std::string(dir && !absolute ? dir : "") + (name ? name : "");
    kavoz_str_replace(&cart->path, path.c_str());

    std::string file;
    // A null or empty name is treated as an open failure (-1) without touching the file system.
    int rc = name && *name ? kavoz_cart_read_file(name, path.c_str(), &file) : -1;
    // -1 is reported as an open error. -2 and -3 are both reported as read errors.
    if (rc == -1) {
        kavoz_cart_set_error(cart, "EIE:open file err:%s", path.c_str());
    } else if (rc) {
        kavoz_cart_set_error(cart, "EIE:read file err:%s", path.c_str());
    } else if (!(starts(file, "kavoz") || starts(file, "X-"))) {
        // Plain Lua: the whole file is the code.
        if (!(cart->lua_code = (char *)malloc(file.size() + 1))) {
            kavoz_cart_set_error(cart, "EOMM");
        } else {
            memcpy(cart->lua_code, file.data(), file.size());
            cart->lua_code[file.size()] = 0;
            cart->lua_len = (uint32_t)file.size();
        }
    } else if (ends_with(name, ".rom")) {
        kavoz_io mem;
        kavoz_io_mem_Init(&mem);
        // The memory stream reads file's buffer directly, so it is closed before file goes out of
        // scope.
        kavoz_io_mem_OpenEx(&mem, &file[0], file.size(), false, 0);
        // A generic "rom err" is recorded only when kavoz_cart_load_rom failed without setting an
        // error itself. This keeps specific messages such as the version or spec checks.
        if (!kavoz_cart_load_rom(vm, cart, &mem, file.size()) && !cart->err) {
            kavoz_Error("EIE:load err:%s", path.c_str());
            kavoz_cart_set_error(cart, "rom err");
        }
        mem.ops->Close(&mem);
    } else {
        kavoz_cart_parse_text(vm, cart, file.data(), file.size());
        if (!cart->err) {
            // Beside a cart of the workspace, the ROM lands in the workspace,
            // in a ROM file, through whatever links its name is.
            std::string rom = path + ".rom";
            // For relative names, rom starts as path + ".rom" and is handed to
            // kavoz_io_workspace_target. The export goes to whatever rom holds after that call.
            // Absolute names skip these checks and write to path + ".rom". Carts without a
            // recognised spec write nothing.
            if (!absolute && (!kavoz_cart_name_is_safe(name) ||
                              !kavoz_io_workspace_target(dir ? dir : "", (std::string(name) + ".rom").c_str(), &rom) ||
                              !kavoz_io_is_rom_name(rom.c_str())))
                kavoz_Error("ROM not written outside the workspace or to no ROM file: %s.rom", path.c_str());
            else if (cart->ramdef)
                kavoz_cart_export_keep(cart, rom.c_str(), true, image);
        }
    }
    // This guarantees that an erroring cart always has non-empty errtxt, falling back to "EIE".
    if (cart->err && !(cart->errtxt && cart->errtxt[0])) kavoz_str_replace(&cart->errtxt, "EIE");
    return cart;
}

kavoz_cart *kavoz_cart_load_checked(kavoz_vm *vm, const char *name, const char *dir)
{
    // An unsafe name never reaches the file system. The returned record has name, dir and the
    // error set, but path stays null and there is no code.
    if (kavoz_cart_name_is_safe(name)) return kavoz_cart_load(vm, name, dir);
    kavoz_cart *cart = (kavoz_cart *)calloc(1, sizeof *cart);
    if (!cart) return nullptr;
    kavoz_str_replace(&cart->name, name);
    kavoz_str_replace(&cart->dir, dir);
    kavoz_cart_set_error(cart, "EBA:bad cart name:%s", name ? name : "");
    return cart;
}
