# Compressed input: reading 100 Mbp FASTA as gzip and bgzip through GzipDevice.
add_executable(bench_compressed ${CMAKE_CURRENT_LIST_DIR}/bench_compressed.cpp)
target_link_libraries(bench_compressed PRIVATE document ZLIB::ZLIB)
# htslib beside it, when installed (libhts-dev).
if(TARGET PkgConfig::HTSLIB)
    target_link_libraries(bench_compressed PRIVATE PkgConfig::HTSLIB)
    target_compile_definitions(bench_compressed PRIVATE KORVIA_HAVE_HTSLIB)
endif()
korvia_warnings(bench_compressed)

# One record of a FASTA file read with its index beside it (.fai, and .gzi for bgzip) and
# without: the last and the middle record of a 200 Mbp genome, and its records listed.
add_executable(bench_fastaindex ${CMAKE_CURRENT_LIST_DIR}/bench_fastaindex.cpp)
target_link_libraries(bench_fastaindex PRIVATE document ZLIB::ZLIB)
korvia_warnings(bench_fastaindex)
