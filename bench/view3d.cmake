# 3D view: rebuild (walk, circle, upload), paint and memory per placed vertex of a generated
# 5 Mbp sequence in which every base is placed. Needs a display with GLX (xvfb-run).
add_executable(bench_view3d ${CMAKE_CURRENT_LIST_DIR}/bench_view3d.cpp)
target_link_libraries(bench_view3d PRIVATE view3d curve document Qt6::Test)
korvia_warnings(bench_view3d)
