# The window and its browse layer (Qt 6 Widgets).
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
set(CMAKE_AUTOMOC ON)

# The pie chart widget and its geometry (one file pair each).
include(browse/pie.cmake)
# The treemap: layout, loader and widget.
include(browse/treemap.cmake)

set(CMAKE_AUTORCC ON)

# The window, its pages and the browse layer's models and widgets. The Changes page: its
# page and worker, the table's model and bar, the size-over-time chart.
add_library(tarnwick_ui STATIC
  browse/ChangeBar.cpp
  browse/ChangesModel.cpp
  browse/ChildrenModel.cpp
  browse/ColumnShares.cpp
  browse/ElidedHeader.cpp
  browse/FilesModel.cpp
  browse/Formats.cpp
  browse/SizeHistoryChart.cpp
  ui/ChangesTab.cpp
  ui/ChangesWorker.cpp
  ui/Dialogs.cpp
  ui/FilesTab.cpp
  ui/FilesWorker.cpp
  ui/EntryActions.cpp
  ui/EntryMenuKeys.cpp
  ui/GridSelection.cpp
  ui/MainWindowLayout.cpp
  ui/MainWindowViews.cpp
  ui/MouseRouting.cpp
  ui/PushButton.cpp
  ui/ScanProgress.cpp
  ui/ScanStopper.cpp
  ui/ShownFolder.cpp
  ui/SizeOnDiskSwitch.cpp
  ui/SnapshotInfoTips.cpp
  ui/SnapshotList.cpp
  ui/SnapshotFolderWatch.cpp
  ui/OpenSnapshot.cpp
  ui/StatusField.cpp
  ui/StatusPanels.cpp
  ui/TabOrder.cpp
  ui/TreemapTab.cpp
  ui/Unit1.cpp
  resources/resources.qrc
)
target_link_libraries(tarnwick_ui PUBLIC tarnwick_core tarnwick_compare tarnwick_pie
  tarnwick_treemap tarnwick_find Qt6::Widgets)

add_executable(Tarnwick ui/Tarnwick.cpp resources/resources.qrc)
target_link_libraries(Tarnwick PRIVATE tarnwick_ui)
add_dependencies(Tarnwick template_db)

add_executable(browse_bench bench/browse_bench.cpp)
target_link_libraries(browse_bench PRIVATE tarnwick_ui)
add_dependencies(browse_bench template_db)

add_executable(compare_bench bench/compare_bench.cpp)
target_link_libraries(compare_bench PRIVATE tarnwick_ui)
add_dependencies(compare_bench template_db)

add_executable(window_bench bench/window_bench.cpp)
target_link_libraries(window_bench PRIVATE tarnwick_ui)
add_dependencies(window_bench template_db)

add_executable(treemap_bench bench/treemap_bench.cpp)
target_link_libraries(treemap_bench PRIVATE tarnwick_ui)
add_dependencies(treemap_bench template_db)

option(TARNWICK_FUZZ "Build the libFuzzer target (clang only)" OFF)
if(TARNWICK_FUZZ)
  add_executable(snapshot_fuzz fuzz/snapshot_fuzz.cpp)
  target_link_libraries(snapshot_fuzz PRIVATE tarnwick_ui)
  target_link_options(snapshot_fuzz PRIVATE -fsanitize=fuzzer)
endif()

add_executable(files_bench bench/files_bench.cpp)
target_link_libraries(files_bench PRIVATE tarnwick_ui Qt6::Test)
add_dependencies(files_bench template_db)
