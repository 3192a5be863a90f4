// The paint methods, by group; paint.cpp puts them into the method table in
// the order carts know them.
#pragma once

#include "xlua.h"

#define VGP_METHOD(name) int kavoz_vgp_##name(XLUA::lua_State *L)

// Every paint (paint_common.cpp).
VGP_METHOD(duplicate);
VGP_METHOD(translate);
VGP_METHOD(rotate);
VGP_METHOD(scale);
VGP_METHOD(set_transform);
VGP_METHOD(opacity);
VGP_METHOD(visible);
VGP_METHOD(blend);
VGP_METHOD(clip);
VGP_METHOD(mask);
VGP_METHOD(get_opacity);
VGP_METHOD(get_visible);
VGP_METHOD(get_transform);
VGP_METHOD(get_type);
VGP_METHOD(get_aabb);
VGP_METHOD(get_obb);
VGP_METHOD(intersects);
VGP_METHOD(get_clip);
VGP_METHOD(get_parent);
VGP_METHOD(set_id);
VGP_METHOD(get_id);

// Shapes: paths, fill and stroke (paint_shape.cpp).
VGP_METHOD(move_to);
VGP_METHOD(line_to);
VGP_METHOD(cubic_to);
VGP_METHOD(close_path);
VGP_METHOD(fill);
VGP_METHOD(stroke);
VGP_METHOD(stroke_width);
VGP_METHOD(stroke_dash);
VGP_METHOD(stroke_cap);
VGP_METHOD(stroke_join);
VGP_METHOD(stroke_miterlimit);
VGP_METHOD(fill_rule);
VGP_METHOD(paint_order);
VGP_METHOD(trimpath);
VGP_METHOD(reset);
VGP_METHOD(get_fill_color);
VGP_METHOD(get_fill_rule);
VGP_METHOD(get_stroke_color);
VGP_METHOD(get_stroke_width);
VGP_METHOD(get_stroke_cap);
VGP_METHOD(get_stroke_join);
VGP_METHOD(get_stroke_miterlimit);
VGP_METHOD(get_path);
VGP_METHOD(get_stroke_dash);

// Gradients of shapes and texts (paint_gradient.cpp).
VGP_METHOD(gradient_linear);
VGP_METHOD(gradient_radial);
VGP_METHOD(stroke_gradient);
VGP_METHOD(gradient_spread);
VGP_METHOD(get_gradient_spread);
VGP_METHOD(gradient_transform);
VGP_METHOD(get_gradient_transform);
VGP_METHOD(get_gradient);
VGP_METHOD(get_stroke_gradient);
VGP_METHOD(text_set_gradient);

// Texts (paint_text.cpp).
VGP_METHOD(set_font);
VGP_METHOD(text_set_size);
VGP_METHOD(set_text);
VGP_METHOD(set_color);
VGP_METHOD(set_italic);
VGP_METHOD(set_outline);
VGP_METHOD(align);
VGP_METHOD(layout);
VGP_METHOD(wrap);
VGP_METHOD(spacing);
VGP_METHOD(get_text);
VGP_METHOD(line_count);
VGP_METHOD(metrics);
VGP_METHOD(glyph_metrics);

// Scenes and their effects (paint_scene.cpp).
VGP_METHOD(scene_add);
VGP_METHOD(scene_remove);
VGP_METHOD(scene_insert);
VGP_METHOD(effect_blur);
VGP_METHOD(effect_shadow);
VGP_METHOD(effect_fill);
VGP_METHOD(effect_tint);
VGP_METHOD(effect_tritone);
VGP_METHOD(clear_effects);

// Pictures and Lottie animations (paint_picture.cpp).
VGP_METHOD(set_size);
VGP_METHOD(get_size);
VGP_METHOD(set_origin);
VGP_METHOD(get_origin);
VGP_METHOD(set_filter);
VGP_METHOD(set_accessible);
VGP_METHOD(set_frame);
VGP_METHOD(get_frame);
VGP_METHOD(anim_info);
VGP_METHOD(set_segment);
VGP_METHOD(get_segment);
VGP_METHOD(set_marker);
VGP_METHOD(tween);
VGP_METHOD(tween_to);
VGP_METHOD(tween_go);
VGP_METHOD(set_quality);
VGP_METHOD(gen_slot);
VGP_METHOD(apply_slot);
VGP_METHOD(del_slot);
VGP_METHOD(mark);

// The walk over a paint tree (paint_accessor.cpp).
VGP_METHOD(accessor);
