add_dependencies(test_cli_files vostral)
target_compile_definitions(test_cli_files PRIVATE VOSTRAL_CLI="$<TARGET_FILE:vostral>")
