# Extras for test_support_services: a second process for the shared user defaults and the per-process update
# check, and a loadable module that plays the plug-in's executable for the bundle fonts.
add_executable(support_services_peer programs/support_services_peer.cpp)
target_link_libraries(support_services_peer PRIVATE zur_ui_support)

add_library(fonts_probe MODULE programs/fonts_probe.cpp)
target_link_libraries(fonts_probe PRIVATE zur_ui_support)
# Keep the probe's own copy of the registration private, as the real plug-in's would be.
target_link_options(fonts_probe PRIVATE -Wl,--exclude-libs,ALL)

target_link_libraries(${name} PRIVATE zur_ui_support PkgConfig::FONTCONFIG PkgConfig::PLIST ${CMAKE_DL_LIBS})
target_compile_definitions(${name} PRIVATE SUPPORT_SERVICES_PEER="$<TARGET_FILE:support_services_peer>"
                                           FONTS_PROBE="$<TARGET_FILE:fonts_probe>"
                                           BUNDLE_RESOURCES="${ZUR_BUNDLE_RESOURCES}")
add_dependencies(${name} support_services_peer fonts_probe vostral_bundle_resources)
