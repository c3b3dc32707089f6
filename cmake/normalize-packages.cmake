# Run by cpack after it has written the packages: the .zip and .tar.gz are
# written again with their members in name order, owned by root, of mode
# 644 or 755, and dated by SOURCE_DATE_EPOCH, so that they are the same on
# every build of one commit. The Debian generator does as much itself.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.(zip|tar\\.gz)$")
    if(NOT VARLOOM_PYTHON)
      message(FATAL_ERROR "Python 3 is needed to write ${package} reproducibly")
    endif()
    execute_process(
      COMMAND ${VARLOOM_PYTHON} ${VARLOOM_SOURCE_DIR}/scripts/normalize_archive.py ${package}
              ${VARLOOM_SOURCE_DATE_EPOCH}
      RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "could not normalize ${package}")
    endif()
  endif()
endforeach()
