# Links every program of the external tools prefix (installed by scripts/setup-tools) into the stage's
# libexec folder, beside the worker, where it looks for them first. Runs on every build, so tools
# installed after configuring are picked up. The same file is the script the target runs (-P).
if(CMAKE_SCRIPT_MODE_FILE)
  if(NOT IS_DIRECTORY "${TOOLS_BIN}")
    message(WARNING "No external tools in ${TOOLS_BIN}: run scripts/setup to install them.")
    return()
  endif()
  file(MAKE_DIRECTORY "${STAGE_LIBEXEC}")
  # Links left from tools that are gone.
  file(GLOB staged LIST_DIRECTORIES false "${STAGE_LIBEXEC}/*")
  foreach(link ${staged})
    if(IS_SYMLINK "${link}")
      file(READ_SYMLINK "${link}" target)
      if(target MATCHES "^${TOOLS_BIN}/" AND NOT EXISTS "${target}")
        file(REMOVE "${link}")
      endif()
    endif()
  endforeach()
  file(GLOB programs LIST_DIRECTORIES false "${TOOLS_BIN}/*")
  foreach(program ${programs})
    get_filename_component(name "${program}" NAME)
    set(link "${STAGE_LIBEXEC}/${name}")
    if(IS_SYMLINK "${link}")
      file(READ_SYMLINK "${link}" current)
      if(current STREQUAL program)
        continue()
      endif()
    endif()
    file(REMOVE "${link}")
    file(CREATE_LINK "${program}" "${link}" SYMBOLIC)
  endforeach()
  return()
endif()

add_custom_target(ZendryStageTools ALL
  COMMAND ${CMAKE_COMMAND} -DTOOLS_BIN=${ZENDRY_TOOLS_PREFIX}/bin -DSTAGE_LIBEXEC=${ZENDRY_STAGE_LIBEXEC}
          -P ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Linking the external tools into the stage"
  VERBATIM)
