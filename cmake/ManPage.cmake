# Manual pages made at build time by help2man from the built program's own
# --help and --version output, so a manual never disagrees with its program.
# Sections --help cannot hold (environment, files, see also) come from an
# include file beside the program's sources.
find_program(VANTREL_HELP2MAN help2man)
if(NOT VANTREL_HELP2MAN)
  message(STATUS "help2man not found: no manual pages (scripts/setup installs it)")
endif()

# vantrel_man_page(TARGET WHATIS INCLUDE_FILE): builds <TARGET>.1 with the
# target and installs it into man1.
function(vantrel_man_page target whatis include_file)
  # Sanitized or cross-compiled programs are not run at build time.
  if(NOT VANTREL_HELP2MAN OR VANTREL_SANITIZE OR CMAKE_CROSSCOMPILING)
    return()
  endif()
  set(page ${CMAKE_BINARY_DIR}/man/${target}.1)
  add_custom_command(
    OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    # Qt's start-up notes (no XDG_RUNTIME_DIR in a build) stay out of the log.
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES=default.warning=false
            ${VANTREL_HELP2MAN} --no-info --section=1 --locale=C.UTF-8
            --manual=Vantrel --source=Vantrel --name=${whatis}
            --include=${include_file} --output=${page} $<TARGET_FILE:${target}>
    DEPENDS ${target} ${include_file}
    COMMENT "Manual page ${target}.1 from its --help"
    VERBATIM)
  add_custom_target(${target}-man ALL DEPENDS ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
