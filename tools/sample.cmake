# The sample production: the readable sources under sample/ become a ready
# production folder ${PROJECT_BINARY_DIR}/production (data/ inside) at build
# time, made by `demotool build` like any other source folder. Nothing
# generated is committed.
#
# The one step that is not demotool's: the .H jellyfish comes from a small
# exporter (sample/models/jellyfish.cpp), which writes it into a stage copy of
# the sources first; demotool build copies it as it copies any .H model.

set(SAMPLE_SOURCE ${PROJECT_SOURCE_DIR}/sample)
add_executable(make_jellyfish ${SAMPLE_SOURCE}/models/jellyfish.cpp)

set(SAMPLE_FILES
  data.txt music/score.txt project/demo.json textures/loading.txt textures/textures.txt
  models/crystal.json models/ground.json models/growth.json models/lantern.json models/machine.json
  models/panel.json models/petal.json models/ring.json models/sky.json
  shaders/glass.frag shaders/glass.vert shaders/monitor.frag shaders/monitor.vert shaders/ripple.frag
  shaders/ripple.vert)
list(TRANSFORM SAMPLE_FILES PREPEND ${SAMPLE_SOURCE}/)

set(SAMPLE_STAGE ${PROJECT_BINARY_DIR}/sample-source)
set(SAMPLE_STAMP ${PROJECT_BINARY_DIR}/sample-production.stamp)
# The stage is copied whole, so a source removed from sample/ leaves it too;
# demotool build makes again only the sources whose bytes changed.
add_custom_command(OUTPUT ${SAMPLE_STAMP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${SAMPLE_STAGE}
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${SAMPLE_SOURCE} ${SAMPLE_STAGE}
  COMMAND make_jellyfish ${SAMPLE_STAGE}/models/jelly.h
  # The build checks the shader pairs in a headless GL context, whose driver
  # keeps allocations for the process's life: a sanitizer build must not call them leaks.
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
          $<TARGET_FILE:demotool> build ${SAMPLE_STAGE} -o ${PROJECT_BINARY_DIR}/production
  COMMAND ${CMAKE_COMMAND} -E touch ${SAMPLE_STAMP}
  DEPENDS demotool make_jellyfish ${SAMPLE_FILES}
  COMMENT "Sample: building the production with demotool build")
add_custom_target(sample_production ALL DEPENDS ${SAMPLE_STAMP})
