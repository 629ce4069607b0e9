# qb_delay_load(target dll...): the target loads each named system DLL on its first call into
# it, not when the target itself is loaded. No source changes: the target is linked against
# delay-import libraries (dlltool --output-delaylib) made from MinGW's own import libraries,
# found ahead of those by the same names (crypt32, secur32, ...), so every `-lcrypt32` of the
# target's link line, its static libraries' included, takes the delay-import one. A DLL that
# cannot be loaded then raises an exception at the first call instead of failing the load: use
# it only for DLLs every Windows has. Data exports cannot be delay-loaded and are left out.
#
# GNU ld (2.40) drops the code of an import library's member that was pulled in only for its
# pointer (__imp__Name@8, what a dllimport call uses) and not for its thunk (_Name@8). In a
# delay-import library that code is what the pointer starts out at: dropped, the first call
# jumps to 0. So a linker script naming every thunk comes first on the link line: each member
# is then pulled in for its thunk and keeps its code (about 40 bytes for every function of the
# DLL, used or not).
#
# Run as a script (cmake -P) it makes one delay-import library and that linker script: -DNM=
# -DDLLTOOL= -DIMPORT=<MinGW import library> -DOUT=<library to write> -DKEEP=<script to write>.

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.17)
  execute_process(COMMAND ${DLLTOOL} --identify ${IMPORT} --identify-strict
                  OUTPUT_VARIABLE DLL OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(failed OR NOT DLL)
    message(FATAL_ERROR "${IMPORT} is not the import library of one DLL")
  endif()
  execute_process(COMMAND ${NM} ${IMPORT} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${NM} ${IMPORT} failed")
  endif()
  # A function has an import pointer (__imp__Name@8) and a code thunk (_Name@8); data has only
  # the pointer. x86-64 names have no leading underscore (__imp_Name, Name): -DUNDERSCORE=
  # says which.
  if(NOT DEFINED UNDERSCORE)
    set(UNDERSCORE "_")
  endif()
  string(REGEX MATCHALL "[ \t]I __imp_${UNDERSCORE}[^\r\n]+" pointers "${symbols}")
  string(REGEX MATCHALL "[ \t]T ${UNDERSCORE}[^\r\n]+" thunks "${symbols}")
  set(code "")
  foreach(thunk ${thunks})
    string(REGEX REPLACE "^[ \t]T ${UNDERSCORE}" "" name "${thunk}")
    list(APPEND code "${name}")
  endforeach()
  set(def "LIBRARY \"${DLL}\"\nEXPORTS\n")
  set(keep "EXTERN(\n")
  set(seen "")
  foreach(pointer ${pointers})
    string(REGEX REPLACE "^[ \t]I __imp_${UNDERSCORE}" "" name "${pointer}")
    if(name IN_LIST code AND NOT name IN_LIST seen)
      list(APPEND seen "${name}")
      string(APPEND def "  ${name}\n")
      string(APPEND keep "  \"${UNDERSCORE}${name}\"\n")
    endif()
  endforeach()
  if(NOT seen)
    message(FATAL_ERROR "no functions found in ${IMPORT}")
  endif()
  file(WRITE ${OUT}.def "${def}")
  file(WRITE ${KEEP} "${keep})\n")
  execute_process(COMMAND ${DLLTOOL} --kill-at --input-def ${OUT}.def --dllname ${DLL}
                          --output-delaylib ${OUT}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${DLLTOOL} could not make ${OUT}")
  endif()
  return()
endif()

function(qb_delay_load target)
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/${target}-delay-load)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(underscore "")
  else()
    set(underscore "_")
  endif()
  set(made "")
  # A library left from an earlier list would still be found by its name and taken; the ones
  # still listed stay, so that configuring again links nothing again.
  set(listed "")
  foreach(dll ${ARGN})
    string(TOLOWER "${dll}" name)
    string(REGEX REPLACE "\\.dll$" "" name "${name}")
    list(APPEND listed lib${name})
  endforeach()
  file(GLOB earlier ${folder}/lib*)
  foreach(file ${earlier})
    get_filename_component(base ${file} NAME)
    string(REGEX REPLACE "(-thunks\\.ld|\\.a\\.def|\\.a)$" "" base "${base}")
    if(NOT base IN_LIST listed)
      file(REMOVE ${file})
    endif()
  endforeach()
  foreach(dll ${ARGN})
    string(TOLOWER "${dll}" name)
    string(REGEX REPLACE "\\.dll$" "" name "${name}")
    find_library(QB_IMPORT_${name} NAMES lib${name}.a)
    if(NOT QB_IMPORT_${name})
      message(FATAL_ERROR "qb_delay_load: no import library lib${name}.a")
    endif()
    set(out ${folder}/lib${name}.a)
    set(keep ${folder}/lib${name}-thunks.ld)
    add_custom_command(OUTPUT ${out} ${keep}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
      COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DDLLTOOL=${CMAKE_DLLTOOL}
              -DIMPORT=${QB_IMPORT_${name}} -DOUT=${out} -DKEEP=${keep}
              -DUNDERSCORE=${underscore}
              -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
      DEPENDS ${QB_IMPORT_${name}} ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
      COMMENT "Delay-import library of ${name}.dll for ${target}")
    list(APPEND made ${out} ${keep})
    # Link options come before the objects and libraries on the link line.
    target_link_options(${target} PRIVATE ${keep})
  endforeach()
  add_custom_target(${target}_delay_load DEPENDS ${made})
  add_dependencies(${target} ${target}_delay_load)
  # Searched ahead of the toolchain's own library folder; the target links again when one of
  # the libraries is made anew.
  target_link_directories(${target} BEFORE PRIVATE ${folder})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${made})
endfunction()
