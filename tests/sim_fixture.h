// A script fixture for tests that reach the emulator-core host: the loaded
// core is let go before and after each test, so no test sees another's.
#pragma once

#include "luaapi_script_fixture.h"
#include "sim/host.h"

struct SimFixture : ScriptFixture {
    void SetUp() override
    {
        simshim_release();
        ScriptFixture::SetUp();
    }
    void TearDown() override
    {
        simshim_release();
        ScriptFixture::TearDown();
    }
};
