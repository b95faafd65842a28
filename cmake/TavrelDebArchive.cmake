# Run by cpack once it has made the packages (CPACK_POST_BUILD_SCRIPTS).
# CPack's Debian archive gives its three members the modes of its working
# files, so the builder's umask (0600 under umask 077); dpkg ignores them,
# but they make the same package differ. The archive is made again with
# GNU ar in its deterministic mode: the same members in the same order,
# 0644, owned by root, with time 0 (dpkg-deb stamps SOURCE_DATE_EPOCH) and
# GNU ar's names, which end in a slash (dpkg-deb's do not); dpkg reads
# both alike.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
endif()
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
    set(members "${deb}.members")
    file(REMOVE_RECURSE "${members}")
    file(MAKE_DIRECTORY "${members}")
    execute_process(COMMAND ar t "${deb}" OUTPUT_VARIABLE order OUTPUT_STRIP_TRAILING_WHITESPACE
                    COMMAND_ERROR_IS_FATAL ANY)
    string(REPLACE "\n" ";" order "${order}")
    execute_process(COMMAND ar x "${deb}" WORKING_DIRECTORY "${members}" COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE "${deb}")
    execute_process(COMMAND ar rcD "${deb}" ${order} WORKING_DIRECTORY "${members}" COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE "${members}")
endforeach()
