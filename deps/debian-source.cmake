# kavoz_prepare_debian_source(PACKAGE NAME DEBIAN_PATCH_REGEX PATCH_DIR OUT_VAR)
# Fetches Debian's source package PACKAGE once into KAVOZ_DOWNLOAD_DIR and
# unpacks it, patched, into the build tree. It is unpacked again whenever the
# project's patches change.
set(KAVOZ_DOWNLOAD_DIR "${CMAKE_BINARY_DIR}/_downloads" CACHE PATH
    "Where Debian source packages are downloaded (reused when present)")

function(kavoz_prepare_debian_source pkg name pick patchdir outvar)
    set(out ${CMAKE_BINARY_DIR}/_deps/${name})
    file(GLOB patches CONFIGURE_DEPENDS ${patchdir}/*)
    set(sig "${pkg}|${pick}")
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
        message(STATUS "Preparing ${pkg} source in ${out}")
        execute_process(
            COMMAND ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/fetch-debian-source.sh ${pkg} ${KAVOZ_DOWNLOAD_DIR}
            RESULT_VARIABLE rc)
        if(NOT rc EQUAL 0)
            message(FATAL_ERROR "could not fetch the Debian source package ${pkg}")
        endif()
        execute_process(
            COMMAND ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/prepare-source.sh
                    ${KAVOZ_DOWNLOAD_DIR}/${pkg} ${out} "${pick}" ${patchdir}
            RESULT_VARIABLE rc)
        if(NOT rc EQUAL 0)
            message(FATAL_ERROR "could not unpack and patch ${pkg}")
        endif()
        file(WRITE ${stamp} "${sig}")
    endif()
    set(${outvar} ${out} PARENT_SCOPE)
endfunction()
