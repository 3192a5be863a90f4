# lua-cjson 2.1.0 from Debian's lua-cjson source package, with the project's
# patches, compiled as C++ inside namespace XLUA against the project's Lua.
# Of Debian's patches only the Lua 5.2/5.3 fixes of the bundled Lua helpers
# are taken; the others merely disable upstream tests.
set(KAVOZ_CJSON_PATCHES_DIR ${CMAKE_CURRENT_LIST_DIR}/cjson/patches)
file(GLOB _cjson_patch_files CONFIGURE_DEPENDS ${KAVOZ_CJSON_PATCHES_DIR}/*)
kavoz_prepare_debian_source(lua-cjson cjson "^lua5\\." ${KAVOZ_CJSON_PATCHES_DIR} KAVOZ_CJSON_SRC)

add_library(kavoz_xcjson STATIC ${CMAKE_CURRENT_LIST_DIR}/cjson/xcjson.cpp)
target_include_directories(kavoz_xcjson PRIVATE ${KAVOZ_CJSON_SRC})
target_link_libraries(kavoz_xcjson PUBLIC kavoz_xlua)
target_compile_options(kavoz_xcjson PRIVATE -w)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/cjson/xcjson.cpp PROPERTIES
    OBJECT_DEPENDS "${_cjson_patch_files}")
