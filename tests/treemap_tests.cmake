# The treemap's tree, layout, hit testing and loader: no window, no display.
add_executable(treemap_tests
  treemap_tests.cpp
  disk_size_treemap_tests.cpp
  TestSupport.cpp
)
target_link_libraries(treemap_tests PRIVATE tarnwick_treemap_core GTest::gtest GTest::gtest_main
  SQLite::SQLite3)
add_dependencies(treemap_tests template_db)
target_compile_definitions(treemap_tests PRIVATE
  TEMPLATE_DB="${CMAKE_BINARY_DIR}/bin/Tarnwick.empty.sqlite3")
gtest_discover_tests(treemap_tests DISCOVERY_TIMEOUT 60)
