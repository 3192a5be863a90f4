# Lua 5.4 built from Debian's lua5.4 source package with the project's settings
# and patches, as one C++ translation unit inside namespace XLUA.
set(KAVOZ_LUA_PATCHES_DIR ${CMAKE_CURRENT_LIST_DIR}/lua/patches)
file(GLOB _lua_patch_files CONFIGURE_DEPENDS ${KAVOZ_LUA_PATCHES_DIR}/*)
kavoz_prepare_debian_source(lua5.4 lua "[Cc][Vv][Ee]" ${KAVOZ_LUA_PATCHES_DIR} KAVOZ_LUA_SRC)

add_library(kavoz_xlua STATIC ${CMAKE_CURRENT_LIST_DIR}/lua/xlua.cpp)
target_include_directories(kavoz_xlua PUBLIC ${KAVOZ_LUA_SRC}/src ${CMAKE_CURRENT_LIST_DIR}/lua)
target_compile_options(kavoz_xlua PRIVATE -w)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/lua/xlua.cpp PROPERTIES
    OBJECT_DEPENDS "${_lua_patch_files}")
