# Writes the manual page from its source (velostra-render.1.in), dated by the commit: by
# SOURCE_DATE_EPOCH where it is given, else by git, else by the CHANGELOG's latest heading.
#   cmake -DSOURCE_DIR=... -DVERSION=... -DOUTPUT=... -P manual.cmake
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C ${SOURCE_DIR} log -1 --format=%ct OUTPUT_VARIABLE epoch
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(epoch)
    set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  endif()
endif()
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  string(TIMESTAMP DATE "%Y-%m-%d" UTC)
else()
  file(STRINGS ${SOURCE_DIR}/CHANGELOG.md heading REGEX "^## [0-9.]+ — [0-9-]+" LIMIT_COUNT 1)
  string(REGEX REPLACE "^## [0-9.]+ — ([0-9-]+).*" "\\1" DATE "${heading}")
endif()
configure_file(${SOURCE_DIR}/render/velostra-render.1.in ${OUTPUT} @ONLY)
