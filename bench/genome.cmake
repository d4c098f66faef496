# Genome-sized files: openDocument on 100 Mbp FASTA plain, gzip and bgzip, the peak memory of a
# 250 Mbp document and what closing it gives back, and the time a refusal for memory takes.
add_executable(bench_genome ${CMAKE_CURRENT_LIST_DIR}/bench_genome.cpp)
target_link_libraries(bench_genome PRIVATE document ZLIB::ZLIB)
korvia_warnings(bench_genome)
