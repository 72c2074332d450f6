# Installed documentation, and the Debian package.
#
# `cmake --install build --prefix P` gives the tool in P/bin with its
# catalogues in P/lib/locale (so TOLVEXDIR=P), every manual page of man/
# in P/share/man/man1 and the bash completions of both programs.  The Debian package
# (`cpack -G DEB` in the build tree) holds the same tool and catalogues as
# one installation under /usr/lib/tallyrep, and as /usr/bin/tallyrep a
# launcher that sets TOLVEXDIR to that installation when it is unset.  It
# also takes every other program and file that the build installs (the
# components other than "tool"), and its dependencies are computed from
# the shared libraries of what it holds.

file(GLOB TALLYREP_MAN_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.1)
install(FILES ${TALLYREP_MAN_PAGES} DESTINATION share/man/man1 COMPONENT docs)
install(FILES ${PROJECT_SOURCE_DIR}/completion/tallyrep
              ${PROJECT_SOURCE_DIR}/completion/tallyrep-view
        DESTINATION share/bash-completion/completions COMPONENT docs)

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
set(CPACK_PACKAGE_CONTACT "tallyrep maintainers <tallyrep@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "C and Ada test report generator")
set(CPACK_PACKAGE_DESCRIPTION
  "Reads the results files (.rod) of C and Ada unit-test runs and writes their reports (.xrd), graphic results, JUnit XML files and a run summary.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# A sanitizer build keeps its symbols: the leak suppressions name functions.
if(NOT TALLYREP_SANITIZE)
  set(CPACK_STRIP_FILES ON)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
