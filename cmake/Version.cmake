# SPDX-License-Identifier: MIT
# The version is the one in project(). The changelog's newest entry must be that version; its
# date is the release date that the metainfo and the manual page show.
file(STRINGS ${PROJECT_SOURCE_DIR}/data/debian/changelog changelog)
list(GET changelog 0 newest)
if(NOT newest MATCHES "^wurmbahn \\(([^)]*)\\) " OR NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "data/debian/changelog: the newest entry is not version "
                      "${PROJECT_VERSION}: ${newest}")
endif()
list(FILTER changelog INCLUDE REGEX "^ -- ")
list(GET changelog 0 trailer)
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
if(trailer MATCHES ", ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ")
  set(year ${CMAKE_MATCH_3})
  math(EXPR day "${CMAKE_MATCH_1} + 100")
  list(FIND months ${CMAKE_MATCH_2} month)
endif()
if(NOT DEFINED year OR month EQUAL -1)
  message(FATAL_ERROR "data/debian/changelog: no date in the newest entry: ${trailer}")
endif()
# 101 to 131 and 101 to 112: the last two digits are the day's and the month's.
math(EXPR month "${month} + 101")
string(SUBSTRING ${day} 1 2 day)
string(SUBSTRING ${month} 1 2 month)
set(WURMBAHN_RELEASE_DATE ${year}-${month}-${day})

configure_file(${CMAKE_CURRENT_LIST_DIR}/Version.h.in ${PROJECT_BINARY_DIR}/generated/Version.h
               @ONLY)
add_library(wurmbahn_version INTERFACE)
target_include_directories(wurmbahn_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
