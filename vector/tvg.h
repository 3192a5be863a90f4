#pragma once
// The vector engine's C interface: paints (shapes, scenes, pictures, texts)
// in a reference-counted tree, gradients, scene effects, Lottie animations,
// outline fonts and a software canvas drawing into 32-bit pixels.
//
// Handles are opaque. Every call returns a Tvg_Result (or the value it
// names); enumeration values are fixed, since carts pass them as integers.
// Kind-specific calls (tvg_shape_*, tvg_scene_*, tvg_picture_*, tvg_text_*)
// refuse a paint of another kind with TVG_RESULT_INVALID_ARGUMENT.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _Tvg_Canvas *Tvg_Canvas;
typedef struct _Tvg_Paint *Tvg_Paint;
typedef struct _Tvg_Gradient *Tvg_Gradient;
typedef struct _Tvg_Animation *Tvg_Animation;
typedef struct _Tvg_Accessor *Tvg_Accessor;

typedef enum {
    TVG_RESULT_SUCCESS = 0,
    TVG_RESULT_INVALID_ARGUMENT,
    TVG_RESULT_INSUFFICIENT_CONDITION,
    TVG_RESULT_FAILED_ALLOCATION,
    TVG_RESULT_MEMORY_CORRUPTION,
    TVG_RESULT_NOT_SUPPORTED,
    TVG_RESULT_UNKNOWN = 255
} Tvg_Result;

// Pixel layouts of a canvas target or raw picture. ARGB8888 is a 32-bit word
// 0xAARRGGBB with premultiplied colour; the S variants hold straight colour.
typedef enum {
    TVG_COLORSPACE_ABGR8888 = 0,
    TVG_COLORSPACE_ARGB8888,
    TVG_COLORSPACE_ABGR8888S,
    TVG_COLORSPACE_ARGB8888S,
    TVG_COLORSPACE_UNKNOWN = 255
} Tvg_Colorspace;

// Canvas options (bits). ALIASED draws without anti-aliasing.
typedef enum {
    TVG_ENGINE_OPTION_NONE = 0,
    TVG_ENGINE_OPTION_DEFAULT = 1 << 0,
    TVG_ENGINE_OPTION_SMART_RENDER = 1 << 1,
    TVG_ENGINE_OPTION_ALIASED = 1 << 2
} Tvg_Engine_Option;

typedef enum {
    TVG_MASK_METHOD_NONE = 0,
    TVG_MASK_METHOD_ALPHA,
    TVG_MASK_METHOD_INVERSE_ALPHA,
    TVG_MASK_METHOD_LUMA,
    TVG_MASK_METHOD_INVERSE_LUMA,
    TVG_MASK_METHOD_ADD,
    TVG_MASK_METHOD_SUBTRACT,
    TVG_MASK_METHOD_INTERSECT,
    TVG_MASK_METHOD_DIFFERENCE,
    TVG_MASK_METHOD_LIGHTEN,
    TVG_MASK_METHOD_DARKEN
} Tvg_Mask_Method;

typedef enum {
    TVG_BLEND_METHOD_NORMAL = 0,
    TVG_BLEND_METHOD_MULTIPLY,
    TVG_BLEND_METHOD_SCREEN,
    TVG_BLEND_METHOD_OVERLAY,
    TVG_BLEND_METHOD_DARKEN,
    TVG_BLEND_METHOD_LIGHTEN,
    TVG_BLEND_METHOD_COLORDODGE,
    TVG_BLEND_METHOD_COLORBURN,
    TVG_BLEND_METHOD_HARDLIGHT,
    TVG_BLEND_METHOD_SOFTLIGHT,
    TVG_BLEND_METHOD_DIFFERENCE,
    TVG_BLEND_METHOD_EXCLUSION,
    TVG_BLEND_METHOD_HUE,
    TVG_BLEND_METHOD_SATURATION,
    TVG_BLEND_METHOD_COLOR,
    TVG_BLEND_METHOD_LUMINOSITY,
    TVG_BLEND_METHOD_ADD,
    TVG_BLEND_METHOD_COMPOSITION = 255
} Tvg_Blend_Method;

typedef enum {
    TVG_TYPE_UNDEF = 0,
    TVG_TYPE_SHAPE,
    TVG_TYPE_SCENE,
    TVG_TYPE_PICTURE,
    TVG_TYPE_TEXT,
    TVG_TYPE_LINEAR_GRAD = 10,
    TVG_TYPE_RADIAL_GRAD
} Tvg_Type;

typedef uint8_t Tvg_Path_Command;
enum { TVG_PATH_COMMAND_CLOSE = 0, TVG_PATH_COMMAND_MOVE_TO, TVG_PATH_COMMAND_LINE_TO, TVG_PATH_COMMAND_CUBIC_TO };

typedef enum { TVG_STROKE_CAP_SQUARE = 0, TVG_STROKE_CAP_ROUND, TVG_STROKE_CAP_BUTT } Tvg_Stroke_Cap;

typedef enum { TVG_STROKE_JOIN_BEVEL = 0, TVG_STROKE_JOIN_ROUND, TVG_STROKE_JOIN_MITER } Tvg_Stroke_Join;

typedef enum { TVG_STROKE_FILL_PAD = 0, TVG_STROKE_FILL_REFLECT, TVG_STROKE_FILL_REPEAT } Tvg_Stroke_Fill;

typedef enum { TVG_FILL_RULE_NON_ZERO = 0, TVG_FILL_RULE_EVEN_ODD } Tvg_Fill_Rule;

typedef enum { TVG_FILTER_METHOD_BILINEAR = 0, TVG_FILTER_METHOD_NEAREST } Tvg_Filter_Method;

typedef enum {
    TVG_TEXT_WRAP_NONE = 0,
    TVG_TEXT_WRAP_CHARACTER,
    TVG_TEXT_WRAP_WORD,
    TVG_TEXT_WRAP_SMART,
    TVG_TEXT_WRAP_ELLIPSIS,
    TVG_TEXT_WRAP_HYPHENATION
} Tvg_Text_Wrap;

typedef struct {
    float offset; // 0 .. 1
    uint8_t r, g, b, a;
} Tvg_Color_Stop;

typedef struct {
    float x, y;
} Tvg_Point;

// Row-major 3x3 matrix; a point maps to (e11 x + e12 y + e13, e21 x + e22 y + e23).
typedef struct {
    float e11, e12, e13;
    float e21, e22, e23;
    float e31, e32, e33;
} Tvg_Matrix;

typedef struct {
    float ascent;  // above the baseline (positive)
    float descent; // below the baseline (negative)
    float linegap;
    float advance; // width of the laid-out text
} Tvg_Text_Metrics;

typedef struct {
    float advance;
    float bearing;
    Tvg_Point min; // outline box, y up from the baseline
    Tvg_Point max;
} Tvg_Glyph_Metrics;

// Engine
Tvg_Result tvg_engine_init(unsigned threads);
Tvg_Result tvg_engine_term(void);
Tvg_Result tvg_engine_version(uint32_t *major, uint32_t *minor, uint32_t *micro, const char **version);

// SVG and Lottie documents are parsed and drawn in a renderer process: the
// program at `path` started with the argument TVG_RENDERER_ARG, whose main
// hands over to tvg_renderer_main. By default kavoz_renderer beside the
// program's binary, or the program's binary itself when there is none;
// null restores that.
#define TVG_RENDERER_ARG "--vector-renderer"
Tvg_Result tvg_renderer_set_program(const char *path);
// The resident memory a renderer may take for a document beyond what it
// holds once started: at most (and by default) 512 MB; 0 restores that. A
// renderer that takes more is ended and its document fails.
Tvg_Result tvg_renderer_set_memory(size_t bytes);
// The program's end is asked for (safe in a signal handler): requests
// waiting for a renderer give up at once and no renderer starts from then
// on; pictures draw nothing more, none is marked failed.
void tvg_renderer_end(void);
// Shapes' outlines are made in this process and kept between draws. Those
// made from now on may hold at most `bytes` more than all kept outlines
// hold now (SIZE_MAX, the default: no bound); a shape whose outlines would
// take more is not drawn in that draw, and counted as refused.
Tvg_Result tvg_engine_set_outline_room(size_t bytes);
// What kept outlines hold now (all shapes together, with the coverage they
// keep), and how many shapes the room refused since the start.
Tvg_Result tvg_engine_get_outline_use(size_t *held, uint64_t *refused);
// The renderer's own loop: serves the program that started it until it
// ends; returns the process's exit status.
int tvg_renderer_main(int argc, char **argv);

// Canvas
Tvg_Canvas tvg_swcanvas_create(Tvg_Engine_Option op);
Tvg_Result tvg_swcanvas_set_target(Tvg_Canvas canvas, uint32_t *buffer, uint32_t stride, uint32_t w, uint32_t h,
                                   Tvg_Colorspace cs);
Tvg_Result tvg_canvas_destroy(Tvg_Canvas canvas);
Tvg_Result tvg_canvas_add(Tvg_Canvas canvas, Tvg_Paint paint);
Tvg_Result tvg_canvas_insert(Tvg_Canvas canvas, Tvg_Paint target, Tvg_Paint at);
Tvg_Result tvg_canvas_remove(Tvg_Canvas canvas, Tvg_Paint paint); // null removes every paint
Tvg_Result tvg_canvas_update(Tvg_Canvas canvas);
Tvg_Result tvg_canvas_update_paint(Tvg_Canvas canvas, Tvg_Paint paint);
Tvg_Result tvg_canvas_draw(Tvg_Canvas canvas, bool clear);
Tvg_Result tvg_canvas_sync(Tvg_Canvas canvas);
Tvg_Result tvg_canvas_set_viewport(Tvg_Canvas canvas, int32_t x, int32_t y, int32_t w, int32_t h);

// Paint (every kind)
Tvg_Result tvg_paint_del(Tvg_Paint paint); // frees a paint nobody holds
uint16_t tvg_paint_ref(Tvg_Paint paint);
uint16_t tvg_paint_unref(Tvg_Paint paint, bool free);
uint16_t tvg_paint_get_ref(const Tvg_Paint paint);
// hook(data) is called once when the engine frees the paint (a null hook:
// none); the data of the paint's hook, or null.
Tvg_Result tvg_paint_set_free_hook(Tvg_Paint paint, void (*hook)(void *data), void *data);
void *tvg_paint_get_free_hook_data(const Tvg_Paint paint);
Tvg_Result tvg_paint_scale(Tvg_Paint paint, float factor);
Tvg_Result tvg_paint_rotate(Tvg_Paint paint, float degree);
Tvg_Result tvg_paint_translate(Tvg_Paint paint, float x, float y);
Tvg_Result tvg_paint_set_transform(Tvg_Paint paint, const Tvg_Matrix *m);
Tvg_Result tvg_paint_get_transform(Tvg_Paint paint, Tvg_Matrix *m);
Tvg_Result tvg_paint_set_opacity(Tvg_Paint paint, uint8_t opacity);
Tvg_Result tvg_paint_get_opacity(const Tvg_Paint paint, uint8_t *opacity);
Tvg_Paint tvg_paint_duplicate(Tvg_Paint paint);
bool tvg_paint_intersects(Tvg_Paint paint, int32_t x, int32_t y, int32_t w, int32_t h);
Tvg_Result tvg_paint_get_aabb(const Tvg_Paint paint, float *x, float *y, float *w, float *h);
Tvg_Result tvg_paint_get_obb(const Tvg_Paint paint, Tvg_Point *pt4);
Tvg_Result tvg_paint_set_mask_method(Tvg_Paint paint, Tvg_Paint target, Tvg_Mask_Method method);
Tvg_Result tvg_paint_get_mask_method(const Tvg_Paint paint, const Tvg_Paint *target, Tvg_Mask_Method *method);
Tvg_Result tvg_paint_set_clip(Tvg_Paint paint, Tvg_Paint clipper);
Tvg_Paint tvg_paint_get_clip(const Tvg_Paint paint);
Tvg_Paint tvg_paint_get_parent(const Tvg_Paint paint);
Tvg_Result tvg_paint_get_type(const Tvg_Paint paint, Tvg_Type *type);
Tvg_Result tvg_paint_set_blend_method(Tvg_Paint paint, Tvg_Blend_Method method);
Tvg_Result tvg_paint_set_visible(Tvg_Paint paint, bool visible);
bool tvg_paint_get_visible(const Tvg_Paint paint);
Tvg_Result tvg_paint_set_id(Tvg_Paint paint, uint32_t id);
uint32_t tvg_paint_get_id(const Tvg_Paint paint);

// Shape
Tvg_Paint tvg_shape_new(void);
Tvg_Result tvg_shape_reset(Tvg_Paint paint);
Tvg_Result tvg_shape_move_to(Tvg_Paint paint, float x, float y);
Tvg_Result tvg_shape_line_to(Tvg_Paint paint, float x, float y);
Tvg_Result tvg_shape_cubic_to(Tvg_Paint paint, float cx1, float cy1, float cx2, float cy2, float x, float y);
Tvg_Result tvg_shape_close(Tvg_Paint paint);
Tvg_Result tvg_shape_append_rect(Tvg_Paint paint, float x, float y, float w, float h, float rx, float ry, bool cw);
Tvg_Result tvg_shape_append_circle(Tvg_Paint paint, float cx, float cy, float rx, float ry, bool cw);
Tvg_Result tvg_shape_append_path(Tvg_Paint paint, const Tvg_Path_Command *cmds, uint32_t cmdCnt, const Tvg_Point *pts,
                                 uint32_t ptsCnt);
Tvg_Result tvg_shape_get_path(const Tvg_Paint paint, const Tvg_Path_Command **cmds, uint32_t *cmdsCnt,
                              const Tvg_Point **pts, uint32_t *ptsCnt);
Tvg_Result tvg_shape_set_stroke_width(Tvg_Paint paint, float width);
Tvg_Result tvg_shape_get_stroke_width(const Tvg_Paint paint, float *width);
Tvg_Result tvg_shape_set_stroke_color(Tvg_Paint paint, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
Tvg_Result tvg_shape_get_stroke_color(const Tvg_Paint paint, uint8_t *r, uint8_t *g, uint8_t *b, uint8_t *a);
Tvg_Result tvg_shape_set_stroke_gradient(Tvg_Paint paint, Tvg_Gradient grad);
Tvg_Result tvg_shape_get_stroke_gradient(const Tvg_Paint paint, Tvg_Gradient *grad);
Tvg_Result tvg_shape_set_stroke_dash(Tvg_Paint paint, const float *dashPattern, uint32_t cnt, float offset);
Tvg_Result tvg_shape_get_stroke_dash(const Tvg_Paint paint, const float **dashPattern, uint32_t *cnt, float *offset);
Tvg_Result tvg_shape_set_stroke_cap(Tvg_Paint paint, Tvg_Stroke_Cap cap);
Tvg_Result tvg_shape_get_stroke_cap(const Tvg_Paint paint, Tvg_Stroke_Cap *cap);
Tvg_Result tvg_shape_set_stroke_join(Tvg_Paint paint, Tvg_Stroke_Join join);
Tvg_Result tvg_shape_get_stroke_join(const Tvg_Paint paint, Tvg_Stroke_Join *join);
Tvg_Result tvg_shape_set_stroke_miterlimit(Tvg_Paint paint, float miterlimit);
Tvg_Result tvg_shape_get_stroke_miterlimit(const Tvg_Paint paint, float *miterlimit);
Tvg_Result tvg_shape_set_trimpath(Tvg_Paint paint, float begin, float end, bool simultaneous);
Tvg_Result tvg_shape_set_fill_color(Tvg_Paint paint, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
Tvg_Result tvg_shape_get_fill_color(const Tvg_Paint paint, uint8_t *r, uint8_t *g, uint8_t *b, uint8_t *a);
Tvg_Result tvg_shape_set_fill_rule(Tvg_Paint paint, Tvg_Fill_Rule rule);
Tvg_Result tvg_shape_get_fill_rule(const Tvg_Paint paint, Tvg_Fill_Rule *rule);
Tvg_Result tvg_shape_set_paint_order(Tvg_Paint paint, bool strokeFirst);
Tvg_Result tvg_shape_set_gradient(Tvg_Paint paint, Tvg_Gradient grad);
Tvg_Result tvg_shape_get_gradient(const Tvg_Paint paint, Tvg_Gradient *grad);

// Gradient. A gradient handed to a shape or text belongs to it from then on.
Tvg_Gradient tvg_linear_gradient_new(void);
Tvg_Gradient tvg_radial_gradient_new(void);
Tvg_Result tvg_linear_gradient_set(Tvg_Gradient grad, float x1, float y1, float x2, float y2);
Tvg_Result tvg_linear_gradient_get(Tvg_Gradient grad, float *x1, float *y1, float *x2, float *y2);
Tvg_Result tvg_radial_gradient_set(Tvg_Gradient grad, float cx, float cy, float r, float fx, float fy, float fr);
Tvg_Result tvg_radial_gradient_get(Tvg_Gradient grad, float *cx, float *cy, float *r, float *fx, float *fy, float *fr);
Tvg_Result tvg_gradient_set_color_stops(Tvg_Gradient grad, const Tvg_Color_Stop *color_stop, uint32_t cnt);
Tvg_Result tvg_gradient_get_color_stops(const Tvg_Gradient grad, const Tvg_Color_Stop **color_stop, uint32_t *cnt);
Tvg_Result tvg_gradient_set_spread(Tvg_Gradient grad, const Tvg_Stroke_Fill spread);
Tvg_Result tvg_gradient_get_spread(const Tvg_Gradient grad, Tvg_Stroke_Fill *spread);
Tvg_Result tvg_gradient_set_transform(Tvg_Gradient grad, const Tvg_Matrix *m);
Tvg_Result tvg_gradient_get_transform(const Tvg_Gradient grad, Tvg_Matrix *m);
Tvg_Result tvg_gradient_get_type(const Tvg_Gradient grad, Tvg_Type *type);
Tvg_Gradient tvg_gradient_duplicate(Tvg_Gradient grad);
Tvg_Result tvg_gradient_del(Tvg_Gradient grad);

// Scene
Tvg_Paint tvg_scene_new(void);
Tvg_Result tvg_scene_add(Tvg_Paint scene, Tvg_Paint paint);
Tvg_Result tvg_scene_insert(Tvg_Paint scene, Tvg_Paint target, Tvg_Paint at);
Tvg_Result tvg_scene_remove(Tvg_Paint scene, Tvg_Paint paint); // null removes every child
Tvg_Result tvg_scene_clear_effects(Tvg_Paint scene);
Tvg_Result tvg_scene_get_effect_count(const Tvg_Paint scene, uint32_t *count);
// direction: 0 both, 1 horizontal, 2 vertical; border: 0 duplicate edge pixels, 1 wrap; quality 0-100
Tvg_Result tvg_scene_add_effect_gaussian_blur(Tvg_Paint scene, double sigma, int direction, int border, int quality);
Tvg_Result tvg_scene_add_effect_drop_shadow(Tvg_Paint scene, int r, int g, int b, int a, double angle, double distance,
                                            double sigma, int quality);
Tvg_Result tvg_scene_add_effect_fill(Tvg_Paint scene, int r, int g, int b, int a);
Tvg_Result tvg_scene_add_effect_tint(Tvg_Paint scene, int black_r, int black_g, int black_b, int white_r, int white_g,
                                     int white_b, double intensity);
Tvg_Result tvg_scene_add_effect_tritone(Tvg_Paint scene, int shadow_r, int shadow_g, int shadow_b, int midtone_r,
                                        int midtone_g, int midtone_b, int highlight_r, int highlight_g, int highlight_b,
                                        int blend);

// Picture
Tvg_Paint tvg_picture_new(void);
Tvg_Result tvg_picture_load(Tvg_Paint picture, const char *path);
Tvg_Result tvg_picture_load_raw(Tvg_Paint picture, const uint32_t *data, uint32_t w, uint32_t h, Tvg_Colorspace cs,
                                bool copy);
Tvg_Result tvg_picture_load_data(Tvg_Paint picture, const char *data, uint32_t size, const char *mimetype,
                                 const char *rpath, bool copy);
Tvg_Result tvg_picture_set_size(Tvg_Paint picture, float w, float h);
Tvg_Result tvg_picture_get_size(const Tvg_Paint picture, float *w, float *h);
Tvg_Result tvg_picture_set_origin(Tvg_Paint picture, float x, float y);
Tvg_Result tvg_picture_get_origin(const Tvg_Paint picture, float *x, float *y);
Tvg_Result tvg_picture_set_filter(Tvg_Paint picture, Tvg_Filter_Method method);
Tvg_Result tvg_picture_set_accessible(Tvg_Paint picture, bool accessible);
// Why the last picture load on this thread failed when a loader turned the
// content down ("" when none said why): a refusal, or "not an SVG: " and the
// parser's message.
const char *tvg_picture_load_reason(void);
// Bytes that raster pictures (PNG, JPEG, WebP) loaded on this thread from
// now on may take for their pixels, four a pixel (SIZE_MAX, the start, sets
// no bound). One that needs more is refused before it is decoded, and
// tvg_picture_pixel_refusal() then tells the bytes it needed; setting the
// room forgets that.
Tvg_Result tvg_picture_set_pixel_room(size_t bytes);
size_t tvg_picture_pixel_refusal(void);
Tvg_Paint tvg_picture_get_paint(Tvg_Paint picture, uint32_t id);

// Text
Tvg_Paint tvg_text_new(void);
Tvg_Result tvg_text_set_font(Tvg_Paint text, const char *name);
Tvg_Result tvg_text_set_size(Tvg_Paint text, float size);
Tvg_Result tvg_text_set_text(Tvg_Paint text, const char *utf8);
const char *tvg_text_get_text(const Tvg_Paint text);
Tvg_Result tvg_text_set_color(Tvg_Paint text, uint8_t r, uint8_t g, uint8_t b);
Tvg_Result tvg_text_set_italic(Tvg_Paint text, float shear);
Tvg_Result tvg_text_set_outline(Tvg_Paint text, float width, uint8_t r, uint8_t g, uint8_t b);
Tvg_Result tvg_text_set_gradient(Tvg_Paint text, Tvg_Gradient gradient);
Tvg_Result tvg_text_align(Tvg_Paint text, float x, float y);
Tvg_Result tvg_text_layout(Tvg_Paint text, float w, float h);
Tvg_Result tvg_text_wrap_mode(Tvg_Paint text, Tvg_Text_Wrap mode);
Tvg_Result tvg_text_spacing(Tvg_Paint text, float letter, float line);
uint32_t tvg_text_line_count(Tvg_Paint text);
Tvg_Result tvg_text_get_text_metrics(const Tvg_Paint text, Tvg_Text_Metrics *metrics);
Tvg_Result tvg_text_get_glyph_metrics(const Tvg_Paint text, const char *ch, Tvg_Glyph_Metrics *metrics);
// Lays the text out now if it changed since it was last laid out, its glyph
// outlines in at most `room` bytes (and at most 16 MiB), and gives the bytes
// the layout holds; TVG_RESULT_FAILED_ALLOCATION when the outlines did not
// fit (the text then draws nothing until it changes).
Tvg_Result tvg_text_get_layout_bytes(const Tvg_Paint text, size_t room, size_t *bytes);

// Fonts (process-wide, looked up by name)
Tvg_Result tvg_font_load(const char *path);
Tvg_Result tvg_font_load_data(const char *name, const char *data, uint32_t size, const char *mimetype, bool copy);
Tvg_Result tvg_font_unload(const char *path);

// Animation
Tvg_Animation tvg_animation_new(void);
Tvg_Result tvg_animation_set_frame(Tvg_Animation animation, float no);
Tvg_Paint tvg_animation_get_picture(Tvg_Animation animation);
Tvg_Result tvg_animation_get_frame(Tvg_Animation animation, float *no);
Tvg_Result tvg_animation_get_total_frame(Tvg_Animation animation, float *cnt);
Tvg_Result tvg_animation_get_duration(Tvg_Animation animation, float *duration);
Tvg_Result tvg_animation_set_segment(Tvg_Animation animation, float begin, float end);
Tvg_Result tvg_animation_get_segment(Tvg_Animation animation, float *begin, float *end);
Tvg_Result tvg_animation_del(Tvg_Animation animation);

// Lottie animation
Tvg_Animation tvg_lottie_animation_new(void);
uint32_t tvg_lottie_animation_gen_slot(Tvg_Animation animation, const char *slot);
Tvg_Result tvg_lottie_animation_apply_slot(Tvg_Animation animation, uint32_t id);
Tvg_Result tvg_lottie_animation_del_slot(Tvg_Animation animation, uint32_t id);
Tvg_Result tvg_lottie_animation_set_marker(Tvg_Animation animation, const char *marker);
Tvg_Result tvg_lottie_animation_get_markers_cnt(Tvg_Animation animation, uint32_t *cnt);
Tvg_Result tvg_lottie_animation_get_marker(Tvg_Animation animation, uint32_t idx, const char **name);
Tvg_Result tvg_lottie_animation_get_marker_info(Tvg_Animation animation, uint32_t idx, const char **name, float *begin,
                                                float *end);
Tvg_Result tvg_lottie_animation_set_quality(Tvg_Animation animation, uint8_t value);
Tvg_Result tvg_lottie_animation_tween(Tvg_Animation animation, float from, float to, float progress);
Tvg_Result tvg_lottie_animation_tween_to(Tvg_Animation animation, float to);
Tvg_Result tvg_lottie_animation_tween_go(Tvg_Animation animation, float progress);
// Bytes that animations loaded on this thread from now on may keep for their
// decoded image assets; one that needs more is refused before they are
// decoded. SIZE_MAX, the start, sets no bound.
Tvg_Result tvg_lottie_set_asset_room(size_t bytes);
// The bytes the animation keeps for its decoded image assets.
Tvg_Result tvg_lottie_animation_get_asset_bytes(Tvg_Animation animation, size_t *bytes);

// Accessor: visits a paint, then its descendants (children before the next
// sibling), until the callback returns false.
Tvg_Accessor tvg_accessor_new(void);
Tvg_Result tvg_accessor_del(Tvg_Accessor accessor);
Tvg_Result tvg_accessor_set(Tvg_Accessor accessor, Tvg_Paint paint, bool (*func)(Tvg_Paint paint, void *data),
                            void *data);
uint32_t tvg_accessor_generate_id(const char *name);

#ifdef __cplusplus
}
#endif
