include_guard(GLOBAL)
# Dear ImGui for the start-up dialog: the system's static library (with its
# SDL2 and OpenGL2 backends), linked directly. Its pkg-config file would pull
# in the system's stb library, whose image-loader names clash with the image
# library's; ImGui only needs the font rasteriser and the rectangle packer, so
# those two are compiled here from the stb headers (the packer first, so the
# font rasteriser uses it instead of its own fallback).
find_path(IMGUI_INCLUDE_DIR imgui.h PATH_SUFFIXES imgui REQUIRED)
find_library(IMGUI_LIBRARY NAMES libimgui.a REQUIRED)
find_path(STB_INCLUDE_DIR stb_truetype.h PATH_SUFFIXES stb REQUIRED)

set(IMGUI_STB_SOURCE ${CMAKE_BINARY_DIR}/imgui_stb.c)
file(WRITE ${IMGUI_STB_SOURCE}.in
  "#define STB_RECT_PACK_IMPLEMENTATION\n#include <stb_rect_pack.h>\n"
  "#define STB_TRUETYPE_IMPLEMENTATION\n#include <stb_truetype.h>\n")
configure_file(${IMGUI_STB_SOURCE}.in ${IMGUI_STB_SOURCE} COPYONLY)
add_library(imgui_stb STATIC ${IMGUI_STB_SOURCE})
target_include_directories(imgui_stb PRIVATE ${STB_INCLUDE_DIR})
# Third-party code: its warnings are not ours to fix.
target_compile_options(imgui_stb PRIVATE -w)

add_library(dialog_imgui INTERFACE)
target_include_directories(dialog_imgui INTERFACE ${IMGUI_INCLUDE_DIR} ${IMGUI_INCLUDE_DIR}/backends)
# Order matters for static libraries: ImGui first, then what it needs.
target_link_libraries(dialog_imgui INTERFACE ${IMGUI_LIBRARY} imgui_stb PkgConfig::SDL2 OpenGL::GL m)
