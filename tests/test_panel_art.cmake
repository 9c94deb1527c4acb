# The panel's painters read back through the recording canvas, pixel renders and golden images.
target_sources(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/images/GoldenImage.cpp)
target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/images)
target_link_libraries(${name} PRIVATE zur_ui_panel PkgConfig::CAIRO)
target_compile_definitions(${name} PRIVATE BUNDLE_RESOURCES="${ZUR_BUNDLE_RESOURCES}")
add_dependencies(${name} vostral_bundle_resources)
