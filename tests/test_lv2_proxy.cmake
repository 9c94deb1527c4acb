# The LV2 editor's proxy unit under a fake UI host, with the real panel controller on top.
target_link_libraries(${name} PRIVATE vostral_lv2_proxy zur_ui_panel vostral_plugin)
