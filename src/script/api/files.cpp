// BIOS file helpers: __resread, __reslist, __cfgread, __cfgwrite, __cfgdel
// and __cartinfo. Failures return nothing; only __reslist raises, for
// arguments that are not strings.
#include "script/api/files.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "base/containers.h"
#include "base/io.h"
#include "script/binding.h"
#include "vm/host.h"
#include "vm/vm.h"

using namespace XLUA;

bool kavoz_lua_files_name_ok(const char *name, const char *suffix)
{
    return name && name[0] && name[0] != '/' && name[0] != '\\' && kavoz_io_checkfilename(name, suffix);
}

namespace {

// A stream closed when the binding leaves, also through a Lua error.
struct Stream {
    kavoz_io *io = nullptr;
    ~Stream() { close(); }
    void close()
    {
        if (io) {
            io->ops->Close(io);
            kavoz_free(io);
            io = nullptr;
        }
    }
};

struct Dir {
    DIR *d = nullptr;
    ~Dir()
    {
        if (d) closedir(d);
    }
};

struct Bytes {
    char *p = nullptr;
    ~Bytes() { free(p); }
};

enum Where { CART_DIR, SAVE_DIR };

kavoz_host *host_of(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    return vm ? vm->host : nullptr;
}

const char *dir_of(lua_State *L, Where where)
{
    kavoz_host *host = host_of(L);
    if (!host) return nullptr;
    return where == CART_DIR ? host->cartDir : host->saveDir;
}

// The name argument at `idx` when it is a string (or number) that passes the check.
const char *name_arg(lua_State *L, int idx, const char *suffix)
{
    if (!lua_isstring(L, idx)) return nullptr;
    const char *name = lua_tostring(L, idx);
    return kavoz_lua_files_name_ok(name, suffix) ? name : nullptr;
}

bool is_string(lua_State *L, int idx, const char *text)
{
    return lua_type(L, idx) == LUA_TSTRING && strcmp(lua_tostring(L, idx), text) == 0;
}

// Opens `name` in a workspace directory; without that directory only
// in-memory files are found.
bool open_in(Stream &s, lua_State *L, Where where, const char *name, const char *mode)
{
    const char *dir = dir_of(L, where);
    std::string path = dir ? std::string(dir) + name : std::string();
    s.io = kavoz_io_open(name, dir ? path.c_str() : nullptr, mode);
    if (s.io && !s.io->ops->IsOK(s.io)) s.close();
    // A directory opens as a file on some systems; only regular files count.
    struct stat st;
    if (s.io && s.io->ops == &kavoz_io_inf_fs && (fstat(fileno(s.io->fs.fp), &st) != 0 || !S_ISREG(st.st_mode)))
        s.close();
    return s.io != nullptr;
}

// An optional integer that is absent or nil takes `def`; false for any other non-number.
bool opt_int(lua_State *L, int idx, lua_Integer def, lua_Integer *out)
{
    if (lua_isnoneornil(L, idx)) {
        *out = def;
        return true;
    }
    int ok = 0;
    *out = lua_tointegerx(L, idx, &ok);
    return ok != 0;
}

// Reads `count` bytes from offset `at` and pushes them; false when out of memory.
bool push_bytes(lua_State *L, Stream &s, uint32_t at, size_t count)
{
    // The buffer and the string made of it both count: weighed before either is made.
    kavoz_lua_held held(L, count);
    if (!held.ok()) return false;
    Bytes buf;
    buf.p = static_cast<char *>(malloc(count ? count : 1));
    if (!buf.p) return false;
    size_t got = 0;
    if (count && s.io->ops->Seek(s.io, static_cast<int32_t>(at), 0) != KAVOZ_IO_ERR)
        got = s.io->ops->Read(s.io, buf.p, 1, count);
    s.close();
    lua_pushlstring(L, buf.p, got);
    return true;
}

// Text of header bytes [from, to], ending at the first zero byte.
void set_text(lua_State *L, const uint8_t *h, int from, int to, const char *field)
{
    size_t n = 0;
    while (from + static_cast<int>(n) <= to && h[from + n]) n++;
    lua_pushlstring(L, reinterpret_cast<const char *>(h + from), n);
    lua_setfield(L, -2, field);
}

// Whether a piece of `patterns` between "|" (1 to 127 characters) matches
// `name`. The pieces are read where they stand: a cart's long list of them
// costs no copies.
bool any_piece_matches(const char *patterns, const char *name)
{
    char piece[128];
    for (const char *at = patterns;;) {
        size_t len = strcspn(at, "|");
        if (len >= 1 && len < sizeof piece) {
            memcpy(piece, at, len);
            piece[len] = 0;
            if (kavoz_str_wild_match(piece, name)) return true;
        }
        if (!at[len]) return false;
        at += len + 1;
    }
}

} // namespace

int kavoz_lua_resread(lua_State *L)
{
    const char *name = name_arg(L, 1, nullptr);
    if (!name || is_string(L, 4, "fullpath")) return 0;
    lua_Integer start = 1, end = 0;
    bool wantSize = is_string(L, 2, "size");
    if (!wantSize && !opt_int(L, 2, 1, &start)) return 0;
    if (!wantSize && !opt_int(L, 3, -1, &end)) return 0;
    Stream s;
    if (!open_in(s, L, CART_DIR, name, "rb")) return 0;
    uint32_t size = s.io->ops->Size(s.io);
    if (size == KAVOZ_IO_ERR) return 0;
    if (wantSize) {
        s.close();
        lua_pushinteger(L, static_cast<lua_Integer>(size));
        return 1;
    }
    int64_t last = end < 0 || end > static_cast<int64_t>(size) ? size : end;
    if (start < 1 || start > last) {
        s.close();
        lua_pushliteral(L, "");
        return 1;
    }
    return push_bytes(L, s, static_cast<uint32_t>(start - 1), static_cast<size_t>(last - start + 1)) ? 1 : 0;
}

int kavoz_lua_reslist(lua_State *L)
{
    const char *patterns = luaL_optstring(L, 1, nullptr);
    const char *subdir = luaL_optstring(L, 2, nullptr);
    const char *kind = luaL_optstring(L, 3, nullptr);
    bool withSize = lua_toboolean(L, 4) != 0;
    const char *cartDir = dir_of(L, CART_DIR);
    if (!cartDir) return 0;
    std::string sub = subdir ? subdir : "";
    if (!sub.empty() && (sub[0] == '/' || sub[0] == '\\' || !kavoz_io_checkfilename(sub.c_str(), nullptr))) return 0;
    std::string dirPath = cartDir;
    if (!sub.empty()) {
        if (dirPath.empty() || dirPath.back() != '/') dirPath += '/';
        dirPath += sub;
    }
    std::string prefix = sub;
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    bool wantDirs = kind && strcmp(kind, "dir") == 0;
    bool wantAll = kind && strcmp(kind, "all") == 0;

    const bool filtered = patterns && patterns[0];

    Dir d;
    d.d = opendir(dirPath.c_str());
    if (!d.d) return 0;
    lua_newtable(L);
    lua_Integer k = 1;
    std::string entryPath;
    while (struct dirent *e = readdir(d.d)) {
        const char *name = e->d_name;
        if (name[0] == '.') continue;
        if (filtered && !any_piece_matches(patterns, name)) continue;
        entryPath = dirPath;
        if (entryPath.back() != '/') entryPath += '/';
        entryPath += name;
        struct stat st;
        bool examined = stat(entryPath.c_str(), &st) == 0;
        bool isDir = examined && S_ISDIR(st.st_mode);
        if (!wantAll && isDir != wantDirs) continue;
        lua_createtable(L, 0, 4);
        lua_pushstring(L, name);
        lua_setfield(L, -2, "name");
        std::string path = prefix + name + (isDir ? "/" : "");
        lua_pushlstring(L, path.data(), path.size());
        lua_setfield(L, -2, "path");
        lua_pushstring(L, isDir ? "dir" : "file");
        lua_setfield(L, -2, "type");
        if (!isDir && withSize) {
            lua_pushinteger(L, examined ? static_cast<lua_Integer>(st.st_size) : 0);
            lua_setfield(L, -2, "size");
        }
        lua_seti(L, -2, k++);
    }
    return 1;
}

int kavoz_lua_cfgread(lua_State *L)
{
    const char *name = name_arg(L, 1, ".cfg");
    Stream s;
    if (!name || !open_in(s, L, SAVE_DIR, name, "rb")) return 0;
    uint32_t size = s.io->ops->Size(s.io);
    if (size == KAVOZ_IO_ERR) return 0;
    return push_bytes(L, s, 0, size) ? 1 : 0;
}

int kavoz_lua_cfgwrite(lua_State *L)
{
    const char *name = name_arg(L, 1, ".cfg");
    if (!name || !kavoz_io_cart_may_write(name) || lua_type(L, 3) == LUA_TSTRING || is_string(L, 4, "fullpath"))
        return 0;
    size_t len = 0;
    const char *data = lua_type(L, 2) == LUA_TSTRING ? lua_tolstring(L, 2, &len) : nullptr;
    bool ok;
    const char *dir = dir_of(L, SAVE_DIR);
    if (dir && !kavoz_io_hooktbl_get(name, nullptr)) {
        // A file on the disk is replaced whole or left as it was.
        ok = kavoz_io_replace_cart_file(dir, name, data, len);
    } else {
        // An in-memory file (or one it redirects to) takes the bytes through its stream.
        Stream s;
        if (!open_in(s, L, SAVE_DIR, name, "wb")) return 0;
        ok = !len || s.io->ops->Write(s.io, data, 1, len) == len;
        // Buffered bytes reach the file only on a flush; a full disk shows there.
        if (s.io->ops == &kavoz_io_inf_fs) ok = fflush(s.io->fs.fp) == 0 && !ferror(s.io->fs.fp) && ok;
    }
    if (!ok) return 0;
    lua_pushboolean(L, 1);
    return 1;
}

int kavoz_lua_cfgdel(lua_State *L)
{
    const char *name = name_arg(L, 1, ".cfg");
    const char *dir = dir_of(L, SAVE_DIR);
    if (!name || !dir || lua_type(L, 2) == LUA_TSTRING || is_string(L, 3, "fullpath")) return 0;
    std::string path = std::string(dir) + name;
    if (remove(path.c_str()) != 0) return 0;
    lua_pushboolean(L, 1);
    return 1;
}

int kavoz_lua_cartinfo(lua_State *L)
{
    const char *name = name_arg(L, 1, ".rom");
    Stream s;
    if (!name || !open_in(s, L, CART_DIR, name, "rb")) return 0;
    uint8_t h[256];
    if (s.io->ops->Read(s.io, h, 1, sizeof h) != sizeof h) return 0;
    uint32_t size = s.io->ops->Size(s.io);
    s.close();
    lua_createtable(L, 0, 8);
    lua_pushinteger(L, size == KAVOZ_IO_ERR ? -1 : static_cast<lua_Integer>(size));
    lua_setfield(L, -2, "size");
    lua_pushstring(L, name);
    lua_setfield(L, -2, "filename");
    set_text(L, h, 0, 13, "specid");
    lua_pushinteger(L, h[15]);
    lua_setfield(L, -2, "ver");
    static const struct {
        int from, to;
        const char *field;
    } texts[] = {{16, 30, "style"}, {32, 62, "name"}, {64, 94, "author"}, {96, 222, "desc"}};
    for (const auto &t : texts)
        if (h[t.from]) set_text(L, h, t.from, t.to, t.field);
    return 1;
}
