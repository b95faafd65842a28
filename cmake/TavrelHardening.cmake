# The one place that sets how the program is compiled beyond its build type
# (which alone sets the optimisation): optimised Linux builds get the
# hardening Debian builds every package with, dpkg-buildflags'
# hardening=+all. The flags go before a builder's own CXXFLAGS and
# LDFLAGS, which CMake keeps in the same variables, so that the builder's
# have the last word. The sanitizer build has checks of its own, and
# _FORTIFY_SOURCE needs an optimised build.
set(TAVREL_HARDENED OFF)
if(NOT WIN32 AND NOT TAVREL_SANITIZE AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
    set(TAVREL_HARDENED ON)
    string(PREPEND CMAKE_CXX_FLAGS
           "-fstack-protector-strong -D_FORTIFY_SOURCE=2 -Wformat -Werror=format-security ")
    string(PREPEND CMAKE_EXE_LINKER_FLAGS "-Wl,-z,relro -Wl,-z,now ")
endif()
