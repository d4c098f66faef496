# Compressed input: reading 100 Mbp FASTA as gzip and bgzip through GzipDevice.
add_executable(bench_compressed ${CMAKE_CURRENT_LIST_DIR}/bench_compressed.cpp)
target_link_libraries(bench_compressed PRIVATE document ZLIB::ZLIB)
# htslib beside it, when installed (libhts-dev).
if(TARGET PkgConfig::HTSLIB)
    target_link_libraries(bench_compressed PRIVATE PkgConfig::HTSLIB)
    target_compile_definitions(bench_compressed PRIVATE KORVIA_HAVE_HTSLIB)
endif()
korvia_warnings(bench_compressed)
