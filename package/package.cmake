# Installed documentation, and the Debian package.
#
# `cmake --install build --prefix P` gives the programs in P/bin with the
# catalogues in P/lib/locale (so TOLVEXDIR=P), every manual page of man/,
# compressed, in P/share/man/man1 and the bash completions of both programs.  The Debian
# package (`cpack -G DEB` in the build tree) holds the tool and catalogues
# as one installation under /usr/lib/tallyrep, and as /usr/bin/tallyrep a
# launcher that sets TOLVEXDIR to that installation when it is unset; the
# other programs go to /usr/bin as they are.  It also takes every file that
# the other components install, the copyright file and the changelog, and
# its dependencies are computed from the shared libraries of what it holds.

# Manual pages show the version in their footer ("@TALLYREP_VERSION_TEXT@"
# in the page's .TH line); they are installed compressed, as Debian wants.
find_program(TALLYREP_GZIP gzip)
if(NOT TALLYREP_GZIP)
  message(FATAL_ERROR "gzip is needed to compress the manual pages")
endif()
set(TALLYREP_DOC_DIR ${PROJECT_BINARY_DIR}/doc)

# A copy of source (configured with the version) at output, and its
# compressed form output.gz.
function(tallyrep_compressed_copy source output)
  configure_file(${source} ${output} @ONLY)
  add_custom_command(OUTPUT ${output}.gz
    COMMAND ${TALLYREP_GZIP} -9nkf ${output}
    DEPENDS ${output})
endfunction()

file(GLOB TALLYREP_MAN_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.1)
set(TALLYREP_COMPRESSED_MAN_PAGES)
foreach(page ${TALLYREP_MAN_PAGES})
  get_filename_component(name ${page} NAME)
  tallyrep_compressed_copy(${page} ${TALLYREP_DOC_DIR}/man/${name})
  list(APPEND TALLYREP_COMPRESSED_MAN_PAGES ${TALLYREP_DOC_DIR}/man/${name}.gz)
endforeach()
install(FILES ${TALLYREP_COMPRESSED_MAN_PAGES} DESTINATION share/man/man1 COMPONENT docs)
install(FILES ${PROJECT_SOURCE_DIR}/completion/tallyrep
              ${PROJECT_SOURCE_DIR}/completion/tallyrep-view
              ${PROJECT_SOURCE_DIR}/completion/tallyrep-history
              ${PROJECT_SOURCE_DIR}/completion/tallyrep-diff
        DESTINATION share/bash-completion/completions COMPONENT docs)

set(CPACK_PACKAGE_CONTACT "tallyrep developers <tallyrep@tolvex.com>")
# The changelog's one entry is dated when the build is configured (or at
# SOURCE_DATE_EPOCH when that is set).
string(TIMESTAMP TALLYREP_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
tallyrep_compressed_copy(${PROJECT_SOURCE_DIR}/package/changelog.in
                         ${TALLYREP_DOC_DIR}/package/changelog)
add_custom_target(documentation ALL
  DEPENDS ${TALLYREP_COMPRESSED_MAN_PAGES} ${TALLYREP_DOC_DIR}/package/changelog.gz)
install(FILES ${TALLYREP_DOC_DIR}/package/changelog.gz ${PROJECT_SOURCE_DIR}/package/copyright
        DESTINATION share/doc/tallyrep COMPONENT package EXCLUDE_FROM_ALL)

set(TALLYREP_PACKAGE_HOME lib/tallyrep)
add_executable(tallyrep_launcher ${PROJECT_SOURCE_DIR}/package/launcher.cpp)
set_target_properties(tallyrep_launcher PROPERTIES
  OUTPUT_NAME tallyrep
  RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/launcher)
target_compile_definitions(tallyrep_launcher PRIVATE
  TALLYREP_LAUNCHER_HOME="../${TALLYREP_PACKAGE_HOME}")
install(TARGETS tallyrep_launcher RUNTIME DESTINATION bin
        COMPONENT package EXCLUDE_FROM_ALL)
install(TARGETS tallyrep RUNTIME DESTINATION ${TALLYREP_PACKAGE_HOME}/bin
        COMPONENT package EXCLUDE_FROM_ALL)
set(TALLYREP_PLAIN_PROGRAMS ${TALLYREP_PROGRAMS})
list(REMOVE_ITEM TALLYREP_PLAIN_PROGRAMS tallyrep)
install(TARGETS ${TALLYREP_PLAIN_PROGRAMS} RUNTIME DESTINATION bin
        COMPONENT package EXCLUDE_FROM_ALL)
install(FILES ${TALLYREP_QM_FILES} DESTINATION ${TALLYREP_PACKAGE_HOME}/lib/locale
        COMPONENT package EXCLUDE_FROM_ALL)

get_cmake_property(TALLYREP_COMPONENTS COMPONENTS)
list(REMOVE_ITEM TALLYREP_COMPONENTS tool)
set(CPACK_COMPONENTS_ALL ${TALLYREP_COMPONENTS})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tallyrep)
set(CPACK_PACKAGE_VENDOR "Tolvex")
set(CPACK_PACKAGE_VERSION ${TALLYREP_VERSION_TEXT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "C and Ada test report generator")
set(CPACK_PACKAGE_DESCRIPTION
  "tallyrep reads the results files (.rod) of C and Ada unit-test runs and
writes their reports (.xrd), graphic results, JUnit XML files and a run
summary; tallyrep-view turns reports and graphic results into browser pages;
tallyrep-history reads the run history that tallyrep --history records.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# A sanitizer build keeps its symbols: the leak suppressions name functions.
if(NOT TALLYREP_SANITIZE)
  set(CPACK_STRIP_FILES ON)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
