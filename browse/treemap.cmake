# The treemap: its tree, layout and loader (no Qt, tested without a display), and the widget
# that paints it on a thread of its own.
add_library(tarnwick_treemap_core STATIC
  browse/TreemapTree.cpp
  browse/TreemapLayout.cpp
)
set_target_properties(tarnwick_treemap_core PROPERTIES AUTOMOC OFF)
target_include_directories(tarnwick_treemap_core PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(tarnwick_treemap_core PUBLIC tarnwick_core)

add_library(tarnwick_treemap STATIC
  browse/TreemapRender.cpp
  browse/TreemapWidget.cpp
)
target_link_libraries(tarnwick_treemap PUBLIC tarnwick_treemap_core tarnwick_pie Qt6::Widgets)
