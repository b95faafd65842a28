# Run by cpack on the staged files before it makes the Windows installer
# (CPACK_PRE_BUILD_SCRIPTS). CPack would have NSIS pack the files, and the
# uninstaller delete them, in the order the file system lists them, which
# differs from one copy of the build to the next; here both lists are
# written out in sorted order. The options set here are the ones CPack
# fills in only when they are unset.
if(NOT CPACK_GENERATOR STREQUAL "NSIS")
    return()
endif()
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${CPACK_TEMPORARY_DIRECTORY}"
     "${CPACK_TEMPORARY_DIRECTORY}/*")
file(GLOB_RECURSE directories LIST_DIRECTORIES true RELATIVE "${CPACK_TEMPORARY_DIRECTORY}"
     "${CPACK_TEMPORARY_DIRECTORY}/*")
list(REMOVE_ITEM directories ${files})
list(SORT files)
list(SORT directories)
# Deepest first, so that each directory is empty when it is removed.
list(REVERSE directories)
set(install "")
set(delete "")
set(remove "")
set(made "")
foreach(file IN LISTS files)
    get_filename_component(directory "${file}" DIRECTORY)
    string(REPLACE "/" "\\" directory "${directory}")
    string(REPLACE "/" "\\" file "${file}")
    if(NOT directory STREQUAL made)
        string(APPEND install "  SetOutPath \"$INSTDIR\\${directory}\"\n")
        set(made "${directory}")
    endif()
    string(APPEND install "  File \"\${INST_DIR}\\${file}\"\n")
    string(APPEND delete "  Delete \"$INSTDIR\\${file}\"\n")
endforeach()
if(made)
    string(APPEND install "  SetOutPath \"$INSTDIR\"\n")
endif()
foreach(directory IN LISTS directories)
    string(REPLACE "/" "\\" directory "${directory}")
    string(APPEND remove "  RMDir \"$INSTDIR\\${directory}\"\n")
endforeach()
# The template indents the first line already.
string(REGEX REPLACE "^  " "" install "${install}")
set(CPACK_NSIS_FULL_INSTALL "${install}")
set(CPACK_NSIS_DELETE_FILES "${delete}")
set(CPACK_NSIS_DELETE_DIRECTORIES "${remove}")
