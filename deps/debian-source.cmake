# kavoz_prepare_debian_source(PACKAGE NAME DEBIAN_PATCH_REGEX PATCH_DIR OUT_VAR
#                             [SUITE suite] [MIN_VERSION version])
# Fetches Debian's source package PACKAGE once into KAVOZ_DOWNLOAD_DIR and
# unpacks it, patched, into the build tree. It is unpacked again whenever the
# project's patches change. SUITE takes the package from that Debian suite
# instead of the machine's release; MIN_VERSION refuses an older upstream
# release.
set(KAVOZ_DOWNLOAD_DIR "${CMAKE_BINARY_DIR}/_downloads" CACHE PATH
    "Where Debian source packages are downloaded (reused when present)")

function(kavoz_prepare_debian_source pkg name pick patchdir outvar)
    cmake_parse_arguments(PARSE_ARGV 5 arg "" "SUITE;MIN_VERSION" "")
    set(out ${CMAKE_BINARY_DIR}/_deps/${name})
    file(GLOB patches CONFIGURE_DEPENDS ${patchdir}/*)
    set(sig "${pkg}|${pick}|${arg_SUITE}|${arg_MIN_VERSION}")
    foreach(p ${patches})
        file(SHA256 ${p} h)
        set(sig "${sig}|${h}")
    endforeach()
    file(SHA256 ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/prepare-source.sh h)
    set(sig "${sig}|${h}")
    set(stamp ${out}.stamp)
    set(old "")
    if(EXISTS ${stamp})
        file(READ ${stamp} old)
    endif()
    if(NOT old STREQUAL sig OR NOT EXISTS ${out})
        if(arg_SUITE)
            message(STATUS "Preparing ${pkg} source (Debian ${arg_SUITE}) in ${out}")
        else()
            message(STATUS "Preparing ${pkg} source in ${out}")
        endif()
        execute_process(
            COMMAND ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/fetch-debian-source.sh ${pkg} ${KAVOZ_DOWNLOAD_DIR}
                    "${arg_SUITE}" "${arg_MIN_VERSION}"
            OUTPUT_VARIABLE cached OUTPUT_STRIP_TRAILING_WHITESPACE
            RESULT_VARIABLE rc)
        if(NOT rc EQUAL 0)
            if(arg_MIN_VERSION)
                message(FATAL_ERROR "could not fetch the Debian source package ${pkg} "
                                    "(${arg_MIN_VERSION} or newer); see the lines above")
            endif()
            message(FATAL_ERROR "could not fetch the Debian source package ${pkg}")
        endif()
        execute_process(
            COMMAND ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/prepare-source.sh
                    ${cached} ${out} "${pick}" ${patchdir}
            RESULT_VARIABLE rc)
        if(NOT rc EQUAL 0)
            message(FATAL_ERROR "could not unpack and patch ${pkg}")
        endif()
        file(WRITE ${stamp} "${sig}")
    endif()
    set(${outvar} ${out} PARENT_SCOPE)
endfunction()
