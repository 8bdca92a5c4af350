# SPDX-License-Identifier: MIT
#
# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on the staged files of the Debian
# package, before the package is made from them. Adds what a Debian package
# carries beyond the install rules, so that lintian finds nothing to report:
#   - the program stripped as Debian's tools strip it (the symbols, and the
#     .comment and .note sections that name the compiler);
#   - the manual page compressed with gzip -9n (no name, no time stamp);
#   - /usr/share/doc/rastrel/copyright in the machine-readable format, made
#     from LICENSE;
#   - /usr/share/doc/rastrel/changelog.gz, one entry for this version, dated
#     as the manual page is;
#   - for the statically linked program, the lintian override that says it
#     is linked so on purpose.
# CMakeLists.txt passes the CPACK_RASTREL_* values in CPackConfig.cmake.

# Other generators (cpack -G TGZ, say) get the install rules' files alone.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(stage "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${stage}/share/doc/${CPACK_PACKAGE_NAME}")
set(page "${stage}/share/man/man1/rastrel.1")

if(NOT EXISTS "${page}")
  message(FATAL_ERROR "${page} is not among the staged files")
endif()
foreach(tool IN ITEMS GZIP STRIP)
  if(NOT CPACK_RASTREL_${tool})
    message(FATAL_ERROR "${tool} is needed to make the Debian package (gzip, and strip of binutils)")
  endif()
endforeach()

execute_process(COMMAND "${CPACK_RASTREL_STRIP}" --remove-section=.comment --remove-section=.note
  "${stage}/bin/rastrel" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "strip ${stage}/bin/rastrel failed: ${status}")
endif()

# gzip_file(FILE): FILE becomes FILE.gz, compressed as Debian wants it.
function(gzip_file file)
  execute_process(COMMAND "${CPACK_RASTREL_GZIP}" -9n "${file}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip -9n ${file} failed: ${status}")
  endif()
endfunction()

gzip_file("${page}")

# The copyright file: the holder line and the licence text of LICENSE, the
# text in the field layout of the format (each line indented by one space, an
# empty line written as " .").
file(STRINGS "${CPACK_RASTREL_SOURCE_DIR}/LICENSE" license_lines)
set(holder "")
set(text "")
foreach(line IN LISTS license_lines)
  if(holder STREQUAL "")
    if(line MATCHES "^Copyright \\(c\\) (.+)$")
      set(holder "${CMAKE_MATCH_1}")
    endif()
  elseif(line STREQUAL "")
    string(APPEND text " .\n")
  else()
    string(APPEND text " ${line}\n")
  endif()
endforeach()
string(REGEX REPLACE "^( \\.\n)+" "" text "${text}")
string(REGEX REPLACE "( \\.\n)+$" "" text "${text}")
if(holder STREQUAL "" OR text STREQUAL "")
  message(FATAL_ERROR "LICENSE holds no 'Copyright (c)' line followed by the licence text")
endif()

set(comment "")
if(CPACK_RASTREL_STATIC)
  set(comment "Comment: The program is linked statically with the GNU C library and the GNU
 C++ library, whose copyright and licences are in the libc6 and libstdc++6
 packages.
")
  if(CPACK_RASTREL_EMBEDDED_PACKAGES)
    string(APPEND comment " It also holds ${CPACK_RASTREL_EMBEDDED_NAMES}, whose copyright and
 licences are in the ${CPACK_RASTREL_EMBEDDED_PACKAGES} packages.
")
  endif()
endif()
file(WRITE "${doc}/copyright"
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${CPACK_PACKAGE_NAME}
Upstream-Contact: ${CPACK_DEBIAN_PACKAGE_MAINTAINER}
${comment}
Files: *
Copyright: ${holder}
License: MIT
${text}")

# The changelog entry takes its date from the manual page's title line
# (.TH RASTREL 1 "YYYY-MM-DD" "rastrel VERSION" ...), the release date.
file(STRINGS "${CPACK_RASTREL_SOURCE_DIR}/man/rastrel.1" title REGEX "^\\.TH ")
if(NOT title MATCHES "^\\.TH [^ ]+ 1 \"([0-9]+-[0-9]+-[0-9]+)\" \"rastrel ([^\"]+)\"")
  message(FATAL_ERROR "the title line of man/rastrel.1 holds no date and version: ${title}")
endif()
set(release_date "${CMAKE_MATCH_1}")
if(NOT CMAKE_MATCH_2 STREQUAL CPACK_PACKAGE_VERSION)
  message(FATAL_ERROR "man/rastrel.1 is of version ${CMAKE_MATCH_2}, the package of ${CPACK_PACKAGE_VERSION}")
endif()
set(ENV{LC_ALL} C)
execute_process(COMMAND date -u -R -d "${release_date} 00:00:00" OUTPUT_VARIABLE changelog_date
  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "date -u -R -d ${release_date} failed: ${status}")
endif()
file(WRITE "${doc}/changelog"
  "${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium

  * Release ${CPACK_PACKAGE_VERSION}.

 -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${changelog_date}
")
gzip_file("${doc}/changelog")

if(CPACK_RASTREL_STATIC)
  file(WRITE "${stage}/share/lintian/overrides/${CPACK_PACKAGE_NAME}"
    "# Linked statically on purpose: a static program starts in a fraction of the
# time a dynamically linked one needs, which is most of the cost of
# converting a small image.
${CPACK_PACKAGE_NAME}: statically-linked-binary [usr/bin/rastrel]
")
  # The format libraries' static archives, linked for the same reason.
  foreach(library IN LISTS CPACK_RASTREL_EMBEDDED)
    file(APPEND "${stage}/share/lintian/overrides/${CPACK_PACKAGE_NAME}"
      "${CPACK_PACKAGE_NAME}: embedded-library ${library} [usr/bin/rastrel]\n")
  endforeach()
endif()
