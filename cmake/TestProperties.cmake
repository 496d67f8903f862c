# Every test runs in a home of the build's own, so that none reads or writes the settings of
# whoever runs the suite (the file dialogs' history among them), and within a time limit, so that
# a hang fails in minutes.
set(WURMBAHN_TEST_HOME ${CMAKE_BINARY_DIR}/test-home)
file(MAKE_DIRECTORY ${WURMBAHN_TEST_HOME})
# The session's runtime folder too, private to its owner as a session's is.
set(runtime ${WURMBAHN_TEST_HOME}/.runtime)
file(MAKE_DIRECTORY ${runtime})
file(CHMOD ${runtime} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(WURMBAHN_TEST_ENVIRONMENT
    HOME=${WURMBAHN_TEST_HOME} XDG_CONFIG_HOME=${WURMBAHN_TEST_HOME}/.config
    XDG_DATA_HOME=${WURMBAHN_TEST_HOME}/.local/share XDG_CACHE_HOME=${WURMBAHN_TEST_HOME}/.cache
    XDG_STATE_HOME=${WURMBAHN_TEST_HOME}/.local/state XDG_RUNTIME_DIR=${runtime})

# wurmbahn_test_properties(TEST... TIMEOUT seconds [ENVIRONMENT VAR=value...])
function(wurmbahn_test_properties)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" TIMEOUT ENVIRONMENT)
  set_tests_properties(${arg_UNPARSED_ARGUMENTS}
                       PROPERTIES TIMEOUT ${arg_TIMEOUT}
                                  ENVIRONMENT "${WURMBAHN_TEST_ENVIRONMENT};${arg_ENVIRONMENT}")
endfunction()

# The same, with LABELS, for the tests that gtest_discover_tests finds in TARGET. Its own
# PROPERTIES cannot carry a list, so a script that CTest reads after the discovered tests sets
# them.
function(wurmbahn_discovered_test_properties target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TIMEOUT;LABELS" ENVIRONMENT)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake)
  file(GENERATE OUTPUT ${script}
       CONTENT "set_tests_properties(\${${target}_TESTS} PROPERTIES TIMEOUT ${arg_TIMEOUT} \
LABELS [==[${arg_LABELS}]==] ENVIRONMENT [==[${WURMBAHN_TEST_ENVIRONMENT};${arg_ENVIRONMENT}]==])\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
