# The editor's controller and panel build, driven against the loaded bundle.
target_link_libraries(${name} PRIVATE zur_ui_panel)
