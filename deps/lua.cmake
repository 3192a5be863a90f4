# Lua 5.4 built from the lua5.4 source package of Debian's unstable suite (the
# machine's release has no 5.4.9) with the project's settings and patches, as
# one C++ translation unit inside namespace XLUA. Older releases are refused.
set(KAVOZ_LUA_PATCHES_DIR ${CMAKE_CURRENT_LIST_DIR}/lua/patches)
file(GLOB _lua_patch_files CONFIGURE_DEPENDS ${KAVOZ_LUA_PATCHES_DIR}/*)
kavoz_prepare_debian_source(lua5.4 lua "[Cc][Vv][Ee]" ${KAVOZ_LUA_PATCHES_DIR} KAVOZ_LUA_SRC
    SUITE unstable MIN_VERSION 5.4.9)

add_library(kavoz_xlua STATIC ${CMAKE_CURRENT_LIST_DIR}/lua/xlua.cpp)
target_include_directories(kavoz_xlua PUBLIC ${KAVOZ_LUA_SRC}/src ${CMAKE_CURRENT_LIST_DIR}/lua)
target_compile_options(kavoz_xlua PRIVATE -w)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/lua/xlua.cpp PROPERTIES
    OBJECT_DEPENDS "${_lua_patch_files}")
