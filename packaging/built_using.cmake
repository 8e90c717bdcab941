# cpack's post-build script: writes Built-Using, which cpack's control file
# has no field for, into each Debian package it made. Reads
# CPACK_PASSWRD1_BUILT_USING (the source packages of the static archives
# linked in) and CPACK_PACKAGE_FILES.
find_program(DPKG_DEB dpkg-deb REQUIRED)
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  set(tree "${deb}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND "${DPKG_DEB}" --raw-extract "${deb}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  file(READ "${tree}/DEBIAN/control" control)
  # After Architecture, where the alphabetical order cpack writes the
  # fields in puts it.
  string(REGEX REPLACE "(^|\n)(Architecture: [^\n]*\n)" "\\1\\2Built-Using: ${CPACK_PASSWRD1_BUILT_USING}\n"
    with_built_using "${control}")
  if(with_built_using STREQUAL control OR control MATCHES "(^|\n)Built-Using:")
    message(FATAL_ERROR "Built-Using: the control file of ${deb} has no Architecture field, or one already")
  endif()
  file(WRITE "${tree}/DEBIAN/control" "${with_built_using}")
  # SOURCE_DATE_EPOCH, when set, gives the time stamps, as it gave cpack's.
  execute_process(COMMAND "${DPKG_DEB}" --root-owner-group -Zgzip --build "${tree}" "${deb}"
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
endforeach()
