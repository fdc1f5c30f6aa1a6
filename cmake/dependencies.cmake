find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(TBB REQUIRED)

pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(TIFF REQUIRED IMPORTED_TARGET libtiff-4)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp libwebpdemux)
pkg_check_modules(HEIF REQUIRED IMPORTED_TARGET libheif)
pkg_check_modules(EXIV2 REQUIRED IMPORTED_TARGET exiv2)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(ARGON2 REQUIRED IMPORTED_TARGET libargon2)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlidec libbrotlienc)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
# Desktop entries and their launching.
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-unix-2.0)
find_library(GIF_LIBRARY gif REQUIRED)
add_library(pelvor_gif INTERFACE)
target_link_libraries(pelvor_gif INTERFACE ${GIF_LIBRARY})

if(PELVOR_BUILD_WINDOW)
  pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
endif()

# ONNX Runtime, fetched by scripts/bootstrap.
set(ORT_DIR ${PELVOR_DEPS_DIR}/onnxruntime)
if(NOT EXISTS ${ORT_DIR}/lib/libonnxruntime.so.1)
  message(FATAL_ERROR "ONNX Runtime not found in ${ORT_DIR}: run scripts/bootstrap")
endif()
add_library(onnxruntime SHARED IMPORTED GLOBAL)
set_target_properties(onnxruntime PROPERTIES
  IMPORTED_LOCATION ${ORT_DIR}/lib/libonnxruntime.so.1
  IMPORTED_SONAME libonnxruntime.so.1)
target_include_directories(onnxruntime SYSTEM INTERFACE ${ORT_DIR}/include)

if(PELVOR_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(PELVOR_BUILD_BENCH)
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    set(PELVOR_BUILD_BENCH OFF)
  endif()
endif()

# The shared folder with the real models and sample photos, beside the checkout unless given
# (a worktree elsewhere passes -DPELVOR_SHARED_DIR=...).
set(PELVOR_SHARED_DIR "" CACHE PATH "Folder with models/ and fixtures/")
if(NOT PELVOR_SHARED_DIR)
  get_filename_component(PELVOR_SHARED_DIR ${CMAKE_SOURCE_DIR}/../shared ABSOLUTE)
endif()

# Executables find libonnxruntime.so.1 and models/ beside themselves.
set(CMAKE_BUILD_RPATH "$ORIGIN")
set(CMAKE_INSTALL_RPATH "$ORIGIN")
