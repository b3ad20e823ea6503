# Finding files in a snapshot (no Qt): the subtree and its times read from the store, the
# filters and ranking, the types table by the treemap's rule; tarnwick-find on top.
if(NOT TARGET tarnwick_treemap_core)
  # A build without the window still needs the treemap's rule for file types.
  add_library(tarnwick_treemap_core STATIC browse/TreemapTree.cpp browse/TreemapLayout.cpp)
  target_include_directories(tarnwick_treemap_core PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(tarnwick_treemap_core PUBLIC tarnwick_core)
endif()

add_library(tarnwick_find STATIC
  store/EntrySearch.cpp
  compare/FindFilters.cpp
  compare/FileSearch.cpp
  browse/FileTypeTotals.cpp
  cli/FindOptions.cpp
  cli/FindReport.cpp
)
set_target_properties(tarnwick_find PROPERTIES AUTOMOC OFF)
target_link_libraries(tarnwick_find PUBLIC tarnwick_compare tarnwick_treemap_core)

add_executable(tarnwick-find cli/find_main.cpp cli/ProgramOutput.cpp)
set_target_properties(tarnwick-find PROPERTIES AUTOMOC OFF)
target_link_libraries(tarnwick-find PRIVATE tarnwick_find)
