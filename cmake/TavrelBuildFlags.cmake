# The one place that sets how the program is compiled beyond its build
# type.

# Release builds are optimised as Debian optimises every package, -O2:
# CMake's default -O3 makes the clock's tick some 4 % dearer. A builder's
# own CMAKE_CXX_FLAGS_RELEASE stands.
if(CMAKE_CXX_FLAGS_RELEASE STREQUAL "-O3 -DNDEBUG")
    set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING
        "Flags used by the CXX compiler during RELEASE builds." FORCE)
endif()

# Optimised Linux builds get the hardening Debian builds every package
# with, dpkg-buildflags' hardening=+all. The flags go before a builder's
# own CXXFLAGS and LDFLAGS, which CMake keeps in the same variables, so
# that the builder's have the last word. The sanitizer build has checks of
# its own, and _FORTIFY_SOURCE needs an optimised build.
set(TAVREL_HARDENED OFF)
if(NOT WIN32 AND NOT TAVREL_SANITIZE AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
    set(TAVREL_HARDENED ON)
    string(PREPEND CMAKE_CXX_FLAGS
           "-fstack-protector-strong -D_FORTIFY_SOURCE=2 -Wformat -Werror=format-security ")
    string(PREPEND CMAKE_EXE_LINKER_FLAGS "-Wl,-z,relro -Wl,-z,now ")
endif()
