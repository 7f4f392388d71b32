# Runs at install time, from the install rules of resources/: writes the systemd user unit
# with ExecStart naming the program where this install puts it, so that the prefix given to
# `cmake --install --prefix` (or CPack's) is the one the unit starts.
# Given: QV_UNIT_TEMPLATE, QV_UNIT_DIR and QV_BINDIR (each relative to the prefix unless
# absolute), QV_UNIT_SCRATCH (a directory this script may write in).
foreach(var QV_BINDIR QV_UNIT_DIR)
  if(IS_ABSOLUTE "${${var}}")
    set(${var}_FULL "${${var}}")
  else()
    set(${var}_FULL "${CMAKE_INSTALL_PREFIX}/${${var}}")
  endif()
endforeach()

file(READ "${QV_UNIT_TEMPLATE}" qv_unit)
string(REPLACE "@QV_INSTALLED_BINARY@" "${QV_BINDIR_FULL}/quorvandelith" qv_unit "${qv_unit}")
# A directory of its own: two installs of one build tree may run at once.
string(RANDOM LENGTH 12 qv_unit_tag)
set(qv_unit_dir "${QV_UNIT_SCRATCH}/unit-${qv_unit_tag}")
file(WRITE "${qv_unit_dir}/quorvandelith.service" "${qv_unit}")
file(INSTALL DESTINATION "${QV_UNIT_DIR_FULL}" TYPE FILE
     FILES "${qv_unit_dir}/quorvandelith.service")
file(REMOVE_RECURSE "${qv_unit_dir}")
