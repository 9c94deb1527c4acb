# Incremental frames of the whole panel on the real bundle, against full renders of the same state.
target_link_libraries(${name} PRIVATE zur_ui_panel)
target_compile_definitions(${name} PRIVATE BUNDLE_RESOURCES="${ZUR_BUNDLE_RESOURCES}")
add_dependencies(${name} vostral_bundle_resources)
