# A plug-in binary as hosts load it: a module with no "lib" prefix, named as its format wants,
# written into its bundle folder, exporting only the entry points its version script names (the
# symbols of the C++ runtime and the core stay hidden), and naming no symbol that nothing defines.
#   velostra_plugin_module(TARGET NAME name DIRECTORY dir [NO_SUFFIX] [EXPORTS version-script]
#                          [MACOS_EXPORTS name...])
# Windows modules export through their .def file instead of a version script. A macOS slice is the
# executable of a bundle, named without a suffix (the name enters its signature), a Mach-O bundle
# exporting the MACOS_EXPORTS names alone and signed ad hoc on both architectures; lld refuses an
# import that no stub of macos/sdk lists.
function(velostra_plugin_module target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NO_SUFFIX" "NAME;DIRECTORY;EXPORTS" "MACOS_EXPORTS")
  if(APPLE)
    set(list ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports)
    list(TRANSFORM arg_MACOS_EXPORTS PREPEND "_")
    string(REPLACE ";" "\n" names "${arg_MACOS_EXPORTS}")
    file(WRITE ${list} "${names}\n")
    set_target_properties(${target} PROPERTIES
      OUTPUT_NAME ${arg_NAME} PREFIX "" SUFFIX ""
      LIBRARY_OUTPUT_DIRECTORY ${arg_DIRECTORY}
      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    target_link_options(${target} PRIVATE -Wl,-exported_symbols_list,${list} -Wl,-adhoc_codesign -Wl,-S)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${list})
    return()
  endif()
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
