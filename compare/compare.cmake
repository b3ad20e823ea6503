# Comparing snapshots (no Qt): matching two snapshots, whole-tree diffs, a folder's history.
add_library(tarnwick_compare STATIC
  compare/Catalogue.cpp
  compare/ChangesSession.cpp
  compare/DiffReport.cpp
  compare/FolderChanges.cpp
  compare/NameOrder.cpp
  compare/SnapshotComparison.cpp
  compare/SnapshotEntries.cpp
  compare/SnapshotName.cpp
  compare/TreeDiff.cpp
)
target_link_libraries(tarnwick_compare PUBLIC tarnwick_core)

add_executable(tarnwick-diff cli/diff_main.cpp cli/DiffOptions.cpp)
target_link_libraries(tarnwick-diff PRIVATE tarnwick_compare)
