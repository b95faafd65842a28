# Read by cpack as it begins each package (CPACK_PROJECT_CONFIG_FILE).

# The time a package stamps on its members: the builder's SOURCE_DATE_EPOCH
# or, without one, the last commit's, so that two builds of one commit give
# the same package. The build itself stamps no time anywhere. Where git
# cannot tell, the package is made all the same, stamped with the time.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND EXISTS "${CPACK_TAVREL_SOURCE_DIR}/.git")
    execute_process(COMMAND git log -1 --format=%ct
        WORKING_DIRECTORY "${CPACK_TAVREL_SOURCE_DIR}"
        OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
        ERROR_VARIABLE why ERROR_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
    if(failed)
        message(WARNING "No SOURCE_DATE_EPOCH from git (${failed}: ${why}); the package is stamped with the time")
    else()
        set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
    endif()
endif()

# The source package (only its configuration names directories to pack)
# holds exactly the files git tracks: whatever else lies in the source
# directory, builds and earlier packages among it, is left out.
if(CPACK_INSTALLED_DIRECTORIES)
    if(NOT EXISTS "${CPACK_TAVREL_SOURCE_DIR}/.git")
        message(FATAL_ERROR "A source package is made from a git checkout, "
                            "and ${CPACK_TAVREL_SOURCE_DIR} is none")
    endif()
    # Untracked files, and untracked directories as a whole ("build/").
    execute_process(COMMAND git -c core.quotePath=false ls-files --others --directory
        WORKING_DIRECTORY "${CPACK_TAVREL_SOURCE_DIR}"
        OUTPUT_VARIABLE untracked OUTPUT_STRIP_TRAILING_WHITESPACE
        COMMAND_ERROR_IS_FATAL ANY)
    string(REPLACE "\n" ";" untracked "${untracked}")
    set(CPACK_IGNORE_FILES)
    foreach(path IN ITEMS "${CPACK_TAVREL_SOURCE_DIR}/.git" LISTS untracked)
        if(NOT IS_ABSOLUTE "${path}")
            set(path "${CPACK_TAVREL_SOURCE_DIR}/${path}")
        endif()
        string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" pattern "${path}")
        # A directory leaves out all it holds; a file only itself.
        if(NOT pattern MATCHES "/$")
            string(APPEND pattern "(/|$)")
        endif()
        list(APPEND CPACK_IGNORE_FILES "^${pattern}")
    endforeach()
endif()
