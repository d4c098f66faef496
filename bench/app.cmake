# Main window: opening a generated 5 Mbp FASTA until its Gap Stripped window has painted,
# and opening its Sequence view through the navigator until it has painted.
add_executable(bench_app ${CMAKE_CURRENT_LIST_DIR}/bench_app.cpp)
target_link_libraries(bench_app PRIVATE app)
korvia_warnings(bench_app)

# Main window: a FASTA of ten million tiny records, opened and closed: GUI waits and memory.
add_executable(bench_records ${CMAKE_CURRENT_LIST_DIR}/bench_records.cpp)
target_link_libraries(bench_records PRIVATE app)
korvia_warnings(bench_records)

# Main window: the longest GUI event while a genome-sized FASTA (250 Mbp by default) is read,
# drawn and closed, with the resident memory before, open and after.
add_executable(bench_app_close ${CMAKE_CURRENT_LIST_DIR}/bench_app_close.cpp)
target_link_libraries(bench_app_close PRIVATE app)
korvia_warnings(bench_app_close)

# Main window's navigator: a track of 200,000 features: its entries made, its largest kind
# opened in a tree, a kind filter change and a further track added.
add_executable(bench_navigator ${CMAKE_CURRENT_LIST_DIR}/bench_navigator.cpp)
target_link_libraries(bench_navigator PRIVATE app)
korvia_warnings(bench_navigator)
# Main window: a session of a genome-sized FASTA (50 Mbp by default) opened until it is restored
# and drawn, with the longest GUI event meanwhile; and a 1000-document session file written and
# read.
add_executable(bench_session ${CMAKE_CURRENT_LIST_DIR}/bench_session.cpp)
target_link_libraries(bench_session PRIVATE app)
korvia_warnings(bench_session)

# Positions past the int range: a gzip genome of N Mbp (default 100) opened, the parameter bar
# and the Sequence Info window on its whole range, its Sequence view, and the built program's
# --start/--end at its end; seconds and peak memory.
add_executable(bench_positions ${CMAKE_CURRENT_LIST_DIR}/bench_positions.cpp)
target_link_libraries(bench_positions PRIVATE app ZLIB::ZLIB)
korvia_warnings(bench_positions)
