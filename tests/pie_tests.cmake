# The pie chart's geometry and widget; its own main makes the offscreen QApplication.
add_executable(pie_tests pie_tests.cpp)
target_link_libraries(pie_tests PRIVATE tarnwick_pie Qt6::Test GTest::gtest)
gtest_discover_tests(pie_tests DISCOVERY_TIMEOUT 60
  PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)
