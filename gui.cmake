# The window and its browse layer (Qt 6 Widgets).
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
set(CMAKE_AUTOMOC ON)

# The pie chart widget and its geometry (one file pair each).
include(${CMAKE_SOURCE_DIR}/browse/pie.cmake OPTIONAL)
