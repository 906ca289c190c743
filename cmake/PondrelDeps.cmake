find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
find_package(OpenSSL 3.0 REQUIRED COMPONENTS Crypto)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(GIF REQUIRED)
find_package(TIFF REQUIRED)
find_package(CURL REQUIRED)
if(PONDREL_TESTS)
  find_package(GTest REQUIRED)
endif()
if(PONDREL_BENCH)
  find_package(benchmark REQUIRED)
endif()

# Standalone Asio is header-only; one interface target carries its settings.
add_library(pondrel_asio INTERFACE)
target_compile_definitions(pondrel_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(pondrel_asio INTERFACE Threads::Threads)
# stb decodes BMP (and raw bitmaps given a BMP header); no Debian library
# besides it reads BMP from memory.
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)

# The GUI's toolkit: Qt Quick with its QML compiler. AUTOMOC is switched on
# per target (src/gui_qt) so the rest of the tree is not scanned.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Qml Quick)
if(PONDREL_TESTS)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
endif()
