# Third-party libraries, all from Debian packages.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(fmt REQUIRED)
find_package(toml11 REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(ZLIB REQUIRED)
find_package(SDL2 REQUIRED)
# The game window's placement hints under X11 (libx11-dev comes with SDL2's).
find_package(X11 REQUIRED)
pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)
# WebP replacement images of texture packs.
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp)
# Codecs of .chd disc images.
pkg_check_modules(CHD_CODECS REQUIRED IMPORTED_TARGET liblzma libzstd flac)
# ICE agents (NAT traversal) of netplay.
pkg_check_modules(NICE REQUIRED IMPORTED_TARGET nice)
find_path(STB_INCLUDE_DIR stb_image.h PATHS /usr/include/stb REQUIRED)
add_library(tessary_stb INTERFACE)
target_include_directories(tessary_stb SYSTEM INTERFACE ${STB_INCLUDE_DIR})
