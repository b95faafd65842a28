# The one place that sets how the program is compiled beyond its build
# type. Included after the project's own compile options.
#
# On every compile line the project's flags come first (its hardening, its
# build type's optimisation, its warnings) and the builder's last, so that
# the builder's have the last word whatever the build type: CPPFLAGS, then
# CXXFLAGS (or CMAKE_CXX_FLAGS). The builder's LDFLAGS (or
# CMAKE_EXE_LINKER_FLAGS) follow the project's hardening on the link line.

# CMake reads CXXFLAGS into CMAKE_CXX_FLAGS at the first configure and
# ignores CPPFLAGS; these keep them as the first configure saw them.
set(TAVREL_CPPFLAGS "$ENV{CPPFLAGS}" CACHE STRING "The builder's preprocessor flags (CPPFLAGS at the first configure)")
set(tavrel_builder_flags "${TAVREL_CPPFLAGS} ${CMAKE_CXX_FLAGS}")
string(STRIP "${tavrel_builder_flags}" tavrel_builder_flags)
# From here on CMAKE_CXX_FLAGS holds the project's flags; the builder's
# move behind everything else. One SHELL: group, so that CMake neither
# splits nor de-duplicates them (two -include options, say).
set(CMAKE_CXX_FLAGS "")
# No directory of the build in what it makes (debug information, file
# names in messages), so that a build elsewhere gives the same bytes: in
# every language (the Wayland protocols' code is C), and before the
# builder's flags, so that a mapping of theirs wins. Where the build lies
# inside the sources, its own mapping, the later, wins. A developer's Debug
# build keeps the real paths, for the debugger to find the sources by.
if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
endif()
if(tavrel_builder_flags)
    add_compile_options("SHELL:${tavrel_builder_flags}")
    # The compiler driver links too, and needs to see them there (-flto).
    add_link_options("SHELL:${tavrel_builder_flags}")
endif()

# Release builds are optimised as Debian optimises every package, -O2:
# CMake's default -O3 makes the clock's tick some 4 % dearer. A builder's
# own CMAKE_CXX_FLAGS_RELEASE stands.
if(CMAKE_CXX_FLAGS_RELEASE STREQUAL "-O3 -DNDEBUG")
    set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING
        "Flags used by the CXX compiler during RELEASE builds." FORCE)
endif()


# Optimised Linux builds get the hardening Debian builds every package
# with, dpkg-buildflags' hardening=+all. The sanitizer build has checks of
# its own, and _FORTIFY_SOURCE needs an optimised build (so not where the
# builder's last word is -O0); a builder who sets _FORTIFY_SOURCE (or unsets
# it) has it their way, without a warning that it is defined twice.
set(TAVREL_HARDENED OFF)
if(NOT WIN32 AND NOT TAVREL_SANITIZE AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
    set(TAVREL_HARDENED ON)
    string(TOUPPER "${CMAKE_BUILD_TYPE}" type)
    set(flags "${CMAKE_CXX_FLAGS_${type}} ${tavrel_builder_flags}")
    string(REGEX MATCHALL "(^| )-O[^ ]*" optimisations "${flags}")
    list(POP_BACK optimisations optimisation)
    if(NOT flags MATCHES "-[DU] *_FORTIFY_SOURCE" AND NOT optimisation MATCHES "-O0$")
        string(PREPEND CMAKE_CXX_FLAGS "-D_FORTIFY_SOURCE=2 ")
    endif()
    string(PREPEND CMAKE_CXX_FLAGS "-fstack-protector-strong -Wformat -Werror=format-security ")
    string(PREPEND CMAKE_EXE_LINKER_FLAGS "-Wl,-z,relro -Wl,-z,now ")
endif()
