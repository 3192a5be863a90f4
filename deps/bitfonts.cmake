# Built-in bitmap fonts (VGA 8x8, VGA 8x16, 4x6 in code page 437 order),
# generated at build time from the console and X fonts of Debian packages
# console-data and xfonts-base. No font data lives in the repository.
set(KAVOZ_CONSOLEFONTS_DIR /usr/share/consolefonts CACHE PATH "Console fonts (console-data)")
set(KAVOZ_MISCFONTS_DIR /usr/share/fonts/X11/misc CACHE PATH "X misc fonts (xfonts-base)")

add_executable(kavoz_fontgen ${CMAKE_CURRENT_LIST_DIR}/bitfonts/kavoz_fontgen.cpp)
target_link_libraries(kavoz_fontgen PRIVATE PkgConfig::KAVOZ_SYS)

set(KAVOZ_FONT_VGA16 ${KAVOZ_CONSOLEFONTS_DIR}/default8x16.psf.gz)
set(KAVOZ_FONT_VGA8A ${KAVOZ_CONSOLEFONTS_DIR}/cp865-8x8.psf.gz)
set(KAVOZ_FONT_VGA8B ${KAVOZ_CONSOLEFONTS_DIR}/cp850-8x8.psf.gz)
set(KAVOZ_FONT_MINI ${KAVOZ_MISCFONTS_DIR}/4x6.pcf.gz)
set(KAVOZ_BITFONT_DATA ${CMAKE_BINARY_DIR}/generated/kavoz_bitfont_data.cpp)
add_custom_command(
    OUTPUT ${KAVOZ_BITFONT_DATA}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
    COMMAND kavoz_fontgen ${KAVOZ_BITFONT_DATA}
        kavoz_bitfont_vga8x16:8:16:${KAVOZ_FONT_VGA16}
        kavoz_bitfont_vga8x8:8:8:${KAVOZ_FONT_VGA8A}@IBM865,${KAVOZ_FONT_VGA8B}@IBM850
        kavoz_bitfont_mini4x6:4:6:${KAVOZ_FONT_MINI}
    DEPENDS kavoz_fontgen ${CMAKE_CURRENT_LIST_DIR}/bitfonts/kavoz_fontgen_hand.inc
        ${KAVOZ_FONT_VGA16} ${KAVOZ_FONT_VGA8A} ${KAVOZ_FONT_VGA8B} ${KAVOZ_FONT_MINI}
    COMMENT "Generating the built-in bitmap fonts"
    VERBATIM)
target_sources(kavoz PRIVATE ${KAVOZ_BITFONT_DATA})
