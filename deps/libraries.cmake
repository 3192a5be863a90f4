# System libraries from Debian packages (deps/packages.txt).
pkg_check_modules(KAVOZ_SYS REQUIRED IMPORTED_TARGET zlib)
target_link_libraries(kavoz PUBLIC PkgConfig::KAVOZ_SYS)

pkg_check_modules(KAVOZ_SDL2 REQUIRED IMPORTED_TARGET sdl2)
add_library(kavoz_sdl2 INTERFACE)
target_link_libraries(kavoz_sdl2 INTERFACE PkgConfig::KAVOZ_SDL2)

# Opus codec for queued cart sound and encoded microphone data.
pkg_check_modules(KAVOZ_OPUS REQUIRED IMPORTED_TARGET opus)
target_link_libraries(kavoz PUBLIC PkgConfig::KAVOZ_OPUS)

# QR code encoder.
pkg_check_modules(KAVOZ_QRCODEGEN REQUIRED IMPORTED_TARGET qrcodegen)
target_link_libraries(kavoz PUBLIC PkgConfig::KAVOZ_QRCODEGEN)
# Built-in bitmap fonts generated from installed console and X fonts.
include(${CMAKE_CURRENT_LIST_DIR}/bitfonts.cmake)
# Embedded TrueType fonts (stb_truetype itself is header-only, compiled into the engine).
include(deps/fonts.cmake)

# TLS client of the network module.
pkg_check_modules(KAVOZ_SSL REQUIRED IMPORTED_TARGET libssl libcrypto)
target_link_libraries(kavoz PUBLIC PkgConfig::KAVOZ_SSL)

# PNG and JPEG images from outside (the image module, "#png" sheets, the vector
# engine's raster pictures): libpng and libjpeg-turbo, behind base/raster.h.
pkg_check_modules(KAVOZ_RASTER REQUIRED IMPORTED_TARGET libpng libjpeg)
target_link_libraries(kavoz PUBLIC PkgConfig::KAVOZ_RASTER)

# WebP still and animated images (the image module and the vector engine).
pkg_check_modules(KAVOZ_WEBP REQUIRED IMPORTED_TARGET libwebp libwebpdemux)
target_link_libraries(kavoz PUBLIC PkgConfig::KAVOZ_WEBP)
pkg_check_modules(KAVOZ_WEBPMUX REQUIRED IMPORTED_TARGET libwebpmux)

# The vector engine (vector/): cairo renders the paint tree, librsvg reads SVG,
# rlottie plays Lottie animations, FreeType reads outline fonts.
pkg_check_modules(KAVOZ_CAIRO REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(KAVOZ_RSVG REQUIRED IMPORTED_TARGET librsvg-2.0)
pkg_check_modules(KAVOZ_RLOTTIE REQUIRED IMPORTED_TARGET rlottie)
pkg_check_modules(KAVOZ_FREETYPE REQUIRED IMPORTED_TARGET freetype2)
