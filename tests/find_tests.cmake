# tarnwick-find and the search below it: filters read from text, the ranking against a model
# of real trees, exit codes, the hostile files.
add_executable(find_tests TestSupport.cpp ScannerProcess.cpp HostileFiles.cpp find_tests.cpp)
target_link_libraries(find_tests PRIVATE tarnwick_find GTest::gtest GTest::gtest_main)
add_dependencies(find_tests template_db tarnwick-find tarnwick-scan)
target_compile_definitions(find_tests PRIVATE
  TEMPLATE_DB="${CMAKE_BINARY_DIR}/bin/Tarnwick.empty.sqlite3"
  FIND_EXE="$<TARGET_FILE:tarnwick-find>"
  SCAN_EXE="$<TARGET_FILE:tarnwick-scan>")
gtest_discover_tests(find_tests DISCOVERY_TIMEOUT 60)
