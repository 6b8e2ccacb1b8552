# Shared helpers for the project's targets.

# zendry_stage_program(<target> BIN|LIBEXEC): put a program where the install layout has it.
function(zendry_stage_program target where)
  if(where STREQUAL "BIN")
    set(dest ${ZENDRY_STAGE_BIN})
    set(idest bin)
  else()
    set(dest ${ZENDRY_STAGE_LIBEXEC})
    set(idest libexec/zendry)
  endif()
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${dest})
  install(TARGETS ${target} RUNTIME DESTINATION ${idest})
endfunction()

# zendry_sources(<var> <dir>): every .cpp/.hpp under a folder, picked up without editing lists.
function(zendry_sources var dir)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.hpp)
  set(${var} ${found} PARENT_SCOPE)
endfunction()
