#include "demo/http.h"

#include <curl/curl.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "base/io.h"
#include "base/log.h"
#include "base/net_guard.h"
#include "demo/ex.h"

namespace {

// One request, from DoReq to its write-back.
struct http_req {
    int32_t sn = 0;
    int32_t ret = -1;
    kavoz_svc *registry = nullptr;
    std::string body;     // the response body (at most `limitlen` bytes)
    bool tooLong = false; // the body went past `limitlen`
    std::string reqdata;  // the POST body
    std::string path, url, filename, filemode;
    curl_slist *headers = nullptr;
    int32_t limitlen = KAVOZ_HTTP_LIMIT_DEFAULT;
    int32_t filerl = 512;
    int32_t method = 0;
    int32_t conntm = 0;
    int32_t timeout = 0;
    ~http_req()
    {
        if (headers) curl_slist_free_all(headers);
    }
};

// The interface record: the queue and the worker.
struct http_inf {
    kavoz_inf inf;
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<http_req *> queue;
    size_t capacity = 10;
    std::atomic<bool> stop{false};
    std::thread worker;
    std::string saveDir;
};

const kavoz_inf_ops k_httpOps = {kavoz_inf_http_DoReq};
http_inf s_http{{&k_httpOps, "http"}, {}, {}, {}, 10, {false}, {}, {}};

const kavoz_var *field(const kavoz_var *map, const char *key, int32_t type)
{
    const kavoz_var *v = kavoz_var_map_get(map->m, key);
    return v && v->type == type ? v : nullptr;
}

int32_t int_field(const kavoz_var *map, const char *key, int32_t def)
{
    const kavoz_var *v = field(map, key, KAVOZ_VAR_INT);
    return v ? v->i : def;
}

std::string str_field(const kavoz_var *map, const char *key)
{
    const kavoz_var *v = field(map, key, KAVOZ_VAR_STRING);
    return v && v->s.str ? std::string(v->s.str, v->s.len) : std::string();
}

bool add_header(void *arg, const char *key, kavoz_var *value)
{
    http_req *r = static_cast<http_req *>(arg);
    if (value->type != KAVOZ_VAR_STRING) return true;
    std::string line = std::string(key) + ": " + std::string(value->s.str ? value->s.str : "", value->s.len);
    // A header line ends at its first line break or zero byte.
    line = line.substr(0, line.find_first_of(std::string("\r\n\0", 3)));
    if (curl_slist *l = curl_slist_append(r->headers, line.c_str())) r->headers = l;
    return true;
}

size_t http_write_cb(char *data, size_t size, size_t count, void *arg)
{
    http_req *r = static_cast<http_req *>(arg);
    size_t n = size * count;
    if (r->body.size() + n > (size_t)r->limitlen) {
        // Past the limit: drop what came so far and end the transfer.
        r->tooLong = true;
        std::string().swap(r->body);
        return 0;
    }
    try {
        // Room grows by doubling, never past the limit: a body near it takes
        // no more than the limit.
        const size_t need = r->body.size() + n;
        if (need > r->body.capacity())
            r->body.reserve(std::min(std::max(need, 2 * r->body.capacity()), (size_t)r->limitlen));
        r->body.append(data, n);
    } catch (const std::bad_alloc &) {
        return 0;
    }
    return n;
}

int progress_cb(void *, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return s_http.stop.load() ? 1 : 0; }

// Every connection a request opens (redirects included) passes here with
// its resolved address: the program's own debugger port is refused.
curl_socket_t open_socket_cb(void *, curlsocktype purpose, curl_sockaddr *a)
{
    if (purpose == CURLSOCKTYPE_IPCXN && kavoz_net_guard_refuses(&a->addr, a->addrlen)) {
        kavoz_log_warning(nullptr, "http: %s", kavoz_net_guard_message);
        return CURL_SOCKET_BAD;
    }
    return socket(a->family, a->socktype, a->protocol);
}

// The file a request names, inside the save directory: a plain name only (no
// directories, no "..") that a cart may write, and through a symbolic link
// only a file that a cart may write there (kavoz_io_cart_write_target: no
// ROM, no emulator core library, nothing outside). False when it must not be
// written.
bool file_path(const std::string &name, std::string *out)
{
    if (name.empty() || s_http.saveDir.empty()) return false;
    if (name.find_first_of(std::string("/\\\0", 3)) != std::string::npos) return false;
    if (name == "." || name.find("..") != std::string::npos) return false;
    return kavoz_io_cart_write_target(s_http.saveDir.c_str(), name.c_str(), out);
}

bool write_file(const http_req *r)
{
    std::string path;
    if (!file_path(r->filename, &path)) return false;
    // A file written anew replaces the old one whole; appending stays an append.
    if (r->filemode.compare(0, 1, "a") != 0) return kavoz_io_replace_file(path.c_str(), r->body.data(), r->body.size());
    // Only to a regular file: a FIFO nobody reads would hold the worker up for good.
    FILE *f = kavoz_io_fopen_regular(path.c_str(), "ab");
    if (!f) return false;
    bool ok = fwrite(r->body.data(), 1, r->body.size(), f) == r->body.size();
    return fclose(f) == 0 && ok;
}

// The URL as the log shows it: without the user name and password, the
// query and the fragment, which may carry secrets.
std::string loggable_url(const std::string &url)
{
    std::string out = url.substr(0, url.find_first_of("?#"));
    const size_t scheme = out.find("://");
    const size_t host = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t at = out.substr(0, out.find('/', host)).rfind('@');
    if (at != std::string::npos && at >= host) out.erase(host, at + 1 - host);
    return out;
}

void perform(http_req *r)
{
    // A file name that may not be written only keeps the file from being
    // written: the request runs and its results come back as usual.
    std::string unused;
    if (!r->filename.empty() && !file_path(r->filename, &unused)) {
        const char *why = kavoz_io_cart_write_refusal(r->filename.c_str());
        kavoz_Error("http: %s %s; no file is written", r->filename.c_str(),
                    why ? why : "is no plain file name in the save directory, or a link to no file a cart may write");
        r->filename.clear();
    }
    CURL *curl = curl_easy_init();
    if (!curl) {
        kavoz_log_warning(nullptr, "http %d: no transfer could be started", (int)r->sn);
        return;
    }
    char why[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, why);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_URL, r->url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    if (r->method == 1) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t)r->reqdata.size());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, r->reqdata.data());
    }
    if (r->conntm > 0) curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, (long)r->conntm);
    if (r->timeout > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT, (long)r->timeout);
    if (r->headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, r->headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, http_write_cb);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, r);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress_cb);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, open_socket_cb);
    // Straight to the URL's host, never through a proxy the environment
    // names: a proxy would connect on the request's behalf from its own
    // address, where the check above sees only the proxy, and on this
    // machine it would reach the program's own debugger for the cart.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    CURLcode rc = curl_easy_perform(curl);
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    curl_easy_cleanup(curl);
    if (r->tooLong) {
        // A body past the limit is dropped whole.
        kavoz_log_warning(nullptr, "http %d: the answer is longer than limitlen %d and is dropped", (int)r->sn,
                          (int)r->limitlen);
        r->ret = -1;
        std::string().swap(r->body);
        return;
    }
    if (rc != CURLE_OK) {
        // A failed transfer (a time-out, a dropped connection) keeps the
        // body that arrived; no file is written. The log says why, with the
        // serial number the cart gave the request.
        kavoz_log_warning(nullptr, "http %d: %s (%.200s)", (int)r->sn, why[0] ? why : curl_easy_strerror(rc),
                          loggable_url(r->url).c_str());
        r->ret = -1;
        return;
    }
    r->ret = (int32_t)code;
    if (!r->filename.empty() && !write_file(r)) kavoz_Error("http: %s not written", r->filename.c_str());
}

void set_int(kavoz_var *map, const char *key, int32_t i)
{
    kavoz_var v;
    kavoz_var_int(&v, i);
    kavoz_var_map_set(map->m, key, &v);
}

// Results go back only into the table the request came from: still a map
// with the same serial number.
void write_back(http_req *r)
{
    kavoz_svc_guard guard(r->registry);
    if (!guard.held()) return;
    kavoz_var *t = _l_kavoz_svc_pathget(r->registry, r->path.c_str());
    if (!t || t->type != KAVOZ_VAR_MAP) return;
    const kavoz_var *sn = field(t, "sn", KAVOZ_VAR_INT);
    if (!sn || sn->i != r->sn) return;
    // The body joins the service values under their cap, counted like
    // every store of a cart; one that does not fit is dropped (ret -1).
    char scratch[KAVOZ_SVC_PATH_MAX];
    char *comps[KAVOZ_SVC_PATH_SLOTS];
    kavoz_var v;
    kavoz_var_nil(&v);
    bool split = kavoz_svc_split_path(r->path.c_str(), 0, scratch, sizeof scratch, comps, KAVOZ_SVC_PATH_SLOTS) > 0;
    if (split) _l_kavoz_svc_set(r->registry, comps, "rdata", &v);
    if (!r->body.empty()) {
        kavoz_var body;
        kavoz_var_nil(&body);
        bool stored = split && kavoz_var_string(&body, r->body.data(), r->body.size());
        stored = stored && _l_kavoz_svc_set(r->registry, comps, "rdata", &body, KAVOZ_SVC_CART_BYTES) == 0;
        if (!stored) {
            kavoz_var_free(&body);
            kavoz_log_warning(nullptr, "http %d: the answer's %zu bytes do not fit in the service values' %zu MiB",
                              (int)r->sn, r->body.size(), KAVOZ_SVC_CART_BYTES >> 20);
            r->ret = -1;
        }
    }
    set_int(t, "stat", 3);
    set_int(t, "ret", r->ret);
    kavoz_svc_event ev;
    kavoz_svc_event_init(&ev, (uint32_t)r->sn, "http", r->path.c_str());
    _l_kavoz_svc_push_event(r->registry, &ev); // dropped when the queue is full
}

void kavoz_inf_http_tsk()
{
    for (;;) {
        http_req *r = nullptr;
        {
            std::unique_lock<std::mutex> lock(s_http.mutex);
            s_http.ready.wait(lock, [] { return s_http.stop.load() || !s_http.queue.empty(); });
            if (s_http.stop.load()) return;
            r = s_http.queue.front();
            s_http.queue.pop_front();
        }
        perform(r);
        if (!s_http.stop.load()) write_back(r);
        delete r;
    }
}

} // namespace

int32_t kavoz_inf_http_DoReq(kavoz_inf *inf, kavoz_svc *registry, const char *path, int len)
{
    if (!inf || !registry || !path || len < 0) return -1;
    http_req *r = new (std::nothrow) http_req;
    if (!r) return -1;
    r->registry = registry;
    r->path.assign(path, strnlen(path, (size_t)len));
    {
        kavoz_svc_guard guard(registry);
        kavoz_var *t = guard.held() ? _l_kavoz_svc_pathget(registry, r->path.c_str()) : nullptr;
        const kavoz_var *sn = t && t->type == KAVOZ_VAR_MAP ? field(t, "sn", KAVOZ_VAR_INT) : nullptr;
        const kavoz_var *url = t && sn ? field(t, "url", KAVOZ_VAR_STRING) : nullptr;
        // A URL holding a zero byte would be cut there and fetch another one.
        bool urlOk = url && url->s.str && memchr(url->s.str, 0, url->s.len) == nullptr;
        if (!sn || sn->i == -1 || !urlOk) {
            delete r;
            return -1;
        }
        r->sn = sn->i;
        r->url = str_field(t, "url");
        r->method = int_field(t, "method", 0);
        if (const kavoz_var *h = field(t, "headers", KAVOZ_VAR_MAP)) kavoz_var_map_foreach(h->m, add_header, r);
        r->reqdata = str_field(t, "reqdata");
        r->conntm = int_field(t, "conntm", 0);
        r->timeout = int_field(t, "timeout", 0);
        r->filename = str_field(t, "filename");
        r->filemode = str_field(t, "filemode");
        r->limitlen = int_field(t, "limitlen", KAVOZ_HTTP_LIMIT_DEFAULT);
        if (r->limitlen <= 0) r->limitlen = KAVOZ_HTTP_LIMIT_DEFAULT;
        if (r->limitlen > KAVOZ_HTTP_LIMIT_MAX) r->limitlen = KAVOZ_HTTP_LIMIT_MAX;
        r->filerl = int_field(t, "filerl", 512);
        set_int(t, "stat", 1);
    }
    {
        std::lock_guard<std::mutex> lock(s_http.mutex);
        if (s_http.stop.load() || !s_http.worker.joinable() || s_http.queue.size() >= s_http.capacity) {
            delete r;
            return -1;
        }
        s_http.queue.push_back(r);
    }
    s_http.ready.notify_one();
    return 0;
}

bool kavoz_install_inf_http(kavoz_svc *registry, int queueLength, const char *saveDir)
{
    if (s_http.worker.joinable()) return true;
    // A program that ends through exit() stops the worker on its way out too.
    static const bool stopAtExit = atexit(kavoz_inf_http_stop) == 0;
    (void)stopAtExit;
    curl_global_init(CURL_GLOBAL_ALL);
    s_http.capacity = queueLength > 0 ? (size_t)queueLength : 1;
    s_http.saveDir = saveDir ? saveDir : "";
    s_http.stop.store(false);
    try {
        s_http.worker = std::thread(kavoz_inf_http_tsk);
    } catch (const std::system_error &) {
        return false;
    }
    pthread_setname_np(s_http.worker.native_handle(), "infhttp");
    kavoz_svc_add_inf(registry, &s_http.inf);
    return true;
}

void kavoz_inf_http_stop(void)
{
    if (!s_http.worker.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(s_http.mutex);
        s_http.stop.store(true);
    }
    s_http.ready.notify_all();
    s_http.worker.join();
    for (http_req *r : s_http.queue) delete r;
    s_http.queue.clear();
    curl_global_cleanup();
}

void kavoz_install_svcinf(kavoz_svc *registry, const char *saveDir)
{
    kavoz_install_inf_http(registry, 10, saveDir);
    kavoz_install_inf_extend(registry);
}

void kavoz_svcinf_stop(void) { kavoz_inf_http_stop(); }
