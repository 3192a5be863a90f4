/*
 * Keeps cart saves and cart lists on disk. Each save key maps to saveDir + key + ".rec", and keys
 * holding a slash or backslash are refused, so a save stays inside saveDir. Reads return whole
 * 4-byte words only, and writes go through kavoz_io_replace_cart_file. The cart list joins the
 * host's extra names with the .kvz and .rom files in cartDir, skipping names that start with a
 * dot, directories and names already among the extras.
 */
#include "host/store.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/io.h"
#include "base/log.h"
#include "vm/host.h"

namespace {

bool ends_with(const char *s, const char *tail)
{
    size_t n = strlen(s), t = strlen(tail);
    return n >= t && strcmp(s + n - t, tail) == 0;
}

// Null items are skipped.
bool in_list(const kavoz_array *list, const char *name)
{
    for (uint64_t i = 0; i < list->count; i++) {
        const char *item = (const char *)kavoz_array_get(list, i);
        if (item && strcmp(item, name) == 0) return true;
    }
    return false;
}

// On success the list owns the copy; on failure the copy is freed here.
bool add_copy(kavoz_array *list, const char *name)
{
    char *copy = strdup(name);
    if (!copy) return false;
    if (!kavoz_array_add(list, copy)) {
        free(copy);
        return false;
    }
    return true;
}

// d_type decides when it is definite. An unknown type or a link falls back to stat, which follows
// links. dir is joined without a separator.
bool is_directory(const std::string &dir, const struct dirent *e)
{
    if (e->d_type == DT_DIR) return true;
    if (e->d_type != DT_UNKNOWN && e->d_type != DT_LNK) return false;
    struct stat st;
    return stat((dir + e->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

// saveDir is joined without a separator, so it has to end with one, as "./" does; key "slot1"
// gives "./slot1.rec".
bool kavoz_host_store_path(const char *saveDir, const char *key, std::string *path)
{
    if (!saveDir || !key || !path || strchr(key, '/') || strchr(key, '\\')) return false;
    *path = std::string(saveDir) + key + ".rec";
    return true;
}

int kavoz_host_store_read(const char *saveDir, const char *key, void *buffer, int bytes)
{
    std::string path;
    if (!kavoz_host_store_path(saveDir, key, &path)) return -1;
    // A FIFO or anything else but a regular file is no save (and must not hold the cart up).
    FILE *f = kavoz_io_fopen_regular(path.c_str(), "rb");
    if (!f) return -1;
    // Read through a scratch buffer so a trailing partial word never reaches `buffer`.
    size_t want = (buffer && bytes > 0) ? (size_t)bytes / 4 * 4 : 0;
    std::vector<uint8_t> scratch(want);
    size_t got = want ? fread(scratch.data(), 1, want, f) / 4 * 4 : 0;
    fclose(f);
    if (got) memcpy(buffer, scratch.data(), got);
    return (int)got;
}

bool kavoz_host_store_write(const char *saveDir, const char *key, const void *data, int bytes)
{
    std::string path;
    // Negative sizes and null data with a positive size are refused. Zero bytes with null data is
    // allowed.
    if (bytes < 0 || (!data && bytes > 0) || !kavoz_host_store_path(saveDir, key, &path)) return false;
    // A save replaces the one before whole or not at all, and lands where a
    // cart may write.
    return kavoz_io_replace_cart_file(saveDir, (std::string(key) + ".rec").c_str(), data, (size_t)bytes);
}

bool kavoz_host_store_add_cart(kavoz_host *host, const char *name)
{
    // A null name clears the extra list instead of adding to it.
    if (!name) {
        kavoz_array_clr(&host->cartList);
        return true;
    }
    return add_copy(&host->cartList, name);
}

int kavoz_host_store_cart_list(kavoz_host *host, kavoz_array *list)
{
    if (!list) return 0;
    // The extra names come first. Only they are checked for duplicates, so names already in `list`
    // are not.
    for (uint64_t i = 0; i < host->cartList.count; i++) {
        const char *name = (const char *)kavoz_array_get(&host->cartList, i);
        if (name) add_copy(list, name);
    }
    // A null or empty cartDir scans ".".
    const std::string dir = host->cartDir ? host->cartDir : "";
    DIR *d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) {
        // The extra names already added stay in `list`, and the result is 0 here as on success.
        perror("");
        return 0;
    }
    while (const struct dirent *e = readdir(d)) {
        const char *name = e->d_name;
        if (name[0] == '.' || !(ends_with(name, ".kvz") || ends_with(name, ".rom"))) continue;
        if (is_directory(dir, e) || in_list(&host->cartList, name)) continue;
        kavoz_Info("find:%s", name);
        add_copy(list, name);
    }
    closedir(d);
    return 0;
}
