# Run after a unit test program is linked (cmake -P): lists its tests and
# writes the CTest file that runs them, one CTest test per suite, a suite of
# more than GROUP_MAX tests split into even parts ("Suite:1of2"). A test
# process of the instrumented trees takes a tenth of a second or more to
# start and end (libraries, sanitizer runtime, leak check), longer than most
# unit tests run: a process per suite part instead of per test keeps that
# time off the suite. Each run writes its tests' results (passed, failed,
# skipped, times) to RESULTS_DIR/<test>.json, from which scripts/test counts
# the tests and their times. A suite named "...Realtime" is labelled
# realtime besides the program's labels.
#
# Variables: NAME, TEST_EXECUTABLE, TEST_WORKING_DIR, CTEST_FILE,
# RESULTS_DIR, TIMEOUT, PROCESSORS, LABELS (separated by "|"), GROUP_MAX.

execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${TEST_WORKING_DIR}"
  TIMEOUT 60
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${result}):\n${listing}")
endif()

# Suites in the program's order, each with its tests' full names.
set(suites "")
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(line STREQUAL "" OR line MATCHES "gtest_main\\.cc")
    continue()
  endif()
  # A value-parameterized test's line ends in "  # GetParam() = ...".
  string(REGEX REPLACE "  +#.*$" "" line "${line}")
  if(line MATCHES "^  ")
    string(STRIP "${line}" test)
    string(MAKE_C_IDENTIFIER "${suite}" key)
    list(APPEND "tests_${key}" "${suite}.${test}")
  else()
    string(REGEX REPLACE "\\.$" "" suite "${line}")
    string(MAKE_C_IDENTIFIER "${suite}" key)
    if(DEFINED "suite_${key}")
      message(FATAL_ERROR "${TEST_EXECUTABLE}: the suites ${suite_${key}} and ${suite} have one key")
    endif()
    set("suite_${key}" "${suite}")
    list(APPEND suites "${suite}")
  endif()
endforeach()

string(REPLACE "|" ";" labels "${LABELS}")
set(out "")
foreach(suite IN LISTS suites)
  string(MAKE_C_IDENTIFIER "${suite}" key)
  set(tests ${tests_${key}})
  list(LENGTH tests count)
  if(count EQUAL 0)
    continue()
  endif()
  math(EXPR parts "(${count} + ${GROUP_MAX} - 1) / ${GROUP_MAX}")
  foreach(part RANGE 1 ${parts})
    if(parts EQUAL 1)
      set(group "${suite}")
      set(filter "${suite}.*")
    else()
      set(group "${suite}:${part}of${parts}")
      # Even parts: test i goes to part i * parts / count + 1.
      set(filter "")
      math(EXPR last "${count} - 1")
      foreach(i RANGE ${last})
        math(EXPR p "${i} * ${parts} / ${count} + 1")
        if(p EQUAL part)
          list(GET tests ${i} t)
          string(APPEND filter ":${t}")
        endif()
      endforeach()
      string(SUBSTRING "${filter}" 1 -1 filter)
    endif()
    string(REPLACE "/" "_" result_name "${group}")
    string(REPLACE ":" "_" result_name "${result_name}")
    string(APPEND out
      "add_test([==[${group}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==]"
      " [==[--gtest_output=json:${RESULTS_DIR}/${NAME}.${result_name}.json]==])\n"
      "set_tests_properties([==[${group}]==] PROPERTIES WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==]"
      " TIMEOUT ${TIMEOUT} PROCESSORS ${PROCESSORS}")
    # A suite whose name ends in "Realtime" checks a real-time property of
    # the host, which a loaded machine may not give: labelled so.
    set(suite_labels ${labels})
    if(suite MATCHES "Realtime$")
      list(APPEND suite_labels realtime)
    endif()
    if(suite_labels)
      string(APPEND out " LABELS [==[${suite_labels}]==]")
    endif()
    string(APPEND out ")\n")
  endforeach()
endforeach()
file(WRITE "${CTEST_FILE}" "${out}")
