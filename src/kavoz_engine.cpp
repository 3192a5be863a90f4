/*
 * Compiles Lua source into a byte-code chunk and, at start-up, readies fonts and installs the
 * TrueType lookup, the ROM module's code compiler and the PCM blob codecs.
 */
#include "kavoz_engine.h"

#include <string.h>

#include "kavoz_containers.h"
#include "kavoz_font_draw.h"
#include "kavoz_glyph.h"
#include "kavoz_luaapi_cxx.h"
#include "kavoz_pcm_blob.h"
#include "kavoz_rom.h"
#include "kavoz_truetype.h"

bool kavoz_engine_compile_lua(const char *text, size_t len, bool strip, std::string *out)
{
    if (!text || !out)
        return false;
    kavoz_buffer buf;
    memset(&buf, 0, sizeof buf);
    bool ok = kavoz_lua_dump_code(&buf, text, len, strip);
    // The chunk is appended, so text already in out stays in front; the buffer is freed whether or
    // not the dump worked.
    if (ok)
        out->append(reinterpret_cast<const char *>(buf.data), static_cast<size_t>(buf.length));
    kavoz_buffer_free(&buf, 1);
    return ok;
}

void kavoz_engine_init(void)
{
    kavoz_font_init();
    kavoz_disp_set_ttf_lookup(kavoz_font_ttf_lookup);
    kavoz_rom_set_code_compiler(kavoz_engine_compile_lua);
    kavoz_pcm_install_blob_codecs();
}
