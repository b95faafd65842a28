# Run by cpack once it has made the source package (CPACK_POST_BUILD_SCRIPTS).
# CPack's archive lists the files in the order the file system returns
# them, which differs from one copy of the sources to the next. The same
# staged files are packed again with their names sorted, owned by root and
# stamped with SOURCE_DATE_EPOCH (TavrelCPack.cmake sets it), in one xz
# stream.
if(NOT CPACK_GENERATOR STREQUAL "TXZ")
    return()
endif()
set(stamp)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(stamp "--mtime=@$ENV{SOURCE_DATE_EPOCH}")
endif()
get_filename_component(top "${CPACK_TEMPORARY_DIRECTORY}" DIRECTORY)
get_filename_component(tree "${CPACK_TEMPORARY_DIRECTORY}" NAME)
foreach(archive IN LISTS CPACK_PACKAGE_FILES)
    execute_process(
        COMMAND tar --sort=name --format=gnu --owner=0 --group=0 --numeric-owner ${stamp}
                    -C "${top}" -cf - "${tree}"
        COMMAND xz -T1 -c
        OUTPUT_FILE "${archive}"
        COMMAND_ERROR_IS_FATAL ANY)
endforeach()
