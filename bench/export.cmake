# Exports of a generated 5 Mbp FASTA, default view and fitted: PNG 4000 x 3000, SVG and PDF
# (time and size), the CSV of every vertex, and the command line's whole export of each, with
# the core count. Needs no display (offscreen platform).
add_executable(bench_export ${CMAKE_CURRENT_LIST_DIR}/bench_export.cpp)
target_link_libraries(bench_export PRIVATE app)
korvia_warnings(bench_export)

# The command line's exports of a long curve (25 Mbp by default): the vertex list into a pipe
# and PNGs of 4000 x 3000, each with its seconds and the peak memory it added per base.
add_executable(bench_bigexport ${CMAKE_CURRENT_LIST_DIR}/bench_bigexport.cpp)
target_link_libraries(bench_bigexport PRIVATE app)
korvia_warnings(bench_bigexport)
