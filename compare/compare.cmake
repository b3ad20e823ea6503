# Comparing snapshots (no Qt): matching two snapshots, whole-tree diffs, a folder's history.
add_library(tarnwick_compare STATIC
  compare/Catalogue.cpp
  compare/ChangesSession.cpp
  compare/ComparisonCaveats.cpp
  compare/ComparisonChoices.cpp
  compare/DiffReport.cpp
  compare/FolderChanges.cpp
  compare/KeepLatest.cpp
  compare/NameOrder.cpp
  compare/PreviousScan.cpp
  compare/SnapshotCatalogue.cpp
  compare/SnapshotComparison.cpp
  compare/SnapshotEntries.cpp
  compare/TreeDiff.cpp
)
target_link_libraries(tarnwick_compare PUBLIC tarnwick_core)

add_executable(tarnwick-diff cli/diff_main.cpp cli/DiffOptions.cpp cli/ProgramOutput.cpp)
target_link_libraries(tarnwick-diff PRIVATE tarnwick_compare)
# tarnwick-scan --keep reads the snapshots beside the new one as comparing does.
target_link_libraries(tarnwick-scan PRIVATE tarnwick_compare)
