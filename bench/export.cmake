# Exports of a generated 5 Mbp FASTA, default view and fitted: PNG 4000 x 3000, SVG and PDF
# (time and size), the CSV of every vertex, and the command line's whole export of each, with
# the core count. Needs no display (offscreen platform).
add_executable(bench_export ${CMAKE_CURRENT_LIST_DIR}/bench_export.cpp)
target_link_libraries(bench_export PRIVATE app)
korvia_warnings(bench_export)
