# Instruments every target alike, so the library and the programs that load it agree. Reports
# need at least line tables: -g unless the build type's flags already choose a level (the test
# command's -g1 compiles a third faster and still names file and line).
if(RAVOVED_SANITIZE)
    if(NOT RAVOVED_SANITIZE MATCHES "^(address,undefined|undefined,address|address|undefined|thread)$")
        message(FATAL_ERROR "RAVOVED_SANITIZE must be address,undefined or thread, not '${RAVOVED_SANITIZE}'")
    endif()
    add_compile_options(-fsanitize=${RAVOVED_SANITIZE} -fno-omit-frame-pointer)
    string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
    if(NOT " ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${build_type}} " MATCHES " -g[0-9]? ")
        add_compile_options(-g)
    endif()
    add_link_options(-fsanitize=${RAVOVED_SANITIZE})
    if(RAVOVED_SANITIZE MATCHES "undefined")
        add_compile_options(-fno-sanitize-recover=undefined)
    endif()
endif()
