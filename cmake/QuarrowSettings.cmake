# The settings every Quarrow build shares: the program with its tests and
# benchmarks, the fuzzers and the tools. Include it right after project().

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
# A configure that names no build type gets this one, kept in the cache so
# that a later configure of the tree, and `ccmake`, see what was built.
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING
    "The build type: Debug, Release, RelWithDebInfo or MinSizeRel" FORCE)
  set_property(CACHE CMAKE_BUILD_TYPE PROPERTY STRINGS Debug Release RelWithDebInfo MinSizeRel)
endif()

add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)

# The test command turns this on, so a warning fails the build there instead
# of scrolling past; a build of one's own stays lenient by default.
option(QUARROW_WERROR "Treat compiler warnings as errors" OFF)
if(QUARROW_WERROR)
  add_compile_options(-Werror)
endif()

# Where the sources are, from any of the projects that include this file.
get_filename_component(QUARROW_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
