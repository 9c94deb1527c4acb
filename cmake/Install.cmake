# ---- make install: PREFIX and DESTDIR as usual ----
#   bin/vostral                                 the command-line host
#   lib/vostral/Vostral.component/              the component bundle `vostral` loads, found from the
#                                               program's own place (../lib/vostral), so a staged or
#                                               moved tree works as installed
#   lib/vostral/lib*.so                         the platform libraries and the display library
#   lib/lv2/vostral.lv2/                        the LV2 bundle, self-contained ($ORIGIN run paths)
#   lib/clap/vostral.clap                       the CLAP plug-in, on the platform libraries in lib/vostral
#   lib/vst3/vostral.vst3/                      the VST3 bundle, self-contained ($ORIGIN run paths)
#   share/man/man1, share/bash-completion, share/applications, share/doc/vostral
include(GNUInstallDirs)

set(VOSTRAL_INSTALL_LIBDIR lib/vostral)
set(VOSTRAL_INSTALL_BUNDLE ${VOSTRAL_INSTALL_LIBDIR}/Vostral.component)

# Every run path relative to the file that carries it.
set_target_properties(vostral PROPERTIES INSTALL_RPATH "$ORIGIN/../${VOSTRAL_INSTALL_LIBDIR}")
set_target_properties(vostral_display PROPERTIES INSTALL_RPATH "$ORIGIN")
# The platform libraries are copied into the LV2 bundle as built, so they find each other by $ORIGIN
# from the start.
set_target_properties(zur_cf zur_au PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN")
set_target_properties(vostral_component PROPERTIES INSTALL_RPATH "$ORIGIN/../../..")

install(TARGETS vostral RUNTIME DESTINATION bin)
install(TARGETS zur_cf zur_au vostral_display LIBRARY DESTINATION ${VOSTRAL_INSTALL_LIBDIR})
install(TARGETS vostral_component LIBRARY DESTINATION ${VOSTRAL_INSTALL_BUNDLE}/Contents/MacOS)
if(TARGET vostral_editor)
  set_target_properties(vostral_editor PROPERTIES INSTALL_RPATH "$ORIGIN/../../..")
  install(TARGETS vostral_editor LIBRARY DESTINATION ${VOSTRAL_INSTALL_BUNDLE}/Contents/MacOS)
endif()
# The rest of the bundle as built: Info.plist and the fonts with their licences.
install(DIRECTORY ${CMAKE_BINARY_DIR}/Vostral.component/Contents/ DESTINATION ${VOSTRAL_INSTALL_BUNDLE}/Contents
        PATTERN MacOS EXCLUDE)
# The LV2 bundle: its binaries installed as targets (so packages strip them; their run paths are $ORIGIN
# already), its description, licence and fonts copied as built.
set(VOSTRAL_INSTALL_LV2 lib/lv2/vostral.lv2)
install(TARGETS vostral_lv2 zur_cf zur_au LIBRARY DESTINATION ${VOSTRAL_INSTALL_LV2})
if(TARGET vostral_lv2_ui)
  install(TARGETS vostral_lv2_ui LIBRARY DESTINATION ${VOSTRAL_INSTALL_LV2}/ui)
endif()
install(DIRECTORY ${CMAKE_BINARY_DIR}/vostral.lv2/ DESTINATION ${VOSTRAL_INSTALL_LV2} PATTERN *.so EXCLUDE)
# The CLAP plug-in is one file where hosts look for them; it finds the platform libraries where the
# command-line host does (in the build folder, the copies beside it).
if(TARGET vostral_clap)
  set_target_properties(vostral_clap PROPERTIES BUILD_WITH_INSTALL_RPATH OFF BUILD_RPATH "$ORIGIN"
                                                INSTALL_RPATH "$ORIGIN/../vostral")
  install(TARGETS vostral_clap LIBRARY DESTINATION lib/clap)
endif()
# The VST3 bundle as built: the module and the platform libraries beside it installed as targets (their
# run paths are $ORIGIN already), moduleinfo.json and the fonts copied into Resources.
if(TARGET vostral_vst3)
  set(VOSTRAL_INSTALL_VST3 lib/vst3/vostral.vst3/Contents)
  install(TARGETS vostral_vst3 zur_cf zur_au LIBRARY DESTINATION ${VOSTRAL_INSTALL_VST3}/x86_64-linux)
  install(DIRECTORY ${VOSTRAL_VST3_BUNDLE}/Contents/Resources DESTINATION ${VOSTRAL_INSTALL_VST3})
endif()

# Manual pages are installed compressed, without a time stamp in the archive (a reproducible package).
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/vostral.1.gz
                   COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/packaging/vostral.1 > ${CMAKE_BINARY_DIR}/vostral.1.gz
                   DEPENDS ${CMAKE_SOURCE_DIR}/packaging/vostral.1)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz
                   COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/packaging/changelog > ${CMAKE_BINARY_DIR}/changelog.gz
                   DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog)
add_custom_target(vostral_man_page ALL DEPENDS ${CMAKE_BINARY_DIR}/vostral.1.gz ${CMAKE_BINARY_DIR}/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/vostral.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/vostral.bash DESTINATION share/bash-completion/completions
        RENAME vostral)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/vostral-live.desktop DESTINATION share/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION share/doc/vostral)

# ---- make deb: one Debian package of the same tree, installed under /usr ----
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vostral)
set(CPACK_PACKAGE_VENDOR Zurano)
set(CPACK_PACKAGE_CONTACT "Zurano <vostral@zurano.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "channel strip for tracking vocals and instruments (LV2, CLAP, VST3, CLI, JACK)")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Preamp with oversampled drive, gate, de-esser, opto compressor, EQ, tube\n\
saturation, density, mid-side and an output limiter, with a monitor-only\n\
reverb and delay that are heard while tracking but never recorded. Ships\n\
LV2, CLAP and VST3 plug-ins with an X11 editor, the vostral command-line host\n\
for rendering files, and vostral live, a JACK channel strip with its editor\n\
window.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The package's own libraries live in private folders; dpkg-shlibdeps is told where to find them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${CMAKE_BINARY_DIR}/lib ${CMAKE_BINARY_DIR}/vostral.lv2 ${VOSTRAL_VST3_BUNDLE}/Contents/x86_64-linux)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
