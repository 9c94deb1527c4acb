# The drawing layer on its own: pixel probes on small bitmaps and the recording canvas.
target_link_libraries(${name} PRIVATE zur_draw)
target_compile_definitions(${name} PRIVATE BUNDLE_RESOURCES="${ZUR_BUNDLE_RESOURCES}")
add_dependencies(${name} vostral_bundle_resources)
