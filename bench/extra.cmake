# spdlog is a benchmark-only dependency of log_bench (the logging library's comparison).
find_package(spdlog CONFIG QUIET)
if(spdlog_FOUND AND TARGET log_bench)
  target_link_libraries(log_bench PRIVATE spdlog::spdlog)
  target_compile_definitions(log_bench PRIVATE TESSEL_HAVE_SPDLOG=1)
endif()
