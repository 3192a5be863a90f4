// C interface: outline fonts, process-wide and looked up by name.

#include "vector/font_loader.h"
#include "vector/loader.h"
#include "vector/tvg.h"

using namespace tvg;

extern "C" {

Tvg_Result tvg_font_load(const char *path)
{
    if (!path) return TVG_RESULT_INVALID_ARGUMENT;
    LoaderOps ops;
    ops.kind = LOADER_KIND_FONT;
    bool invalid = false;
    // invalid tells an input the loaders refuse apart from one no loader handles, which gives
    // NOT_SUPPORTED.
    Loader *l = LoaderMgr::loader(path, ops, &invalid);
    if (!l) return invalid ? TVG_RESULT_INVALID_ARGUMENT : TVG_RESULT_NOT_SUPPORTED;
    // A loader for another file type is handed back through retrieve, and the path counts as an
    // invalid font.
    if (l->type != FileType::Ttf) {
        LoaderMgr::retrieve(l);
        return TVG_RESULT_INVALID_ARGUMENT;
    }
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_font_load_data(const char *name, const char *data, uint32_t size, const char *mimetype, bool copy)
{
    // Data with a size of 0 is refused; null data instead means unloading the font of that name.
    if (!name || (data && size == 0)) return TVG_RESULT_INVALID_ARGUMENT;
    if (!data) return LoaderMgr::unloadFont(name) ? TVG_RESULT_SUCCESS : TVG_RESULT_INSUFFICIENT_CONDITION;
    LoaderOps ops;
    ops.kind = LOADER_KIND_FONT;
    // The font is registered under name, so it can later be unloaded by passing that name with
    // null data.
    return LoaderMgr::loader(name, data, size, mimetype, ops, copy) ? TVG_RESULT_SUCCESS : TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_font_unload(const char *path)
{
    if (!path) return TVG_RESULT_INVALID_ARGUMENT;
    // Only a font loaded earlier from this path can be given back; otherwise the result is
    // INSUFFICIENT_CONDITION.
    return LoaderMgr::retrieve(path) ? TVG_RESULT_SUCCESS : TVG_RESULT_INSUFFICIENT_CONDITION;
}

} // extern "C"
