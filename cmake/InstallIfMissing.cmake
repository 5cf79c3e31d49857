# Helpers of the install step (run by `cmake --install`, not at configure time).

# How the install runs: STAGED below DESTDIR, which leaves ownership to the
# package's postinst; ROOT, a real install that gives it; USER, a real install
# that cannot.
function(kestoval_install_kind out)
  if(NOT "$ENV{DESTDIR}" STREQUAL "")
    set(${out} STAGED PARENT_SCOPE)
    return()
  endif()
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(uid STREQUAL "0")
    set(${out} ROOT PARENT_SCOPE)
  else()
    set(${out} USER PARENT_SCOPE)
  endif()
endfunction()

# Installs each file into dir unless a file of that name is there already;
# further arguments are the permissions of a new file (default: the source's).
function(kestoval_install_if_missing dir files)
  string(REGEX REPLACE "/$" "" dir "${dir}")
  set(permissions)
  if(ARGN)
    set(permissions FILE_PERMISSIONS ${ARGN})
  endif()
  foreach(f IN LISTS files)
    get_filename_component(name "${f}" NAME)
    if(EXISTS "$ENV{DESTDIR}${dir}/${name}")
      message(STATUS "Kept: $ENV{DESTDIR}${dir}/${name}")
    else()
      file(INSTALL DESTINATION "${dir}" TYPE FILE FILES "${f}" ${permissions})
    endif()
  endforeach()
endfunction()

# kestoval.ini holds the key from which every command digest is made: root
# owns it, the server's group reads it, nobody else may. An operator's file
# keeps its text, and the modes where they are stricter already; a group other
# than root's is the operator's choice and stays too.
function(kestoval_install_key_file dir file group)
  kestoval_install_if_missing("${dir}" "${file}" OWNER_READ OWNER_WRITE GROUP_READ)
  string(REGEX REPLACE "/$" "" dir "${dir}")
  get_filename_component(name "${file}" NAME)
  set(path "$ENV{DESTDIR}${dir}/${name}")
  # Takes away every permission beyond rw-r-----, never adds one.
  execute_process(COMMAND chmod u-xs,g-wxs,o-rwxt "${path}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(WARNING "Could not restrict the modes of ${path}: other users may read the operator's key")
  endif()
  kestoval_install_kind(kind)
  if(kind STREQUAL "USER")
    message(STATUS "Not root: give ${path} to root and the group ${group} yourself")
  elseif(kind STREQUAL "ROOT")
    execute_process(COMMAND stat -c %g "${path}" OUTPUT_VARIABLE gid OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(gid STREQUAL "0")
      execute_process(COMMAND chgrp "${group}" "${path}" RESULT_VARIABLE rc)
      if(NOT rc EQUAL 0)
        message(WARNING "Could not give ${path} to the group ${group}: the module cannot read its settings")
      endif()
    endif()
  endif()
endfunction()

# The server user appends to the hourly log.
function(kestoval_install_log_dir dir user)
  string(REGEX REPLACE "/$" "" dir "${dir}")
  file(MAKE_DIRECTORY "$ENV{DESTDIR}${dir}")
  kestoval_install_kind(kind)
  if(kind STREQUAL "ROOT")
    execute_process(COMMAND chown "${user}:" "${dir}" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(WARNING "Could not give ${dir} to ${user}: the module cannot write its log")
    endif()
  elseif(kind STREQUAL "USER")
    message(STATUS "Not root: make ${dir} writable by ${user} yourself")
  endif()
endfunction()
