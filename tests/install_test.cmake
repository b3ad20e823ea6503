# Installs the build into a fresh prefix and checks what lands there: every expected file,
# the window's link, and an installed tarnwick-scan writing into the data folder with the
# installed template. Run by ctest with BUILD_DIR, EXPECTED, SHARE_DIR and BIN_DIR set.
cmake_minimum_required(VERSION 3.25)
set(prefix ${BUILD_DIR}/install-test)
file(REMOVE_RECURSE ${prefix})

execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${code}):\n${out}\n${err}")
endif()

set(missing)
foreach(file IN LISTS EXPECTED)
  if(NOT EXISTS ${prefix}/${file} OR IS_DIRECTORY ${prefix}/${file})
    list(APPEND missing ${file})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "Not installed: ${missing}")
endif()

# Nothing stray: every installed file is one the list names.
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${prefix} ${prefix}/*)
set(stray)
foreach(file IN LISTS installed)
  if(NOT file IN_LIST EXPECTED)
    list(APPEND stray ${file})
  endif()
endforeach()
if(stray)
  message(FATAL_ERROR "Installed but not expected: ${stray}")
endif()

# Debian's doc folder: the licence in the machine-readable copyright format, MIT as LICENSE
# says, and a changelog in Debian's format, compressed.
set(doc ${prefix}/share/doc/tarnwick)
file(STRINGS ${doc}/copyright copyright)
list(GET copyright 0 first)
if(NOT first STREQUAL "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
   OR NOT "License: MIT" IN_LIST copyright)
  message(FATAL_ERROR "share/doc/tarnwick/copyright is not a machine-readable MIT copyright")
endif()
execute_process(COMMAND gzip -dc ${doc}/changelog.gz OUTPUT_VARIABLE changelog RESULT_VARIABLE code)
if(NOT code EQUAL 0 OR NOT changelog MATCHES "^tarnwick \\([0-9.]+\\) [a-z]+; urgency=[a-z]+\n"
   OR NOT changelog MATCHES "\n -- [^<]+ <[^>]+>  [A-Z][a-z][a-z], [0-9]+ [A-Z][a-z][a-z] [0-9]+ ")
  message(FATAL_ERROR "share/doc/tarnwick/changelog.gz is not a Debian changelog:\n${changelog}")
endif()

# The daily scan's unit starts the scanner where this install put it.
file(STRINGS ${prefix}/lib/systemd/user/tarnwick-scan@.service exec REGEX "^ExecStart=")
if(NOT exec STREQUAL "ExecStart=${prefix}/${BIN_DIR}/tarnwick-scan --keep \${TARNWICK_KEEP} -- %f")
  message(FATAL_ERROR "tarnwick-scan@.service starts another program: ${exec}")
endif()

# The man pages say what the programs do: the scanner's synopsis is whole and names --top,
# examples keep their quotes, the window's page tells of its tabs and names its peers.
function(man_page name out)
  execute_process(COMMAND gzip -dc ${prefix}/share/man/man1/${name}.1.gz OUTPUT_VARIABLE text
                  RESULT_VARIABLE code)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "${name}.1.gz cannot be read")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
if(EXISTS ${prefix}/share/man/man1/tarnwick-scan.1.gz)
  man_page(tarnwick-scan scan)
  string(REGEX MATCH "\\.SH SYNOPSIS\n.*\\.SH DESCRIPTION" synopsis "${scan}")
  string(REGEX MATCH "\\.SH DESCRIPTION\n[^\n]*" description "${scan}")
  if(NOT synopsis MATCHES "top" OR description MATCHES "exclude-from")
    message(FATAL_ERROR "tarnwick-scan(1)'s synopsis is not whole: ${synopsis} | ${description}")
  endif()
  man_page(tarnwick-diff diff)
  # A quote in a macro line's argument is eaten by troff: the example is plain text.
  if(NOT diff MATCHES "\"2026-11-01 18-30-00.sqlite3\"" OR diff MATCHES "\n\\.B[RI]? [^\n]*\"")
    message(FATAL_ERROR "tarnwick-diff(1)'s example lost its quotes")
  endif()
  man_page(tarnwick-find find)
  if(NOT find MATCHES "\"2026-12-01 18-30-00.sqlite3\"" OR NOT find MATCHES "older-than")
    message(FATAL_ERROR "tarnwick-find(1) lost its example or its options")
  endif()
endif()
if(EXISTS ${prefix}/share/man/man1/tarnwick.1.gz)
  man_page(tarnwick window)
  foreach(says "\\.B Treemap" "\\.B Changes" "\\.B Files" "Stop scan" "\\.BR tarnwick-diff \\(1\\)")
    if(NOT window MATCHES "${says}")
      message(FATAL_ERROR "tarnwick(1) does not say ${says}")
    endif()
  endforeach()
endif()

# bin/tarnwick leads to the window's file by a relative link, so the prefix can move.
if(EXISTS ${prefix}/${BIN_DIR}/tarnwick)
  if(NOT IS_SYMLINK ${prefix}/${BIN_DIR}/tarnwick)
    message(FATAL_ERROR "${BIN_DIR}/tarnwick is not a link")
  endif()
  file(READ_SYMLINK ${prefix}/${BIN_DIR}/tarnwick target)
  if(IS_ABSOLUTE ${target})
    message(FATAL_ERROR "${BIN_DIR}/tarnwick leads to an absolute path: ${target}")
  endif()
endif()

# Installed, the scanner writes into $XDG_DATA_HOME/tarnwick, made on the spot, from the
# template in share/tarnwick.
set(tree ${prefix}/test-tree)
file(WRITE ${tree}/sub/a "aaa")
file(WRITE ${tree}/b "bb")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env XDG_DATA_HOME=${prefix}/data
          ${prefix}/${BIN_DIR}/tarnwick-scan ${tree}
  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "installed tarnwick-scan failed (${code}): ${err}")
endif()
if(NOT out MATCHES "^${prefix}/data/tarnwick/[0-9-]+ [0-9-]+\\.sqlite3$" OR NOT EXISTS ${out})
  message(FATAL_ERROR "installed tarnwick-scan wrote ${out}, not into ${prefix}/data/tarnwick")
endif()
if(NOT EXISTS ${prefix}/${SHARE_DIR}/Tarnwick.empty.sqlite3)
  message(FATAL_ERROR "the template is missing from ${SHARE_DIR}")
endif()

# The window started from bin/tarnwick makes the same data folder for its list.
if(EXISTS ${prefix}/${BIN_DIR}/tarnwick)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen XDG_DATA_HOME=${prefix}/window-data
            ${prefix}/${BIN_DIR}/tarnwick
    TIMEOUT 5 RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT IS_DIRECTORY ${prefix}/window-data/tarnwick)
    message(FATAL_ERROR "the installed window made no ${prefix}/window-data/tarnwick (${code}): ${err}")
  endif()
endif()

file(REMOVE_RECURSE ${prefix})
