# Lists the test suites of a GoogleTest runner and writes one CTest entry per
# suite, or per share of a suite that holds more than PER_PROCESS tests, so
# that each process runs many tests: under the sanitizers the start of a
# process costs more than most tests. Each entry runs its tests with a
# --gtest_filter (and GoogleTest's sharding for a share) through
# gtest_entry.sh, which passes it only when the runner's summary counts
# exactly the entry's tests as run and passed, and reports it as skipped
# (status 77) when some were skipped and the rest passed; a failing entry
# prints the name of every failing test, and a crash or an early exit the
# name of the test that ran last ("[ RUN      ]").
#
# SETTINGS is a file that sets PER_PROCESS, TIMEOUT (seconds per entry),
# SLOW: "suite=n" pairs, comma-separated, for suites whose tests are slow, n
# tests to a process, and LONG: "suite=s" pairs for suites whose entries
# take s seconds or so each, which become their COST: CTest starts the
# longest entries first, so that they do not end the run alone; NEEDS:
# "suite=fixture" pairs for suites that read what a CTest fixture's setup
# entry makes (FIXTURES_REQUIRED).
#
# cmake -D RUNNER=path -D OUT=file.cmake -D SETTINGS=file.cmake -P gtest_suites.cmake

foreach(v RUNNER OUT SETTINGS)
    if(NOT DEFINED ${v})
        message(FATAL_ERROR "gtest_suites.cmake: ${v} is not set")
    endif()
endforeach()
include("${SETTINGS}")

execute_process(COMMAND "${RUNNER}" --gtest_list_tests
                OUTPUT_VARIABLE listing
                ERROR_VARIABLE errors
                RESULT_VARIABLE status
                TIMEOUT 120)
if(NOT status EQUAL 0)
    file(REMOVE "${OUT}")
    message(FATAL_ERROR "${RUNNER} --gtest_list_tests failed (${status}):\n${errors}\n${listing}")
endif()

# The listing: a suite line "Name." (perhaps followed by "  # TypeParam = ..."),
# then its tests indented by two spaces. Semicolons in parameter comments
# must not split the list.
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
        set(suite "${CMAKE_MATCH_1}")
        list(APPEND suites "${suite}")
        set(count_${suite} 0)
    elseif(suite AND line MATCHES "^  ([^ ]+)")
        # Disabled tests are listed but never run.
        if(NOT suite MATCHES "^DISABLED_" AND NOT suite MATCHES "/DISABLED_" AND NOT CMAKE_MATCH_1 MATCHES "^DISABLED_")
            math(EXPR count_${suite} "${count_${suite}} + 1")
        endif()
    endif()
endforeach()

string(REPLACE "," ";" SLOW "${SLOW}")
string(REPLACE "," ";" LONG "${LONG}")
string(REPLACE "," ";" NEEDS "${NEEDS}")
set(entry "sh [==[${CMAKE_CURRENT_LIST_DIR}/gtest_entry.sh]==]")
set(text "# Written by gtest_suites.cmake after each build of ${RUNNER}.\n")
set(total 0)
foreach(suite IN LISTS suites)
    set(n ${count_${suite}})
    if(n EQUAL 0)
        continue()
    endif()
    math(EXPR total "${total} + ${n}")
    set(per ${PER_PROCESS})
    set(cost_per_test 1)
    foreach(slow IN LISTS SLOW)
        if(slow MATCHES "^(.*)=([0-9]+)$" AND CMAKE_MATCH_1 STREQUAL suite)
            set(per ${CMAKE_MATCH_2})
            set(cost_per_test 10)
        endif()
    endforeach()
    math(EXPR shares "(${n} + ${per} - 1) / ${per}")
    # Larger and slower shares first: ctest starts entries of higher cost earlier.
    math(EXPR cost "${n} * ${cost_per_test} / ${shares}")
    foreach(long IN LISTS LONG)
        if(long MATCHES "^(.*)=([0-9]+)$" AND CMAKE_MATCH_1 STREQUAL suite)
            set(cost ${CMAKE_MATCH_2})
        endif()
    endforeach()
    set(fixtures "")
    foreach(need IN LISTS NEEDS)
        if(need MATCHES "^(.*)=(.+)$" AND CMAKE_MATCH_1 STREQUAL suite)
            set(fixtures " FIXTURES_REQUIRED ${CMAKE_MATCH_2}")
        endif()
    endforeach()
    if(shares EQUAL 1)
        string(APPEND text "add_test([==[${suite}]==] ${entry} ${n} \"${RUNNER}\" [==[--gtest_filter=${suite}.*]==])\n"
                            "set_tests_properties([==[${suite}]==] PROPERTIES TIMEOUT ${TIMEOUT} COST ${cost} "
                            "SKIP_RETURN_CODE 77${fixtures})\n")
    else()
        math(EXPR last "${shares} - 1")
        foreach(i RANGE ${last})
            math(EXPR k "${i} + 1")
            set(name "${suite}:${k}/${shares}")
            # GoogleTest deals the tests out in turn: share i runs tests i, i + shares, ...
            math(EXPR held "(${n} - ${i} + ${shares} - 1) / ${shares}")
            string(APPEND text
                   "add_test([==[${name}]==] ${entry} ${held} \"${RUNNER}\" [==[--gtest_filter=${suite}.*]==])\n"
                   "set_tests_properties([==[${name}]==] PROPERTIES TIMEOUT ${TIMEOUT} COST ${cost} "
                   "SKIP_RETURN_CODE 77${fixtures} ENVIRONMENT \"GTEST_TOTAL_SHARDS=${shares};GTEST_SHARD_INDEX=${i}\")\n")
        endforeach()
    endif()
endforeach()
if(total EQUAL 0)
    message(FATAL_ERROR "${RUNNER} lists no tests")
endif()
file(WRITE "${OUT}" "${text}")
