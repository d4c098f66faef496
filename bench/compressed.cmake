# Compressed input: reading 100 Mbp FASTA as gzip and bgzip through GzipDevice.
add_executable(bench_compressed ${CMAKE_CURRENT_LIST_DIR}/bench_compressed.cpp)
target_link_libraries(bench_compressed PRIVATE document ZLIB::ZLIB)
korvia_warnings(bench_compressed)
