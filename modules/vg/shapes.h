// The constructors of shapes, texts and scenes, and of pictures and Lottie
// animations (`vg_rect` ... `vg_load_picture_img`). Each returns a new paint
// userdata holding one engine reference.
#pragma once

#include "xlua.h"

int kavoz_vg_rect(XLUA::lua_State *L);
int kavoz_vg_circle(XLUA::lua_State *L);
int kavoz_vg_ellipse(XLUA::lua_State *L);
int kavoz_vg_line(XLUA::lua_State *L);
int kavoz_vg_poly(XLUA::lua_State *L);
int kavoz_vg_path(XLUA::lua_State *L);
int kavoz_vg_text(XLUA::lua_State *L);
int kavoz_vg_scene(XLUA::lua_State *L);

// pictures.cpp
int kavoz_vg_load_picture(XLUA::lua_State *L);
int kavoz_vg_load_picture_data(XLUA::lua_State *L);
int kavoz_vg_load_anim(XLUA::lua_State *L);
int kavoz_vg_load_picture_raw(XLUA::lua_State *L);
int kavoz_vg_load_picture_img(XLUA::lua_State *L);
