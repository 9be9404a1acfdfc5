# rousely_delay_load(<target> <dll>...)
# The named system DLLs are loaded at the first call into them instead of when the program
# starts: a tray program that only shows its icon never pays for the dialogs' common controls,
# COM or the wave-out API. MSVC has /DELAYLOAD; MinGW's ld has none, so dlltool makes a delay-load
# import library from the functions the ordinary import library lists, under the ordinary one's
# name in a folder searched first when this target links: every -l<dll> of the target and of the
# libraries it uses then takes the delay-load one.
set(_ROUSELY_DELAY_LIB_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/MakeDelayLib.cmake)

function(rousely_delay_load target)
  if(MSVC)
    foreach(dll IN LISTS ARGN)
      target_link_options(${target} PRIVATE /DELAYLOAD:${dll}.dll)
    endforeach()
    target_link_libraries(${target} PRIVATE delayimp)
    return()
  endif()
  if(NOT MINGW)
    return()
  endif()
  if(NOT CMAKE_DLLTOOL OR NOT CMAKE_NM)
    message(WARNING "no dlltool or nm: ${target} loads ${ARGN} at start")
    return()
  endif()
  foreach(dll IN LISTS ARGN)
    find_library(ROUSELY_IMPORT_LIB_${dll} NAMES ${dll})
    if(NOT ROUSELY_IMPORT_LIB_${dll})
      message(WARNING "no import library for ${dll}: ${target} loads it at start")
      continue()
    endif()
    set(out ${CMAKE_BINARY_DIR}/delayload/lib${dll}.a)
    if(NOT TARGET rousely_delay_${dll})
      add_custom_command(OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DDLLTOOL=${CMAKE_DLLTOOL} -DIMPORT_LIB=${ROUSELY_IMPORT_LIB_${dll}}
                -DDLL=${dll}.dll -DOUT=${out} -P ${_ROUSELY_DELAY_LIB_SCRIPT}
        DEPENDS ${ROUSELY_IMPORT_LIB_${dll}} ${_ROUSELY_DELAY_LIB_SCRIPT}
        COMMENT "Delay-load import library for ${dll}.dll"
        VERBATIM)
      add_custom_target(rousely_delay_${dll} DEPENDS ${out})
    endif()
    add_dependencies(${target} rousely_delay_${dll})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${out})
  endforeach()
  target_link_directories(${target} BEFORE PRIVATE ${CMAKE_BINARY_DIR}/delayload)
endfunction()
