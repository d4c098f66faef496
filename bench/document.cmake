# Document: reading 100 Mbp FASTA, GenBank-style and EMBL files (time, against seqkit, peak memory),
# a FASTQ plain, gzip and bgzip against the decompression alone,
# and writing a .kor of the same length.
add_executable(bench_readers ${CMAKE_CURRENT_LIST_DIR}/bench_readers.cpp)
target_link_libraries(bench_readers PRIVATE document ZLIB::ZLIB)
korvia_warnings(bench_readers)

# Document: what reading a GenBank file's features adds to its read, and the composition of a
# 5 Mbp range.
add_executable(bench_features ${CMAKE_CURRENT_LIST_DIR}/bench_features.cpp)
target_link_libraries(bench_features PRIVATE document)
korvia_warnings(bench_features)

# Document: Find's search over 100,000 features, to the first hits and to the end.
add_executable(bench_featuresearch ${CMAKE_CURRENT_LIST_DIR}/bench_featuresearch.cpp)
target_link_libraries(bench_featuresearch PRIVATE document)
korvia_warnings(bench_featuresearch)
# Document: reading a 100,000-line GFF3 and a generated human-sized gene set (time, bytes a
# feature, peak memory).
add_executable(bench_annotations ${CMAKE_CURRENT_LIST_DIR}/bench_annotations.cpp)
target_link_libraries(bench_annotations PRIVATE document)
korvia_warnings(bench_annotations)
# Document: the compact sequence store, appending, walking, lookups and bytes a base for
# several kinds of content.
add_executable(bench_packedsequence ${CMAKE_CURRENT_LIST_DIR}/bench_packedsequence.cpp)
target_link_libraries(bench_packedsequence PRIVATE document)
korvia_warnings(bench_packedsequence)

# Document: the peak memory and seconds of opening a generated genome-like FASTA of N Mbp
# (argument) as a document, plain, gzip and bgzip.
add_executable(bench_documentmemory ${CMAKE_CURRENT_LIST_DIR}/bench_documentmemory.cpp)
target_link_libraries(bench_documentmemory PRIVATE document ZLIB::ZLIB)
korvia_warnings(bench_documentmemory)
