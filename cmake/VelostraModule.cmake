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
