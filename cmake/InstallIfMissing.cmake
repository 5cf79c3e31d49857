# Helpers of the install step (run by `cmake --install`, not at configure time).

# Installs each file into dir unless a file of that name is there already.
function(kestoval_install_if_missing dir files)
  string(REGEX REPLACE "/$" "" dir "${dir}")
  foreach(f IN LISTS files)
    get_filename_component(name "${f}" NAME)
    if(EXISTS "$ENV{DESTDIR}${dir}/${name}")
      message(STATUS "Kept: $ENV{DESTDIR}${dir}/${name}")
    else()
      file(INSTALL DESTINATION "${dir}" TYPE FILE FILES "${f}")
    endif()
  endforeach()
endfunction()

# The server user appends to the hourly log. Ownership is given only on a real
# install by root; a staged tree leaves that to the package's postinst.
function(kestoval_install_log_dir dir user)
  string(REGEX REPLACE "/$" "" dir "${dir}")
  file(MAKE_DIRECTORY "$ENV{DESTDIR}${dir}")
  if("$ENV{DESTDIR}" STREQUAL "")
    execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(uid STREQUAL "0")
      execute_process(COMMAND chown "${user}:" "${dir}" RESULT_VARIABLE rc)
      if(NOT rc EQUAL 0)
        message(WARNING "Could not give ${dir} to ${user}: the module cannot write its log")
      endif()
    else()
      message(STATUS "Not root: make ${dir} writable by ${user} yourself")
    endif()
  endif()
endfunction()
