# 3D view: rebuild (walk, circle, upload), paint and memory per placed vertex of a generated
# 5 Mbp sequence in which every base is placed. Needs a display with GLX (xvfb-run).
add_executable(bench_view3d ${CMAKE_CURRENT_LIST_DIR}/bench_view3d.cpp)
target_link_libraries(bench_view3d PRIVATE view3d curve document Qt6::Test)
korvia_warnings(bench_view3d)

# Peak memory of a genome-sized document (250 Mbp by default) with its first 3D view, in bytes
# per base, in the main window's order and with the view shown first.
add_executable(bench_genome_view ${CMAKE_CURRENT_LIST_DIR}/bench_genome_view.cpp)
target_link_libraries(bench_genome_view PRIVATE view3d curve document Qt6::Test)
korvia_warnings(bench_genome_view)

# A K change on a genome-sized document (250 Mbp by default) in real-time mode, to the new
# picture, with the longest wait of the GUI meanwhile, and a 5-step drag; prints the core count.
add_executable(bench_rebuild ${CMAKE_CURRENT_LIST_DIR}/bench_rebuild.cpp)
target_link_libraries(bench_rebuild PRIVATE view3d curve document Qt6::Test)
korvia_warnings(bench_rebuild)

# Frames per second of a maximized view turning a whole 5 / 50 / 250 Mbp curve (automatic
# rotation), with the core count. Needs a display with GLX (xvfb-run).
add_executable(bench_rotation ${CMAKE_CURRENT_LIST_DIR}/bench_rotation.cpp)
target_link_libraries(bench_rotation PRIVATE view3d curve document Qt6::Test)
korvia_warnings(bench_rotation)

# The position under the pointer on a whole 5 Mbp curve: the first lookup after a rebuild and
# after a camera change, then the median and slowest. Needs a display with GLX (xvfb-run).
add_executable(bench_lookup ${CMAKE_CURRENT_LIST_DIR}/bench_lookup.cpp)
target_link_libraries(bench_lookup PRIVATE view3d curve document Qt6::Test)
korvia_warnings(bench_lookup)

# A comparison of the 24 records of a generated genome (250 Mbp by default): the time to its
# first picture and the frames a second while it turns, with the core count. Needs a display
# with GLX (xvfb-run).
add_executable(bench_compare ${CMAKE_CURRENT_LIST_DIR}/bench_compare.cpp)
target_link_libraries(bench_compare PRIVATE view3d curve document Qt6::Test)
korvia_warnings(bench_compare)

# The rebuild's walk through the compact sequence store against the same walk over characters,
# on one thread and on every core, in ms and vertices a second. No display needed.
add_executable(bench_walk ${CMAKE_CURRENT_LIST_DIR}/bench_walk.cpp)
target_link_libraries(bench_walk PRIVATE view3d curve document)
korvia_warnings(bench_walk)
