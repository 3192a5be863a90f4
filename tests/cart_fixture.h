#pragma once
// Helpers shared by the cart and ROM tests: a scratch workspace directory,
// captured log lines, ROM byte access and in-memory ROM streams.

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/log.h"
#include "cart/cart.h"
#include "cart/rom.h"
#include "support/temp_dir.h"

namespace carttest {

// A fresh directory, removed with its files at the end of the test.
struct Workspace : TempDir {
    Workspace() : TempDir("kavoz_cart") {}
    void write(const std::string &name, const std::string &bytes) const
    {
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    bool exists(const std::string &name) const
    {
        struct stat st;
        return stat(path(name).c_str(), &st) == 0;
    }
    std::string read(const std::string &name) const
    {
        std::ifstream f(path(name), std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
};

// Collects every log line while alive.
struct LogCapture {
    static std::vector<std::string> &lines()
    {
        static std::vector<std::string> v;
        return v;
    }
    kavoz_log_outfn_t old;
    LogCapture()
    {
        lines().clear();
        old = kavoz_log_setLogFn(&LogCapture::out);
    }
    ~LogCapture() { kavoz_log_setLogFn(old); }
    static int out(void *, kavoz_logger *, const char *line, int len)
    {
        lines().emplace_back(line, len > 0 ? (size_t)len : 0);
        return len;
    }
    bool has(const std::string &text) const
    {
        for (const auto &l : lines())
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
};

struct CartPtr {
    kavoz_cart *c;
    explicit CartPtr(kavoz_cart *c) : c(c) {}
    ~CartPtr() { kavoz_cart_delete(c); }
    kavoz_cart *operator->() const { return c; }
    kavoz_cart *get() const { return c; }
};

inline uint32_t be32(const std::string &s, size_t at)
{
    const unsigned char *p = (const unsigned char *)s.data() + at;
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

inline std::string chunk(uint8_t type, uint8_t zlib, const std::string &payload, uint8_t r0 = 0, uint8_t r1 = 0)
{
    std::string s;
    s += (char)type;
    s += (char)zlib;
    s += (char)r0;
    s += (char)r1;
    uint32_t n = (uint32_t)payload.size();
    s += (char)(n >> 24);
    s += (char)(n >> 16);
    s += (char)(n >> 8);
    s += (char)n;
    return s + payload;
}

// A ROM source reading from a string it holds.
struct StrSource {
    std::string data;
    size_t at = 0;
    kavoz_rom_source src{read, this};
    explicit StrSource(std::string d) : data(std::move(d)) {}
    static size_t read(void *ctx, void *buf, size_t n)
    {
        auto *s = (StrSource *)ctx;
        size_t left = s->data.size() - s->at;
        if (n > left) n = left;
        memcpy(buf, s->data.data() + s->at, n);
        s->at += n;
        return n;
    }
};

// A ROM sink appending to the std::string at ctx.
inline bool sink_write(void *ctx, const void *d, size_t n)
{
    ((std::string *)ctx)->append((const char *)d, n);
    return true;
}

} // namespace carttest
