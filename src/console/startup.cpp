/*
 * Wires the engine's shared start-up. It loads the fonts and hands the renderer their TrueType
 * lookup, gives the ROM builder a Lua compiler, and installs the blob sound codecs.
 */
#include "console/startup.h"

#include <string.h>

#include "base/containers.h"
#include "cart/blob_codecs.h"
#include "cart/rom.h"
#include "script/runtime.h"
#include "text/font_draw.h"
#include "text/glyph.h"
#include "text/truetype.h"

bool kavoz_startup_compile_lua(const char *text, size_t len, bool strip, std::string *out, std::string *error)
{
    if (!text || !out) return false;
    kavoz_buffer buf;
    memset(&buf, 0, sizeof buf);
    bool ok = kavoz_lua_dump_code(&buf, text, len, strip, error);
    // The chunk is appended only on success; the buffer is freed in either case.
    if (ok) out->append(reinterpret_cast<const char *>(buf.data), static_cast<size_t>(buf.length));
    kavoz_buffer_free(&buf, 1);
    return ok;
}

void kavoz_startup_init(void)
{
    kavoz_font_init();
    kavoz_disp_set_ttf_lookup(kavoz_font_ttf_lookup);
    kavoz_rom_set_code_compiler(kavoz_startup_compile_lua);
    kavoz_pcm_install_blob_codecs();
}
