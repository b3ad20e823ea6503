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

if(TARNWICK_GUI)
  add_executable(files_window_tests window_main.cpp TestSupport.cpp HostileFiles.cpp
    files_window_tests.cpp)
  target_link_libraries(files_window_tests PRIVATE tarnwick_ui Qt6::Test GTest::gtest
    SQLite::SQLite3)
  add_dependencies(files_window_tests template_db)
  target_compile_definitions(files_window_tests PRIVATE
    TEMPLATE_DB="${CMAKE_BINARY_DIR}/bin/Tarnwick.empty.sqlite3")
  gtest_discover_tests(files_window_tests DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)
endif()
