# The names of the window's picture controls, in table order, read from the
# component table itself (window/components.h): the build renders and
# carries exactly the pictures the window asks for. A change to the table
# configures the build again.
function(tavrel_picture_components out)
    set(table ${PROJECT_SOURCE_DIR}/window/components.h)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table})
    # Every line that opens with a quoted name is a row.
    file(STRINGS ${table} rows REGEX "^ *{\"")
    set(names)
    foreach(row IN LISTS rows)
        if(NOT row MATCHES "^ *{\"([A-Za-z_][A-Za-z0-9_]*)\", Component::Class::(TImage|TTimer),")
            message(FATAL_ERROR "${table}: cannot read the row: ${row}")
        endif()
        if(CMAKE_MATCH_2 STREQUAL "TImage")
            list(APPEND names ${CMAKE_MATCH_1})
        endif()
    endforeach()
    if(NOT names)
        message(FATAL_ERROR "${table}: no picture controls found")
    endif()
    set(${out} ${names} PARENT_SCOPE)
endfunction()
