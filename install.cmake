# `cmake --install` and the Debian package: programs, template, desktop entry, icons,
# AppStream metainfo and man pages. Included last, once every program's target exists.
include(GNUInstallDirs)

set(TARNWICK_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/tarnwick)
set(TARNWICK_APPSTREAM_ID org.tarnwick.Tarnwick)
set(TARNWICK_CONTACT "The Tarnwick team <maintainers@users.noreply.c-seed-b3c8fc15.example>")

# The command-line programs, installed to bin/ when their target exists: one line each.
set(TARNWICK_COMMANDS
  tarnwick-scan
  tarnwick-diff
  tarnwick-find
)

# Every program finds the installed share/tarnwick from its own folder.
function(tarnwick_share_from target destination)
  file(RELATIVE_PATH way /${destination} /${TARNWICK_SHARE_DIR})
  target_compile_definitions(${target} PRIVATE TARNWICK_SHARE_FROM_PROGRAM="${way}")
endfunction()

# What an install must hold, relative to the prefix; the install test checks it.
set(TARNWICK_INSTALLED_FILES)

install(FILES ${TEMPLATE_DB} DESTINATION ${TARNWICK_SHARE_DIR})
list(APPEND TARNWICK_INSTALLED_FILES ${TARNWICK_SHARE_DIR}/Tarnwick.empty.sqlite3)

find_program(HELP2MAN_EXECUTABLE help2man)
find_program(GZIP_EXECUTABLE gzip REQUIRED)
set(TARNWICK_MAN_DIR ${CMAKE_INSTALL_MANDIR}/man1)
set(TARNWICK_MAN_PAGES)
set(TARNWICK_APPSTREAM_BINARIES "")

foreach(program IN LISTS TARNWICK_COMMANDS)
  if(NOT TARGET ${program})
    continue()
  endif()
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  tarnwick_share_from(${program} ${CMAKE_INSTALL_BINDIR})
  list(APPEND TARNWICK_INSTALLED_FILES ${CMAKE_INSTALL_BINDIR}/${program})
  string(APPEND TARNWICK_APPSTREAM_BINARIES "    <binary>${program}</binary>\n")
  if(NOT HELP2MAN_EXECUTABLE)
    continue()
  endif()
  # The page is made from the program's own --help and --version, plus the sections of
  # resources/man/<program>.h2m (or the shared ones when it has none).
  set(include ${CMAKE_SOURCE_DIR}/resources/man/${program}.h2m)
  set(name_option)
  if(NOT EXISTS ${include})
    set(include ${CMAKE_SOURCE_DIR}/resources/man/common.h2m)
    set(name_option "--name=a command-line program of Tarnwick, the disk usage recorder")
  endif()
  set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND ${HELP2MAN_EXECUTABLE} --no-info --section=1 --source=Tarnwick ${name_option}
            --include=${include} --output=${page} $<TARGET_FILE:${program}>
    COMMAND ${GZIP_EXECUTABLE} -9nf ${page}
    DEPENDS ${program} ${include}
    COMMENT "Making the man page of ${program}"
    VERBATIM)
  list(APPEND TARNWICK_MAN_PAGES ${page}.gz)
endforeach()
if(NOT HELP2MAN_EXECUTABLE)
  message(STATUS "help2man not found: the command-line programs' man pages are left out "
                 "(scripts/setup installs it)")
endif()

if(TARGET Tarnwick)
  # The window's file keeps the name Tarnwick, which its message boxes take their caption
  # from; it lies in a folder of its own, and bin/tarnwick leads to it.
  set(window_dir ${CMAKE_INSTALL_LIBEXECDIR}/tarnwick)
  install(TARGETS Tarnwick RUNTIME DESTINATION ${window_dir})
  tarnwick_share_from(Tarnwick ${window_dir})
  file(RELATIVE_PATH window_link /${CMAKE_INSTALL_BINDIR} /${window_dir}/Tarnwick)
  install(CODE "
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tarnwick\")
    message(STATUS \"Installing: \${link} -> ${window_link}\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(CREATE_LINK \"${window_link}\" \"\${link}\" SYMBOLIC)")
  list(APPEND TARNWICK_INSTALLED_FILES ${window_dir}/Tarnwick ${CMAKE_INSTALL_BINDIR}/tarnwick)

  install(FILES resources/tarnwick.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  list(APPEND TARNWICK_INSTALLED_FILES ${CMAKE_INSTALL_DATADIR}/applications/tarnwick.desktop)

  file(GLOB icon_pngs ${CMAKE_SOURCE_DIR}/resources/icons/tarnwick-*.png)
  foreach(png IN LISTS icon_pngs)
    string(REGEX REPLACE ".*tarnwick-([0-9]+)\\.png$" "\\1" size ${png})
    set(icon_dir ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    install(FILES ${png} DESTINATION ${icon_dir} RENAME tarnwick.png)
    list(APPEND TARNWICK_INSTALLED_FILES ${icon_dir}/tarnwick.png)
  endforeach()
  set(icon_dir ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES resources/icons/tarnwick.svg DESTINATION ${icon_dir})
  list(APPEND TARNWICK_INSTALLED_FILES ${icon_dir}/tarnwick.svg)

  set(metainfo ${CMAKE_BINARY_DIR}/${TARNWICK_APPSTREAM_ID}.metainfo.xml)
  configure_file(resources/tarnwick.metainfo.xml.in ${metainfo} @ONLY)
  install(FILES ${metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  list(APPEND TARNWICK_INSTALLED_FILES
       ${CMAKE_INSTALL_DATADIR}/metainfo/${TARNWICK_APPSTREAM_ID}.metainfo.xml)

  set(page ${CMAKE_BINARY_DIR}/man/tarnwick.1)
  configure_file(resources/man/tarnwick.1.in ${page} @ONLY)
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND ${GZIP_EXECUTABLE} -9nc ${page} > ${page}.gz
    DEPENDS ${page}
    COMMENT "Compressing the window's man page")
  list(APPEND TARNWICK_MAN_PAGES ${page}.gz)
endif()

# Scans on a schedule: systemd user units, in the folder the user manager reads below the
# prefix (/usr/lib/systemd/user for the package). Their ExecStart names the scanner where it
# is installed, so the prefix is the one of the install (--prefix, the package's /usr), not
# the one configured.
if(TARGET tarnwick-scan)
  set(TARNWICK_USER_UNIT_DIR lib/systemd/user)
  set(units ${CMAKE_BINARY_DIR}/systemd)
  install(CODE "
    set(TARNWICK_SCAN_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tarnwick-scan\")
    configure_file(\"${CMAKE_SOURCE_DIR}/resources/systemd/tarnwick-scan@.service.in\"
                   \"${units}/tarnwick-scan@.service\" @ONLY)")
  install(FILES ${units}/tarnwick-scan@.service resources/systemd/tarnwick-scan@.timer
          DESTINATION ${TARNWICK_USER_UNIT_DIR})
  list(APPEND TARNWICK_INSTALLED_FILES ${TARNWICK_USER_UNIT_DIR}/tarnwick-scan@.service
       ${TARNWICK_USER_UNIT_DIR}/tarnwick-scan@.timer)
endif()

# What Debian asks of every package in its doc folder: the licence in the machine-readable
# copyright format (made from LICENSE) and the changelog, compressed.
set(TARNWICK_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/tarnwick)
file(READ ${CMAKE_SOURCE_DIR}/LICENSE license)
string(REGEX REPLACE "^[^\n]*\n\n[^\n]*\n\n" "" license "${license}")
string(REGEX REPLACE "\n+$" "" license "${license}")
string(REPLACE "\n\n" "\n.\n" license "${license}")
string(REPLACE "\n" "\n " TARNWICK_LICENSE_TEXT " ${license}")
set(CPACK_PACKAGE_CONTACT ${TARNWICK_CONTACT})
configure_file(resources/doc/copyright.in ${CMAKE_BINARY_DIR}/doc/copyright @ONLY)
configure_file(resources/doc/changelog.in ${CMAKE_BINARY_DIR}/doc/changelog @ONLY)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/doc/changelog.gz
  COMMAND ${GZIP_EXECUTABLE} -9nc ${CMAKE_BINARY_DIR}/doc/changelog > ${CMAKE_BINARY_DIR}/doc/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog
  COMMENT "Compressing the changelog")
add_custom_target(doc_files ALL DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/doc/copyright ${CMAKE_BINARY_DIR}/doc/changelog.gz
        DESTINATION ${TARNWICK_DOC_DIR})
list(APPEND TARNWICK_INSTALLED_FILES ${TARNWICK_DOC_DIR}/copyright ${TARNWICK_DOC_DIR}/changelog.gz)

add_custom_target(man_pages ALL DEPENDS ${TARNWICK_MAN_PAGES})
install(FILES ${TARNWICK_MAN_PAGES} DESTINATION ${TARNWICK_MAN_DIR})
foreach(page IN LISTS TARNWICK_MAN_PAGES)
  get_filename_component(name ${page} NAME)
  list(APPEND TARNWICK_INSTALLED_FILES ${TARNWICK_MAN_DIR}/${name})
endforeach()

# The install into a fresh prefix, and the validators where they are installed.
if(TARNWICK_TESTS)
  add_test(NAME install_layout
           COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}
                   "-DEXPECTED=${TARNWICK_INSTALLED_FILES}"
                   -DSHARE_DIR=${TARNWICK_SHARE_DIR} -DBIN_DIR=${CMAKE_INSTALL_BINDIR}
                   -P ${CMAKE_SOURCE_DIR}/tests/install_test.cmake)
  # The units as installed, but starting the build's scanner, which verify wants to exist.
  if(TARGET tarnwick-scan)
    add_test(NAME systemd_units_valid
             COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
                     -DWORK_DIR=${CMAKE_BINARY_DIR}/systemd-test
                     -DSCAN_PROGRAM=$<TARGET_FILE:tarnwick-scan>
                     -P ${CMAKE_SOURCE_DIR}/tests/systemd_units_test.cmake)
    set_tests_properties(systemd_units_valid PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED:")
  endif()
  find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
  if(DESKTOP_FILE_VALIDATE AND TARGET Tarnwick)
    add_test(NAME desktop_entry_valid
             COMMAND ${DESKTOP_FILE_VALIDATE} ${CMAKE_SOURCE_DIR}/resources/tarnwick.desktop)
  endif()
  find_program(APPSTREAMCLI appstreamcli)
  if(APPSTREAMCLI AND TARGET Tarnwick)
    add_test(NAME metainfo_valid COMMAND ${APPSTREAMCLI} validate --no-net ${metainfo})
  endif()
endif()

# The Debian package: scripts/package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tarnwick team")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "record how storage is used under a folder and browse it")
# Lines of at most 80 characters, as Debian's tools read them.
set(CPACK_PACKAGE_DESCRIPTION
    "Tarnwick scans a folder tree into a snapshot, an SQLite file with one row
per folder and file and each folder's totals, and shows a snapshot one folder
at a time in a grid and in pie charts by size, file count and folder count.
The Treemap tab draws the folder's whole subtree as tiles sized by their bytes
and coloured by type; the Changes tab compares the folder with another
snapshot of it, and charts its size over time. tarnwick-scan writes the same
snapshots without a window, tarnwick-diff prints what changed between two,
and tarnwick-find lists the largest files, folders and file types in one.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its platform plugins at run time, where the library scan cannot see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_STRIP_FILES ON)
include(CPack)
