# The pie chart widget and its geometry.
add_library(tarnwick_pie STATIC
  browse/PieGeometry.cpp
  browse/PieChart.cpp
)
target_include_directories(tarnwick_pie PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(tarnwick_pie PUBLIC Qt6::Widgets)
