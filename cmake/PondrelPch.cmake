# Precompiled headers: the standard library, fmt, spdlog and Asio's coroutine,
# timer, socket and channel headers are parsed once per build tree instead of
# once per source file (Asio alone is most of a peer-link source's parse).
#
# A precompiled header is valid only for the flags and definitions it was made
# with, so each set is made by a small target of its own that links what its
# users link, and every user reuses it:
#   pondrel_pch_lib   libraries, programs and benchmarks
#   pondrel_pch_test  test binaries: the same headers plus GoogleTest
# g++ refuses a header made with other flags and says so (-Winvalid-pch).
# ccache caches sources built this way only with sloppiness
# pch_defines,time_macros in its configuration; without it they still build.
#
# -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON builds without them, which also shows a
# source that forgot one of these includes. The fuzz build (clang 14, whose
# coroutines Asio does not take) never uses them.
set(PONDREL_PCH OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT PONDREL_FUZZ AND NOT CMAKE_DISABLE_PRECOMPILE_HEADERS)
  set(PONDREL_PCH ON)
endif()

set(pondrel_pch_headers
  <algorithm> <array> <atomic> <chrono> <cstddef> <cstdint> <cstring> <deque> <expected>
  <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <set> <span> <string>
  <string_view> <thread> <unordered_map> <utility> <variant> <vector>
  <fmt/format.h> <spdlog/logger.h>
  <asio/any_io_executor.hpp> <asio/awaitable.hpp> <asio/co_spawn.hpp> <asio/detached.hpp>
  <asio/experimental/awaitable_operators.hpp> <asio/experimental/concurrent_channel.hpp>
  <asio/io_context.hpp> <asio/ip/tcp.hpp> <asio/redirect_error.hpp> <asio/steady_timer.hpp>
  <asio/this_coro.hpp> <asio/use_awaitable.hpp>)

if(PONDREL_PCH)
  # The makers compile one empty source; what counts is their header.
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/pondrel_pch_anchor.cpp CONTENT "// precompiled header anchor\n")

  add_library(pondrel_pch_lib OBJECT ${PROJECT_BINARY_DIR}/pondrel_pch_anchor.cpp)
  target_link_libraries(pondrel_pch_lib PRIVATE pondrel_asio spdlog::spdlog fmt::fmt pondrel_build_flags)
  target_precompile_headers(pondrel_pch_lib PRIVATE ${pondrel_pch_headers})

  if(PONDREL_TESTS)
    add_library(pondrel_pch_test OBJECT ${PROJECT_BINARY_DIR}/pondrel_pch_anchor.cpp)
    target_link_libraries(pondrel_pch_test PRIVATE pondrel_asio spdlog::spdlog fmt::fmt GTest::gtest GTest::gmock
                          pondrel_build_flags)
    pondrel_test_definitions(pondrel_pch_test)
    target_precompile_headers(pondrel_pch_test PRIVATE ${pondrel_pch_headers} <gtest/gtest.h> <gmock/gmock.h>)
  endif()
endif()

# pondrel_use_pch(TARGET lib|test): TARGET reuses that set's precompiled header.
function(pondrel_use_pch target kind)
  if(PONDREL_PCH)
    target_precompile_headers(${target} REUSE_FROM pondrel_pch_${kind})
  endif()
endfunction()
