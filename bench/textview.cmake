# Sequence view: time to construct and first paint a view of a generated 5 Mbp FASTA, and of
# 50 Mbp plain, gzip and bgzip.
add_executable(bench_sequenceview ${CMAKE_CURRENT_LIST_DIR}/bench_sequenceview.cpp)
target_link_libraries(bench_sequenceview PRIVATE textview document ZLIB::ZLIB)
korvia_warnings(bench_sequenceview)
