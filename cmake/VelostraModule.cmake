# A plug-in binary as hosts load it: a module with no "lib" prefix, named as its format wants,
# written into its bundle folder, exporting only the entry points its version script names (the
# symbols of the C++ runtime and the core stay hidden), and naming no symbol that nothing defines.
#   velostra_plugin_module(TARGET NAME name DIRECTORY dir [NO_SUFFIX] [EXPORTS version-script])
# Windows modules export through their .def file instead of a version script.
function(velostra_plugin_module target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NO_SUFFIX" "NAME;DIRECTORY;EXPORTS" "")
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${arg_NAME} PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${arg_DIRECTORY} RUNTIME_OUTPUT_DIRECTORY ${arg_DIRECTORY}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(arg_NO_SUFFIX)
    set_target_properties(${target} PROPERTIES SUFFIX "")
  endif()
  if(arg_EXPORTS AND NOT WIN32)
    target_link_options(${target} PRIVATE -Wl,--version-script=${arg_EXPORTS} ${VELOSTRA_MODULE_CHECKS})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${arg_EXPORTS})
  endif()
endfunction()

# Installs a plug-in (a file or a bundle folder) for the `plugins` component into the folder its
# cache variable names, or, when that is empty, into HOME_FOLDER under the home of whoever installs
# (read at install time, not when configuring).
#   velostra_install_plugin(PATH path HOME_FOLDER .lv2 VARIABLE VELOSTRA_LV2_INSTALL_DIR DOC text)
function(velostra_install_plugin)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "PATH;HOME_FOLDER;VARIABLE;DOC" "")
  set(${arg_VARIABLE} "" CACHE PATH "${arg_DOC} (empty: ~/${arg_HOME_FOLDER} of the user who installs)")
  install(CODE "
    set(folder \"${${arg_VARIABLE}}\")
    if(folder STREQUAL \"\")
      set(folder \"\$ENV{HOME}/${arg_HOME_FOLDER}\")
    endif()
    file(INSTALL \"${arg_PATH}\" DESTINATION \"\${folder}\" USE_SOURCE_PERMISSIONS)"
    COMPONENT plugins)
endfunction()
