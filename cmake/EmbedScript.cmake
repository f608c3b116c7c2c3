# embed_script(TARGET SCRIPT): SCRIPT (a path below the calling folder) as one
# C++ string literal in generated/<name>.inc of the build folder, built with
# TARGET, whose files include it as "generated/<name>.inc".
function(embed_script target script)
  get_filename_component(script_name ${script} NAME)
  set(script_inc ${PROJECT_BINARY_DIR}/generated/${script_name}.inc)
  add_custom_command(
    OUTPUT ${script_inc}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_CURRENT_SOURCE_DIR}/${script}
            -DOUTPUT=${script_inc} -P ${PROJECT_SOURCE_DIR}/cmake/StringLiteral.cmake
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${script} ${PROJECT_SOURCE_DIR}/cmake/StringLiteral.cmake
    VERBATIM)
  target_sources(${target} PRIVATE ${script_inc})
endfunction()
