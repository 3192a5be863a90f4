# Box2D 2.4.1 from Debian's box2d source package, built as a static library
# with the project's b2_user_settings.h (length units, polygon size, the user
# data kept with bodies, fixtures and joints, the allocation hooks). The
# header sits on the include path of the library and of the bindings alike,
# so both see the same struct layouts. Debian's patches only touch the tests
# and the documentation build; none is taken. The project's own patches are
# listed in box2d/patches/series.
kavoz_prepare_debian_source(box2d box2d "" ${CMAKE_CURRENT_LIST_DIR}/box2d/patches KAVOZ_BOX2D_SRC)

file(GLOB KAVOZ_BOX2D_SOURCES ${KAVOZ_BOX2D_SRC}/src/collision/*.cpp ${KAVOZ_BOX2D_SRC}/src/common/*.cpp
     ${KAVOZ_BOX2D_SRC}/src/dynamics/*.cpp ${KAVOZ_BOX2D_SRC}/src/rope/*.cpp)
add_library(kavoz_box2d STATIC ${KAVOZ_BOX2D_SOURCES})
target_include_directories(kavoz_box2d SYSTEM PUBLIC ${KAVOZ_BOX2D_SRC}/include ${PROJECT_SOURCE_DIR}/modules/b2d/settings)
target_include_directories(kavoz_box2d PRIVATE ${KAVOZ_BOX2D_SRC}/src)
target_compile_definitions(kavoz_box2d PUBLIC B2_USER_SETTINGS)
target_compile_definitions(kavoz_box2d PRIVATE NDEBUG)
target_compile_options(kavoz_box2d PRIVATE -w -O2)
if(KAVOZ_SANITIZE)
    # Box2D reads a joint's type after running its destructor, which the
    # dynamic-type check flags; the memory stays valid until it is freed.
    target_compile_options(kavoz_box2d PRIVATE -fno-sanitize=vptr)
endif()
set_source_files_properties(${KAVOZ_BOX2D_SOURCES} PROPERTIES
    OBJECT_DEPENDS ${PROJECT_SOURCE_DIR}/modules/b2d/settings/b2_user_settings.h)
