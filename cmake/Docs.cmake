# The docs target: HTML of the public headers' comments, with the README (the guide) as its front
# page and its sections in the navigation tree. Doxygen is not needed to build or test ravoved,
# so the target exists only where it is installed. tools/docs runs it and fails on a warning
# about a public name (one without its /// comment, or a broken one).
find_package(Doxygen QUIET)
if(NOT DOXYGEN_FOUND)
    message(STATUS "Doxygen not found: no docs target (Debian: apt-get install doxygen)")
    return()
endif()
set(DOXYGEN_PROJECT_NAME ravoved)
set(DOXYGEN_PROJECT_NUMBER ${PROJECT_VERSION})
set(DOXYGEN_PROJECT_BRIEF "${PROJECT_DESCRIPTION}")
set(DOXYGEN_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/docs)
set(DOXYGEN_USE_MDFILE_AS_MAINPAGE ${PROJECT_SOURCE_DIR}/README.md)
set(DOXYGEN_STRIP_FROM_PATH ${PROJECT_SOURCE_DIR})
set(DOXYGEN_STRIP_FROM_INC_PATH ${PROJECT_SOURCE_DIR}/include)
set(DOXYGEN_EXTRACT_ALL NO)
set(DOXYGEN_EXTRACT_PRIVATE NO)
set(DOXYGEN_EXTRACT_STATIC YES)
set(DOXYGEN_GENERATE_LATEX NO)
set(DOXYGEN_GENERATE_TREEVIEW YES)
set(DOXYGEN_TOC_INCLUDE_HEADINGS 2)
set(DOXYGEN_HAVE_DOT NO)
# A comment before a ///@{ ... ///@} group documents each member of the group.
set(DOXYGEN_DISTRIBUTE_GROUP_DOC YES)
set(DOXYGEN_WARN_IF_UNDOCUMENTED YES)
set(DOXYGEN_WARN_IF_DOC_ERROR YES)
set(DOXYGEN_WARN_NO_PARAMDOC NO)
set(DOXYGEN_WARN_LOGFILE ${PROJECT_BINARY_DIR}/docs/warnings.txt)
set(DOXYGEN_QUIET YES)
# The pages the guide links to are part of the reference too.
doxygen_add_docs(docs ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/include/ravoved
    ${PROJECT_SOURCE_DIR}/bench/RESULTS.md ${PROJECT_SOURCE_DIR}/fuzz/README.md
    COMMENT "Writing the HTML documentation into ${PROJECT_BINARY_DIR}/docs/html")
