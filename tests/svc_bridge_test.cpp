// The service functions carts call: Lua values stored in the registry and
// read back, change numbers, the refusals and requests.
#include <gtest/gtest.h>

#include <string>

#include "luaapi_script_fixture.h"
#include "svc/registry.h"

namespace {

// A request interface that keeps the last request text.
std::string g_lastReq;
int32_t record_req(kavoz_inf *, kavoz_svc *, const char *req, int len)
{
    g_lastReq.assign(req, (size_t)len);
    return g_lastReq == "no" ? -1 : 0;
}
const kavoz_inf_ops k_recordOps = {record_req};
kavoz_inf g_recordInf = {&k_recordOps, "rec"};

struct SvcBridgeTest : ScriptFixture {
    kavoz_svc reg{};
    void SetUp() override
    {
        ScriptFixture::SetUp();
        kavoz_svc_init(&reg, 16);
        kavoz_svc_add_inf(&reg, &g_recordInf);
        vm->registry = &reg;
    }
    void TearDown() override
    {
        vm->registry = nullptr;
        ScriptFixture::TearDown();
        kavoz_svc_deinit(&reg);
    }
};

} // namespace

TEST_F(SvcBridgeTest, ValuesThroughTheRegistry)
{
    run_cases(*this,
              {
                  // scalars keep their Lua type
                  {"svcadd('a', 0, {t=true, f=2.5, i=3, s='x'}) local v = svcget('a')"
                   " return v.t, v.f, math.type(v.f), math.type(v.i), v.s",
                   "true,2.5,float,integer,x"},
                  {"svcadd('a', 0, false) return svcget('a')", "false,0,0"},
                  // arrays need __ia and come back with n and __ia
                  {"svcadd('a', 0, {__ia=true, 10, 20, 30}) local v = svcget('a') return v.n, v.__ia, v[1], v[3], #v",
                   "3,3,10,30,3"},
                  {"svcadd('a', 0, {__ia=true, 10, 20}) local v = svcget('a') svcadd('b', 0, v)"
                   " return svcget('b').n, svcget('b')[2]",
                   "2,20"},
                  {"svcadd('a', 0, setmetatable({__ia=true, 1}, {__len=function() return 3 end}))"
                   " local v = svcget('a') return v.n, v[1], v[3]",
                   "3,1,nil"},
                  // number keys without __ia become text keys
                  {"svcadd('a', 0, {10, 20, [2.5]=7}) local v = svcget('a') return v['1'], v['2'], v['2.5'], v[1]",
                   "10,20,7,nil"},
                  // other keys, and keys longer than 64 characters, are left out
                  {"svcadd('a', 0, {[string.rep('k', 64)]=1, [string.rep('k', 65)]=2, [true]=3})"
                   " local n = 0 for k in pairs(svcget('a')) do n = n + 1 end return n",
                   "1"},
                  // zero bytes survive; empty strings stay strings
                  {"svcadd('a', 0, {s='x\\0y', e=''}) local v = svcget('a') return #v.s, v.s == 'x\\0y', v.e == ''",
                   "3,true,true"},
                  // functions become nil
                  {"svcadd('a', 0, {f=print, n=1}) local v = svcget('a') return v.f, v.n", "nil,1"},
                  // nested paths
                  {"svcadd('a', 0, {b={c={d=1.5}}}) return svcget('a.b.c.d')", "1.5,0,0"},
                  {"svcadd('a', 0, {b={__ia=true, 'p', 'q'}}) return svcget('a.b.2')", "q,0,0"},
              });
}

TEST_F(SvcBridgeTest, ChangeNumbersAndMissingPaths)
{
    run_cases(*this, {
                         {"svcadd('c', 7, 1) return svcget('c')", "1,7,0"},
                         {"return svcget('c', 7)", "nil,7"},
                         {"return svcget('c', 6)", "1,7,0"},
                         {"svcadd('m', 0, {k=1}) return svcget('m.x')", "nil,0,0"},
                         {"return svcget('nothing')", "nil"},
                         {"return select('#', svcget(''))", "0"},
                         {"return select('#', svcget('a..b'))", "0"},
                         {"return select('#', svcget(5))", "0"},
                     });
}

TEST_F(SvcBridgeTest, StoringIntoContainers)
{
    run_cases(*this, {
                         {"svcadd('m', 0, {}) return svcset('m', 'k', {x=1}), svcget('m.k.x')", "true,1,0,0"},
                         {"return svcset('m', 3, 'n3'), svcget('m.3')", "true,n3,0,0"},
                         {"svcadd('r', 0, {__ia=true, 1}) return svcset('r', 'n', 4), svcget('r').n", "true,4"},
                         {"return svcset('r', 6, 'six'), svcget('r').n, svcget('r')[6]", "true,6,six"},
                         {"svcadd('num', 0, 5) return select('#', svcset('num', 'k', 1)), svcget('num')", "0,5,0,0"},
                     });
}

TEST_F(SvcBridgeTest, Refusals)
{
    // The error message without the position of the call.
    auto error_of = [&](const std::string &code) {
        return lua("local ok, e = pcall(function() " + code +
                   " end) return ok, (string.gsub(tostring(e), '^.-:%d+: ', ''))");
    };
    const ScriptCase cases[] = {
        {"svcadd('$sys', 0, 1)", "false,ENP"},
        {"svcadd(nil, 0, 1)", "false,ENP"},
        {"svcset('$sys', 'vol', 1)", "false,ENP"},
        {"svcset(nil, 'vol', 1)", "false,ENP"},
        {"svcadd('m', 0, {}) svcset('m', '', 1)", "false,EBA"},
        {"svcset('m', nil, 1)", "false,EBA"},
        // tables that contain themselves, nest too deep or grow too large
        {"local t = {} t.t = t svcadd('m', 0, t)", "false,service value contains itself"},
        {"local t = {__ia=true} t[1] = {t} svcset('m', 'k', t)", "false,service value contains itself"},
        {"local t = {} for i = 1, 100 do t = {t} end svcadd('m', 0, t)", "false,service value nests too deep"},
        {"local t = {} for i = 1, 40 do t = {t, t} end svcadd('m', 0, t)", "false,service value too large"},
    };
    for (const ScriptCase &c : cases) EXPECT_EQ(error_of(c.code), c.want) << c.code;
    // Nothing of a refused value was kept, and the registry still answers.
    EXPECT_EQ(lua("return next((svcget('m')))"), "nil");
    // A wide table without cycles is fine.
    EXPECT_EQ(lua("local t = {__ia=true} for i = 1, 100000 do t[i] = i end svcadd('w', 0, t) return svcget('w').n"),
              "100000");
}

TEST_F(SvcBridgeTest, Requests)
{
    run_cases(*this, {
                         {"return svcreq('rec', 'a:b')", "true"},
                         {"return svcreq('rec', 12)", "true"},
                         {"return select('#', svcreq('rec', 'no'))", "0"},
                         {"return select('#', svcreq('nobody', 'x'))", "0"},
                     });
    EXPECT_EQ(g_lastReq, "no");
    lua("svcreq('rec', 'x\\0y')");
    EXPECT_EQ(g_lastReq, std::string("x\0y", 3));
}
