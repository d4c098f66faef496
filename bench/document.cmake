# Document: reading 100 Mbp FASTA and GenBank-style files (time, against seqkit, peak memory)
# and writing a .kor of the same length.
add_executable(bench_readers ${CMAKE_CURRENT_LIST_DIR}/bench_readers.cpp)
target_link_libraries(bench_readers PRIVATE document)
korvia_warnings(bench_readers)
