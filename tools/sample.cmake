# The sample production: the readable sources under sample/ become a ready
# production folder ${PROJECT_BINARY_DIR}/production (data/ inside) at build
# time, with the project's own tools. Nothing generated is committed.
#
#   sample/project/demo.json   -> data/demo.exp        (demotool project compile)
#   sample/models/*.json       -> data/models/*.e3d    (demotool model compile)
#   sample/models/jellyfish.cpp-> data/models/jelly.h  (a small .H exporter)
#   sample/textures/*.txt      -> data/tex/*, data/loading.png (texgen)
#   sample/music/score.txt     -> data/music.ogg       (synth)
#   sample/shaders/*, sample/data.txt                  (copied)

add_executable(synth ${CMAKE_CURRENT_LIST_DIR}/synth/synth.cpp)
pkg_check_modules(SYNTH_CODECS REQUIRED IMPORTED_TARGET vorbisenc vorbis ogg sndfile)
target_link_libraries(synth PRIVATE PkgConfig::SYNTH_CODECS)

add_executable(texgen ${CMAKE_CURRENT_LIST_DIR}/texgen/texgen.cpp)

set(SAMPLE_SOURCE ${PROJECT_SOURCE_DIR}/sample)
add_executable(make_jellyfish ${SAMPLE_SOURCE}/models/jellyfish.cpp)

# Everything is made in a stage folder first, then copied to the production
# folder in one step, so a half-built folder is never what ./play plays.
set(SAMPLE_STAGE ${PROJECT_BINARY_DIR}/sample-stage)
set(SAMPLE_DATA ${SAMPLE_STAGE}/data)
set(SAMPLE_OUTPUTS)

add_custom_command(OUTPUT ${SAMPLE_DATA}/music.ogg
  COMMAND ${CMAKE_COMMAND} -E make_directory ${SAMPLE_DATA}
  COMMAND synth ${SAMPLE_SOURCE}/music/score.txt ${SAMPLE_DATA}/music.ogg
  DEPENDS synth ${SAMPLE_SOURCE}/music/score.txt
  COMMENT "Sample: rendering the soundtrack")
list(APPEND SAMPLE_OUTPUTS ${SAMPLE_DATA}/music.ogg)

set(SAMPLE_TEXTURES glow.png ground.tga marble.png sky.bmp lantern.png title.png)
list(TRANSFORM SAMPLE_TEXTURES PREPEND ${SAMPLE_DATA}/tex/)
add_custom_command(OUTPUT ${SAMPLE_TEXTURES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${SAMPLE_DATA}/tex
  COMMAND texgen ${SAMPLE_SOURCE}/textures/textures.txt ${SAMPLE_DATA}/tex
  DEPENDS texgen ${SAMPLE_SOURCE}/textures/textures.txt
  COMMENT "Sample: drawing the textures")
add_custom_command(OUTPUT ${SAMPLE_DATA}/loading.png
  COMMAND ${CMAKE_COMMAND} -E make_directory ${SAMPLE_DATA}
  COMMAND texgen ${SAMPLE_SOURCE}/textures/loading.txt ${SAMPLE_DATA}
  DEPENDS texgen ${SAMPLE_SOURCE}/textures/loading.txt
  COMMENT "Sample: drawing the loading picture")
list(APPEND SAMPLE_OUTPUTS ${SAMPLE_TEXTURES} ${SAMPLE_DATA}/loading.png)

add_custom_command(OUTPUT ${SAMPLE_DATA}/demo.exp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${SAMPLE_DATA}
  COMMAND demotool project compile ${SAMPLE_SOURCE}/project/demo.json -o ${SAMPLE_DATA}/demo.exp
  DEPENDS demotool ${SAMPLE_SOURCE}/project/demo.json
  COMMENT "Sample: compiling the project")
list(APPEND SAMPLE_OUTPUTS ${SAMPLE_DATA}/demo.exp)

set(SAMPLE_MODEL_SOURCES crystal ground growth lantern machine panel petal ring sky)
list(TRANSFORM SAMPLE_MODEL_SOURCES REPLACE "(.+)" "${SAMPLE_SOURCE}/models/\\1.json")
foreach(source ${SAMPLE_MODEL_SOURCES})
  get_filename_component(stem ${source} NAME_WE)
  add_custom_command(OUTPUT ${SAMPLE_DATA}/models/${stem}.e3d
    COMMAND ${CMAKE_COMMAND} -E make_directory ${SAMPLE_DATA}/models
    COMMAND demotool model compile ${source} -o ${SAMPLE_DATA}/models/${stem}.e3d
    DEPENDS demotool ${source}
    COMMENT "Sample: compiling model ${stem}")
  list(APPEND SAMPLE_OUTPUTS ${SAMPLE_DATA}/models/${stem}.e3d)
endforeach()

add_custom_command(OUTPUT ${SAMPLE_DATA}/models/jelly.h
  COMMAND ${CMAKE_COMMAND} -E make_directory ${SAMPLE_DATA}/models
  COMMAND make_jellyfish ${SAMPLE_DATA}/models/jelly.h
  DEPENDS make_jellyfish
  COMMENT "Sample: exporting the .H jellyfish")
list(APPEND SAMPLE_OUTPUTS ${SAMPLE_DATA}/models/jelly.h)

set(SAMPLE_SHADERS glass.frag glass.vert monitor.frag monitor.vert ripple.frag ripple.vert)
list(TRANSFORM SAMPLE_SHADERS PREPEND ${SAMPLE_SOURCE}/shaders/)
foreach(source ${SAMPLE_SHADERS} ${SAMPLE_SOURCE}/data.txt)
  file(RELATIVE_PATH relative ${SAMPLE_SOURCE} ${source})
  add_custom_command(OUTPUT ${SAMPLE_DATA}/${relative}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${SAMPLE_DATA}/${relative}
    DEPENDS ${source}
    COMMENT "Sample: copying ${relative}")
  list(APPEND SAMPLE_OUTPUTS ${SAMPLE_DATA}/${relative})
endforeach()

set(SAMPLE_STAMP ${PROJECT_BINARY_DIR}/sample-production.stamp)
# The folder is replaced whole, so nothing of an earlier build lingers in it.
add_custom_command(OUTPUT ${SAMPLE_STAMP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${PROJECT_BINARY_DIR}/production/data
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${SAMPLE_DATA} ${PROJECT_BINARY_DIR}/production/data
  COMMAND ${CMAKE_COMMAND} -E touch ${SAMPLE_STAMP}
  DEPENDS ${SAMPLE_OUTPUTS}
  COMMENT "Sample: installing the production into production/data")
add_custom_target(sample_production ALL DEPENDS ${SAMPLE_STAMP})
